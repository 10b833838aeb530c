// Draws Quenzel's thirteen flash and stencil pictures from the small descriptions below and
// writes them as C++ bit data: draw_pictures OUT.cpp [PREVIEW_DIR]. With a preview directory
// it also writes each picture as a PBM image to look at.
//
// A description paints with a few shapes (ellipses, polygons, round-capped strokes along
// lines, arcs and Bézier curves) in the picture's own pixel coordinates, y pointing down;
// painting with ink = false erases, which is how holes and gaps are made.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

struct Pt {
    double x, y;
};
using Path = std::vector<Pt>;

constexpr double pi = 3.14159265358979323846;

class Canvas {
public:
    Canvas(int width, int height)
        : w(width), h(height), pixels(std::size_t(width) * std::size_t(height), 0)
    {
    }

    int w, h;
    std::vector<uint8_t> pixels;

    void ellipse(Pt c, double rx, double ry, double degrees = 0, bool ink = true)
    {
        const double a = degrees * pi / 180, ca = std::cos(a), sa = std::sin(a);
        const double r = std::max(rx, ry);
        area(c.x - r, c.y - r, c.x + r, c.y + r, ink, [&](double x, double y) {
            const double dx = x - c.x, dy = y - c.y;
            const double u = (dx * ca + dy * sa) / rx, v = (-dx * sa + dy * ca) / ry;
            return u * u + v * v <= 1.0;
        });
    }

    void circle(Pt c, double r, bool ink = true) { ellipse(c, r, r, 0, ink); }

    // An elliptical band of the given thickness, measured inwards from the outer edge.
    void ring(Pt c, double rx, double ry, double thickness, double degrees = 0)
    {
        ellipse(c, rx, ry, degrees, true);
        ellipse(c, rx - thickness, ry - thickness, degrees, false);
    }

    // Even-odd fill, so a path that crosses itself leaves holes.
    void polygon(const Path& points, bool ink = true)
    {
        for (int y = 0; y < h; ++y) {
            const double sy = y + 0.5;
            std::vector<double> crossings;
            for (std::size_t i = 0; i < points.size(); ++i) {
                const Pt& a = points[i];
                const Pt& b = points[(i + 1) % points.size()];
                if ((a.y <= sy) != (b.y <= sy))
                    crossings.push_back(a.x + (sy - a.y) * (b.x - a.x) / (b.y - a.y));
            }
            std::sort(crossings.begin(), crossings.end());
            for (std::size_t i = 0; i + 1 < crossings.size(); i += 2)
                for (int x = 0; x < w; ++x)
                    if (x + 0.5 >= crossings[i] && x + 0.5 < crossings[i + 1])
                        put(x, y, ink);
        }
    }

    // A pen of the given width drawn along the path, with round ends and joints.
    void stroke(const Path& points, double width, bool ink = true)
    {
        const double r = width / 2;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const Pt a = points[i], b = points[i + 1 < points.size() ? i + 1 : i];
            area(std::min(a.x, b.x) - r, std::min(a.y, b.y) - r, std::max(a.x, b.x) + r,
                 std::max(a.y, b.y) + r, ink, [&](double x, double y) {
                     const double vx = b.x - a.x, vy = b.y - a.y;
                     const double len2 = vx * vx + vy * vy;
                     double t = len2 > 0 ? ((x - a.x) * vx + (y - a.y) * vy) / len2 : 0;
                     t = std::clamp(t, 0.0, 1.0);
                     const double dx = x - (a.x + t * vx), dy = y - (a.y + t * vy);
                     return dx * dx + dy * dy <= r * r;
                 });
        }
    }

private:
    void put(int x, int y, bool ink)
    {
        if (x >= 0 && y >= 0 && x < w && y < h)
            pixels[std::size_t(y) * std::size_t(w) + std::size_t(x)] = ink;
    }

    // Paints every pixel of a box whose centre passes the test.
    template <typename Test>
    void area(double x0, double y0, double x1, double y1, bool ink, Test inside)
    {
        const int xa = std::max(0, int(std::floor(x0))), xb = std::min(w - 1, int(std::ceil(x1)));
        const int ya = std::max(0, int(std::floor(y0))), yb = std::min(h - 1, int(std::ceil(y1)));
        for (int y = ya; y <= yb; ++y)
            for (int x = xa; x <= xb; ++x)
                if (inside(x + 0.5, y + 0.5))
                    put(x, y, ink);
    }
};

