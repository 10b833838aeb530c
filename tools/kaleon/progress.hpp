// Progress of a long render on standard error: frames done, percent, frames per second and the
// time left. On a terminal one line updates in place; otherwise a line every few seconds, so a
// log stays readable. Short renders print nothing.
#ifndef KALEON_TOOLS_PROGRESS_HPP
#define KALEON_TOOLS_PROGRESS_HPP

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

namespace kaleon_cli {

class Progress {
public:
    using Clock = std::chrono::steady_clock;

    Progress(std::ostream& out, bool terminal, bool quiet, int64_t total);
    // After each frame: done frames so far.
    void update(int64_t done);
    // Ends an updating line with the final count, so later messages start on their own line.
    void finish(int64_t done);

    // The text of one report, e.g. "frame 120/300 (40%), 58.3 fps, 3 s left"; a total below 0
    // (a stream read until it ends) gives "frame 120, 58.3 fps".
    static std::string describe(int64_t done, int64_t total, double seconds);

private:
    std::ostream& m_out;
    bool m_terminal;
    bool m_quiet;
    int64_t m_total;
    Clock::time_point m_start;
    Clock::time_point m_last;
    bool m_line_open = false;
    std::size_t m_line_width = 0;
};

} // namespace kaleon_cli

#endif
