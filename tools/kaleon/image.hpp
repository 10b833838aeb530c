// RGB pictures as the front end hands them to its outputs, and PNG writing.
#ifndef KALEON_TOOLS_IMAGE_HPP
#define KALEON_TOOLS_IMAGE_HPP

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace kaleon_cli {

// 8-bit RGB, rows packed top to bottom.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels; // width × height × 3 bytes

    RgbImage() = default;
    RgbImage(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h * 3) {}
    uint8_t* row(int y) { return pixels.data() + static_cast<std::size_t>(y) * width * 3; }
    const uint8_t* row(int y) const
    {
        return pixels.data() + static_cast<std::size_t>(y) * width * 3;
    }
};

// Writes an 8-bit RGB PNG. The file appears whole or not at all (see AtomicFile); throws Error
// naming the path and the reason.
void write_png(const std::filesystem::path& path, const RgbImage& image);

// Converts 32-bit pixels (0xAARRGGBB native, so bytes blue, green, red, alpha) into out, which
// must already have the surface's size. pitch is in bytes.
void rgb_from_bgra(const uint8_t* pixels, int pitch, RgbImage& out);

} // namespace kaleon_cli

#endif
