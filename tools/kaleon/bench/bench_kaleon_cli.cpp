// Speed of the front end's own work per render and per frame: the demo music, the conversion
// of a surface to RGB and to 4:2:0 for the video encoder, and the PNG encoding. A program, not a
// test.
#include "demo_music.hpp"
#include "image.hpp"
#include "yuv420.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

namespace {

using namespace kaleon_cli;

void BM_DemoMusicRender(benchmark::State& state)
{
    for (auto _ : state) {
        StereoTrack track = demo_music_render();
        benchmark::DoNotOptimize(track.left.data());
    }
    state.SetLabel("64 s of stereo at 44.1 kHz");
}
BENCHMARK(BM_DemoMusicRender)->Unit(benchmark::kMillisecond);

// A frame with structure, so the encoder has realistic work to do.
RgbImage test_frame(int width, int height)
{
    RgbImage image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = image.row(y) + x * 3;
            p[0] = static_cast<uint8_t>(x * y / 64);
            p[1] = static_cast<uint8_t>((x ^ y) & 0xF0);
            p[2] = static_cast<uint8_t>(y);
        }
    return image;
}

void BM_RgbFromBgra640x400(benchmark::State& state)
{
    std::vector<uint8_t> surface(640 * 400 * 4, 0x5A);
    RgbImage out(640, 400);
    for (auto _ : state) {
        rgb_from_bgra(surface.data(), 640 * 4, out);
        benchmark::DoNotOptimize(out.pixels.data());
    }
}
BENCHMARK(BM_RgbFromBgra640x400)->Unit(benchmark::kMicrosecond);

// One 1080p frame to 4:2:0 for the encoder; argument 1: the AVX2 path, 0: the plain one.
void BM_Yuv420From1920x1080(benchmark::State& state)
{
    const int width = 1920, height = 1080;
    std::vector<uint8_t> surface(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < surface.size(); ++i)
        surface[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    Yuv420Frame frame;
    const bool fast = state.range(0) != 0;
    if (fast && !yuv420_has_fast_path()) {
        state.SkipWithError("no AVX2 on this processor");
        return;
    }
    for (auto _ : state) {
        (fast ? yuv420_from_bgra : yuv420_from_bgra_reference)(surface.data(), width * 4, width,
                                                                height, frame);
        benchmark::DoNotOptimize(frame.data.data());
    }
}
BENCHMARK(BM_Yuv420From1920x1080)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_WritePng640x400(benchmark::State& state)
{
    const RgbImage frame = test_frame(640, 400);
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("kaleon_bench_" + std::to_string(getpid()) + ".png");
    for (auto _ : state)
        write_png(path, frame);
    std::filesystem::remove(path);
}
BENCHMARK(BM_WritePng640x400)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
