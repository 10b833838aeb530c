// The failures the kaleon command reports: a command line it cannot use (exit status 2, with a
// hint to --help), anything that goes wrong while carrying it out (status 1) and a stop asked
// for by the user. Each carries a message that names what was wrong.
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

// The user asked the command to stop (SIGINT, SIGTERM); exit status 130.
class Interrupted : public Error {
public:
    using Error::Error;
};

} // namespace kaleon_cli

#endif
