// Frames per second of Zembra's render callback in each overlay style, and the cost of the
// table rebuild that a resize triggers. One thread; the plug-in is loaded through the host.
#include <kaleon/kaleon.hpp>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

enum Style { kFlat = 0, kPolar = 1, kGrid = 2 };

struct Instance {
    KN::ActorPtr actor;
    KN::VideoPtr video;
    KN::Audio audio;
    const KalPluginInfo* info = nullptr;

    Instance(int width, int height, Style style)
    {
        std::string error;
        actor = KN::Actor::load("zembra", &error);
        if (!actor || !actor->realize()) {
            std::fprintf(stderr, "bench_actor_zembra: cannot load zembra: %s\n", error.c_str());
            std::exit(1);
        }
        info = &actor->get_info();
        KalParamList* params = actor->get_params();
        kal_param_set_from_string(kal_param_list_get(params, "3d_effect"),
                                  style == kFlat ? "0" : "1");
        kal_param_set_from_string(kal_param_list_get(params, "3d_effect_option"),
                                  style == kPolar ? "1" : "0");
        for (const char* name : {"lines", "spectrum", "plasma_effect", "rotation_speed"})
            kal_event_queue_add_param(actor->get_event_queue(), kal_param_list_get(params, name));
        actor->set_video(KN::Video::create(width, height, KAL_VIDEO_DEPTH_8BIT));
        actor->video_negotiate(KAL_VIDEO_DEPTH_8BIT, false, false);
        video = actor->get_video();

        // A second of seeded noise over a low tone keeps every overlay busy.
        KalRandomContext* random = kal_random_context_new(7);
        std::vector<float> sound(44100);
        for (size_t i = 0; i < sound.size(); ++i)
            sound[i] = 0.5f * float(std::sin(double(i) * 0.0085)) +
                       0.3f * (kal_random_context_float(random) * 2 - 1);
        kal_random_context_free(random);
        audio.set_rate(44100);
        audio.push(sound.data(), sound.data(), sound.size());
        actor->run(audio); // delivers the resize and parameter events
    }

    void render() { info->actor->render(&actor->get_plugin(), video.get(), &audio); }
};

void BM_ZembraRender(benchmark::State& state)
{
    Instance instance(int(state.range(0)), int(state.range(1)), Style(state.range(2)));
    for (auto _ : state)
        instance.render();
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ZembraRender)
    ->ArgNames({"width", "height", "style"})
    ->Args({640, 400, kFlat})
    ->Args({640, 400, kPolar})
    ->Args({640, 400, kGrid})
    ->Args({1920, 1080, kFlat})
    ->Args({1920, 1080, kPolar})
    ->Args({1920, 1080, kGrid})
    ->Unit(benchmark::kMillisecond);

// A resize event rebuilds both interference tables, the half-circle tables and the palette.
void BM_ZembraResize(benchmark::State& state)
{
    Instance instance(64, 64, kFlat);
    KalEventQueue* queue = instance.actor->get_event_queue();
    for (auto _ : state) {
        kal_event_queue_add_resize(queue, int(state.range(0)), int(state.range(1)));
        instance.info->events(&instance.actor->get_plugin(), queue);
    }
}
BENCHMARK(BM_ZembraResize)
    ->ArgNames({"width", "height"})
    ->Args({640, 400})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
