#include "cli.hpp"

#include <iostream>
#include <unistd.h>

int main(int argc, char** argv)
{
    kaleon_cli::Console console{std::cout, std::cerr, isatty(STDERR_FILENO) != 0};
    return kaleon_cli::run(std::vector<std::string>(argv + 1, argv + argc), console);
}
