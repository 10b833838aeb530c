/*
 * Turns short rows of colour keys into 256-entry palettes and fades at random from one to another.
 * The collection unpacks the table into key lists once; a list is expanded to full colours when
 * the cycler picks it as a target. Each update() may start a transition and moves a running one
 * along, blending fromColours and toColours into currentColours. updateKalPalette() copies that
 * blend to the host, so it has to follow update() to show the new step.
 */
#include "palette.h"

#include <algorithm>
#include <new>

// Each row is a key count, then (position, 0xRRGGBB) pairs; columns a row leaves out are zero.
const int paletteTable[paletteTableRows][paletteTableColumns] = {
    {4, 85, 0xFF0000, 170, 0xFFFF00, 224, 0xFFFFFF, 240, 0xF8F8E0},
    {3, 85, 0x0000FF, 170, 0x00FFFF, 256, 0xFFFFFF},
    {1, 256, 0xFFFFFF},
    {2, 128, 0xFFFFFF, 256, 0x0000FF},
    {2, 128, 0x808080, 256, 0x0000FF},
    {2, 128, 0xFFFF80, 256, 0x0000FF},
    {2, 128, 0xFFFFFF, 256, 0xFF0000},
    {2, 128, 0x0000FF, 256, 0xFF0000},
    {2, 128, 0xFF0000, 256, 0x0000FF},
    {2, 128, 0x0000FF, 256, 0xFFFFFF},
    {2, 128, 0xFFFFFF, 256, 0x000000},
    {2, 128, 0x0000FF, 256, 0x000000},
    {2, 128, 0xFF0000, 256, 0x000000},
    {8, 32, 0x0000FF, 64, 0x000000, 96, 0x0000FF, 128, 0x000000, 192, 0x0000FF, 256, 0x000000,
     0, 0x000000, 0, 0x000000},
    {8, 32, 0xFFFFFF, 64, 0x000000, 96, 0xFFFFFF, 128, 0x000000, 192, 0xFFFFFF, 256, 0x000000,
     0, 0x000000, 0, 0x000000},
    {3, 0, 0x000020, 128, 0x000040, 256, 0xFFFFFF},
    {2, 128, 0xFF8080, 256, 0x0000FF},
    {2, 0, 0xFFFFFF, 256, 0x000000},
    {3, 0, 0xFFFFFF, 128, 0x000000, 256, 0xFFFFFF},
    {3, 0, 0xFFFFFF, 128, 0x000000, 256, 0xC0C0FF},
    {4, 120, 0x000078, 128, 0xFF0000, 136, 0x000088, 256, 0x0000FF},
    {2, 0, 0xFFE0A0, 256, 0x000000},
    {3, 0, 0xC0C0FF, 128, 0xA0A0A0, 256, 0xFFFFFF},
};

CompressedPalette::CompressedPalette(const int row[paletteTableColumns])
{
    // A row holds at most 11 (position, colour) pairs; a larger count would read past it.
    const int rowKeys = (paletteTableColumns - 1) / 2;
    keyCount = std::clamp(row[0], 0, rowKeys);
    for (int j = 0; j < keyCount; ++j) {
        positions[j] = row[1 + 2 * j];
        const int value = row[2 + 2 * j];
        colours[j] = ColorRGB{static_cast<uint8_t>((value >> 16) & 255),
                              static_cast<uint8_t>((value >> 8) & 255),
                              static_cast<uint8_t>(value & 255)};
    }
}

// Ramps linearly from key to key, starting from black at 0. With white as the first key at 128,
// entry 64 has t = 0.5 and gets 127 (127.5 cut down); entry 128 is full white, as the start of the
// next ramp.
void CompressedPalette::expand(ColorRGB* out) const
{
    auto mix = [](uint8_t key, uint8_t prev, double t) {
        return static_cast<uint8_t>(key * t + prev * (1 - t));
    };
    ColorRGB prev{0, 0, 0};
    int pos = 0;
    for (int k = 0; k < keyCount; ++k) {
        const int position = positions[k];
        const ColorRGB& key = colours[k];
        if (position > pos) {
            // A position beyond the palette still shapes the slope but writes nothing past it.
            const int end = std::min(position, 256);
            for (int e = pos; e < end; ++e) {
                const double t = static_cast<double>(e - pos) / (position - pos);
                out[e] = ColorRGB{mix(key.r, prev.r, t), mix(key.g, prev.g, t), mix(key.b, prev.b, t)};
            }
            pos = position;
        }
        // A key at or before pos writes no entry but still sets the colour the next ramp starts
        // from, which is how a key at position 0 replaces the black start.
        prev = key;
    }
    // Entries from the last key on repeat its colour, as 240..255 do for the table's first row;
    // with no keys the whole palette is black.
    for (int e = pos; e < 256; ++e)
        out[e] = prev;
}

