// Deformation tables and frame compositing: warp the previous frame, blur it, let the scene draw,
// store a faded copy for the next frame.
//
// The screen is addressed by rows `pitch` bytes apart; `buffer` holds `width` pixels per row with
// no padding. On a surface without padding every loop below is the plain linear pass over
// width × height pixels.
#include "moriv.h"

#include "deform_rows.h"

#include <kaleon/parallel.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Fewer rows than this are not worth a thread.
constexpr int kMinBandRows = 32;

using V16 = uint8_t __attribute__((vector_size(16)));

V16 load16(const uint8_t* p)
{
    V16 v;
    std::memcpy(&v, p, 16);
    return v;
}

// Replaces each byte of the first `bytes` bytes of row r0 by its sum with the byte one pixel
// (bpp bytes) to the right and the two bytes below it in r1, modulo 256, in increasing address
// order; the inputs of every byte are read before that byte's neighbours change. At 32 bits the
// fourth byte of each pixel is kept.
void blur_span(uint8_t* r0, const uint8_t* r1, size_t bytes, int bpp)
{
    V16 colour;
    for (int i = 0; i < 16; i++)
        colour[i] = bpp == 4 && i % 4 == 3 ? 0 : 0xFF;
    size_t o = 0;
    for (; o + 16 <= bytes; o += 16) {
        const V16 self = load16(r0 + o);
        const V16 sum = self + load16(r0 + o + bpp) + load16(r1 + o) + load16(r1 + o + bpp);
        const V16 out = (sum & colour) | (self & ~colour);
        std::memcpy(r0 + o, &out, 16);
    }
    for (; o < bytes; o++)
        if (bpp == 1 || o % 4 != 3)
            r0[o] = static_cast<uint8_t>(r0[o] + r0[o + bpp] + r1[o] + r1[o + bpp]);
}

// Blurs row r0 with the row below it, r1, and the first pixel of the row after, r2 (null where
// there is none, which keeps r0's last pixel).
void blur_row(uint8_t* r0, const uint8_t* r1, const uint8_t* r2, int width, int bpp)
{
    if (width <= 0)
        return;
    const size_t last = static_cast<size_t>(width - 1) * static_cast<size_t>(bpp);
    blur_span(r0, r1, last, bpp);
    if (r2) {
        const int channels = bpp == 1 ? 1 : 3;
        for (int k = 0; k < channels; k++)
            r0[last + k] = static_cast<uint8_t>(r0[last + k] + r1[k] + r1[last + k] + r2[k]);
    }
}

// The blur over rows `pitch` bytes apart. The last pixel of a row takes its right neighbours
// from the first pixels of the next rows, as in one contiguous picture; the last pixel of the
// second-to-last row has no such neighbours and is kept.
void blur_rows(uint8_t* p, int width, int height, size_t pitch, int bpp)
{
    for (int y = 0; y + 1 < height; y++) {
        uint8_t* r0 = p + static_cast<size_t>(y) * pitch;
        blur_row(r0, r0 + pitch, y + 2 < height ? r0 + 2 * pitch : nullptr, width, bpp);
    }
}

// Table entry for a transformed point in centred coordinates; outside the picture reads pixel 0.
uint32_t table_entry(const MorivPrivate* priv, float fx, float fy)
{
    const int x = moriv_trunc(fx + static_cast<float>(priv->halfWidth));
    const int y = moriv_trunc(fy + static_cast<float>(priv->halfHeight));
    if (x < 0 || x >= priv->width || y < 0 || y >= priv->height)
        return 0;
    return static_cast<uint32_t>(y) * static_cast<uint32_t>(priv->width) +
           static_cast<uint32_t>(x);
}

