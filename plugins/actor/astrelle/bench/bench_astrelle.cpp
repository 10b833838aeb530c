// Frames per second of each Astrelle scene, headless (EGL surfaceless; llvmpipe without a GPU),
// at 640×480 and 1280×720. BM_Scene times the drawing until the GL has finished it; BM_SceneReadBack
// also reads the frame back into memory, as the host does to write a video file.
//
//     bench_actor_astrelle [--benchmark_filter=...]
#include "astrelle.h"
#include "tests/fixture.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using astrelle::test::Instance;
using astrelle::test::Track;

void run(benchmark::State& state, bool read_back)
{
    const int scene = static_cast<int>(state.range(0));
    const int width = static_cast<int>(state.range(1));
    const int height = static_cast<int>(state.range(2));
    kal_log_set_verbosity(3);
    Instance inst(width, height);
    if (!inst.ready() || !inst.start()) {
        state.SkipWithError(("no Astrelle instance: " + inst.why()).c_str());
        return;
    }
    Track track(0.5f, 0); // a tone without beats: the scene stays
    Instance::switch_to(scene);
    for (int f = 0; f < 3; f++)
        inst.frame(track);
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (auto _ : state) {
        state.PauseTiming();
        track.next(inst.audio);
        state.ResumeTiming();
        kn_astrelle_render(inst.plugin, nullptr, &inst.audio);
        if (read_back) {
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
        } else {
            glFinish();
        }
    }
    state.SetLabel(astrelle::my_effect[scene].name);
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Scene(benchmark::State& state)
{
    run(state, false);
}

void BM_SceneReadBack(benchmark::State& state)
{
    run(state, true);
}

} // namespace

BENCHMARK(BM_Scene)
    ->ArgNames({"scene", "width", "height"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8}, {640}, {480}})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8}, {1280}, {720}})
    ->MinTime(1.0)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneReadBack)
    ->ArgNames({"scene", "width", "height"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8}, {1280}, {720}})
    ->MinTime(1.0)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
