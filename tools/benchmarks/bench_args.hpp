// Positional command-line reading shared by the benchmark programs: numbers are read with atoi,
// a pair only when at least two arguments remain.
#ifndef KALEON_TOOLS_BENCH_ARGS_HPP
#define KALEON_TOOLS_BENCH_ARGS_HPP

#include <kaleon/kaleon.hpp>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>

namespace KN::Tools {

class Args {
public:
    Args(int argc, char** argv) : m_argc(argc), m_argv(argv) {}

    int remaining() const { return m_argc - m_next; }
    bool has(int count) const { return remaining() >= count; }
    int next_int() { return std::atoi(m_argv[m_next++]); }
    std::string next_string() { return m_argv[m_next++]; }
    const char* peek(int offset = 0) const { return m_argv[m_next + offset]; }

    // Optional positional values: each is read only when enough arguments remain.
    void read(int& value)
    {
        if (has(1))
            value = next_int();
    }
    void read(std::optional<int>& value)
    {
        if (has(1))
            value = next_int();
    }
    void read(std::string& value)
    {
        if (has(1))
            value = next_string();
    }
    void read_pair(int& first, int& second)
    {
        if (has(2)) {
            first = next_int();
            second = next_int();
        }
    }

private:
    int m_argc;
    char** m_argv;
    int m_next = 1;
};

inline void check_runs(int runs)
{
    if (runs < 1)
        throw std::invalid_argument("Number of runs is non-positive");
}

inline void check_dimensions(int width, int height)
{
    if (width < 1 || height < 1)
        throw std::invalid_argument("Invalid dimensions specified");
}

inline KalVideoDepth video_depth(int bpp)
{
    const KalVideoDepth depth = kal_video_depth_from_bpp(bpp);
    if (depth == KAL_VIDEO_DEPTH_NONE)
        throw std::invalid_argument("Invalid video depth specified");
    return depth;
}

inline std::string depth_name(KalVideoDepth depth)
{
    if (depth == KAL_VIDEO_DEPTH_GL)
        return "GL";
    return std::to_string(kal_video_depth_bpp(depth)) + "-bit";
}

// A new surface, or an error that names the surface that could not be made.
inline KN::VideoPtr create_video(int width, int height, KalVideoDepth depth)
{
    KN::VideoPtr video = KN::Video::create(width, height, depth);
    if (!video)
        throw std::runtime_error("Cannot create a " + std::to_string(width) + "x" +
                                 std::to_string(height) + " " + depth_name(depth) + " surface");
    return video;
}

// "runs [name [width height] [bpp]]", shared by the programs that load a plug-in by name. The
// run count and size are checked; the bits per pixel, when given, are left to the program.
struct PluginArgs {
    int runs;
    std::string name;
    int width;
    int height;
    std::optional<int> bpp;
};

inline PluginArgs read_plugin_args(int argc, char** argv, PluginArgs args)
{
    Args reader(argc, argv);
    reader.read(args.runs);
    reader.read(args.name);
    reader.read_pair(args.width, args.height);
    reader.read(args.bpp);
    check_runs(args.runs);
    check_dimensions(args.width, args.height);
    return args;
}

// Runs a program body, reporting exceptions on standard error with status 1.
template <typename Body>
int guarded_main(Body body)
{
    try {
        return body();
    } catch (const std::exception& error) {
        std::cerr << "Exception caught: " << error.what() << "\n";
    } catch (...) {
        std::cerr << "Unknown exception caught\n";
    }
    return 1;
}

} // namespace KN::Tools

#endif
