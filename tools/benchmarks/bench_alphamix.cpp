// Times alpha blitting.
#include "bench_args.hpp"
#include "benchmark.hpp"

#include <kaleon/kaleon.hpp>

namespace {

class VideoAlphaBlendBench : public KN::Tools::Benchmark {
public:
    VideoAlphaBlendBench(KN::VideoPtr src, KN::VideoPtr dst)
        : Benchmark("VideoAlphaBlendBench"), m_src(std::move(src)), m_dst(std::move(dst))
    {
    }

    void operator()(unsigned int runs) override
    {
        // The destination is not reset between runs, so each blit after the first blends over the
        // result of the one before.
        for (unsigned int i = 0; i < runs; i++)
            m_dst->blit(*m_src, 0, 0, true);
    }

private:
    KN::VideoPtr m_src;
    KN::VideoPtr m_dst;
};

} // namespace

int main(int argc, char** argv)
{
    KN::System::init(argc, argv);
    return KN::Tools::guarded_main([&] {
        int runs = 100000;
        int width = 1024;
        int height = 768;
        int bpp = 32;

        KN::Tools::Args args(argc, argv);
        args.read(runs);
        // A pair is taken only whole: with "500 640" the size stays 1024x768 and 640 is read as
        // the bits per pixel.
        args.read_pair(width, height);
        args.read(bpp);

        // Must come before the cast to unsigned below, where -1 would turn into a run count of
        // over four billion.
        KN::Tools::check_runs(runs);
        KN::Tools::check_dimensions(width, height);
        const KalVideoDepth depth = KN::Tools::video_depth(bpp);

        KN::VideoPtr src = KN::Tools::create_video(width, height, depth);
        KN::VideoPtr dst = KN::Tools::create_video(width, height, depth);
        VideoAlphaBlendBench bench(std::move(src), std::move(dst));
        KN::Tools::run_benchmark(bench, static_cast<unsigned int>(runs));
        return 0;
    });
}
