// libFuzzer target: any bytes as a BMP file. The loader must read only the bytes of the file and
// give either NULL or a picture of the size and depth its header names, holding its pixels.
#include <kaleon/kaleon.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "BMP loader: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The loader takes a path: the bytes live in a memory file named through /proc.
    static const int fd = [] {
        kal_log_set_verbosity(5);
        return ::memfd_create("fuzz-bmp", 0);
    }();
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != ssize_t(size))
        std::abort();
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    KalVideo* video = kal_video_load_from_file(path.c_str());
    if (!video)
        return 0;

    check(size >= 54, "a picture from a file shorter than the headers");
    const auto width = static_cast<int32_t>(le32(data + 18));
    const auto raw_height = static_cast<int32_t>(le32(data + 22));
    const int bits = data[28] | data[29] << 8;
    const int height = raw_height < 0 ? -raw_height : raw_height;
    check(kal_video_get_width(video) == width && kal_video_get_height(video) == height,
          "the picture's size differs from its header");
    check(kal_video_get_depth(video) == kal_video_depth_from_bpp(bits),
          "the picture's depth differs from its header");
    check((bits == 8) == (kal_video_get_palette(video) != nullptr),
          "a palette on a true-colour picture, or none on a paletted one");

    // The top row's first pixel is the file's first row when top-down, its last otherwise.
    const std::size_t stride = ((std::size_t(width) * bits + 31) / 32) * 4;
    const std::size_t top = le32(data + 10) + (raw_height < 0 ? 0 : (height - 1) * stride);
    const auto* pixels = static_cast<const uint8_t*>(kal_video_get_pixels(video));
    for (int i = 0; i < bits / 8 && i < 3; ++i)
        check(pixels[i] == data[top + i], "the top-left pixel is not the file's");

    // Every byte of every row is read, so the sanitizer sees a picture smaller than it claims.
    unsigned sum = 0;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = pixels + std::size_t(y) * std::size_t(kal_video_get_pitch(video));
        for (int x = 0; x < width * bits / 8; ++x)
            sum += row[x];
    }
    volatile unsigned keep = sum;
    (void)keep;
    kal_video_unref(video);
    return 0;
}
