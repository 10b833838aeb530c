// Colour styles, backgrounds and the palette they produce.
#include "color.h"

#include "actor_quenzel.h"
#include "config.h"
#include "quenzel.h"

#include <kaleon/kaleon.h>

#include <cmath>
#include <cstring>

namespace quenzel {

// Turns a base colour and a style into 256 palette entries and mixes a background colour into them
// on output. A style function maps an index to a colour plus a background weight; map_entry
// overrides some indices, build_entries stores the results in colors, and write_palette adds the
// weighted background on the way to the palette, leaving the stored weights intact for the next
// blend. color_genmap has to run first, because it loads the base channels the styles read. From
// then on color_transition moves the background, and under a random style the map, towards a new
// target, and color_bg writes out the result.
uint32_t colors[256];
char bgletter;
// The background as shown now; during a transition it lies between the from and to colours.
int bgred, bggreen, bgblue;
int tored, togreen, toblue;

namespace {

using StyleFunc = uint32_t (*)(int a);

// Channels of config.color as of the last color_genmap; a change to config.color reaches most
// styles only through that call.
int red, green, blue;
StyleFunc stylefunc;
// Lowest index the current random sweep has reached; entries below it still belong to the previous
// style.
int transition_bound;
int fromred, fromgreen, fromblue;
// Set to force one palette write although the background has already settled; color_bg clears it.
int tonew;
// Flash levels carried from frame to frame, so a peak fades instead of vanishing.
int fallr, fallg, fallb;

constexpr uint32_t pure_background = 0xFF000000u;
constexpr int brightness[16] = {0, 64, 128, 192, 254, 254, 254, 254,
                                254, 254, 254, 254, 254, 192, 128, 64};

uint32_t pack(int r, int g, int b, int w = 0)
{
    // Each channel is masked, so a value above 255 wraps instead of saturating; callers must keep
    // within range.
    return (uint32_t(w & 255) << 24) | (uint32_t(r & 255) << 16) | (uint32_t(g & 255) << 8) |
           uint32_t(b & 255);
}

// (r, g, b) scaled by k / 256.
uint32_t scaled(int r, int g, int b, int k, int w = 0)
{
    return pack(r * k / 256, g * k / 256, b * k / 256, w);
}

int channel_r(uint32_t e) { return int(e >> 16) & 255; }
int channel_g(uint32_t e) { return int(e >> 8) & 255; }
int channel_b(uint32_t e) { return int(e) & 255; }

// The hue step of the colour styles: each channel two thirds of the way to the next.
void hue_step(int& r, int& g, int& b)
{
    // All three are computed before any is stored, since each reads a neighbour's old value: (255,
    // 0, 0) becomes (85, 0, 170).
    const int nr = (r + 2 * g) / 3, ng = (g + 2 * b) / 3, nb = (b + 2 * r) / 3;
    r = nr;
    g = ng;
    b = nb;
}

bool bump_effect() { return config.overall_effect[0] == 'B'; }

uint32_t dimming(int a) { return scaled(red, green, blue, a, 255 - a); }

uint32_t brightening(int a) { return scaled(red, green, blue, 255 - a, a); }

uint32_t milky_entry(int a)
{
    // Up to 127 the colour rises from black while the weight falls from 254 to 0; above that the
    // distance to white shrinks, reaching 255 in each channel at index 255.
    if (a <= 127)
        return pack(a * red / 128, a * green / 128, a * blue / 128, 254 - 2 * a);
    const int k = 255 - a;
    return pack(255 - (255 - red) * k / 128, 255 - (255 - green) * k / 128,
                255 - (255 - blue) * k / 128);
}

uint32_t milky(int a)
{
    // Under the bump effect, whose flat level is 128, the middle indices stay dim.
    if (bump_effect() && a >= 127 && a <= 129) {
        const uint32_t e = milky_entry(a);
        // The colour's share and the background's weight add up to one: a quarter with 192/256 at
        // 128, a half with 128/256 beside it, so the sum cannot overflow a channel.
        const int div = a == 128 ? 4 : 2;
        return pack(channel_r(e) / div, channel_g(e) / div, channel_b(e) / div,
                    a == 128 ? 192 : 128);
    }
    return milky_entry(a);
}

uint32_t graying(int a)
{
    // The factors add up to 12 but the divisor is 16, so the grey is three quarters of the
    // weighted mean, at most 191.
    const int gray = (5 * green + 4 * red + 3 * blue) / 16;
    if (a < 64) {
        const int v = 4 * a * gray / 256;
        return pack(v, v, v, 252 - 4 * a);
    }
    // Runs from pure grey at 64 to almost the full base colour at 255, where the base has 191
    // parts of 192.
    auto mix = [&](int x) { return (x * (a - 64) + gray * (256 - a)) / 192; };
    return pack(mix(red), mix(green), mix(blue));
}

uint32_t flame(int a)
{
    const Hsv c = rgb_to_hsv(config.color);
    // The integer division moves the hue one degree per four indices, from 0 at the top to 63 at
    // the bottom; hsv_to_rgb wraps a sum beyond 360.
    const double hue = c.h + (255 - a) / 4;
    if (a < 64)
        return hsv_to_rgb(hue, c.s, c.v * a / 64) | (uint32_t(252 - 4 * a) << 24);
    if (a <= 192)
        return hsv_to_rgb(hue, c.s, c.v);
    // Falls from 126/128 of the value at 193 to half of it at 255.
    return hsv_to_rgb(hue, c.s, c.v * (319 - a) / 128);
}

uint32_t cloud(int a)
{
    const int gray = (5 * green + 4 * red + 3 * blue) / 12;
    if (bump_effect()) {
        if (a == 128)
            return pack(red, green, blue);
        if (a == 127 || a == 129)
            return pack((red + gray) / 2, (green + gray) / 2, (blue + gray) / 2);
    }
    if (a > 192) {
        const int k = a - 192;
        // Fades from near white just above 192 to the base colour at 255, continuing the
        // grey-to-white ramp below.
        auto mix = [&](int x) { return (x * k + 255 * (63 - k)) / 64; };
        return pack(mix(red), mix(green), mix(blue));
    }
    if (a > 128) {
        const int v = ((63 - (a - 128)) * gray + 255 * (a - 128)) / 64;
        return pack(v, v, v);
    }
    const int v = a * gray / 128;
    return pack(v, v, v, 2 * ((127 - a) & 127));
}

uint32_t metal(int a)
{
    int d = a <= 127 ? a : 255 - a;
    const int r = a <= 127 ? red : 224, g = a <= 127 ? green : 224, b = a <= 127 ? blue : 224;
    // Folds the top of each half back to 0, so both ridges peak at 120 steps with a dark notch
    // between them. For a = 124, d becomes 120 - 480 / 7 = 52, which gives 52/120 of the colour
    // and weight 136.
    if (d >= 121)
        d = 120 - (d - 120) * 120 / 7;
    return pack(r * d / 120, g * d / 120, b * d / 120, 2 * (120 - d));
}

uint32_t layers(int a)
{
    if (a <= 63)
        return scaled(red, green, blue, 4 * a, 252 - 4 * a);
    if (a <= 127)
        return scaled(red, green, blue, (4 * a) % 256);
    // The modulo restarts the ramp at black: index 128 gives 0 and 255 gives 254. Only the lowest
    // of the three layers carries a background weight.
    return scaled(red, green, blue, (2 * a) % 256);
}

uint32_t colorlayers(int a)
{
    int r = red, g = green, b = blue;
    if (a <= 63) {
        hue_step(r, g, b);
        hue_step(r, g, b);
        return scaled(r, g, b, 4 * a, 252 - 4 * a);
    }
    if (a <= 127) {
        hue_step(r, g, b);
        return scaled(r, g, b, (4 * a) % 256);
    }
    return scaled(r, g, b, (2 * a) % 256);
}

uint32_t standoff(int a)
{
    if (a < 64)
        return scaled(red, green, blue, 4 * a, 255 - 4 * a);
    if (a <= 127) {
        // Index 64 would give 256, so it is capped at 254; the ramp then falls to 4 at 127.
        // Indices from 128 up are black with no background.
        const int k = 512 - 4 * a;
        return scaled(red, green, blue, k > 254 ? 254 : k);
    }
    return scaled(red, green, blue, 0);
}

uint32_t colorstandoff(int a)
{
    int r = red, g = green, b = blue;
    if (a <= 127) {
        hue_step(r, g, b);
        if (a <= 63)
            hue_step(r, g, b);
        int k = (8 * a) % 512;
        // Folds the sawtooth into a triangle: a = 31 gives 248, a = 32 gives 511 - 256 = 255, and
        // a = 63 gives 7.
        if (k > 255)
            k = 511 - k;
        return scaled(r, g, b, k, a <= 31 ? 248 - 8 * a : 0);
    }
    int k = (4 * a) % 512;
    if (k >= 256)
        k = 511 - k;
    return scaled(r, g, b, k);
}

// The whole word is returned, so the top byte of config.color must be zero or it would count as a
// background weight.
uint32_t threshold(int) { return config.color; }

uint32_t stripes(int a)
{
    if (a >= 208)
        return scaled(red, green, blue, 254);
    int e;
    // Bits 3 and 4 pick the part of a 32-index stripe: rise, two flat parts, fall. For a = 27 the
    // fall gives 32 * 4 = 128, which the fade below 64 cuts to 54, with weight 144.
    switch (a & 24) {
    case 0: e = 32 * (a & 7); break;
    case 24: e = 32 * (7 - (a & 7)); break;
    default: e = 254; break;
    }
    if (a < 64)
        return scaled(red, green, blue, a * e / 64, 252 - 4 * a);
    return scaled(red, green, blue, e);
}

// Three rotations of the base colour, shaded towards its neighbour channel by s / 64.
uint32_t rotated(int a, int s, int k, int w)
{
    const int t = 63 - s;
    const int p = (t * red + s * green) >> 6;
    const int q = (t * green + s * blue) >> 6;
    const int z = (t * blue + s * red) >> 6;
    // Each block of 64 indices permutes the channels; the lowest and highest blocks share one
    // order. With pure red and s = 0, p is 251 and the blocks come out green, red, blue, green.
    switch (a & 192) {
    case 64: return scaled(p, q, z, k, w);
    case 128: return scaled(q, z, p, k, w);
    default: return scaled(z, p, q, k, w);
    }
}

uint32_t colorstripes(int a)
{
    int k = a > 239 ? 254 : brightness[a & 15];
    if (a <= 63)
        k = (k * a) >> 6;
    // The weight is 256 - 4a, from 244 at index 3 to 4 at 63; map_entry answers for indices 0 to 2
    // itself.
    return rotated(a, a & 48, k, a <= 63 ? (-4 * a) & 255 : 0);
}

uint32_t colorbands(int a)
{
    if (a < 64)
        return rotated(a, a & 32, 4 * a, 252 - 4 * a);
    return rotated(a, a & 32, 254, 0);
}

uint32_t rainbow(int a)
{
    const Hsv c = rgb_to_hsv(config.color);
    // The hue covers 510 degrees over the map, more than a full turn, and ends on the base hue at
    // index 255.
    const double hue = c.h + 510 - 2 * a;
    if (a < 64)
        return hsv_to_rgb(hue, c.s, c.v * a / 64) | (uint32_t(252 - 4 * a) << 24);
    return hsv_to_rgb(hue, c.s, c.v);
}

uint32_t noise(int a)
{
    // Draws afresh at every build, and the chance of the base colour grows with the index: about a
    // quarter at 64.
    return (quenzel_random() & 255) < uint32_t(a) ? config.color : pure_background;
}

struct ColorStyle {
    const char* name;
    StyleFunc func;
};

// The count 17 is repeated in the random draws and in color_name, where it also stands for
// "Random"; change them together with this table.
const ColorStyle colorstyles[17] = {
    {"Dimming", dimming},
    {"Brightening", brightening},
    {"Milky", milky},
    {"Graying", graying},
    {"Flame", flame},
    {"Cloud", cloud},
    {"Metal", metal},
    {"Layers", layers},
    {"Color layers", colorlayers},
    {"Standoff", standoff},
    {"Color standoff", colorstandoff},
    {"Threshold", threshold},
    {"Stripes", stripes},
    {"Color stripes", colorstripes},
    {"Color bands", colorbands},
    {"Rainbow", rainbow},
    {"Noise", noise},
};

// choosebg works from the first letter alone, so the fixed backgrounds need distinct initials.
const char* const backgrounds[7] = {"Black bkgnd", "White bkgnd", "Dark bkgnd",  "Shift bkgnd",
                                    "Color bkgnd", "Flash bkgnd", "Random bkgnd"};

uint32_t map_entry(int i)
{
    // Tested before the contour lines, so that the signal colour is not overridden by them.
    if (i == 255)
        return config.signal_color[0] == 'W' ? 0xFFFFFFu : stylefunc(255);
    if (i <= 2)
        return pure_background;
    if (config.contour_lines) {
        // White bands at indices 22-25 modulo 32, with pale edges at 21 and 26.
        switch ((i + 8) & 31) {
        case 30: case 31: case 0: case 1:
            return 0xFFFFFFu;
        case 29: case 2:
            // Halves each channel and adds 127, halfway to white: 0 becomes 127 and 255 becomes
            // 254. The mask also drops the background weight.
            return ((stylefunc(i) >> 1) & 0x7F7F7Fu) + 0x7F7F7Fu;
        default:
            break;
        }
    }
    return stylefunc(i);
}

// Stores unblended entries, so callers set tonew and call color_bg afterwards to mix the
// background in. A range with high below low does nothing.
void build_entries(QuenzelPrivate* priv, int high, int low)
{
    KalColor* palette = kal_palette_get_colors(priv->palette);
    for (int i = high; i >= low; --i) {
        colors[i] = map_entry(i);
        kal_color_set_from_uint32(&palette[i], colors[i]);
    }
}

void choosebg(int renew)
{
    if (renew) {
        if (std::strncmp(config.background, "Random", 6) == 0)
            bgletter = "BWDSCF"[quenzel_random() % 6];
        else
            bgletter = config.background[0];
    }
    switch (bgletter) {
    case 'W':
        tored = togreen = toblue = 230;
        break;
    case 'D':
        tored = red / 2;
        togreen = green / 2;
        toblue = blue / 2;
        break;
    case 'S':
        tored = blue;
        togreen = red;
        toblue = green;
        break;
    case 'C':
        if (renew) {
            tored = int(quenzel_random() % 255);
            togreen = int(quenzel_random() % 255);
            toblue = int(quenzel_random() % 255);
        } else {
            tored = fromred;
            togreen = fromgreen;
            toblue = fromblue;
        }
        break;
    default:
        tored = togreen = toblue = 0;
        break;
    }
    tonew = 1;
}

StyleFunc style_named(const char* name)
{
    for (const ColorStyle& s : colorstyles)
        if (std::strcmp(s.name, name) == 0)
            return s.func;
    // Unknown names fall back to this style.
    return dimming;
}

// Each entry plus its weight of the background colour. The styles keep colour + weighted
// background within 255, but a channel is saturated rather than carried into its neighbour
// where a style and a bright background meet at full weight.
void write_palette(QuenzelPrivate* priv, int r, int g, int b)
{
    KalColor* palette = kal_palette_get_colors(priv->palette);
    colors[0] = pure_background;
    for (int i = 0; i < 256; ++i) {
        const uint32_t e = colors[i];
        const int w = int(e >> 24);
        // Weight 0 needs no mixing. Otherwise, for example, weight 191 over a background channel
        // of 230 adds 230 * 191 / 256 = 171.
        if (w == 0) {
            kal_color_set_from_uint32(&palette[i], e);
            continue;
        }
        auto add = [](int c, int extra) { return c + extra > 255 ? 255 : c + extra; };
        const int cr = add(channel_r(e), (r * w) >> 8);
        const int cg = add(channel_g(e), (g * w) >> 8);
        const int cb = add(channel_b(e), (b * w) >> 8);
        kal_color_set_from_uint32(&palette[i], pack(cr, cg, cb));
    }
}

} // namespace

Hsv rgb_to_hsv(uint32_t rgb)
{
    const double r = channel_r(rgb) / 255.0, g = channel_g(rgb) / 255.0,
                 b = channel_b(rgb) / 255.0;
    const double v = std::fmax(r, std::fmax(g, b));
    const double lo = std::fmin(r, std::fmin(g, b));
    Hsv out{0.0, 0.0, v};
    if (v <= 0.0)
        return out;
    const double delta = v - lo;
    out.s = delta / v;
    if (delta <= 0.001)
        return out;
    if (v == r)
        out.h = 60.0 * ((g - b) / delta);
    else if (v == g)
        out.h = 60.0 * (2.0 + (b - r) / delta);
    else
        out.h = 60.0 * (4.0 + (r - g) / delta);
    // With red the largest and blue above green the quotient is negative; the full turn brings the
    // hue back into range.
    if (out.h < 0.0)
        out.h += 360.0;
    return out;
}

uint32_t hsv_to_rgb(double h, double s, double v)
{
    if (s < 0.01) {
        const int grey = int(v * 255);
        return pack(grey, grey, grey);
    }
    h = std::fmod(h, 360.0);
    if (h < 0.0)
        h += 360.0;
    const double x = h / 60.0;
    const int i = int(std::floor(x));
    // Position within the 60-degree sector, which shapes the falling channel q and the rising
    // channel t. Hue 90 at full s and v gives i = 1 and f = 0.5, hence (127, 255, 0).
    const double f = x - i;
    const int p = int((1 - s) * v * 255);
    const int q = int((1 - f * s) * v * 255);
    const int t = int((1 - (1 - f) * s) * v * 255);
    const int m = int(255 * v);
    switch (i) {
    case 0: return pack(m, t, p);
    case 1: return pack(q, m, p);
    case 2: return pack(p, m, t);
    case 3: return pack(p, q, m);
    case 4: return pack(t, p, m);
    default: return pack(m, p, q);
    }
}

const char* color_name(int i)
{
    if (i >= 0 && i < 17)
        return colorstyles[i].name;
    return i == 17 ? "Random" : nullptr;
}

const char* color_background_name(int i) { return i >= 0 && i < 7 ? backgrounds[i] : nullptr; }

void color_genmap(QuenzelPrivate* priv, int renew)
{
    // Must precede choosebg, which derives the dark and shifted backgrounds from these channels.
    red = int(config.color >> 16) & 255;
    green = int(config.color >> 8) & 255;
    blue = int(config.color) & 255;
    choosebg(renew);
    tonew = 1;
    // Jumps straight to the target, so a rebuild shows no fade.
    bgred = fromred = tored;
    bggreen = fromgreen = togreen;
    bgblue = fromblue = toblue;

    const bool random = std::strcmp(config.color_style, "Random") == 0;
    if (random) {
        // A random style keeps its place in a running sweep; only the first build picks one.
        if (renew || !stylefunc)
            stylefunc = colorstyles[quenzel_random() % 17].func;
    } else {
        stylefunc = style_named(config.color_style);
        // A named style has no sweep, so the whole map is rebuilt below.
        transition_bound = 0;
    }
    // Mid-sweep only the part already swept is rebuilt; the rest keeps its old entries until
    // color_transition gets there.
    if (transition_bound <= 255)
        build_entries(priv, 255, transition_bound);
    tonew = 1;
    color_bg(priv, 0, nullptr);
}

void color_transition(QuenzelPrivate* priv, int from, int to, int total)
{
    const int t = to > 0 ? to : 0;
    // A transition starts here: the old target becomes the starting point before choosebg
    // overwrites it.
    if (from == total) {
        fromred = tored;
        fromgreen = togreen;
        fromblue = toblue;
        choosebg(1);
    }
    if (to > 0) {
        // Weighted by the passes left: t = total gives the old colour, and 0 the new one.
        bgred = (fromred * t + tored * (total - t)) / total;
        bggreen = (fromgreen * t + togreen * (total - t)) / total;
        bgblue = (fromblue * t + toblue * (total - t)) / total;
    } else {
        bgred = tored;
        bggreen = togreen;
        bgblue = toblue;
    }
    if (std::strcmp(config.color_style, "Random") != 0)
        return;
    if (from == total)
        stylefunc = colorstyles[quenzel_random() % 17].func;
    // The new style sweeps in from the top index down, in step with the motion.
    const int ia = from * 255 / total, ib = t * 255 / total;
    // Stops above ib because the next call starts there when its from equals this to. With total
    // 571, going from 571 to 541 builds 255 down to 242.
    build_entries(priv, ia, ib + 1);
    tonew = 1;
    color_bg(priv, 0, nullptr);
    transition_bound = ib;
}

void color_bg(QuenzelPrivate* priv, int count, const int16_t* samples)
{
    if (bgletter == 'F' && count > 0) {
        // The background flashes with the loudness (red), the roughness (blue) and their
        // mean (green), each level falling back by a sixteenth per frame.
        int hi = samples[0], lo = samples[0];
        long rough = 0;
        for (int i = 0; i < count; ++i) {
            hi = samples[i] > hi ? samples[i] : hi;
            lo = samples[i] < lo ? samples[i] : lo;
            if (i > 0)
                rough += std::abs(samples[i] - samples[i - 1]);
        }
        const int amp = (hi - lo) >> 8;
        // The mean step between neighbouring samples, divided by 16.
        const int roughness = int(rough / (count * 16L));
        const int mid = (amp + roughness) >> 1;
        auto level = [](int v, int floor) {
            v = v > floor ? v : floor;
            // Levels up to 29 count as silence and show no flash.
            return v <= 29 ? 0 : v > 255 ? 255 : v;
        };
        auto fall = [](int lvl, int& f) {
            f = lvl > f ? lvl : f;
            const int shown = f;
            // Rounding up lets the level reach 0: 255 drops to 239, and 1 drops to 0.
            f -= (f + 15) >> 4;
            return shown;
        };
        const int r = fall(level(amp, bgred), fallr);
        const int g = fall(level(mid, bggreen), fallg);
        const int b = fall(level(roughness, bgblue), fallb);
        write_palette(priv, r, g, b);
        return;
    }
    // While the background is still moving this test fails and tonew stays set, so the last blend
    // step is also written once; later calls return early.
    if (bgletter != 'F' && bgred == tored && bggreen == togreen && bgblue == toblue) {
        if (!tonew)
            return;
        tonew = 0;
    }
    write_palette(priv, bgred, bggreen, bgblue);
}

void color_beat(QuenzelPrivate* priv)
{
    if (!config.hue_on_beats)
        return;
    const Hsv c = rgb_to_hsv(config.color);
    double hue = c.h + 60.0;
    // A sum of exactly 360 is left for hsv_to_rgb to wrap to 0.
    if (hue > 360.0)
        hue -= 360.0;
    config.color = hsv_to_rgb(hue, c.s, c.v) & 0xFFFFFFu;
    // Passing 0 keeps the background kind and a random style, while a dark or shifted background
    // is recomputed from the turned colour.
    color_genmap(priv, 0);
}

} // namespace quenzel
