// The palette cycler: a 256-colour palette that drifts between built-in gradients. Each gradient
// is stored as a few key colours at key positions and expanded, from black, by linear
// interpolation only when it is chosen. Now and then the cycler eases from the colours on screen
// to a random gradient over 200 frames (100, with changes four times as frequent, once the music
// has gone a very long time without a beat).
#ifndef SORVANE_PALETTE_H
#define SORVANE_PALETTE_H

#include <kaleon/kaleon.hpp>

#include <cstdint>

#include "timed_level.h"

struct ColorRGB {
    uint8_t r;
    uint8_t g;
    uint8_t b;
};

// Rows of the gradient table: integer 0 is the key count n, then n pairs (position 0..256,
// colour 0xRRGGBB); a row has room for 11 keys.
constexpr int paletteTableColumns = 23;
constexpr int paletteTableRows = 23;
extern const int paletteTable[paletteTableRows][paletteTableColumns];

class CompressedPalette {
public:
    static constexpr int maxKeys = 16;

    CompressedPalette() = default;
    explicit CompressedPalette(const int row[paletteTableColumns]);

    // Writes the 256 colours of the gradient to out.
    void expand(ColorRGB* out) const;
    int getKeyCount() const { return keyCount; }

private:
    ColorRGB colours[maxKeys]{};
    int positions[maxKeys]{};
    int keyCount = 0;
};

class PaletteCollection {
public:
    // Throws std::bad_array_new_length for a negative row count.
    PaletteCollection(const int table[][paletteTableColumns], int rows);
    ~PaletteCollection();
    PaletteCollection(const PaletteCollection&) = delete;
    PaletteCollection& operator=(const PaletteCollection&) = delete;

    void expandPalette(int i, ColorRGB* out) const { palettes[i].expand(out); }
    int getPaletteCount() const { return paletteCount; }

private:
    CompressedPalette* palettes;
    int paletteCount;
};

class PaletteCycler {
public:
    // Shows a random gradient of the table at once. rng must outlive the cycler.
    PaletteCycler(const int table[][paletteTableColumns], int rows, KN::RandomContext& rng);

    void startPaletteTransition();
    void affectPaletteTransition(double f);
    void update(TimedLevel* level);
    // Writes red, green and blue of the current colours; alpha is left as it is.
    void updateKalPalette(KN::Palette* palette) const;

    // Share of the target in the mix at a given progress: steep at both ends, flat at 0.5.
    static double transitionWeight(double progress);

    const ColorRGB* getCurrentColours() const { return currentColours; }
    const ColorRGB* getFromColours() const { return fromColours; }
    const ColorRGB* getToColours() const { return toColours; }
    int getFromIndex() const { return fromIndex; }
    int getToIndex() const { return toIndex; }
    bool isInTransition() const { return inTransition; }
    double getProgress() const { return progress; }

private:
    ColorRGB fromColours[256];
    ColorRGB toColours[256];
    ColorRGB currentColours[256];
    PaletteCollection collection;
    int fromIndex = 0;
    int toIndex = 0;
    bool inTransition = false;
    double progress = 0;
    KN::RandomContext& rng;
};

#endif // SORVANE_PALETTE_H
