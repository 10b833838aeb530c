// The pixel kernels behind depth conversion, scaling and alpha blits: one set per instruction
// set (math/isa.hpp), each checked byte for byte against the plain *_reference forms here.
#ifndef KALEON_HOST_VIDEO_KERNELS_HPP
#define KALEON_HOST_VIDEO_KERNELS_HPP

#include "math/isa.hpp"
#include "video/video_internal.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace KN {

// ---- Depth conversion ----

// The row kernel of one instruction set for a pair of depths; NULL when either is invalid.
RowKernel video_row_kernel_for(Isa isa, KalVideoDepth src, KalVideoDepth dst);
// One pixel at a time: a read into 0xAARRGGBB and a write out of it; equal depths copy.
void video_convert_row_reference(KalVideoDepth src_depth, KalVideoDepth dst_depth, uint8_t* dst,
                                 const uint8_t* src, int width, const uint32_t* lut);

#if KALEON_HAVE_AVX2
// AVX2 row kernels. The other pairs chain two of them through 32 bits or use the portable ones.
KALEON_TARGET_AVX2 void convert_row_8_32_avx2(uint8_t* dst, const uint8_t* src, int width,
                                             const uint32_t* lut);
KALEON_TARGET_AVX2 void convert_row_16_32_avx2(uint8_t* dst, const uint8_t* src, int width,
                                              const uint32_t* lut);
KALEON_TARGET_AVX2 void convert_row_24_32_avx2(uint8_t* dst, const uint8_t* src, int width,
                                              const uint32_t* lut);
KALEON_TARGET_AVX2 void convert_row_32_24_avx2(uint8_t* dst, const uint8_t* src, int width,
                                              const uint32_t* lut);
KALEON_TARGET_AVX2 void convert_row_32_16_avx2(uint8_t* dst, const uint8_t* src, int width,
                                              const uint32_t* lut);
KALEON_TARGET_AVX2 void convert_row_24_16_avx2(uint8_t* dst, const uint8_t* src, int width,
                                              const uint32_t* lut);
KALEON_TARGET_AVX2 void convert_row_32_8_avx2(uint8_t* dst, const uint8_t* src, int width,
                                             const uint32_t* lut);
#endif

// ---- Scaling ----

// Same depth, any two sizes: the straightforward per-pixel form of video_scale.
int video_scale_reference(Video& dest, const Video& src, KalVideoScaleMethod method);

// Where each destination column of a bilinear scale reads: the first of its two source pixels
// as an index into a row of 16-bit channel values (pixel × bytes per pixel), and its weights
// (256 − w, w) as one pair of 16-bit halves, repeated four times for 128-bit lanes.
struct BilinearColumns {
    std::vector<int32_t> offset;
    std::vector<uint32_t> weights; // four per column
};

// v[k] = r0[k]·(256 − wy) + r1[k]·wy − 32768 (mod 2¹⁶) for k < bytes: the vertical step, kept
// with 16 bits per channel and offset so that a signed multiply-add can take it.
using BilinearVerticalKernel = void (*)(uint16_t* v, const uint8_t* r0, const uint8_t* r1, int wy,
                                        std::size_t bytes);
// The horizontal step of width pixels of 3 or 4 bytes from v (padded by 8 values past the row).
using BilinearHorizontalKernel = void (*)(uint8_t* out, const uint16_t* v,
                                          const BilinearColumns& columns, int width);
// RGB565 rows to and from four bytes per pixel holding the fields (blue, green, red, 0), so that
// the 32-bit kernels interpolate each field in its own range.
using Split565Kernel = void (*)(uint8_t* fields, const uint8_t* row, int width);
using Join565Kernel = void (*)(uint8_t* row, const uint8_t* fields, int width);
struct BilinearKernels {
    BilinearVerticalKernel vertical;
    BilinearHorizontalKernel horizontal3, horizontal4;
    Split565Kernel split_565;
    Join565Kernel join_565;
};
BilinearKernels video_bilinear_kernels_for(Isa isa);

// Destination pixel x of the horizontal step: per channel (v0·(256 − w) + v1·w + 32768) >> 16
// with v0, v1 the stored values, whose offset of −32768 the constant puts back (× 256).
template <int Bytes>
inline void bilinear_pixel(uint8_t* out, const uint16_t* v, const BilinearColumns& columns, int x)
{
    const auto k = static_cast<std::size_t>(x);
    const uint16_t* pair = v + columns.offset[k];
    const auto w0 = static_cast<int32_t>(columns.weights[4 * k] & 0xffff);
    const auto w1 = static_cast<int32_t>(columns.weights[4 * k] >> 16);
    for (int c = 0; c < Bytes; ++c)
        out[c] = static_cast<uint8_t>((static_cast<int16_t>(pair[c]) * w0 +
                                       static_cast<int16_t>(pair[Bytes + c]) * w1 + 8421376) >> 16);
}

#if KALEON_HAVE_AVX2
KALEON_TARGET_AVX2 void bilinear_vertical_avx2(uint16_t* v, const uint8_t* r0, const uint8_t* r1,
                                               int wy, std::size_t bytes);
KALEON_TARGET_AVX2 void bilinear_horizontal3_avx2(uint8_t* out, const uint16_t* v,
                                                  const BilinearColumns& columns, int width);
KALEON_TARGET_AVX2 void bilinear_horizontal4_avx2(uint8_t* out, const uint16_t* v,
                                                  const BilinearColumns& columns, int width);
KALEON_TARGET_AVX2 void split_565_avx2(uint8_t* fields, const uint8_t* row, int width);
KALEON_TARGET_AVX2 void join_565_avx2(uint8_t* row, const uint8_t* fields, int width);
#endif

// Nearest scaling of one row of pixels of 1 to 4 bytes: out pixel x is the pixel at byte offset
// offset[x] of row.
using NearestKernel = void (*)(uint8_t* out, const uint8_t* row, const int32_t* offset, int width);
NearestKernel video_nearest_kernel_for(Isa isa, int bytes);

#if KALEON_HAVE_AVX2
KALEON_TARGET_AVX2 void nearest_row4_avx2(uint8_t* out, const uint8_t* row, const int32_t* offset,
                                          int width);
#endif

// ---- Alpha blending ----

// Blends width 32-bit source pixels onto 32-bit destination pixels: for blue, green and red
// out = (s·a + d·(255 − a) + 127) / 255, where a is the source pixel's alpha byte when alpha is
// negative and alpha itself otherwise; the destination's alpha byte stays.
using BlendKernel = void (*)(uint8_t* dst, const uint8_t* src, int width, int alpha);
BlendKernel video_blend_kernel_for(Isa isa);
void video_blend_row_reference(uint8_t* dst, const uint8_t* src, int width, int alpha);

#if KALEON_HAVE_AVX2
KALEON_TARGET_AVX2 void blend_row_avx2(uint8_t* dst, const uint8_t* src, int width, int alpha);
#endif

} // namespace KN

#endif
