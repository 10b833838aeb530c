// Draws Astrelle's six texture pictures as 256 × 256 24-bit BMP files, at build time:
//
//     astrelle_draw_textures <output folder>
//
// Every picture is computed from a fixed seed, so each build writes the same files. The ones the
// scenes repeat or slide (tunnel, tentacle, twist, energy, background) tile seamlessly.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kSize = 256;

struct Rgb {
    double r, g, b;
};

Rgb mix(Rgb a, Rgb b, double t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Value noise on a lattice of `cells` × `cells` that wraps, so the picture tiles.
class Noise {
public:
    explicit Noise(uint32_t seed)
    {
        for (double& v : m_lattice) {
            seed = seed * 1664525u + 1013904223u;
            v = static_cast<double>(seed >> 8) / static_cast<double>(1u << 24);
        }
    }

    // x, y in [0, 1): the picture's coordinates.
    double at(double x, double y, int cells) const
    {
        const double fx = x * cells, fy = y * cells;
        const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
        const double tx = smooth(fx - x0), ty = smooth(fy - y0);
        auto v = [&](int i, int j) {
            i = ((i % cells) + cells) % cells;
            j = ((j % cells) + cells) % cells;
            return m_lattice[static_cast<size_t>(j * 64 + i)];
        };
        const double a = v(x0, y0) + (v(x0 + 1, y0) - v(x0, y0)) * tx;
        const double b = v(x0, y0 + 1) + (v(x0 + 1, y0 + 1) - v(x0, y0 + 1)) * tx;
        return a + (b - a) * ty;
    }

    // Sum of octaves from `cells` up, in 0..1.
    double fbm(double x, double y, int cells, int octaves) const
    {
        double sum = 0, amp = 0.5, norm = 0;
        for (int o = 0; o < octaves && cells <= 64; o++, cells *= 2, amp *= 0.5) {
            sum += amp * at(x, y, cells);
            norm += amp;
        }
        return sum / norm;
    }

private:
    static double smooth(double t) { return t * t * (3 - 2 * t); }
    double m_lattice[64 * 64];
};

using Picture = std::vector<Rgb>;

bool write_bmp(const std::string& path, const Picture& pic)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const uint32_t row = kSize * 3;
    const uint32_t data = row * kSize;
    uint8_t header[54] = {'B', 'M'};
    auto put32 = [&header](int at, uint32_t v) {
        for (int i = 0; i < 4; i++)
            header[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put32(2, 54 + data);
    put32(10, 54);
    put32(14, 40);
    put32(18, kSize);
    put32(22, kSize);
    header[26] = 1;
    header[28] = 24;
    put32(34, data);
    put32(38, 2835);
    put32(42, 2835);
    std::vector<uint8_t> pixels(data);
    for (int y = 0; y < kSize; y++)
        for (int x = 0; x < kSize; x++) {
            const Rgb& c = pic[static_cast<size_t>((kSize - 1 - y) * kSize + x)]; // bottom-up
            uint8_t* p = &pixels[static_cast<size_t>(y) * row + 3 * static_cast<size_t>(x)];
            p[0] = static_cast<uint8_t>(std::clamp(c.b, 0.0, 1.0) * 255 + 0.5);
            p[1] = static_cast<uint8_t>(std::clamp(c.g, 0.0, 1.0) * 255 + 0.5);
            p[2] = static_cast<uint8_t>(std::clamp(c.r, 0.0, 1.0) * 255 + 0.5);
        }
    const bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header &&
                    std::fwrite(pixels.data(), 1, pixels.size(), f) == pixels.size();
    return std::fclose(f) == 0 && ok;
}

template <typename F>
Picture draw(F&& colour)
{
    Picture pic(static_cast<size_t>(kSize * kSize));
    for (int y = 0; y < kSize; y++)
        for (int x = 0; x < kSize; x++)
            pic[static_cast<size_t>(y * kSize + x)] =
                colour((x + 0.5) / kSize, (y + 0.5) / kSize);
    return pic;
}

// Worn stone blocks with dark mortar, four rows of two blocks, offset every other row.
Picture tunnel()
{
    const Noise noise(11);
    return draw([&](double x, double y) {
        const int row = static_cast<int>(y * 4);
        const double bx = std::fmod(x * 2 + (row % 2) * 0.5, 1.0);
        const double by = y * 4 - row;
        const double edge = std::min({bx, 1 - bx, (by) * 0.5, (1 - by) * 0.5}) * 2;
        const double mortar = std::clamp((edge - 0.04) / 0.05, 0.0, 1.0);
        const double grain = noise.fbm(x, y, 8, 4);
        const double tint = noise.at(std::fmod(x * 2 + (row % 2) * 0.5, 1.0), row / 4.0 + 0.1, 4);
        const Rgb stone = mix({0.42, 0.36, 0.30}, {0.78, 0.70, 0.58}, 0.6 * grain + 0.4 * tint);
        return mix({0.08, 0.07, 0.06}, stone, mortar * (0.75 + 0.25 * grain));
    });
}

// A soft glow: warm light rising from the middle through wisps, fading to black at the edges.
// Dim on its own: the energy scene adds eight layers of it.
Picture energy()
{
    const Noise noise(23);
    return draw([&](double x, double y) {
        const double dx = std::sin(M_PI * x), dy = std::sin(M_PI * y);
        const double glow = std::pow(dx * dy, 2.0);
        const double wisp = noise.fbm(x, y, 4, 5);
        const double v = std::clamp(glow * (1.6 * wisp * wisp), 0.0, 1.0);
        return mix(mix({0, 0, 0}, {0.30, 0.08, 0.32}, std::min(1.0, v * 2.5)), {0.55, 0.42, 0.18},
                   std::clamp(v * 2 - 0.6, 0.0, 1.0));
    });
}

// Riveted metal plates with brushed streaks.
Picture tentacle()
{
    const Noise noise(37);
    return draw([&](double x, double y) {
        const double px = std::fmod(x * 2, 1.0), py = std::fmod(y * 2, 1.0);
        const double edge = std::min({px, 1 - px, py, 1 - py});
        double shade = 0.55 + 0.25 * noise.fbm(x * 0.05, y, 32, 3) + 0.2 * (0.5 - py);
        if (edge < 0.03)
            shade *= 0.35;
        for (double cx : {0.1, 0.9})
            for (double cy : {0.1, 0.9}) {
                const double d = std::hypot(px - cx, py - cy);
                if (d < 0.045)
                    shade = 0.9 - d * 8;
            }
        return Rgb{shade * 0.80, shade * 0.85, shade * 0.95};
    });
}

// Diagonal bands of colour with a marbled edge, for the twisting column.
Picture twist()
{
    const Noise noise(41);
    return draw([&](double x, double y) {
        const double warp = 0.15 * noise.fbm(x, y, 4, 4);
        const double band = 0.5 + 0.5 * std::sin(2 * M_PI * (2 * x + 2 * y + warp));
        const double fine = 0.5 + 0.5 * std::sin(2 * M_PI * (8 * x + warp * 3));
        const Rgb a{0.10, 0.55, 0.75}, b{0.95, 0.60, 0.15};
        const Rgb c = mix(a, b, std::pow(band, 1.5));
        return mix(c, {1, 1, 1}, 0.2 * fine * band);
    });
}

// A sky: deep blue above to pale near the horizon, with soft clouds.
Picture background()
{
    const Noise noise(53);
    return draw([&](double x, double y) {
        const double h = 0.5 - 0.5 * std::cos(2 * M_PI * y); // tiles top to bottom
        const Rgb sky = mix({0.05, 0.15, 0.45}, {0.55, 0.75, 0.95}, h);
        const double cloud = std::clamp((noise.fbm(x, y, 4, 5) - 0.45) * 2.5, 0.0, 1.0);
        return mix(sky, {0.95, 0.95, 1.0}, cloud * 0.8);
    });
}

// A reflection map for the sphere-mapped figure: a bright window-like highlight over a blue-green
// room, darker towards the rim of the map.
Picture child()
{
    const Noise noise(67);
    return draw([&](double x, double y) {
        const double dx = x - 0.5, dy = y - 0.5;
        const double r = std::hypot(dx, dy) * 2;
        const double room = std::clamp(1 - r * r, 0.0, 1.0);
        Rgb c = mix({0.05, 0.10, 0.15}, {0.35, 0.75, 0.70}, room * (0.7 + 0.3 * noise.fbm(x, y, 8, 3)));
        const double hx = (x - 0.38) / 0.14, hy = (y - 0.34) / 0.10;
        const double spot = std::exp(-(hx * hx + hy * hy));
        return mix(c, {1.0, 0.98, 0.90}, spot);
    });
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const struct {
        const char* file;
        Picture (*draw)();
    } pictures[] = {
        {"child_texture.bmp", child},       {"energy_texture.bmp", energy},
        {"tentacle_texture.bmp", tentacle}, {"tunnel_texture.bmp", tunnel},
        {"twist_texture.bmp", twist},       {"background_texture.bmp", background},
    };
    for (const auto& p : pictures)
        if (!write_bmp(dir + "/" + p.file, p.draw())) {
            std::fprintf(stderr, "%s: cannot write %s/%s\n", argv[0], dir.c_str(), p.file);
            return 1;
        }
    return 0;
}
