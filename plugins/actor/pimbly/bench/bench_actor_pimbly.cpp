// Frames per second of the Pimbly actor through the host, at 8 and 32 bits, one thread.
#include <kaleon/kaleon.hpp>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int RATE = 44100;
// 44100 / 60 = 735 samples, the sound of one frame at 60 frames per second.
constexpr int FRAME_SAMPLES = RATE / 60;

void render_frames(benchmark::State& state, KalVideoDepth depth)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    // The seed is fixed before the actor is loaded, so that runs can be compared on the same
    // random sequence.
    kal_set_seed(5);
    KN::ActorPtr actor = KN::Actor::load("pimbly");
    if (!actor || !actor->realize()) {
        // SkipWithError only marks the run as failed and does not leave the function, so the
        // return is needed to keep a null actor from being used below.
        state.SkipWithError("cannot load the pimbly actor");
        return;
    }
    actor->set_video(KN::Video::create(width, height, depth));
    actor->video_negotiate(depth, false, false);

    // Two seconds of a drum-like bass thump over a chord, replayed frame by frame.
    std::vector<float> music(RATE * 2);
    for (size_t i = 0; i < music.size(); i++) {
        const double t = static_cast<double>(i) / RATE;
        // Seconds since the last thump, which restarts every half second: at t = 1.25 it is 0.25,
        // and the bass has decayed to 0.7 * exp(-3), about 0.035. The three amplitudes add up to
        // 1.0, so the sum stays within full scale.
        const double beat = std::fmod(t, 0.5);
        music[i] = static_cast<float>(0.7 * std::exp(-beat * 12) * std::sin(2 * M_PI * 55 * t) +
                                      0.2 * std::sin(2 * M_PI * 440 * t) +
                                      0.1 * std::sin(2 * M_PI * 660 * t));
    }
    KN::Audio audio;
    audio.set_rate(RATE);
    size_t position = 0;
    for (auto _ : state) {
        // Tested before the push, so a read never runs past the end. The 88200 samples hold
        // exactly 120 frames of 735, so the replay wraps without dropping any.
        if (position + FRAME_SAMPLES > music.size())
            position = 0;
        audio.push(&music[position], &music[position], FRAME_SAMPLES);
        position += FRAME_SAMPLES;
        actor->run(audio);
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                               benchmark::Counter::kIsRate);
}

void BM_Pimbly8Bit(benchmark::State& state)
{
    render_frames(state, KAL_VIDEO_DEPTH_8BIT);
}

void BM_Pimbly32Bit(benchmark::State& state)
{
    render_frames(state, KAL_VIDEO_DEPTH_32BIT);
}

} // namespace

BENCHMARK(BM_Pimbly8Bit)->Args({640, 400})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pimbly32Bit)->Args({640, 400})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

// The host is initialised first because the benchmarks load the actor through it.
int main(int argc, char** argv)
{
    KN::System::init(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