// Points along an elliptical arc; angles in degrees, 0 to the right, 90 downwards.
Path arc(Pt c, double rx, double ry, double from, double to, int steps = 48)
{
    Path p;
    for (int i = 0; i <= steps; ++i) {
        const double a = (from + (to - from) * i / steps) * pi / 180;
        p.push_back({c.x + rx * std::cos(a), c.y + ry * std::sin(a)});
    }
    return p;
}

Path bezier(Pt a, Pt b, Pt c, Pt d, int steps = 32)
{
    Path p;
    for (int i = 0; i <= steps; ++i) {
        const double t = double(i) / steps, u = 1 - t;
        const double wa = u * u * u, wb = 3 * u * u * t, wc = 3 * u * t * t, wd = t * t * t;
        p.push_back({wa * a.x + wb * b.x + wc * c.x + wd * d.x,
                     wa * a.y + wb * b.y + wc * c.y + wd * d.y});
    }
    return p;
}

// One path from several pieces, in order.
Path join(std::initializer_list<Path> pieces)
{
    Path p;
    for (const Path& piece : pieces)
        p.insert(p.end(), piece.begin(), piece.end());
    return p;
}

// Capital letters as strokes in a unit box (x right, y down), for the lettered pictures.
std::vector<Path> capital(char c)
{
    switch (c) {
    case 'H': return {{{0, 0}, {0, 1}}, {{1, 0}, {1, 1}}, {{0, 0.5}, {1, 0.5}}};
    case 'O': return {arc({0.5, 0.5}, 0.5, 0.5, 0, 360, 64)};
    case 'L': return {{{0, 0}, {0, 1}, {1, 1}}};
    case 'V': return {{{0, 0}, {0.5, 1}, {1, 0}}};
    case 'E': return {{{1, 0}, {0, 0}, {0, 1}, {1, 1}}, {{0, 0.48}, {0.8, 0.48}}};
    case 'X': return {{{0, 0}, {1, 1}}, {{1, 0}, {0, 1}}};
    case 'S':
        return {join({arc({0.5, 0.25}, 0.5, 0.25, -20, -270),
                      arc({0.5, 0.75}, 0.5, 0.25, -90, 160)})};
    default: return {};
    }
}

void letters(Canvas& canvas, const std::string& text, double x, double y, double width,
             double height, double gap, double pen)
{
    for (char c : text) {
        for (const Path& stroke : capital(c)) {
            Path placed;
            for (const Pt& p : stroke)
                placed.push_back({x + p.x * width, y + p.y * height});
            canvas.stroke(placed, pen);
        }
        x += width + gap;
    }
}

// A fedora over a round face wearing dark glasses, inside a circle.
void red_hat(Canvas& c)
{
    c.ring({70, 69}, 69, 68, 7);
    c.ellipse({70, 96}, 34, 36);                 // face
    c.polygon({{38, 92}, {102, 92}, {98, 102}, {42, 102}}, false); // glasses band
    c.ellipse({55, 97}, 10, 6);
    c.ellipse({85, 97}, 10, 6);
    c.ellipse({70, 120}, 12, 4, 0, false);        // mouth
    c.ellipse({70, 70}, 62, 12, -8, false);       // gap under the brim
    c.ellipse({70, 68}, 58, 9, -8);               // brim
    c.polygon({{30, 66}, {40, 26}, {58, 18}, {72, 28}, {88, 16}, {104, 24}, {110, 62}});
    c.polygon({{33, 56}, {109, 50}, {110, 58}, {32, 64}}, false); // hat band
}

