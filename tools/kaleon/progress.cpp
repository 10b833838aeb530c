/*
 * Reports how far a long job has come, paced by the clock and not by the number of frames.
 * update() decides from the elapsed time whether a report is due, and describe() words it. On a
 * terminal the line is rewritten in place, so its width and whether it is still open are
 * remembered until finish() ends it.
 */
#include "progress.hpp"

#include <cmath>
#include <cstdio>

namespace kaleon_cli {
namespace {

// A terminal line starts only after this much time and then updates this often; a log gets
// its first line and the next ones every few seconds.
constexpr std::chrono::milliseconds kTerminalDelay{500};
constexpr std::chrono::milliseconds kTerminalPeriod{200};
constexpr std::chrono::seconds kLogPeriod{5};

std::string format_duration(double seconds)
{
    // Rounds up, so a positive rest never reads "0 s"; 59.2 becomes 60 and prints as "1:00".
    const auto whole = static_cast<long long>(std::ceil(seconds));
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    else if (whole >= 60)
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%lld s", whole);
    return text;
}

} // namespace

// m_last begins at the start time, so the first line of a log waits a full kLogPeriod.
Progress::Progress(std::ostream& out, bool terminal, bool quiet, int64_t total)
    : m_out(out), m_terminal(terminal), m_quiet(quiet), m_total(total), m_start(Clock::now()),
      m_last(m_start)
{
}

std::string Progress::describe(int64_t done, int64_t total, double seconds)
{
    const double fps = seconds > 0.0 ? static_cast<double>(done) / seconds : 0.0;
    char text[128];
    if (total < 0) {
        std::snprintf(text, sizeof text, "frame %lld, %.1f fps", static_cast<long long>(done),
                      fps);
        return text;
    }
    // Whole-number division rounds down: 299 of 300 gives 99, so 100 appears only when done
    // reaches total. A total of 0 must not be divided by.
    const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
    std::snprintf(text, sizeof text, "frame %lld/%lld (%d%%), %.1f fps",
                  static_cast<long long>(done), static_cast<long long>(total), percent, fps);
    std::string line = text;
    // 90 of 300 frames after 2 s is 45 fps, and 210 / 45 = 4.67 shows as "5 s left". At 0 fps
    // there is no estimate.
    if (fps > 0.0 && done < total)
        line += ", " + format_duration(static_cast<double>(total - done) / fps) + " left";
    return line;
}

void Progress::update(int64_t done)
{
    if (m_quiet)
        return;
    const auto now = Clock::now();
    const auto since_start = now - m_start;
    if (m_terminal) {
        if (since_start < kTerminalDelay || now - m_last < kTerminalPeriod)
            return;
    } else if (now - m_last < kLogPeriod) {
        return;
    }
    m_last = now;
    std::string line = describe(done, m_total, std::chrono::duration<double>(since_start).count());
    if (m_terminal) {
        // Pad over the remains of a longer previous line.
        const std::size_t width = line.size();
        if (width < m_line_width)
            line.append(m_line_width - width, ' ');
        // Keeps the width without padding: after 40 characters, a line of 37 gets 3 spaces and the
        // next one is compared with 37.
        m_line_width = width;
        m_out << '\r' << line << std::flush;
        m_line_open = true;
    } else {
        m_out << "kaleon: " << line << std::endl;
    }
}

void Progress::finish(int64_t done)
{
    // Only the terminal branch of update() opens a line, so logs, quiet runs and short jobs print
    // nothing here, nor does a second call.
    if (!m_line_open)
        return;
    const double seconds = std::chrono::duration<double>(Clock::now() - m_start).count();
    std::string line = describe(done, m_total, seconds);
    if (line.size() < m_line_width)
        line.append(m_line_width - line.size(), ' ');
    m_out << '\r' << line << '\n' << std::flush;
    m_line_open = false;
}

} // namespace kaleon_cli