// Fills the rows [begin, end) of a table.
template <typename Transform>
void fill_rows(MorivPrivate* priv, uint32_t* table, int begin, int end, Transform transform)
{
    uint32_t* entry = table + static_cast<size_t>(begin) * static_cast<size_t>(priv->width);
    for (int y = begin; y < end; y++) {
        for (int x = 0; x < priv->width; x++) {
            float fx = static_cast<float>(x) - static_cast<float>(priv->halfWidth);
            float fy = static_cast<float>(y) - static_cast<float>(priv->halfHeight);
            transform(fx, fy);
            *entry++ = table_entry(priv, fx, fy);
        }
    }
}

// A transform of the position alone: rows are made side by side.
template <typename Transform>
void fill_table_banded(MorivPrivate* priv, uint32_t* table, Transform transform)
{
    KN::parallel_bands(priv->height, kMinBandRows, [&](int begin, int end) {
        fill_rows(priv, table, begin, end, transform);
    });
}

void rotate_about(float& x, float& y, float dx, float dy, float a, float cx, float cy)
{
    const float s = static_cast<float>(std::sin(static_cast<double>(a)));
    const float c = static_cast<float>(std::cos(static_cast<double>(a)));
    x = dx * c + cx - dy * s;
    y = dx * s + cy + dy * c;
}

} // namespace

void rot_hyperbolic_radial(float& x, float& y, float angle, float coef, float cx, float cy)
{
    const float dx = x - cx;
    const float dy = y - cy;
    const float a = angle / (coef * (dx * dx + dy * dy) + 1.0f);
    rotate_about(x, y, dx, dy, a, cx, cy);
}

void rot_cos_radial(float& x, float& y, float angle, float coef, float cx, float cy)
{
    const float dx = x - cx;
    const float dy = y - cy;
    const float r = std::sqrt(dx * dx + dy * dy);
    const float a = static_cast<float>(std::cos(static_cast<double>(r * coef)) * angle);
    rotate_about(x, y, dx, dy, a, cx, cy);
}

void homothetie_hyperbolic(float& x, float& y, float coef, float cx, float cy)
{
    const float dx = x - cx;
    const float dy = y - cy;
    const float r = std::sqrt(dx * dx + dy * dy);
    x = dx / (coef * r + 1.0f) + cx;
    y = dy / (coef * r + 1.0f) + cy;
}

void noize(MorivPrivate* priv, float& x, float& y, float amplitude)
{
    const double u1 = kal_random_context_float(priv->randomContext);
    x = static_cast<float>(x + (u1 - 0.5) * 2.0 * amplitude);
    const double u2 = kal_random_context_float(priv->randomContext);
    y = static_cast<float>(y + (u2 - 0.5) * 2.0 * amplitude - 5.0);
}

void create_tables(MorivPrivate* priv)
{
    if (priv->height <= 0 || priv->width <= 0)
        return;
    for (uint32_t* table : priv->tables)
        if (!table)
            return;

    const float w = static_cast<float>(priv->width);
    const float h = static_cast<float>(priv->height);
    const float c1y = static_cast<float>(moriv_trunc(50.0f * h / 300.0f));
    const float c2x = static_cast<float>(moriv_trunc(200.0f * w / 640.0f));
    const float c23y = static_cast<float>(moriv_trunc(-30.0f * h / 300.0f));
    const float c3x = static_cast<float>(moriv_trunc(-150.0f * w / 640.0f));
    fill_table_banded(priv, priv->tables[0], [=](float& x, float& y) {
        rot_hyperbolic_radial(x, y, -0.62832f, 0.001f, 0.0f, c1y);
        rot_hyperbolic_radial(x, y, 1.5708f, 0.004f, c2x, c23y);
        rot_hyperbolic_radial(x, y, 0.62832f, 0.001f, c3x, c23y);
        rot_hyperbolic_radial(x, y, 0.10472f, 0.0001f, 0.0f, 0.0f);
    });
    fill_table_banded(priv, priv->tables[1], [](float& x, float& y) {
        rot_cos_radial(x, y, 0.083776f, 0.01f, 0.0f, 0.0f);
    });
    fill_table_banded(priv, priv->tables[2], [](float& x, float& y) {
        homothetie_hyperbolic(x, y, 0.0005f, 0.0f, 0.0f);
    });
    // noize with amplitude 0 moves every point five rows down, exactly, whatever it draws; the
    // table is that shift, and the random context still advances by the two draws per pixel.
    fill_table_banded(priv, priv->tables[3], [](float&, float& y) { y -= 5.0f; });
    const size_t draws = 2 * static_cast<size_t>(priv->width) * static_cast<size_t>(priv->height);
    for (size_t i = 0; i < draws; i++)
        kal_random_context_int(priv->randomContext);
}

