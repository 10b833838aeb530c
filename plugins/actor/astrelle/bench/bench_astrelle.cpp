// Frames per second of each Astrelle scene in the host's headless GL context (llvmpipe without
// a GPU), at 640×480 and 1280×720. BM_Scene times the drawing until the GL has finished it;
// BM_SceneReadBack also reads the frame back into a 32-bit surface, as the host does for every
// frame it writes, and runs at 1920×1080 and 3840×2160 as well (the video and 4K-screen sizes).
//
//     bench_actor_astrelle [--benchmark_filter=...]
#include "astrelle.h"
#include "tests/fixture.h"

#include <benchmark/benchmark.h>

#include <ctime>


namespace {

using astrelle::test::Instance;
using astrelle::test::Track;

double process_cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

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
    KN::VideoPtr frame = KN::Video::create(width, height, KAL_VIDEO_DEPTH_32BIT);
    const double cpu_start = process_cpu_seconds();
    for (auto _ : state) {
        state.PauseTiming();
        track.next(inst.audio);
        state.ResumeTiming();
        kn_astrelle_render(inst.plugin, nullptr, &inst.audio);
        if (read_back) {
            inst.gl->read_pixels(*frame);
        } else {
            glFinish();
        }
    }
    const double cpu = process_cpu_seconds() - cpu_start;
    state.SetLabel(astrelle::my_effect[scene].name);
    // CPU time of every thread (llvmpipe draws on its own): on a machine shared with other
    // work the wall-clock rate says little, this says what a frame costs.
    state.counters["cpu_ms"] = 1000 * cpu / static_cast<double>(state.iterations());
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
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneReadBack)
    ->ArgNames({"scene", "width", "height"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8}, {1280}, {720}})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8}, {1920}, {1080}})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8}, {3840}, {2160}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
