// One log sink: the handler set with kal_log_set_handler, or stderr filtered by the verbosity.
#include <kaleon/kaleon.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// Keeps handler and data a matching pair. It is held while the handler runs, so the handler gets
// one message at a time and must not log or set a handler itself: the mutex is not recursive.
std::mutex g_log_mutex;
KalLogHandler g_handler = nullptr;
void* g_handler_data = nullptr;
std::atomic<int> g_verbosity{KAL_LOG_WARNING};

// "src/log/log.cpp" gives "log.cpp". The result points into path.
const char* base_name(const char* path)
{
    if (!path)
        return "?";
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

} // namespace

extern "C" {

void _kn_log(int severity, const char* file, int line, const char* function, const char* format,
             ...)
{
    std::string message;
    if (format) {
        va_list args;
        va_start(args, format);
        // Measuring uses up an argument list, so it works on a copy and leaves args for the
        // formatting pass.
        va_list measure;
        va_copy(measure, args);
        int n = std::vsnprintf(nullptr, 0, format, measure);
        va_end(measure);
        if (n > 0) {
            // vsnprintf also writes a terminator: 3 characters need 4, and the extra one is
            // trimmed afterwards.
            message.resize(static_cast<size_t>(n) + 1);
            std::vsnprintf(message.data(), message.size(), format, args);
            message.resize(static_cast<size_t>(n));
        }
        va_end(args);
    }

    std::lock_guard lock(g_log_mutex);
    // A handler gets every severity; the verbosity filters stderr only.
    if (g_handler) {
        g_handler(severity, file, line, function, message.c_str(), g_handler_data);
        return;
    }
    if (severity < g_verbosity.load())
        return;
    // The directory part of __FILE__ is the build machine's, so only the file name is shown.
    std::fprintf(stderr, "kaleon: %s:%d %s: %s\n", base_name(file), line,
                 function ? function : "?", message.c_str());
}

void kal_log_set_handler(KalLogHandler handler, void* user_data)
{
    std::lock_guard lock(g_log_mutex);
    g_handler = handler;
    g_handler_data = handler ? user_data : nullptr;
}

void kal_log_set_verbosity(int min_severity)
{
    g_verbosity.store(min_severity);
}

} // extern "C"