// The chameleon over the lettering.
void suse(Canvas& c)
{
    c.ellipse({92, 46}, 48, 26, -6);                          // body
    c.polygon({{124, 28}, {170, 40}, {166, 52}, {128, 66}}); // head
    c.circle({146, 40}, 8, false);
    c.circle({147, 40}, 4);
    c.stroke(join({arc({40, 52}, 16, 16, 0, 300), arc({40, 52}, 8, 8, 300, 620)}), 7); // tail
    c.stroke({{76, 66}, {68, 84}, {80, 86}}, 7);              // legs
    c.stroke({{112, 66}, {118, 84}, {130, 84}}, 7);
    c.stroke(arc({92, 46}, 36, 14, 200, 340), 3, false);      // skin fold
    letters(c, "S", 22, 92, 26, 36, 0, 7);
    c.stroke(join({{{60, 106}, {60, 120}}, arc({70, 120}, 10, 8, 180, 0), {{80, 106}, {80, 128}}}),
             7);
    letters(c, "SE", 96, 92, 26, 36, 12, 7);
}

// The name in joined-up script letters.
void quenzel(Canvas& c)
{
    const double pen = 6;
    c.stroke(arc({30, 38}, 24, 30, 0, 360, 72), pen);                        // Q
    c.stroke(bezier({28, 54}, {38, 62}, {46, 72}, {60, 70}), pen);
    c.stroke(join({bezier({60, 70}, {56, 54}, {58, 44}, {62, 40}),           // u
                   bezier({62, 40}, {60, 56}, {64, 66}, {72, 64}),
                   bezier({72, 64}, {78, 60}, {80, 48}, {80, 40}),
                   bezier({80, 40}, {80, 56}, {82, 64}, {88, 64}),
                   bezier({88, 64}, {98, 60}, {104, 48}, {98, 42}),          // e
                   bezier({98, 42}, {92, 38}, {84, 48}, {90, 60}),
                   bezier({90, 60}, {94, 66}, {102, 64}, {106, 58}),
                   bezier({106, 58}, {108, 50}, {108, 44}, {108, 40}),       // n
                   bezier({108, 40}, {108, 50}, {108, 58}, {108, 64}),
                   bezier({108, 64}, {108, 46}, {114, 38}, {120, 40}),
                   bezier({120, 40}, {126, 44}, {124, 58}, {128, 64}),
                   bezier({128, 64}, {130, 60}, {132, 46}, {134, 42}),       // z
                   {{134, 42}, {150, 42}, {134, 64}, {150, 64}},
                   bezier({150, 64}, {160, 60}, {166, 48}, {160, 42}),       // e
                   bezier({160, 42}, {154, 38}, {146, 48}, {152, 60}),
                   bezier({152, 60}, {156, 66}, {166, 64}, {170, 56}),
                   bezier({170, 56}, {180, 36}, {186, 14}, {178, 8}),        // l
                   bezier({178, 8}, {170, 4}, {166, 30}, {170, 56}),
                   bezier({170, 56}, {172, 66}, {182, 66}, {190, 58})}),
             pen);
}

// The penguin: black back, white belly, eyes, beak, flippers and feet.
void tux(Canvas& c)
{
    c.ellipse({72, 100}, 50, 56);        // body
    c.ellipse({72, 44}, 34, 38);         // head
    c.ellipse({24, 96}, 12, 36, 20);     // flippers
    c.ellipse({120, 96}, 12, 36, -20);
    c.ellipse({72, 112}, 36, 42, 0, false); // belly
    c.ellipse({60, 36}, 9, 12, 0, false);   // eyes
    c.ellipse({84, 36}, 9, 12, 0, false);
    c.ellipse({62, 38}, 4, 6);
    c.ellipse({82, 38}, 4, 6);
    c.polygon({{56, 54}, {88, 54}, {72, 70}}, false); // beak
    c.polygon({{62, 56}, {82, 56}, {72, 64}});
    c.ellipse({46, 152}, 28, 8, 0, false);  // feet, set off from the body
    c.ellipse({98, 152}, 28, 8, 0, false);
    c.ellipse({46, 152}, 25, 6);
    c.ellipse({98, 152}, 25, 6);
}

