// Times a transition plug-in loaded by name.
#include "bench_args.hpp"
#include "benchmark.hpp"

#include <kaleon/kaleon.hpp>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

// The constructor takes its shared pointers by value and moves them into the members, so the morph
// and both sources stay alive as long as the benchmark does.
class MorphBench : public KN::Tools::Benchmark {
public:
    MorphBench(KN::MorphPtr morph, KN::VideoPtr first, KN::VideoPtr second)
        : Benchmark("MorphBench"), m_morph(std::move(morph)), m_first(std::move(first)),
          m_second(std::move(second))
    {
    }

    // Progress starts again at 0 on each call and rises by 0.1 per run until std::min holds it at
    // 1. With the default 1000 runs, the first ten cover 0 to about 0.9 and the other 990 all run
    // at 1.0.
    void operator()(unsigned int runs) override
    {
        float progress = 0.0f;
        for (unsigned int i = 0; i < runs; i++) {
            m_morph->set_progress(progress);
            m_morph->run(m_audio, m_first, m_second);
            progress = std::min(progress + 0.1f, 1.0f);
        }
    }

private:
    KN::MorphPtr m_morph;
    // Default-constructed and handed to every run; nothing here fills it.
    KN::Audio m_audio;
    KN::VideoPtr m_first;
    KN::VideoPtr m_second;
};

} // namespace

int main(int argc, char** argv)
{
    KN::System::init(argc, argv);
    return KN::Tools::guarded_main([&] {
        const auto [runs, name, width, height, bpp] =
            KN::Tools::read_plugin_args(argc, argv, {1000, "slide_up", 640, 480, 32});
        const KalVideoDepth depth = KN::Tools::video_depth(*bpp);

        KN::MorphPtr morph = KN::Morph::load(name);
        // A failed load becomes an exception, so it leaves through guarded_main, which reports it
        // and gives exit status 1.
        if (!morph)
            throw std::invalid_argument("Cannot load morph " + name);
        if (!morph->realize())
            throw std::runtime_error("Cannot start morph " + name + ": its init failed");

        KN::VideoPtr dest = KN::Tools::create_video(width, height, depth);
        KN::VideoPtr first = KN::Tools::create_video(width, height, depth);
        KN::VideoPtr second = KN::Tools::create_video(width, height, depth);
        // run() receives only the audio and the two sources, so the destination must be set before
        // timing starts.
        morph->set_video(dest);

        MorphBench bench(morph, first, second);
        KN::Tools::run_benchmark(bench, static_cast<unsigned int>(runs));
        return 0;
    });
}