void render_deformation(MorivPrivate* priv, int mode)
{
    if (!priv->pixels || !priv->buffer || mode < 0 || mode > 4)
        return;
    const int w = priv->width;
    const size_t pitch = static_cast<size_t>(priv->pitch);
    const uint32_t* table = mode > 0 ? priv->tables[mode - 1] : nullptr;
    if (mode > 0 && !table)
        return;

    const MorivRowKernels kernels = moriv_row_kernels();
    const MorivWarpRow warp = priv->bitsPerPixel == 8 ? kernels.warp8 : kernels.warp32;
    const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(priv->height);
    const size_t bytes = priv->bitsPerPixel == 8 ? 1 : 4;

    // Rows read the previous picture only, so bands run side by side.
    KN::parallel_bands(priv->height, kMinBandRows, [&](int begin, int end) {
        for (int y = begin; y < end; y++) {
            uint8_t* dst = priv->pixels + static_cast<size_t>(y) * pitch;
            const size_t row = static_cast<size_t>(y) * static_cast<size_t>(w);
            if (mode == 0)
                kal_mem_copy(dst, priv->buffer + bytes * row, bytes * static_cast<size_t>(w));
            else
                warp(dst, priv->buffer, table + row, w, pixels);
        }
    });
}

namespace {

// Whether render_deformation would draw `mode`.
bool can_warp(const MorivPrivate* priv, int mode)
{
    return priv->pixels && priv->buffer && mode >= 0 && mode <= 4 &&
           (mode == 0 || priv->tables[mode - 1]);
}

} // namespace

void warp_and_blur_band(MorivPrivate* priv, int mode, int begin, int end)
{
    const int w = priv->width;
    const int h = priv->height;
    const size_t pitch = static_cast<size_t>(priv->pitch);
    const int bpp = priv->bitsPerPixel == 8 ? 1 : 4;
    const size_t row_bytes = static_cast<size_t>(bpp) * static_cast<size_t>(w);
    const uint32_t* table = mode > 0 ? priv->tables[mode - 1] : nullptr;
    const MorivRowKernels kernels = moriv_row_kernels();
    const MorivWarpRow warp = bpp == 1 ? kernels.warp8 : kernels.warp32;
    const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
    const bool blur = !kal_cpu_has_mmx();

    auto produce = [&](uint8_t* dst, int y, int count) {
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(w);
        if (mode == 0)
            kal_mem_copy(dst, priv->buffer + static_cast<size_t>(bpp) * row,
                         static_cast<size_t>(bpp) * static_cast<size_t>(count));
        else
            warp(dst, priv->buffer, table + row, count, pixels);
    };
    auto picture_row = [&](int y) { return priv->pixels + static_cast<size_t>(y) * pitch; };

    // The two rows after the band belong to the next band, which may have blurred them already:
    // the band warps its own unblurred copies of them (of the second, its first pixel).
    thread_local std::vector<uint8_t> after;
    auto row_at = [&](int y) -> const uint8_t* {
        if (y < end)
            return picture_row(y);
        return after.data() + static_cast<size_t>(y - end) * row_bytes;
    };
    auto blur_at = [&](int y) {
        if (y + 1 < h)
            blur_row(picture_row(y), row_at(y + 1), y + 2 < h ? row_at(y + 2) : nullptr, w, bpp);
    };

    // Row y is blurred once rows y + 1 and y + 2 are warped, while all three are still cached.
    for (int y = begin; y < end; y++) {
        produce(picture_row(y), y, w);
        if (blur && y - 2 >= begin)
            blur_at(y - 2);
    }
    if (!blur)
        return;
    if (end < h) {
        after.assign(2 * row_bytes, 0);
        produce(after.data(), end, w);
        if (end + 1 < h)
            produce(after.data() + row_bytes, end + 1, 1);
    }
    for (int y = std::max(begin, end - 2); y < end; y++)
        blur_at(y);
}