void holvex(Canvas& c) { letters(c, "HOLVEX", 10, 10, 38, 58, 14, 12); }

// Two diagonal bars, the narrow one interrupted where the wide one crosses it.
void x_logo(Canvas& c)
{
    c.polygon({{132, 0}, {160, 0}, {28, 160}, {0, 160}});
    c.polygon({{-8, 0}, {52, 0}, {172, 160}, {112, 160}}, false);
    c.polygon({{0, 0}, {40, 0}, {160, 160}, {120, 160}});
}

// A foot: the sole and four toes of shrinking size.
void gnome(Canvas& c)
{
    c.polygon(join({bezier({40, 186}, {10, 170}, {14, 110}, {40, 84}),
                    bezier({40, 84}, {70, 64}, {120, 70}, {128, 104}),
                    bezier({128, 104}, {134, 140}, {96, 140}, {92, 160}),
                    bezier({92, 160}, {88, 184}, {64, 196}, {40, 186})}));
    c.ellipse({40, 50}, 16, 24, -20);
    c.ellipse({76, 34}, 14, 18, 10);
    c.ellipse({104, 40}, 12, 15, 20);
    c.ellipse({126, 56}, 10, 12, 30);
}

// Two eighth notes joined by a beam.
void notes(Canvas& c)
{
    c.ellipse({16, 66}, 13, 9, -25);
    c.ellipse({54, 60}, 13, 9, -25);
    c.stroke({{27, 62}, {27, 12}}, 5);
    c.stroke({{65, 56}, {65, 6}}, 5);
    c.polygon({{25, 8}, {68, 2}, {68, 14}, {25, 20}});
}

// A treble clef: the spiral round the staff's second line, the loop above, the tail below.
void clef(Canvas& c)
{
    c.stroke(join({bezier({36, 84}, {26, 84}, {22, 74}, {30, 68}),
                   bezier({30, 68}, {42, 60}, {56, 72}, {52, 88}),
                   bezier({52, 88}, {46, 106}, {14, 106}, {8, 86}),
                   bezier({8, 86}, {2, 62}, {30, 46}, {38, 36}),
                   bezier({38, 36}, {50, 20}, {46, 2}, {36, 6}),
                   bezier({36, 6}, {24, 12}, {28, 40}, {34, 70}),
                   bezier({34, 70}, {40, 96}, {44, 112}, {38, 120}),
                   bezier({38, 120}, {32, 128}, {20, 126}, {20, 118})}),
             5);
    c.circle({24, 116}, 7);
}

// Eight petals round a ringed heart.
void flower(Canvas& c)
{
    for (int i = 0; i < 8; ++i) {
        const double a = i * 45.0, r = a * pi / 180;
        const Pt centre{64 + 38 * std::cos(r), 64 + 38 * std::sin(r)};
        c.ellipse(centre, 27, 15, a, false);
        c.ellipse(centre, 25, 13, a);
    }
    c.circle({64, 64}, 20, false);
    c.circle({64, 64}, 16);
    c.circle({64, 64}, 7, false);
}

void peace(Canvas& c)
{
    c.ring({64, 64}, 63, 63, 11);
    c.stroke({{64, 4}, {64, 124}}, 11);
    c.stroke({{64, 64}, {64 - 41, 64 + 41}}, 11);
    c.stroke({{64, 64}, {64 + 41, 64 + 41}}, 11);
}

void question(Canvas& c)
{
    c.stroke(join({arc({45, 46}, 32, 34, 200, 360), bezier({77, 46}, {77, 76}, {45, 76}, {45, 100}),
                   {{45, 100}, {45, 116}}}),
             16);
    c.circle({45, 146}, 11);
}

