// Frames per second of Quenzel through the host and its callbacks: sizes, cpu_speed settings,
// with a motion transition running in every frame or none, and with or without the pictures
// (a random stencil, picture flashes on beats) and the song title drawn every frame.
#include <kaleon/kaleon.hpp>

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int rate = 44100;
constexpr int frame_samples = rate / 30;

// One second of a drum-like pulse over a chord with a little noise, played in a loop.
std::vector<float> music()
{
    std::vector<float> s(rate);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> noise(-0.1f, 0.1f);
    for (int i = 0; i < rate; ++i) {
        const double t = double(i) / rate;
        const double beat = std::exp(-12.0 * std::fmod(t, 0.5));
        s[size_t(i)] = float(0.5 * beat * std::sin(2 * M_PI * 60 * t) +
                             0.15 * std::sin(2 * M_PI * 220 * t) +
                             0.1 * std::sin(2 * M_PI * 330 * t)) +
                       noise(rng);
    }
    return s;
}

const char* const speeds[] = {"Fast CPU", "Medium CPU", "Slow CPU"};

// Args: width, height, speed (0 fast, 1 medium, 2 slow), transition (1: a new motion
// dissolves in every frame; 0: a settled motion), pictures (1: stencil, flashes and title).
void BM_QuenzelFrame(benchmark::State& state)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    KN::ActorPtr actor = KN::Actor::load("quenzel");
    if (!actor || !actor->realize()) {
        state.SkipWithError("cannot load quenzel");
        return;
    }
    KalParamList* params = actor->get_params();
    kal_param_set_value_string(kal_param_list_get(params, "cpu_speed"), speeds[state.range(2)]);
    // "Flow between" is chosen again as soon as its transition ends, so one always runs; it is
    // also the costliest motion to compile. "Spiral" settles and then only blurs.
    kal_param_set_value_string(kal_param_list_get(params, "blur_style"),
                               state.range(3) ? "Flow between" : "Spiral");
    if (state.range(4)) {
        kal_param_set_value_string(kal_param_list_get(params, "blur_stencil"), "Random stencil");
        kal_param_set_value_string(kal_param_list_get(params, "flash_style"), "Random flash");
        kal_param_set_value_string(kal_param_list_get(params, "show_info"), "Always show info");
        KalSongInfo* song = kal_songinfo_new(KAL_SONGINFO_TYPE_ADVANCED);
        kal_songinfo_set_song(song, "A song with a title of some length");
        kal_songinfo_set_artist(song, "Its artist");
        kal_songinfo_set_length(song, 185000);
        kal_event_queue_add_newsong(actor->get_event_queue(), song);
        kal_songinfo_free(song);
    }
    KN::VideoPtr video = KN::Video::create(width, height, KAL_VIDEO_DEPTH_8BIT);
    actor->set_video(video);
    actor->video_negotiate(KAL_VIDEO_DEPTH_8BIT, false, false);

    KN::Audio audio;
    audio.set_rate(rate);
    const std::vector<float> sound = music();
    size_t pos = 0;
    auto frame = [&] {
        if (pos + frame_samples > sound.size())
            pos = 0;
        audio.push(sound.data() + pos, sound.data() + pos, frame_samples);
        pos += frame_samples;
        actor->run(audio);
    };
    // Past the first full rebuild and the first transition: the steady state.
    for (int i = 0; i < 100; ++i)
        frame();
    for (auto _ : state)
        frame();
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_QuenzelFrame)
    ->ArgNames({"width", "height", "speed", "transition", "pictures"})
    ->Args({640, 400, 0, 0, 0})
    ->Args({640, 400, 0, 1, 0})
    ->Args({640, 400, 0, 1, 1})
    ->Args({1920, 1080, 0, 0, 0})
    ->Args({1920, 1080, 0, 0, 1})
    ->Args({1920, 1080, 0, 1, 0})
    ->Args({1920, 1080, 0, 1, 1})
    ->Args({1920, 1080, 1, 0, 0})
    ->Args({1920, 1080, 1, 1, 0})
    ->Args({1920, 1080, 2, 0, 0})
    ->Args({1920, 1080, 2, 1, 0})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
