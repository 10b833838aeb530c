// Frames per second of the Moriv actor, one thread.
//
// BM_HostRender drives the loaded plug-in through the host (events, render, palette) on a
// synthetic track with a beat every half second, so scenes change as they would on music.
// BM_Scene renders one scene at a time through the actor's own frame function, to show the
// slowest. BM_Resize is the cost of a resize: deformation tables and ball images. BM_WarpRows
// and BM_FadeRows time the compositing rows over a 4K picture: plain (kernel 0), SSE2 (1), AVX2 (2).
#include "deform_rows.h"
#include "moriv.h"
#include "tests/fixture.h"

#include <kaleon/kaleon.hpp>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int RATE = 44100;
// 44100 / 30 is exactly 1470, so the samples and the media clock stay in step, and 15 frames make
// 22050 samples, the half second between kicks.
constexpr int FRAME_SAMPLES = RATE / 30;

// A tone with a decaying noise kick every 15 frames.
class Track {
public:
    // Makes one frame of sound, pushes it and moves the media clock to that frame's end.
    void next(KN::Audio& audio)
    {
        for (int i = 0; i < FRAME_SAMPLES; i++) {
            // Time comes from the running sample number, so the tones continue without a jump from
            // one frame to the next.
            const double t = static_cast<double>(m_frame * FRAME_SAMPLES + i) / RATE;
            // The envelope restarts at 1 every half second and falls to about 0.37 after 33 ms; by
            // the next kick nothing audible is left.
            const double kick = std::exp(-30.0 * std::fmod(t, 0.5));
            const double noise = m_rng.get_float() * 2.0 - 1.0;
            // Both channels share the kick but carry different tones. With noise within -1..1 the
            // sum stays within 0.9 and cannot clip.
            m_left[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 220 * t) + 0.6 * kick * noise);
            m_right[i] =
                static_cast<float>(0.3 * std::sin(2 * M_PI * 330 * t) + 0.6 * kick * noise);
        }
        audio.push(m_left.data(), m_right.data(), FRAME_SAMPLES);
        m_frame++;
        // The clock is computed from the frame count rather than by adding steps, so rounding does
        // not build up: frame 1 is 33333 us and frame 3 exactly 100000.
        kal_time_set_media_usecs(static_cast<int64_t>(m_frame) * 1000000 / 30);
    }

private:
    // The fixed seed gives every run the same track.
    KN::RandomContext m_rng{17};
    std::vector<float> m_left = std::vector<float>(FRAME_SAMPLES);
    std::vector<float> m_right = std::vector<float>(FRAME_SAMPLES);
    long m_frame = 0;
};

void BM_HostRender(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const auto depth = static_cast<KalVideoDepth>(state.range(2));
    KN::System::init();
    // On the media clock the plug-in sees 1/30 s between frames however fast the benchmark loop
    // runs, so its motion and scene timing follow the track.
    kal_time_set_mode(KAL_TIME_MEDIA);
    std::string error;
    KN::ActorPtr actor = KN::Actor::load("moriv", &error);
    if (!actor || !actor->realize()) {
        state.SkipWithError(("cannot load moriv: " + error).c_str());
        return;
    }
    actor->set_video(KN::Video::create(width, height, depth));
    actor->video_negotiate(depth, false, false);
    KN::Audio audio;
    audio.set_rate(RATE);
    Track track;
    for (auto _ : state) {
        // Synthesis is kept out of the measured time; only the host's run of the actor counts.
        state.PauseTiming();
        track.next(audio);
        state.ResumeTiming();
        actor->run(audio);
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                               benchmark::Counter::kIsRate);
}

// Calls renderer directly, without moriv_analyse, so the fields the analysis would fill are
// written by hand before each frame.
void BM_Scene(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    const int bits = static_cast<int>(state.range(1));
    kal_time_set_mode(KAL_TIME_MEDIA);
    TestRecord rec(1920, 1080, bits);
    MorivPrivate* priv = rec.get();
    long frame = 0;
    for (auto _ : state) {
        state.PauseTiming();
        frame++;
        kal_time_set_media_usecs(frame * 1000000 / 30);
        for (int i = 0; i < MORIV_PCM_SIZE; i++)
            priv->pcm[0][i] = priv->pcm[1][i] =
                0.6f * std::sin(0.07f * static_cast<float>(i) + 0.3f * static_cast<float>(frame));
        // Set again on every pass, because a reprise inside renderer may pick other values. The
        // deformation cycles through all five modes, so the result is a mean over them.
        priv->drawMode = mode;
        priv->deformMode = static_cast<int>(frame % 5);
        priv->energyAvg = 0.5f;
        // The sign flips every 10 frames and the beats come every 15. Of the beats at frames 15,
        // 30, 45 and 60 only the last two meet a positive slope and become reprises. Times 80000
        // the fade factor is 16 or -16.
        priv->energySlopeAvg = frame % 20 < 10 ? 2e-4f : -2e-4f;
        // Against the fixed mean of 0.5 the ratio is 10 on a beat, above the limit of 3 in
        // detect_beat, and 0.8 otherwise.
        priv->energy = frame % 15 == 0 ? 5.0f : 0.4f; // a beat every 15 frames
        if (frame % 15 == 0)
            for (int b = 0; b < MORIV_BANDS; b += 3)
                priv->bandBeat[b] = 1;
        // renderer raises this to 1, far below the 150 or so frames that on_reprise requires at 30
        // fps.
        priv->framesSinceChange = 0; // stay in this scene
        state.ResumeTiming();
        renderer(priv);
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                               benchmark::Counter::kIsRate);
}

