// Row bands over the cores. A thread per extra band per call: a frame's passes take
// milliseconds, a thread's start tens of microseconds, and no pool outlives the plug-ins.
#include <kaleon/parallel.hpp>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

namespace KN {

int parallel_band_limit()
{
    static const int limit = [] {
        if (const char* text = std::getenv("KALEON_THREADS")) {
            const int given = std::atoi(text);
            if (given >= 1)
                return std::min(given, 64);
        }
        return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 64);
    }();
    return limit;
}

void parallel_bands(int count, int min_band, const std::function<void(int, int)>& fn)
{
    if (count <= 0)
        return;
    const int bands = std::clamp(count / std::max(min_band, 1), 1, parallel_band_limit());
    if (bands == 1) {
        fn(0, count);
        return;
    }
    std::vector<std::thread> helpers;
    helpers.reserve(static_cast<std::size_t>(bands - 1));
    auto edge = [&](int band) {
        return static_cast<int>(static_cast<long long>(count) * band / bands);
    };
    for (int band = 1; band < bands; ++band)
        helpers.emplace_back(fn, edge(band), edge(band + 1));
    fn(0, edge(1));
    for (std::thread& helper : helpers)
        helper.join();
}

} // namespace KN
