#include "cli.hpp"

#include <csignal>
#include <iostream>
#include <unistd.h>

namespace {

// The first signal asks for a clean stop; a second one ends the program at once.
extern "C" void on_stop_signal(int signal)
{
    kaleon_cli::request_stop();
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigaction(signal, &fallback, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    // A stopped render finishes its frame and cleans up instead of leaving a temporary file.
    // Without SA_RESTART the signal also breaks a write blocked on ffmpeg. A closed terminal
    // (SIGHUP) stops it the same way.
    struct sigaction stop {};
    stop.sa_handler = on_stop_signal;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = 0;
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &stop, nullptr);
    kaleon_cli::Console console{std::cout, std::cerr, isatty(STDERR_FILENO) != 0};
    return kaleon_cli::run(std::vector<std::string>(argv + 1, argv + argc), console);
}
