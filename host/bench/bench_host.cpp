// Host routines that have a speed target: the 8 → 32 conversion of a 1920×1080 frame through
// the palette, against a memcpy of the same 32-bit frame in the same run (target: within 3×).
#include <kaleon/kaleon.hpp>

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

void BM_Convert8To32(benchmark::State& state)
{
    KN::VideoPtr src = KN::Video::create(kWidth, kHeight, KAL_VIDEO_DEPTH_8BIT);
    KN::VideoPtr dst = KN::Video::create(kWidth, kHeight, KAL_VIDEO_DEPTH_32BIT);
    KN::Palette palette(256);
    for (int i = 0; i < 256; ++i)
        palette[i] = KalColor{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                              static_cast<uint8_t>(i * 7), 0};
    src->set_palette(palette);
    auto* p = static_cast<uint8_t*>(src->get_pixels());
    for (std::size_t i = 0; i < src->get_size(); ++i)
        p[i] = static_cast<uint8_t>(i * 31 + i / 1920);
    for (auto _ : state) {
        dst->convert_depth(*src);
        benchmark::DoNotOptimize(dst->get_pixels());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_Convert8To32)->Unit(benchmark::kMicrosecond);

void BM_Memcpy32(benchmark::State& state)
{
    KN::VideoPtr src = KN::Video::create(kWidth, kHeight, KAL_VIDEO_DEPTH_32BIT);
    KN::VideoPtr dst = KN::Video::create(kWidth, kHeight, KAL_VIDEO_DEPTH_32BIT);
    std::memset(src->get_pixels(), 0x5a, src->get_size());
    for (auto _ : state) {
        std::memcpy(dst->get_pixels(), src->get_pixels(), src->get_size());
        benchmark::DoNotOptimize(dst->get_pixels());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_Memcpy32)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
