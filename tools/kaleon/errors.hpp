// The two kinds of failure the kaleon command reports: a command line it cannot use (exit
// status 2, with a hint to --help) and anything that goes wrong while carrying it out (status 1).
// Both carry a message that names what was wrong.
#ifndef KALEON_TOOLS_ERRORS_HPP
#define KALEON_TOOLS_ERRORS_HPP

#include <stdexcept>
#include <string>

namespace kaleon_cli {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class UsageError : public Error {
public:
    using Error::Error;
};

} // namespace kaleon_cli

#endif
