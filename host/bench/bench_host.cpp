// Host routines that have a speed target, each against a memcpy of the same 32-bit frame in the
// same run: the 8 → 32 conversion of a 1920×1080 frame through the palette (target: within 3×),
// and the read-back of an OpenGL frame at 1280×720 and 1920×1080 (target: within 2×).
#include <kaleon/gl_context.hpp>
#include <kaleon/kaleon.hpp>

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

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
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    KN::VideoPtr src = KN::Video::create(width, height, KAL_VIDEO_DEPTH_32BIT);
    KN::VideoPtr dst = KN::Video::create(width, height, KAL_VIDEO_DEPTH_32BIT);
    std::memset(src->get_pixels(), 0x5a, src->get_size());
    for (auto _ : state) {
        std::memcpy(dst->get_pixels(), src->get_pixels(), src->get_size());
        benchmark::DoNotOptimize(dst->get_pixels());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * width * height * 4);
}
BENCHMARK(BM_Memcpy32)->Args({1280, 720})->Args({kWidth, kHeight})->Unit(benchmark::kMicrosecond);

// One drawn frame read back into a 32-bit surface, as KN::Actor::run does after render; the
// drawing (a clear, finished before the clock runs) is not counted.
void BM_GLReadBack(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    std::string error;
    auto gl = KN::GLContext::create(width, height, nullptr, &error);
    if (!gl) {
        state.SkipWithError(error.c_str());
        return;
    }
    state.SetLabel(gl->get_renderer());
    KN::VideoPtr dst = KN::Video::create(width, height, KAL_VIDEO_DEPTH_32BIT);
    float shade = 0.0f;
    for (auto _ : state) {
        state.PauseTiming();
        shade = shade > 0.9f ? 0.0f : shade + 0.1f;
        glClearColor(shade, 0.5f, 1.0f - shade, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glFinish();
        state.ResumeTiming();
        if (!gl->read_pixels(*dst))
            state.SkipWithError("read-back failed");
        benchmark::DoNotOptimize(dst->get_pixels());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * width * height * 4);
}
BENCHMARK(BM_GLReadBack)->Args({1280, 720})->Args({kWidth, kHeight})->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
