// Times surface scaling.
#include "bench_args.hpp"
#include "benchmark.hpp"

#include <kaleon/kaleon.hpp>

#include <cctype>
#include <stdexcept>
#include <string>

namespace {

class VideoScaleBench : public KN::Tools::Benchmark {
public:
    VideoScaleBench(KN::VideoPtr src, KN::VideoPtr dst, KalVideoScaleMethod method)
        : Benchmark("VideoScaleBench"), m_src(std::move(src)), m_dst(std::move(dst)),
          m_method(method)
    {
    }

    void operator()(unsigned int runs) override
    {
        for (unsigned int i = 0; i < runs; i++)
            m_dst->scale(*m_src, m_method);
    }

private:
    KN::VideoPtr m_src;
    KN::VideoPtr m_dst;
    KalVideoScaleMethod m_method;
};

// True for an optional sign followed by one or more decimal digits and nothing else: "-5" and "12"
// pass, while "", "+" and "12a" do not.
bool is_number(const char* text)
{
    if (*text == '-' || *text == '+')
        text++;
    // Without this check an empty text or a lone sign would skip the loop and count as a number.
    if (!*text)
        return false;
    // The cast matters because isdigit is undefined for negative values, which a plain char can
    // hold.
    for (; *text; text++)
        if (!std::isdigit(static_cast<unsigned char>(*text)))
            return false;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    KN::System::init(argc, argv);
    return KN::Tools::guarded_main([&] {
        int runs = 10000;
        int dst_width = 320;
        int dst_height = 240;
        int src_width = 800;
        int src_height = 600;
        int bpp = 32;
        std::string method_name = "bilinear";

        KN::Tools::Args args(argc, argv);
        args.read(runs);
        args.read_pair(dst_width, dst_height);
        // A second pair is the source size only when it is two numbers, so that "bpp method"
        // after the destination size is read as such.
        if (args.has(2) && is_number(args.peek(1))) {
            // Only the second argument is tested. After "100 320 240", "640 480" sets the source
            // size, whereas "32 nearest" fails on "nearest" and falls through to the two reads
            // below, leaving the source at 800x600.
            src_width = args.next_int();
            src_height = args.next_int();
        }
        args.read(bpp);
        args.read(method_name);

        KN::Tools::check_runs(runs);
        KN::Tools::check_dimensions(dst_width, dst_height);
        // A signed number such as "-5" gets through is_number, so the source size needs this check
        // as well.
        KN::Tools::check_dimensions(src_width, src_height);
        const KalVideoDepth depth = KN::Tools::video_depth(bpp);
        // Left without a value because each branch below either assigns it or throws.
        KalVideoScaleMethod method;
        if (method_name == "bilinear")
            method = KAL_VIDEO_SCALE_BILINEAR;
        else if (method_name == "nearest")
            method = KAL_VIDEO_SCALE_NEAREST;
        else
            throw std::invalid_argument("Invalid scaling method specified");

        // Source and destination share one depth, so they differ only in size.
        KN::VideoPtr src = KN::Tools::create_video(src_width, src_height, depth);
        KN::VideoPtr dst = KN::Tools::create_video(dst_width, dst_height, depth);
        VideoScaleBench bench(std::move(src), std::move(dst), method);
        KN::Tools::run_benchmark(bench, static_cast<unsigned int>(runs));
        return 0;
    });
}
