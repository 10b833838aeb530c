// Frames per second of the sorvane actor through the host, one thread, and the cost of a resize
// (a fresh simulation and palette plus the delta-field set-up), and the delta-field pass plain
// and with AVX2.
#include <benchmark/benchmark.h>

#include "delta_field.h"
#include "sorvane.h"

#include <kaleon/kaleon.hpp>

#include <cmath>
#include <vector>

namespace {

constexpr int rate = 44100;
constexpr int fps = 60;

KN::ActorPtr loadSorvane(benchmark::State& state, int width, int height)
{
    kal_set_seed(1);
    kal_time_set_mode(KAL_TIME_MEDIA);
    kal_time_set_media_usecs(0);
    std::string error;
    KN::ActorPtr actor = KN::Actor::load("sorvane", &error);
    if (!actor || !actor->realize()) {
        state.SkipWithError(("cannot load sorvane: " + error).c_str());
        return nullptr;
    }
    actor->set_video(KN::Video::create(width, height, KAL_VIDEO_DEPTH_8BIT));
    actor->video_negotiate(KAL_VIDEO_DEPTH_8BIT, false, false);
    return actor;
}

// A beat twice a second over a low tone, so beats, kicks and splashes all happen.
void feedMusic(KN::Audio& audio, int64_t frame, KN::RandomContext& noise)
{
    std::vector<float> block(rate / fps);
    for (size_t i = 0; i < block.size(); ++i) {
        const int64_t n = frame * static_cast<int64_t>(block.size()) + static_cast<int64_t>(i);
        const double t = static_cast<double>(n) / rate;
        const double beat = std::fmod(t, 0.5) < 0.05 ? 0.8 : 0.05;
        block[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 110 * t)
                                      + beat * (noise.get_float() * 2 - 1));
    }
    audio.push(block.data(), block.data(), block.size());
}

void BM_RenderFrame(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    KN::ActorPtr actor = loadSorvane(state, width, height);
    if (!actor)
        return;
    KN::Audio audio;
    audio.set_rate(rate);
    KN::RandomContext noise(7);
    int64_t frame = 0;
    for (auto _ : state) {
        feedMusic(audio, frame, noise);
        kal_time_set_media_usecs(frame * 1000000 / fps);
        ++frame;
        actor->run(audio);
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                               benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderFrame)->Args({640, 480})->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

// One resize event handled by the plug-in's events callback.
void BM_Resize(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    KN::ActorPtr actor = loadSorvane(state, width, height);
    if (!actor)
        return;
    const KalPluginInfo& info = actor->get_info();
    for (auto _ : state) {
        kal_event_queue_add_resize(actor->get_event_queue(), width, height);
        info.events(&actor->get_plugin(), actor->get_event_queue());
    }
}
BENCHMARK(BM_Resize)->Args({640, 480})->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

// The delta-field pass over the particle area of a picture that has run a while.
void deltaApply(benchmark::State& state, SorvaneDeltaKernel kernel)
{
    if (!kernel) {
        state.SkipWithError("no AVX2 on this processor");
        return;
    }
    KN::RandomContext rng(3);
    Sorvane sorvane(rng);
    if (!sorvane.setUpSurface(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)))) {
        state.SkipWithError("no memory for the picture");
        return;
    }
    TimedLevel level{};
    for (int i = 0; i < 20; ++i)
        sorvane.update(&level);
    const size_t pixels = static_cast<size_t>(sorvane.getWidth()) * sorvane.getAreaHeight();
    for (auto _ : state)
        kernel(sorvane.getParticleArea(), sorvane.getDeltaField(), pixels, 0, pixels);
}
BENCHMARK_CAPTURE(deltaApply, reference, sorvane_delta_apply_reference)
    ->Args({640, 400})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(deltaApply, avx2, sorvane_delta_apply_avx2())
    ->Args({640, 400})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