void BM_Resize(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    TestRecord rec(32, 32, 8);
    for (auto _ : state)
        moriv_resize(rec.get(), width, height);
}

// Times the tables without the rest of a resize. Besides the four tables, made in row bands, each
// pass includes the serial loop of two random draws per pixel, 512,000 at 640 by 400.
void BM_CreateTables(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    TestRecord rec(width, height, 8);
    for (auto _ : state)
        create_tables(rec.get());
}

// The row kernels of one kind, or null when this processor lacks them.
MorivRowKernels kernels_of(benchmark::State& state)
{
    switch (state.range(0)) {
    case 0:
        return moriv_row_kernels_reference();
    case 1:
        return moriv_row_kernels_sse2();
    default:
        return moriv_row_kernels_avx2();
    }
}

void BM_WarpRows(benchmark::State& state)
{
    const MorivRowKernels kernels = kernels_of(state);
    const int bits = static_cast<int>(state.range(1));
    const int table = static_cast<int>(state.range(2));
    // One pointer stands for the whole set: a null warp8 means that this processor lacks the
    // requested kind.
    if (!kernels.warp8) {
        state.SkipWithError("no such kernels on this processor");
        return;
    }
    TestRecord rec(3840, 2160, bits);
    MorivPrivate* priv = rec.get();
    const size_t pixels = static_cast<size_t>(priv->width) * static_cast<size_t>(priv->height);
    const MorivWarpRow warp = bits == 8 ? kernels.warp8 : kernels.warp32;
    const size_t bytes = bits == 8 ? 1 : 4;
    for (auto _ : state)
        for (int y = 0; y < priv->height; y++) {
            // Tables have no row padding while the screen may have some, so the table offset uses
            // width and the screen offset uses pitch.
            const size_t row = static_cast<size_t>(y) * static_cast<size_t>(priv->width);
            // The source is `buffer` and the target is `pixels`, so a pass never changes its own
            // input and each one repeats the same work. The rows run on this thread, without the
            // bands of render_deformation.
            warp(priv->pixels + static_cast<size_t>(y) * static_cast<size_t>(priv->pitch),
                 priv->buffer, priv->tables[table] + row, priv->width, pixels);
        }
    // Counts the bytes written: at 32 bits a pass is 3840 * 2160 * 4 = 33,177,600.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pixels * bytes));
}

void BM_FadeRows(benchmark::State& state)
{
    const MorivRowKernels kernels = kernels_of(state);
    const int bits = static_cast<int>(state.range(1));
    if (!kernels.fade8) {
        state.SkipWithError("no such kernels on this processor");
        return;
    }
    TestRecord rec(3840, 2160, bits);
    MorivPrivate* priv = rec.get();
    MorivFade fade_of_frame{};
    // Factors 0.5, 1.5 and 2.5 give three different tables, whose entries for 255 are 24, 48 and
    // 57. At 8 bits only the first is announced to moriv_fade_prepare.
    for (int k = 0; k < 3; k++) {
        fade(0.5f + static_cast<float>(k), priv->fadeTableRGB[k]);
        fade_of_frame.table[k] = priv->fadeTableRGB[k];
    }
    // Follows the filling of the tables, the same order as in copy_and_fade.
    moriv_fade_prepare(fade_of_frame, bits == 8 ? 1 : 3);
    const MorivFadeRow row = bits == 8 ? kernels.fade8 : kernels.fade32;
    const size_t bytes = bits == 8 ? 1 : 4;
    for (auto _ : state)
        for (int y = 0; y < priv->height; y++)
            row(priv->buffer + bytes * static_cast<size_t>(y) * static_cast<size_t>(priv->width),
                priv->pixels + static_cast<size_t>(y) * static_cast<size_t>(priv->pitch),
                priv->width, fade_of_frame);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes) * priv->width *
                            priv->height);
}

} // namespace

BENCHMARK(BM_HostRender)
    ->ArgNames({"width", "height", "depth"})
    ->Args({640, 400, KAL_VIDEO_DEPTH_8BIT})
    ->Args({640, 400, KAL_VIDEO_DEPTH_32BIT})
    ->Args({1920, 1080, KAL_VIDEO_DEPTH_8BIT})
    ->Args({1920, 1080, KAL_VIDEO_DEPTH_32BIT})
    ->MinTime(3.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scene)
    ->ArgNames({"scene", "bits"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {8, 32}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resize)
    ->ArgNames({"width", "height"})
    ->Args({640, 400})
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateTables)
    ->ArgNames({"width", "height"})
    ->Args({640, 400})
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond);

// The `table` argument indexes priv->tables directly, one less than the deformation mode. Table 0
// combines four rotations and reads from scattered places, while table 3 is a plain shift by five
// rows and reads in sequence. SSE2 is not among these runs.
BENCHMARK(BM_WarpRows)
    ->ArgNames({"kernel", "bits", "table"})
    ->ArgsProduct({{0, 2}, {8, 32}, {0, 3}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FadeRows)
    ->ArgNames({"kernel", "bits"})
    ->ArgsProduct({{0, 1, 2}, {8, 32}})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
