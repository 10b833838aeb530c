// Times an animation plug-in loaded by name.
#include "bench_args.hpp"
#include "benchmark.hpp"

#include <kaleon/kaleon.hpp>

#include <stdexcept>
#include <string>

namespace {

class ActorBench : public KN::Tools::Benchmark {
public:
    explicit ActorBench(KN::ActorPtr actor) : Benchmark("ActorBench"), m_actor(std::move(actor)) {}

    void operator()(unsigned int runs) override
    {
        for (unsigned int i = 0; i < runs; i++)
            m_actor->run(m_audio);
    }

private:
    KN::ActorPtr m_actor;
    KN::Audio m_audio;
};

} // namespace

int main(int argc, char** argv)
{
    KN::System::init(argc, argv);
    return KN::Tools::guarded_main([&] {
        // Bits per pixel 0: the highest depth the plug-in supports.
        const auto [runs, name, width, height, bpp] =
            KN::Tools::read_plugin_args(argc, argv, {500, "quenzel", 640, 400, 0});
        KalVideoDepth depth = KAL_VIDEO_DEPTH_NONE;
        if (bpp != 0)
            depth = KN::Tools::video_depth(bpp);

        KN::ActorPtr actor = KN::Actor::load(name);
        if (!actor)
            throw std::invalid_argument("Cannot load actor '" + name);
        actor->realize();
        if (depth == KAL_VIDEO_DEPTH_NONE)
            depth = kal_video_depth_get_highest(actor->get_supported_depths());

        // The size given on the command line is the size drawn at. An OpenGL actor draws
        // headless and is read back into 32 bits.
        KN::VideoPtr video = KN::Video::create(
            width, height, depth == KAL_VIDEO_DEPTH_GL ? KAL_VIDEO_DEPTH_32BIT : depth);
        actor->set_video(video);
        actor->video_negotiate(depth, false, false);
        video.reset();

        ActorBench bench(actor);
        KN::Tools::run_benchmark(bench, static_cast<unsigned int>(runs));
        return 0;
    });
}
