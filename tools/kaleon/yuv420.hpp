// Frames for the video encoder as planar 4:2:0 YCbCr (yuv420p), made from the surfaces' 32-bit
// pixels here rather than by ffmpeg: our converter is several times faster than its generic
// scaler path, and the encoder then takes in 1.5 bytes a pixel instead of 4.
//
// BT.601 matrix, limited ("tv") range, as ffmpeg converted before; the file is tagged so. Chroma
// is filtered down by 2 in each direction with a short sharpened filter centred between the two
// luma samples it stands for (the stream is tagged "center"): sharper than a 2 × 2 mean, which
// blurs colour edges. Odd sides are padded to even with black (what the encoder needs for 4:2:0),
// so the planes are even_width × even_height (W × H).
//
// Integer formula, the same on every path (R, G, B 0..255, black in the padding):
//   Y = (kYR·R + kYG·G + kYB·B + 16·2^15 + 2^14) >> 15
//   per pixel   c(x, y) = (kUR·R + kUG·G + kUB·B + 2^6) >> 7      (kV* for Cr)
//   across      h(i, y) = Σ_k kChromaTaps[k] · c(2i − 2 + k, y)    (x clamped to 0..W−1)
//   down        Cb(i, j) = clamp((Σ_k kChromaTaps[k] · h(i, 2j − 2 + k) + 128·2^18 + 2^17) >> 18)
//                                                                   (y clamped to 0..H−1)
// >> is an arithmetic shift (rounds toward −∞); clamp is to 0..255.
#ifndef KALEON_TOOLS_YUV420_HPP
#define KALEON_TOOLS_YUV420_HPP

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kaleon_cli {

namespace yuv420_coefficients {
// round(k · 2^15) of the limited-range BT.601 matrix; the chroma rows sum to 0 (grey has no
// colour) and the luma row to round(219/255 · 2^15) (white is 235).
constexpr double kKr = 0.299, kKb = 0.114, kKg = 1 - kKr - kKb;
constexpr int scaled(double k) { return static_cast<int>(k * 32768 + (k < 0 ? -0.5 : 0.5)); }
constexpr int kYR = scaled(219.0 / 255 * kKr), kYB = scaled(219.0 / 255 * kKb);
constexpr int kYG = scaled(219.0 / 255) - kYR - kYB;
constexpr int kUR = scaled(-224.0 / 255 * 0.5 * kKr / (1 - kKb)), kUB = scaled(224.0 / 255 * 0.5);
constexpr int kUG = -kUR - kUB;
constexpr int kVR = kUB, kVB = scaled(-224.0 / 255 * 0.5 * kKb / (1 - kKr));
constexpr int kVG = -kVR - kVB;
// The chroma filter, applied across then down; it sums to 32 (2^5) each way.
constexpr int kChromaTaps[6] = {-3, 5, 14, 14, 5, -3};
} // namespace yuv420_coefficients

struct Yuv420Frame {
    int width = 0, height = 0; // even
    std::vector<uint8_t> data; // Y (width × height), then Cb and Cr (width/2 × height/2 each)

    uint8_t* y() { return data.data(); }
    uint8_t* cb() { return y() + static_cast<std::size_t>(width) * height; }
    uint8_t* cr() { return cb() + static_cast<std::size_t>(width / 2) * (height / 2); }
    const uint8_t* y() const { return data.data(); }
    const uint8_t* cb() const { return y() + static_cast<std::size_t>(width) * height; }
    const uint8_t* cr() const { return cb() + static_cast<std::size_t>(width / 2) * (height / 2); }
};

// Converts width × height pixels (bytes blue, green, red, alpha; rows pitch bytes apart) into
// frame, sized to the sides rounded up to even. Uses AVX2 where the processor has it.
void yuv420_from_bgra(const uint8_t* pixels, std::ptrdiff_t pitch, int width, int height,
                      Yuv420Frame& frame);
// The plain version, one pixel at a time: what the fast path must match byte for byte.
void yuv420_from_bgra_reference(const uint8_t* pixels, std::ptrdiff_t pitch, int width,
                                int height, Yuv420Frame& frame);
// Whether yuv420_from_bgra runs the AVX2 path on this processor.
bool yuv420_has_fast_path();

} // namespace kaleon_cli

#endif
