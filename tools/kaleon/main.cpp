#include "cli.hpp"

#include <csignal>
#include <iostream>
#include <unistd.h>

namespace {

// The first signal asks for a clean stop; a second one ends the program at once.
extern "C" void on_stop_signal(int signal)
{
    kaleon_cli::request_stop();
    std::signal(signal, SIG_DFL);
}

} // namespace

int main(int argc, char** argv)
{
    // A stopped render finishes its frame and cleans up instead of leaving a temporary file.
    std::signal(SIGINT, on_stop_signal);
    std::signal(SIGTERM, on_stop_signal);
    kaleon_cli::Console console{std::cout, std::cerr, isatty(STDERR_FILENO) != 0};
    return kaleon_cli::run(std::vector<std::string>(argv + 1, argv + argc), console);
}
