// The host clock. Live mode reads CLOCK_MONOTONIC; media mode returns the value the front end
// set for the current frame, so an offline render is independent of how fast it runs.
#include <kaleon/kaleon.hpp>

#include <atomic>
#include <ctime>

namespace {

std::atomic<int> g_mode{KAL_TIME_LIVE};
std::atomic<int64_t> g_media_usecs{0};

int64_t monotonic_usecs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

} // namespace

namespace KN {

Time Time::now()
{
    if (g_mode.load() == KAL_TIME_MEDIA)
        return from_usecs(g_media_usecs.load());
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return Time{static_cast<int64_t>(ts.tv_sec), static_cast<int64_t>(ts.tv_nsec)};
}

Time Time::from_usecs(int64_t usecs)
{
    // Floor division keeps nsec in 0..999 999 999 for negative readings too.
    int64_t sec = usecs / 1000000;
    int64_t rem = usecs % 1000000;
    if (rem < 0) {
        rem += 1000000;
        --sec;
    }
    return Time{sec, rem * 1000};
}

Time operator-(const Time& a, const Time& b)
{
    Time t{a.sec - b.sec, a.nsec - b.nsec};
    if (t.nsec < 0) {
        t.nsec += 1000000000;
        --t.sec;
    }
    return t;
}

} // namespace KN

extern "C" {

void kal_time_set_mode(KalTimeMode mode)
{
    g_mode.store(mode == KAL_TIME_MEDIA ? KAL_TIME_MEDIA : KAL_TIME_LIVE);
}

KalTimeMode kal_time_get_mode(void)
{
    return static_cast<KalTimeMode>(g_mode.load());
}

void kal_time_set_media_usecs(int64_t usecs)
{
    g_media_usecs.store(usecs);
}

int64_t kal_time_now_usecs(void)
{
    if (g_mode.load() == KAL_TIME_MEDIA)
        return g_media_usecs.load();
    return monotonic_usecs();
}

// Whole seconds of the same host clock: callers use it for elapsed times, and a real wall clock
// would make offline renders differ from run to run.
int64_t kal_time_now_seconds(void)
{
    int64_t us = kal_time_now_usecs();
    return us >= 0 ? us / 1000000 : -((-us + 999999) / 1000000);
}

} // extern "C"