PaletteCollection::PaletteCollection(const int table[][paletteTableColumns], int rows)
{
    if (rows < 0)
        throw std::bad_array_new_length();
    palettes = new CompressedPalette[rows];
    paletteCount = rows;
    for (int i = 0; i < rows; ++i)
        palettes[i] = CompressedPalette(table[i]);
}

PaletteCollection::~PaletteCollection()
{
    delete[] palettes;
}

PaletteCycler::PaletteCycler(const int table[][paletteTableColumns], int rows,
                             KN::RandomContext& rng)
    : collection(table, rows), rng(rng)
{
    kal_mem_set(fromColours, 0, sizeof fromColours);
    kal_mem_set(toColours, 0, sizeof toColours);
    kal_mem_set(currentColours, 0, sizeof currentColours);
    if (collection.getPaletteCount() > 0)
        startPaletteTransition();
    // Full weight shows the first palette at once instead of fading it in from black; with an
    // empty table everything stays black.
    affectPaletteTransition(1.0);
    inTransition = false;
    fromIndex = toIndex;
}

void PaletteCycler::startPaletteTransition()
{
    if (collection.getPaletteCount() <= 0)
        return;
    // Fading from the colours reached so far, not from the old target, avoids a jump when a new
    // transition cuts a running one short.
    kal_mem_copy(fromColours, currentColours, sizeof fromColours);
    fromIndex = toIndex;
    toIndex = static_cast<int>(rng.get_int() % static_cast<uint32_t>(collection.getPaletteCount()));
    collection.expandPalette(toIndex, toColours);
    inTransition = true;
    progress = 0;
}

void PaletteCycler::affectPaletteTransition(double f)
{
    auto mix = [f](uint8_t to, uint8_t from) { return static_cast<uint8_t>(to * f + from * (1 - f)); };
    for (int i = 0; i < 256; ++i) {
        currentColours[i] = ColorRGB{mix(toColours[i].r, fromColours[i].r),
                                     mix(toColours[i].g, fromColours[i].g),
                                     mix(toColours[i].b, fromColours[i].b)};
    }
}

// Maps 0..1 onto 0..1, fast at both ends and slow around the middle: 0.25 gives 0.375, 0.5 gives
// 0.5 and 0.75 gives 0.625.
double PaletteCycler::transitionWeight(double p)
{
    const double bend = 2 * p * (1 - p);
    return p < 0.5 ? bend : 1 - bend;
}

void PaletteCycler::update(TimedLevel* level)
{
    // Ten million milliseconds, close to three hours, without a beat.
    const bool quiet = level->timeMs - level->lastBeatMs > 10000000u;
    const uint32_t odds = quiet ? 100 : 400;
    // The draw comes before the count check, so an update takes a number from rng even with an
    // empty table. A hit during a transition restarts it.
    if (rng.get_int() % odds == 0 && collection.getPaletteCount() >= 1)
        startPaletteTransition();
    if (!inTransition)
        return;

    // A whole fade takes about 200 updates, or 100 when quiet; it advances per call, not by
    // elapsed time.
    progress += quiet ? 0.01 : 0.005;
    if (progress >= 1) {
        progress = 1;
        inTransition = false;
        fromIndex = toIndex;
        affectPaletteTransition(1.0);
    } else {
        affectPaletteTransition(transitionWeight(progress));
    }
}

void PaletteCycler::updateKalPalette(KN::Palette* palette) const
{
    // Only r, g and b are written, and host entries from 256 on keep their values.
    const int n = std::min(palette->size(), 256);
    for (int i = 0; i < n; ++i) {
        KalColor& c = (*palette)[i];
        c.r = currentColours[i].r;
        c.g = currentColours[i].g;
        c.b = currentColours[i].b;
    }
}