// A face with a pipe: hair, ears, brows, eyes, nose, mouth, and the pipe's bowl and stem.
void vilko(Canvas& c)
{
    c.ring({64, 104}, 52, 74, 6);
    c.polygon(join({bezier({14, 80}, {10, 30}, {40, 20}, {64, 24}),
                    bezier({64, 24}, {96, 20}, {120, 34}, {114, 80}),
                    {{104, 56}, {60, 46}, {24, 56}}}));
    c.ring({12, 106}, 9, 16, 5);
    c.ring({116, 106}, 9, 16, 5);
    c.stroke({{34, 78}, {56, 74}}, 5);
    c.stroke({{72, 74}, {94, 78}}, 5);
    c.ellipse({46, 92}, 8, 6);
    c.ellipse({82, 92}, 8, 6);
    c.stroke({{64, 94}, {58, 122}, {68, 124}}, 4);
    c.stroke(arc({64, 138}, 20, 10, 20, 160), 5);
    c.stroke({{76, 146}, {118, 150}}, 7);                      // stem
    c.polygon({{108, 150}, {136, 150}, {134, 186}, {110, 186}}); // bowl
    c.polygon({{113, 150}, {131, 150}, {131, 158}, {113, 158}}, false);
}

struct Picture {
    const char* id;
    const char* name;
    int width, height;
    void (*draw)(Canvas&);
};

const Picture pictures[] = {
    {"red_hat", "Red Hat", 140, 138, red_hat},  {"suse", "SuSE", 178, 132, suse},
    {"quenzel", "Quenzel", 196, 82, quenzel},   {"tux", "Tux", 144, 160, tux},
    {"holvex", "Holvex", 312, 78, holvex},      {"x", "X", 160, 160, x_logo},
    {"gnome", "Gnome", 144, 190, gnome},        {"notes", "Notes", 72, 80, notes},
    {"clef", "Clef", 64, 132, clef},            {"flower", "Flower", 128, 128, flower},
    {"peace", "Peace", 128, 128, peace},        {"question", "Question", 91, 162, question},
    {"vilko", "Vilko", 138, 198, vilko},
};

std::vector<uint8_t> pack(const Canvas& c)
{
    const int stride = (c.w + 7) / 8;
    std::vector<uint8_t> bits(std::size_t(stride) * std::size_t(c.h), 0);
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x)
            if (c.pixels[std::size_t(y) * std::size_t(c.w) + std::size_t(x)])
                bits[std::size_t(y * stride + x / 8)] |= uint8_t(1u << (x % 8));
    return bits;
}

bool write_preview(const std::string& path, const Canvas& c)
{
    std::ofstream out(path);
    out << "P1\n" << c.w << ' ' << c.h << '\n';
    for (int y = 0; y < c.h; ++y) {
        for (int x = 0; x < c.w; ++x)
            out << (c.pixels[std::size_t(y) * std::size_t(c.w) + std::size_t(x)] ? '1' : '0');
        out << '\n';
    }
    return bool(out);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s OUT.cpp [PREVIEW_DIR]\n", argv[0]);
        return 2;
    }
    std::ofstream out(argv[1]);
    out << "// Written by draw_pictures from pictures/draw_pictures.cpp; edit the drawings there.\n"
           "#include \"bitmap.h\"\n\nnamespace quenzel {\nnamespace {\n\n";
    for (const Picture& p : pictures) {
        Canvas canvas(p.width, p.height);
        p.draw(canvas);
        if (argc == 3 && !write_preview(std::string(argv[2]) + "/" + p.id + ".pbm", canvas)) {
            std::fprintf(stderr, "draw_pictures: cannot write a preview into %s\n", argv[2]);
            return 1;
        }
        const std::vector<uint8_t> bits = pack(canvas);
        out << "const uint8_t " << p.id << "[] = {";
        for (std::size_t i = 0; i < bits.size(); ++i)
            out << (i % 24 == 0 ? "\n    " : " ") << int(bits[i]) << ',';
        out << "\n};\n\n";
    }
    out << "} // namespace\n\nconst Bitmap bitmaps[bitmap_count] = {\n";
    for (const Picture& p : pictures)
        out << "    {\"" << p.name << " flash\", \"" << p.name << " stencil\", " << p.width << ", "
            << p.height << ", " << p.id << "},\n";
    out << "};\n\n} // namespace quenzel\n";
    out.close();
    if (!out) {
        std::fprintf(stderr, "draw_pictures: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
