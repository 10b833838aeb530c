/* Frames per second of the tundral actor, rendered through its callbacks on one thread.
 *
 *     bench_actor_tundral [--benchmark_filter=...]
 *
 * Needs KALEON_ACTOR_PATH (or the build tree layout) to find libactor_tundral.
 */
#include <kaleon/kaleon.hpp>

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Measures how long tundral takes to render a frame at a given size. The actor is loaded, given a
// video and run once through the host, so that the timed loop meets a resized actor with its
// fields built. The loop then pushes 1/30 s of a prepared stereo chord and calls the actor's
// render and palette callbacks directly. The sound, 64 frames long, is made beforehand and
// repeats, so its synthesis is not timed.
void BM_TundralRender(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    // A fixed seed, set before the actor is loaded, keeps the random choices alike from run to
    // run.
    kal_set_seed(1);
    std::string error;
    KN::ActorPtr actor = KN::Actor::load("tundral", &error);
    // realize is only tried on an actor that was loaded; either failure skips the benchmark with a
    // message.
    if (!actor || !actor->realize()) {
        state.SkipWithError(("cannot load tundral: " + error).c_str());
        return;
    }
    actor->set_video(KN::Video::create(width, height, KAL_VIDEO_DEPTH_8BIT));
    actor->video_negotiate(KAL_VIDEO_DEPTH_8BIT, false, false);
    KN::VideoPtr video = actor->get_video();

    /* A chord, so the waveform moves from frame to frame. */
    const int rate = 44100;
    // 44100 / 30 = 1470 samples per channel and frame.
    const std::size_t frame_samples = rate / 30;
    // 64 frames are 94080 samples, a little over two seconds.
    std::vector<float> left(frame_samples * 64), right(left.size());
    for (std::size_t i = 0; i < left.size(); i++) {
        double t = static_cast<double>(i) / rate;
        // The amplitudes add up to at most 0.6, so the chord stays within ±1.
        left[i] = static_cast<float>(0.4 * std::sin(2 * M_PI * 220 * t) + 0.2 * std::sin(2 * M_PI * 277 * t));
        right[i] = static_cast<float>(0.4 * std::sin(2 * M_PI * 330 * t) + 0.2 * std::sin(2 * M_PI * 415 * t));
    }
    KN::Audio audio;
    audio.set_rate(rate);
    actor->run(audio); /* delivers the resize event and builds the fields */

    const KalPluginInfo& info = actor->get_info();
    KalPluginData* plugin = &actor->get_plugin();
    std::size_t chunk = 0;
    for (auto _ : state) {
        audio.push(left.data() + chunk * frame_samples, right.data() + chunk * frame_samples,
                   frame_samples);
        // Wraps after the last of the 64 chunks, so the pointers stay inside the two vectors.
        chunk = (chunk + 1) % 64;
        info.actor->render(plugin, video.get(), &audio);
        // Using the result keeps the compiler from dropping the palette call.
        benchmark::DoNotOptimize(info.actor->palette(plugin));
        benchmark::ClobberMemory();
    }
    // kIsRate divides the count of frames by the elapsed time, which UseRealTime makes wall-clock
    // time.
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                               benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_TundralRender)->Args({640, 400})->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    // The host has to be up before a benchmark loads the actor.
    KN::System::init(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Arguments left over after Initialize are unknown ones; stopping here keeps a mistyped filter
    // from starting the full run.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