void render_deformation_and_blur(MorivPrivate* priv, int mode)
{
    if (!can_warp(priv, mode)) {
        render_deformation(priv, mode);
        render_blur(priv);
        return;
    }
    KN::parallel_bands(priv->height, kMinBandRows,
                       [&](int begin, int end) { warp_and_blur_band(priv, mode, begin, end); });
}

void render_blur(MorivPrivate* priv)
{
    if (!priv->pixels || kal_cpu_has_mmx())
        return;
    blur_rows(priv->pixels, priv->width, priv->height, static_cast<size_t>(priv->pitch),
              priv->bitsPerPixel == 8 ? 1 : 4);
}

void fade(float factor, uint8_t table[256])
{
    float f = static_cast<float>(1.0 - std::exp(-static_cast<double>(std::fabs(factor))));
    if (!(f > 0.0f))
        f = 0.0f;
    for (int i = 0; i < 256; i++)
        table[i] = static_cast<uint8_t>(static_cast<int>(static_cast<double>(i) * 0.245 * f));
}

void copy_and_fade(MorivPrivate* priv, float x)
{
    if (!priv->pixels || !priv->buffer)
        return;
    const int w = priv->width;
    const size_t pitch = static_cast<size_t>(priv->pitch);

    const MorivRowKernels kernels = moriv_row_kernels();
    MorivFade fade_of_frame{};
    MorivFadeRow fade_row;
    size_t bytes;
    if (priv->bitsPerPixel == 8) {
        fade(x, priv->fadeTable);
        fade_of_frame.table[0] = priv->fadeTable;
        moriv_fade_prepare(fade_of_frame, 1);
        fade_row = kernels.fade8;
        bytes = 1;
    } else {
        // Each colour byte fades at its own rate, which tints the trails.
        const double X = x;
        fade(static_cast<float>(2.0 * X * std::cos(0.125 * X)), priv->fadeTableRGB[0]);
        fade(static_cast<float>(2.0 * X * std::cos(0.25 * X)), priv->fadeTableRGB[1]);
        fade(static_cast<float>(2.0 * X * std::cos(0.5 * X)), priv->fadeTableRGB[2]);
        for (int k = 0; k < 3; k++)
            fade_of_frame.table[k] = priv->fadeTableRGB[k];
        moriv_fade_prepare(fade_of_frame, 3);
        fade_row = kernels.fade32;
        bytes = 4;
    }
    KN::parallel_bands(priv->height, kMinBandRows, [&](int begin, int end) {
        for (int y = begin; y < end; y++)
            fade_row(priv->buffer + bytes * static_cast<size_t>(y) * static_cast<size_t>(w),
                     priv->pixels + static_cast<size_t>(y) * pitch, w, fade_of_frame);
    });
}

void renderer(MorivPrivate* priv)
{
    ips(priv);
    manage_dynamic_and_states_open(priv);
    render_deformation_and_blur(priv, priv->deformMode);
    // The scene runs on one thread (it draws random numbers and moves its particles); what it
    // draws is kept and then drawn by row bands side by side.
    moriv_shapes_record(priv, true);
    draw_mode(priv, priv->drawMode);
    moriv_shapes_record(priv, false);
    KN::parallel_bands(priv->height, kMinBandRows,
                       [&](int begin, int end) { moriv_shapes_draw(priv, begin, end); });
    copy_and_fade(priv, 80000.0f * priv->energySlopeAvg);
    manage_states_close(priv);
}
