// The interference tables, the half-circle tables and the two rainbow palettes.
#include "zembra.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>
#include <vector>

namespace zembra {

namespace {

constexpr double kPlasmaSpeed[4] = {0.024, 0.012967255340835353, -0.009987524077131419,
                                    -0.02375981991841069};
// π/2 as the single-precision constant the angle has always been offset by.
constexpr double kQuarterTurn = static_cast<double>(static_cast<float>(std::numbers::pi / 2));

// The low 8 bits of the truncated value. tan() near its poles reaches far beyond any integer
// type, so the wide case goes through fmod, which is exact, instead of an overflowing cast.
uint8_t low_byte(double value)
{
    const double t = std::trunc(value);
    if (t > -2147483648.0 && t < 2147483648.0)
        return static_cast<uint8_t>(static_cast<int>(t));
    if (!std::isfinite(t))
        return 0;
    return static_cast<uint8_t>(static_cast<int>(std::fmod(t, 256.0)));
}

// Both tables depend on a cell only through its squared distance d to the centre, so each row
// is mirrored around column h and each distinct d is evaluated once: at 1920×1080 that is about
// one evaluation in eight. Tall, narrow tables have more distinct distances than cells and are
// evaluated row by row instead.
void fill_interference_tables(ZembraPrivate* priv)
{
    const int tw = priv->table_width;
    const int th = priv->table_height;
    const int h = tw / 2;
    const int64_t far_row = std::max<int64_t>(h, th - 1 - h);
    const int64_t max_distance2 = far_row * far_row + int64_t{h} * h;
    const size_t cells = size_t(tw) * size_t(th);

    // Bit 16 marks a computed entry; the low two bytes hold the table1 and table2 bytes.
    std::vector<uint32_t> memo;
    if (size_t(max_distance2) + 1 <= cells) {
        try {
            memo.assign(size_t(max_distance2) + 1, 0);
        } catch (const std::bad_alloc&) {
            memo.clear();
        }
    }

    // Distances grow along a row, so the memo entries a few columns ahead are fetched early.
    constexpr int kAhead = 16;
    std::vector<uint8_t> half1(size_t(h) + 1), half2(size_t(h) + 1);
    for (int i = 0; i < th; ++i) {
        uint8_t* row1 = priv->table1 + size_t(i) * size_t(tw);
        uint8_t* row2 = priv->table2 + size_t(i) * size_t(tw);
        // Below the centre a row repeats the one as far above it.
        const int mirror = 2 * h - i;
        if (i > h && mirror >= 0) {
            std::memcpy(row1, priv->table1 + size_t(mirror) * size_t(tw), size_t(tw));
            std::memcpy(row2, priv->table2 + size_t(mirror) * size_t(tw), size_t(tw));
            continue;
        }
        const int64_t di = i - h;
        for (int dj = 0; dj <= h; ++dj) {
            const int64_t d = di * di + int64_t{dj} * dj;
            uint32_t entry = 0;
            if (!memo.empty()) {
                const int64_t ahead = dj + kAhead;
                if (ahead <= h)
                    __builtin_prefetch(&memo[size_t(di * di + ahead * ahead)]);
                entry = memo[size_t(d)];
            }
            if (!(entry & 0x10000)) {
                const double a = zembra_table_angle(tw, th, d);
                entry = 0x10000 | uint32_t(zembra_table2_value(a)) << 8 | zembra_table1_value(a);
                if (!memo.empty())
                    memo[size_t(d)] = entry;
            }
            half1[size_t(dj)] = uint8_t(entry);
            half2[size_t(dj)] = uint8_t(entry >> 8);
        }
        for (int j = 0; j < tw; ++j) {
            const size_t dj = size_t(j < h ? h - j : j - h);
            row1[j] = half1[dj];
            row2[j] = half2[dj];
        }
    }
}

} // namespace

double zembra_table_angle(int table_width, int table_height, int64_t distance2)
{
    const double tw = table_width;
    const double th = table_height;
    return std::numbers::pi / (th * th + tw * tw) * static_cast<double>(distance2);
}

uint8_t zembra_table1_value(double a)
{
    return low_byte(std::tan(a) * 40 + std::tan(std::tan(a * 1500)) + std::sqrt(std::exp(a) * 10) +
                    std::sin(a * 10));
}

uint8_t zembra_table2_value(double a)
{
    return low_byte(std::sqrt(a * 14) + std::sin(std::exp(a * 35) * 120) +
                    std::log(std::cos(a * a) + std::exp(a * 8)) +
                    std::tan(std::exp(a * 40) * 150) / 6);
}

void _zembra_init(ZembraPrivate* priv)
{
    std::copy(std::begin(kPlasmaSpeed), std::end(kPlasmaSpeed), priv->plasma_speed);

    if (priv->width > 0 && priv->table_width > 0 && priv->height > 0 && priv->table_height > 0) {
        const size_t cells = size_t(priv->table_width) * size_t(priv->table_height);
        priv->table1 = static_cast<uint8_t*>(kal_mem_malloc0(cells));
        priv->table2 = static_cast<uint8_t*>(kal_mem_malloc0(cells));
        const size_t half_circle = size_t(priv->width) * sizeof(float);
        priv->cos_table = {static_cast<float*>(kal_mem_malloc0(half_circle)), priv->width};
        priv->sin_table = {static_cast<float*>(kal_mem_malloc0(half_circle)), priv->width};
        for (int i = 0; i < priv->width; ++i) {
            const double angle =
                i / static_cast<double>(priv->width) * std::numbers::pi + kQuarterTurn;
            priv->cos_table.values[i] = static_cast<float>(std::cos(angle));
            priv->sin_table.values[i] = static_cast<float>(std::sin(angle));
        }
        fill_interference_tables(priv);
    } else {
        kal_log(KAL_LOG_WARNING, "zembra: cannot draw on a %dx%d surface", priv->width,
                priv->height);
    }

    _zembra_change_effect(priv);
}

void _zembra_cleanup(ZembraPrivate* priv)
{
    kal_mem_free(priv->table1);
    kal_mem_free(priv->table2);
    kal_mem_free(priv->cos_table.values);
    kal_mem_free(priv->sin_table.values);
    priv->table1 = nullptr;
    priv->table2 = nullptr;
    priv->cos_table = {nullptr, 0};
    priv->sin_table = {nullptr, 0};
}

void _zembra_change_effect(ZembraPrivate* priv)
{
    KalColor* colors = kal_palette_get_colors(priv->palette);
    colors[0].r = priv->plasma_effect ? 127 : 27;
    colors[0].g = 232;
    colors[0].b = 195;
    for (int i = 1; i < 256; ++i) {
        const double u = i / 256.0 * 6 * std::numbers::pi;
        const double alpha =
            priv->plasma_effect ? std::sin(double(i / 4)) + u : u - 0.8939831563049628;
        colors[i].r = static_cast<uint8_t>((std::sin(alpha) + 1) * 127);
        colors[i].g = static_cast<uint8_t>((std::sin(u + 0.9746351572706857) + 1) * 127);
        colors[i].b = static_cast<uint8_t>((std::cos(u + 0.99952109184891) + 1) * 127);
    }
}

} // namespace zembra
