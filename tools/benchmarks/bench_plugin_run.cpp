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
        // Without bits per pixel: the highest depth the plug-in supports.
        const auto [runs, name, width, height, bpp] =
            KN::Tools::read_plugin_args(argc, argv, {500, "quenzel", 640, 400, std::nullopt});
        KalVideoDepth depth = KAL_VIDEO_DEPTH_NONE;
        if (bpp)
            depth = KN::Tools::video_depth(*bpp);

        KN::ActorPtr actor = KN::Actor::load(name);
        if (!actor)
            throw std::invalid_argument("Cannot load actor '" + name);
        std::string error;
        if (!actor->realize(&error))
            throw std::runtime_error(error);
        if (!bpp) {
            depth = kal_video_depth_get_highest(actor->get_supported_depths());
            if (depth == KAL_VIDEO_DEPTH_NONE)
                throw std::runtime_error("Actor '" + name + "' declares no depth to render at");
        }

        // The size given on the command line is the size drawn at. A GL frame is read back
        // into a 32-bit surface.
        const KalVideoDepth surface_depth =
            depth == KAL_VIDEO_DEPTH_GL ? KAL_VIDEO_DEPTH_32BIT : depth;
        KN::VideoPtr video = KN::Tools::create_video(width, height, surface_depth);
        actor->set_video(video);
        if (!actor->video_negotiate(depth, false, false))
            throw std::runtime_error("Actor '" + name + "' cannot render a " +
                                     std::to_string(width) + "x" + std::to_string(height) + " " +
                                     KN::Tools::depth_name(depth) + " frame");
        video.reset();
        // Plug-ins learn values only from parameter events, and declaring a parameter sends none.
        kal_param_list_queue_all(actor->get_params());

        ActorBench bench(actor);
        KN::Tools::run_benchmark(bench, static_cast<unsigned int>(runs));
        return 0;
    });
}
