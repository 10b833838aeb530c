// Times surface depth conversion.
#include "bench_args.hpp"
#include "benchmark.hpp"

#include <kaleon/kaleon.hpp>

#include <stdexcept>

namespace {

class VideoConvertDepthBench : public KN::Tools::Benchmark {
public:
    VideoConvertDepthBench(KN::VideoPtr src, KN::VideoPtr dst)
        : Benchmark("VideoConvertDepthBench"), m_src(std::move(src)), m_dst(std::move(dst))
    {
    }

    void operator()(unsigned int runs) override
    {
        for (unsigned int i = 0; i < runs; i++)
            m_dst->convert_depth(*m_src);
    }

private:
    KN::VideoPtr m_src;
    KN::VideoPtr m_dst;
};

// Makes a surface ready to take part in a conversion, as source or destination.
KN::VideoPtr make_surface(int width, int height, KalVideoDepth depth)
{
    KN::VideoPtr video = KN::Tools::create_video(width, height, depth);
    // 8-bit pixels are indices into a palette; 256 entries give each possible pixel value a colour
    // to look up.
    if (depth == KAL_VIDEO_DEPTH_8BIT)
        video->set_palette(KN::Palette(256));
    return video;
}

} // namespace

int main(int argc, char** argv)
{
    KN::System::init(argc, argv);
    return KN::Tools::guarded_main([&] {
        int runs = 1000;
        int width = 640;
        int height = 480;
        int src_bpp = 24;
        int dst_bpp = 16;

        KN::Tools::Args args(argc, argv);
        args.read(runs);
        args.read_pair(width, height);
        // Both depths or neither: "1000 640 480 8" leaves a single argument here, so the 8 goes
        // unused and the conversion stays 24 to 16 bits.
        args.read_pair(src_bpp, dst_bpp);

        KN::Tools::check_runs(runs);
        KN::Tools::check_dimensions(width, height);
        const KalVideoDepth src_depth = kal_video_depth_from_bpp(src_bpp);
        const KalVideoDepth dst_depth = kal_video_depth_from_bpp(dst_bpp);
        // Checked before the comparison below, since two unknown depths would both be
        // KAL_VIDEO_DEPTH_NONE and be reported as equal instead of invalid.
        if (src_depth == KAL_VIDEO_DEPTH_NONE || dst_depth == KAL_VIDEO_DEPTH_NONE)
            throw std::invalid_argument("Invalid bit depths specified");
        if (src_depth == dst_depth)
            throw std::invalid_argument("Bit depths are the same, Nothing to test!\n");

        // The surfaces are allocated only once all arguments have passed, then moved into the
        // benchmark, which holds them for the whole run.
        KN::VideoPtr src = make_surface(width, height, src_depth);
        KN::VideoPtr dst = make_surface(width, height, dst_depth);
        VideoConvertDepthBench bench(std::move(src), std::move(dst));
        KN::Tools::run_benchmark(bench, static_cast<unsigned int>(runs));
        return 0;
    });
}
