// Frames per second of Swarmel, headless (the host's EGL context; llvmpipe without a GPU), with
// 2000 particles: the engine, the drawing and the read-back into a 32-bit surface, as the host
// does for every frame. The sprites are drawn in one batched call; the per-sprite runs show
// what one draw call per sprite would cost.
//
//   build/release/bin/bench_actor_swarmel [--benchmark_filter=...]
#include "beatdetector.h"
#include "draw.h"
#include "etoile.h"

#include <kaleon/gl_context.hpp>
#include <kaleon/kaleon.h>
#include <kaleon/kaleon.hpp>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace swarmel;

const char* const kEffect = "Begin Effect\nname = bench\nmode = %d\nk = 0.01\nd0min = 40\n"
                            "d1 = 150\nag = 2\nantigorder = 1\nagnumparts = 6\nmaxantig = 0.05\n"
                            "swarmpart = 0.3\nswarmpartk = 7\nvelocity = 0.1\nnumfrq = 16\n"
                            "visc = 1.08\nrotspeed1 = 0.02\nrotspeed2 = 0.03\nnumpart = 2000\n"
                            "size = 0.06\nsizeloudness = 0.001\nchance = 1\nduration_f = 100000\n"
                            "duration_b = 100000\nEnd Effect\n";

void BM_Frame(benchmark::State& state)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    const int mode = int(state.range(2));
    const SpriteDraw how = state.range(3) ? SpriteDraw::per_sprite : SpriteDraw::batched;
    std::string error;
    std::unique_ptr<KN::GLContext> gl = KN::GLContext::create(width, height, nullptr, &error);
    if (!gl) {
        state.SkipWithError(error.c_str());
        return;
    }
    gl->make_current();
    kal_log_set_verbosity(5);
    build_fast_sqrt_table();
    reset_engine();
    init_gl();
    glViewport(0, 0, width, height);
    char effect[1024];
    std::snprintf(effect, sizeof effect, kEffect, mode);
    load_parameters_text(effect, std::strlen(effect));
    KN::VideoPtr frame = KN::Video::create(width, height, KAL_VIDEO_DEPTH_32BIT);
    int f = 0;
    auto step = [&] {
        float spectrum[3][256];
        for (int b = 0; b < 256; ++b)
            spectrum[0][b] = spectrum[1][b] = spectrum[2][b] =
                (f % 20 < 2 ? 1600.0f : 240.0f) / float(1 + b);
        dp_render_freq(spectrum);
        etoileLoop();
        ++f;
    };
    // The particles start scattered close to the eye; timing starts once they have gathered.
    for (int warm = 0; warm < 300; ++warm)
        step();
    for (auto _ : state) {
        step();
        draw_gl(how);
        gl->read_pixels(*frame);
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["particles"] = ptsNum;
    glDeleteTextures(1, &texture);
    texture = 0;
}

// width, height, mode (0: sprites round a centre, 3: sprites on a drawing, 50: bars),
// one call per sprite (1) or all in one (0).
BENCHMARK(BM_Frame)
    ->ArgNames({"w", "h", "mode", "per_sprite"})
    ->Args({640, 480, 0, 0})
    ->Args({1280, 720, 0, 0})
    ->Args({1280, 720, 3, 0})
    ->Args({1280, 720, 50, 0})
    ->Args({640, 480, 0, 1})
    ->Args({1280, 720, 0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
