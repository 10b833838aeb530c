// Host start-up: reads and removes the host's own --kaleon-* options from the command line.
#include <kaleon/kaleon.hpp>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<bool> g_initialized{false};

bool parse_long(const char* text, long min, long max, long& out)
{
    if (!text || !*text)
        return false;
    // strtol sets errno on overflow but does not clear it on success, so a stale value would
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    // The check on end refuses trailing text: "12x" stops at the x and fails.
    if (errno != 0 || *end != '\0' || v < min || v > max)
        return false;
    out = v;
    return true;
}

// Applies one --kaleon-* option; false when it is not one of ours or its value is bad.
bool apply_option(const char* arg)
{
    static constexpr const char kSeed[] = "--kaleon-seed=";
    static constexpr const char kVerbosity[] = "--kaleon-verbosity=";
    long value = 0;
    // sizeof counts the closing NUL, so subtracting 1 compares just the prefix, and the same
    // offset then points at the value: "--kaleon-seed=42" leaves "42".
    if (std::strncmp(arg, kSeed, sizeof kSeed - 1) == 0) {
        if (!parse_long(arg + sizeof kSeed - 1, 0, 4294967295L, value)) {
            kal_log(KAL_LOG_WARNING, "ignoring %s: the seed must be a number from 0 to 4294967295",
                    arg);
            // True even for a bad value, so init() still removes the option after the warning.
            return true;
        }
        kal_set_seed(static_cast<uint32_t>(value));
        return true;
    }
    if (std::strncmp(arg, kVerbosity, sizeof kVerbosity - 1) == 0) {
        if (!parse_long(arg + sizeof kVerbosity - 1, KAL_LOG_DEBUG, KAL_LOG_ERROR + 1, value)) {
            kal_log(KAL_LOG_WARNING, "ignoring %s: the verbosity must be a number from 0 to 5",
                    arg);
            return true;
        }
        kal_log_set_verbosity(static_cast<int>(value));
        return true;
    }
    return false;
}

} // namespace

namespace KN {

void System::init(int& argc, char**& argv)
{
    if (argv && argc > 0) {
        // Compacts argv in place, keeping argv[0]. With {app, --kaleon-seed=7, -v}, the seed is
        // skipped, -v moves to index 1, index 2 becomes null and argc ends as 2. Unknown --kaleon-
        // options stay for the program to see.
        int out = 1;
        for (int i = 1; i < argc; ++i) {
            if (argv[i] && std::strncmp(argv[i], "--kaleon-", 9) == 0 && apply_option(argv[i]))
                continue;
            argv[out++] = argv[i];
        }
        for (int i = out; i < argc; ++i)
            argv[i] = nullptr;
        argc = out;
    }
    g_initialized.store(true);
}

void System::init()
{
    g_initialized.store(true);
}

RandomContext& System::get_rng()
{
    return *kal_get_rng();
}

bool System::is_initialized()
{
    return g_initialized.load();
}

} // namespace KN

extern "C" int kal_cpu_has_mmx(void)
{
    return 0;
}
