/*
 * Backs the C palette and colour functions, which accept null pointers. A palette from
 * kal_palette_new belongs to the caller until kal_palette_free deletes it.
 */
#include <kaleon/kaleon.hpp>

#include <algorithm>

namespace KN {

// A negative count gives an empty palette here, whereas kal_palette_new refuses it.
Palette::Palette(int ncolors) : colors(static_cast<std::size_t>(std::max(ncolors, 0)), KalColor{0, 0, 0, 0})
{
}

} // namespace KN

extern "C" {

void kal_color_set(KalColor* color, uint8_t r, uint8_t g, uint8_t b)
{
    if (!color)
        return;
    color->r = r;
    color->g = g;
    color->b = b;
}

void kal_color_set_from_uint32(KalColor* color, uint32_t rgb)
{
    if (!color)
        return;
    // The casts keep the low 8 bits: 0x123456 gives r 0x12, g 0x34 and b 0x56. The top byte is
    // ignored and alpha stays as it was.
    color->r = static_cast<uint8_t>(rgb >> 16);
    color->g = static_cast<uint8_t>(rgb >> 8);
    color->b = static_cast<uint8_t>(rgb);
}

uint32_t kal_color_to_uint32(const KalColor* color)
{
    if (!color)
        return 0;
    // Widened before shifting, because an alpha of 0xFF moved up 24 bits does not fit a signed
    // int.
    return (static_cast<uint32_t>(color->a) << 24) | (static_cast<uint32_t>(color->r) << 16) |
           (static_cast<uint32_t>(color->g) << 8) | color->b;
}

KalPalette* kal_palette_new(int ncolors)
{
    if (ncolors < 0)
        return nullptr;
    return new KN::Palette(ncolors);
}

void kal_palette_free(KalPalette* palette)
{
    delete palette;
}

int kal_palette_copy(KalPalette* dest, const KalPalette* src)
{
    if (!dest || !src)
        return KAL_ERROR_NULL;
    if (dest->size() != src->size())
        return KAL_ERROR_INVALID;
    dest->colors = src->colors;
    return KAL_OK;
}

KalColor* kal_palette_get_colors(KalPalette* palette)
{
    // Points into the palette's own storage, so it must not be used after the palette is freed.
    return palette ? palette->colors.data() : nullptr;
}

int kal_palette_get_size(const KalPalette* palette)
{
    return palette ? palette->size() : 0;
}

} // extern "C"
