// Blur motions, the choice of the motion in force and its gradual replacement.
#include "blur.h"

#include "actor_quenzel.h"
#include "bitmap.h"
#include "color.h"
#include "config.h"
#include "img.h"
#include "loop.h"
#include "quenzel.h"

#include <kaleon/kaleon.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace quenzel {

// Keeps img_source, a table holding for a working pixel the address it takes its value from, and
// runs one blur loop per frame. blur() compares the settings with remembered copies, picks a new
// motion through choose_motion() and take() when one differs, rewrites a share of the table and
// then runs the loop. A motion function returns the offset from a pixel to its source, so the
// picture appears to move the opposite way. The motions share salt and randval, which take()
// resets, and many advance salt at each call, so their results depend on the order of calls.
int blurwidth, blurheight;
int blurxcenter, blurycenter;
int blurlast;
int styletransition = -1;
int stylekeeprandom;
MotionFunc stylefunc = simple;
int stylelower, styleprevlower;
int salt;
int32_t randval[64];
int blur_stencil = -1;
int wobble = 0, dir = 1;

namespace {

// The settings the motion in force was chosen for. They start empty, and blur() empties stylename
// again to force a new choice.
char stylename[52], stencilname[64], blurname[64];
int isspectrum;
int edgesmooth, blurintostencil;
char blurchar;
int blur_phase, blur_phase2;
int odd = 1;

// Returns a permutation of 0..570. This needs the listed values to be distinct and below the
// period; the middle then begins 0, 239, 478, 146 (717 - 571). blur() walks the table from its
// last index down, so the tail is processed first, beginning with 169, and the head last, ending
// with 1.
constexpr std::array<int, transition_passes> make_dither()
{
    // A dissolve: the listed ends, and between them the other offsets in steps of 239 modulo
    // the (prime) period, which scatters consecutive passes across the picture.
    constexpr int head[] = {1,   235, 36,  63,  520, 112, 191, 438, 451, 368,
                            272, 57,  208, 293, 543, 523, 362, 409, 545, 346};
    constexpr int tail[] = {426, 20, 118, 283, 177, 477, 358, 168, 408, 169};
    std::array<int, transition_passes> table{};
    std::array<bool, transition_passes> used{};
    int n = 0;
    for (int v : head) {
        table[n++] = v;
        used[v] = true;
    }
    for (int v : tail)
        used[v] = true;
    for (int i = 0; i < transition_passes; ++i) {
        const int v = i * 239 % transition_passes;
        if (!used[v])
            table[n++] = v;
    }
    for (int v : tail)
        table[n++] = v;
    return table;
}

struct Motion {
    const char* name;
    MotionFunc func;
    int lower;       // 1: the signal's centre line moves down; 2: only for spectrum signals
    // At most 64, the size of randval.
    int randcount;   // random values drawn when the motion is chosen
    int intostencil; // may take sources inside the stencil
    int edgesmooth;  // 0: the loop's row stride flips sign every frame
};

// The order is what blur_name() numbers, and a random choice masks with 31, so the table has to
// keep exactly 32 entries. Entry 0 is the fallback for unknown names. The flow motions draw
// nothing here because flow_setup() fills their values on first use.
const Motion styles[32] = {
    {"Simple", simple, 0, 0, 0, 0},
    {"Wobble", simple, 0, 1, 0, 0},
    {"Grainy", grainy, 0, 0, 0, 1},
    {"Four way", fourway, 0, 0, 0, 1},
    {"Rise", rise, 1, 0, 0, 1},
    {"Wiggle", wiggle, 1, 0, 0, 0},
    {"Cylinder", cylinder, 1, 0, 0, 1},
    {"Gravity", gravity, 0, 0, 0, 1},
    {"Up down", updown, 0, 0, 0, 1},
    {"Left right", leftright, 0, 0, 0, 0},
    {"Spray", spray, 1, 0, 0, 1},
    {"Forward", forward, 0, 0, 0, 0},
    {"Fast forward", fastfwd, 0, 0, 0, 0},
    {"Backward", backward, 1, 0, 0, 0},
    {"Wobble back", backward, 1, 1, 0, 0},
    {"Sphere", sphere, 2, 0, 0, 1},
    {"Spin", spin, 0, 1, 0, 0},
    {"Bullseye", bullseye, 0, 0, 0, 0},
    {"Spiral", spiral, 0, 1, 0, 0},
    {"Drain", drain, 0, 1, 0, 0},
    {"Ripple", ripple, 0, 0, 0, 0},
    {"Prismatic", prismatic, 0, 0, 0, 1},
    {"Swirl", swirl, 0, 0, 0, 1},
    {"Tangram", tangram, 0, 64, 0, 0},
    {"Divided", divided, 0, 42, 0, 1},
    {"Shred", shred, 0, 1, 0, 1},
    {"Weave", weave, 0, 0, 0, 1},
    {"Binary", binary, 1, 0, 1, 0},
    {"Fractal", fractal, 0, 0, 1, 1},
    {"Fractal sphere", sphere, 2, 1, 1, 1},
    {"Flow between", flow, 0, 0, 0, 0},
    {"Flow around", flowaround, 0, 0, 0, 0},
};

// A working pixel's place relative to the centre: d = position - centre, a = |d|, s = sign.
struct Point {
    int x, y;
    int dx, dy;
    int ax, ay;
    int sx, sy;
};

Point relative(int x, int y)
{
    Point p{x, y, x - blurxcenter, y - blurycenter, 0, 0, 0, 0};
    p.ax = std::abs(p.dx);
    p.ay = std::abs(p.dy);
    // A distance of 0 counts as positive, so a pixel on a centre line still has a direction.
    p.sx = p.dx < 0 ? -1 : 1;
    p.sy = p.dy < 0 ? -1 : 1;
    return p;
}

// Splits a table index into column and row. img_bpl must be positive here; blur() makes it
// negative only around the loop call, after the table work is done.
Point at(uint32_t o)
{
    const uint32_t b = uint32_t(img_bpl);
    return relative(int(o % b), int(o / b));
}

void turn(Point& p, int dx, int dy)
{
    p = relative(dx + blurxcenter, dy + blurycenter);
}

// Moves each pixel's source num/den of the way towards (or away from) the centre; salt
// dithers the rounding over successive pixels.
int32_t zoom(const Point& p, int num, int den, int wrap)
{
    // With 63/64, a distance of 64 always becomes 63, while a distance of 32 gives 31 for salt
    // 0..31 and 32 from there on, so on average the pixel moves by half a step. A fraction above
    // 1, as in backward(), puts the source farther out and the picture shrinks towards the centre.
    const long s = salt;
    const long b = img_bpl;
    const long qx = (num * long(p.ax) + s) / den;
    const long qy = (num * long(p.ay) + s) / den;
    salt = int(s + 1 == wrap ? 0 : s + 1);
    return int32_t((qy - p.ay) * p.sy * b - p.sx * (p.ax - qx));
}

// The first letter of the current cpu_speed setting: the motions use it to keep their shapes
// round on the screen when working pixels are not square.
char cpu_letter() { return config.cpu_speed[0]; }

// Shared core of the rotating motions: a rotation step about the centre, optionally one pixel
// inwards, with special jumps on the two rows below the top and above the bottom.
int32_t spinhelp(uint32_t o, int ccw, int toward)
{
    const Point p = at(o);
    const int cx = blurxcenter;
    const int b = img_bpl;
    const int h = blurheight;
    // In these four rows the outer pixels take their source from the other half of the
    // neighbouring row. With width and stride 640, column 400 of row 1 plus 320 lands on column 80
    // of row 2, and the matching case in row 2 leads back to row 1. These returns leave salt
    // untouched.
    if (p.y == 1) {
        if (ccw ? p.x > cx + 12 : p.x < cx - 12)
            return ccw ? cx : cx + b;
    } else if (p.y == 2) {
        if (ccw ? p.x > cx + 20 : p.x < cx - 20)
            return ccw ? -(cx + b) : -cx;
    } else if (p.y == h - 3) {
        if (ccw ? p.x < cx - 20 : p.x > cx + 20)
            return ccw ? cx + b : cx;
    } else if (p.y == h - 2) {
        if (ccw ? p.x < cx - 12 : p.x > cx + 12)
            return ccw ? -cx : -(cx + b);
    }

    // The step is perpendicular to the direction from the centre, and its length is nearly the
    // same at any distance, because the divisor grows with it. For ax = 95, ay = 0 the divisor is
    // 100 and qx is (s1 + 380) / 100: 3, 4 or 5 as s1 runs from 0 to 149. The added 5 keeps the
    // divisor above zero at the centre.
    int s1 = salt + 1;
    int qx, qy;
    if (cpu_letter() == 'M') {
        const int u = p.ay + 2 * p.ax + 5;
        if (!(2 * u > s1))
            s1 = 0;
        qy = (s1 + 2 * p.ay) / u;
        qx = (s1 + 8 * p.ax) / u;
    } else {
        const int u = p.ax + p.ay + 5;
        if (2 * s1 >= 3 * u)
            s1 = 0;
        qy = (s1 + 4 * p.ay) / u;
        qx = (s1 + 4 * p.ax) / u;
    }
    salt = s1;

    int ex, ey;
    // With ccw set, a pixel right of the centre takes its source from above; otherwise from below.
    if (ccw) {
        ex = p.sy * qy;
        ey = -p.sx * qx;
    } else {
        ex = -p.sy * qy;
        ey = p.sx * qx;
    }
    if (toward) {
        ex -= p.sx;
        ey -= p.sy;
    }
    return ey * b + ex;
}

// Distances in screen proportions: working pixels are twice as wide at 'M' and 'S', and
// twice as tall at 'S'.
void screen_scale(const Point& p, long& ex, long& ey)
{
    const char c = cpu_letter();
    ex = c == 'F' ? p.dx : 2L * p.dx;
    ey = c == 'S' ? 2L * p.dy : p.dy;
}

void flow_setup()
{
    // A salt of 0 means that the points are not placed yet. flow_field() then cycles salt through
    // 1..81 and never returns it to 0, so the field lasts until take() chooses again.
    salt = 1;
    const uint32_t w = uint32_t(img_width), h = uint32_t(img_height);
    for (uint32_t i = 0; i < 9; ++i) {
        // Nine points fall one each into a 3 by 3 grid over the middle of the image; for a width
        // of 640 the columns are 80..239, 240..399 and 400..559. The tenth may lie anywhere. Even
        // slots hold x, odd slots y.
        randval[2 * i] = int32_t(quenzel_random() % (w / 4) + w / 8 + (i % 3) * (w / 4));
        randval[2 * i + 1] = int32_t(quenzel_random() % (h / 4) + h / 8 + (i / 3) * (h / 4));
    }
    randval[18] = int32_t(quenzel_random() % w);
    randval[19] = int32_t(quenzel_random() % h);
}

// Flow field of ten points: pulled towards the odd ones, pushed from the even ones. False on a
// field point, where the pixel stays.
bool flow_field(uint32_t o, int& fx, int& fy)
{
    if (salt == 0)
        flow_setup();
    const Point p = at(o);
    for (int k = 0; k < 10; ++k)
        if (randval[2 * k] == p.x && randval[2 * k + 1] == p.y)
            return false;
    const double kk = (img_height + img_width) / 300.0;
    double vx = 0.0, vy = 0.0;
    for (int k = 0; k < 10; ++k) {
        const double ux = randval[2 * k] - p.x;
        const double uy = randval[2 * k + 1] - p.y;
        // Dividing by the distance gives each point nearly the same pull, about kk pixels, near or
        // far. The 15 weakens it close to a point and avoids a division by zero.
        const double d = std::sqrt(ux * ux + uy * uy + 15) / kk;
        if (k % 2 == 0) {
            vx -= ux / d;
            vy -= uy / d;
        } else {
            vx += ux / d;
            vy += uy / d;
        }
    }
    // Successive pixels add one of 81 offsets, a 9 by 9 grid from -1 to 1 in quarter pixels,
    // before the vector is cut to whole pixels. The first branch is the grid's entry for salt 1.
    int s1 = salt + 1;
    if (s1 > 81) {
        s1 = 1;
        vx += -0.75;
        vy += -1.0;
    } else {
        vx += (s1 % 9 - 4) * 0.25;
        vy += ((s1 - 1) / 9 - 4) * 0.25;
    }
    salt = s1;
    fx = int(vx);
    fy = int(vy);
    return true;
}

using LoopFunc = void (*)();

// Unless the time limit in blur() stops a frame earlier, 72, 12 or 3 passes spread a transition
// over 8, 48 or 191 frames. The default covers all 571 at once, and the next frame marks the end.
int passes_per_frame(char letter)
{
    switch (letter) {
    case 'F': return 72;
    case 'M': return 12;
    case 'S': return 3;
    default: return transition_passes;
    }
}

// Copies a setting into a fixed field, cut to fit; compared the same way, so a long value does
// not look changed at every frame.
void remember(char* field, size_t size, const char* value)
{
    std::strncpy(field, value, size - 1);
    field[size - 1] = '\0';
}

bool same(const char* field, size_t size, const char* value)
{
    return std::strncmp(field, value, size - 1) == 0;
}

// Restarts the dissolve from the beginning even if one is still running. Table entries not yet
// rewritten keep following the previous motion.
void take(const Motion& m)
{
    edgesmooth = m.edgesmooth;
    blurintostencil = m.intostencil;
    stylefunc = m.func;
    // Besides restarting the dithering, 0 tells divided() and the flow motions to prepare their
    // values.
    salt = 0;
    styletransition = transition_passes;
    // The old value has to be saved before the next line replaces it; blur() slides the centre
    // line between the two.
    styleprevlower = stylelower;
    // Reads isspectrum, so blur() must update that before it chooses a motion.
    stylelower = m.lower == 2 ? isspectrum : m.lower;
    // A motion that draws nothing finds 0 here: simple() then stands still, backward() does not
    // rock, and sphere() keeps its lens over the whole picture.
    randval[0] = 0;
    for (int i = 0; i < m.randcount; ++i)
        randval[i] = int32_t(quenzel_random());
}

void choose_motion()
{
    const char* name = config.blur_style;
    if (std::strcmp(name, "Random quiet") == 0) {
        const uint32_t r = quenzel_random();
        stylekeeprandom = 0;
        take(styles[r & 31]);
    } else if (std::strcmp(name, "Random slow") == 0) {
        const uint32_t r = quenzel_random();
        stylekeeprandom = 300;
        take(styles[r & 31]);
    } else if (std::strcmp(name, "Random") == 0) {
        const uint32_t r = quenzel_random();
        // Counted down only once the transition has ended, so the next choice comes on the 31st
        // settled frame; "Random slow" waits for the 301st.
        stylekeeprandom = 30;
        take(styles[r & 31]);
    } else {
        for (const Motion& m : styles) {
            if (std::strcmp(m.name, name) == 0) {
                take(m);
                return;
            }
        }
        // An unknown name moves nothing, like "Simple".
        take(styles[0]);
    }
}

LoopFunc reduced_cycle()
{
    static constexpr LoopFunc order[] = {loopreduced1, loopreduced2, loopreduced4, loopreduced3};
    // Four fixed loops, then a fifth call that itself steps through the same list. In loop
    // numbers, twenty calls give 1 2 4 3 1, 1 2 4 3 2, 1 2 4 3 4, 1 2 4 3 3, so each loop runs
    // five times.
    blur_phase = blur_phase % 5 + 1;
    if (blur_phase < 5)
        return order[blur_phase - 1];
    blur_phase2 = (blur_phase2 & 3) + 1;
    return order[blur_phase2 - 1];
}

LoopFunc loop_for(char letter, int beat)
{
    switch (letter) {
    case 'F': return loopblur;
    case 'M': return loopmelt;
    case 'N': return loopsharp;
    case 'S': return loopsmear;
    case 'R': return reduced_cycle();
    // "Blur on beats" ends up here.
    default: return beat ? loopblur : loopsharp;
    }
}

bool in_stencil(int64_t t)
{
    const int64_t b = img_bpl;
    return bitmap_test(blur_stencil, int(t % b), int(t / b));
}

// Entry o of the motion table: stencil pixels stay; a motion that would take a source inside
// the stencil follows the flow out of it (unless the motion may reach into it).
void compute_source(uint32_t o)
{
    int64_t t = o;
    if (!(blur_stencil >= 0 && in_stencil(o))) {
        t = int64_t(o) + stylefunc(o);
        if (t != o && blur_stencil >= 0 && !blurintostencil) {
            // At most ten steps are followed. The range is tested before the stencil because
            // in_stencil() needs a position inside the image; a path that leaves the image makes
            // the pixel its own source.
            for (int i = 0; i < 10; ++i) {
                if (t < 0 || t > blurlast) {
                    t = o;
                    break;
                }
                if (!in_stencil(t))
                    break;
                t += stylefunc(uint32_t(t));
            }
        }
        // Also catches a position that left the range on the tenth step, after the last test in
        // the loop.
        if (t < 0 || t > blurlast)
            t = o;
    }
    img_source[o] = img_buf + t;
}

} // namespace

const std::array<int, transition_passes> dither = make_dither();

const char* blur_name(int i)
{
    static const char* const randoms[] = {"Random", "Random slow", "Random quiet"};
    if (i >= 0 && i < 32)
        return styles[i].name;
    if (i >= 32 && i < 35)
        return randoms[i - 32];
    return nullptr;
}

const char* blur_when_name(int i)
{
    static const char* const names[] = {"No blur", "Reduced blur", "Full blur",    "Melt",
                                        "Smear",   "Random blur",  "Blur on beats"};
    return i >= 0 && i < 7 ? names[i] : nullptr;
}

const char* floaters_name(int i)
{
    static const char* const names[] = {"No floaters", "Dots", "Slow floaters", "Fast floaters",
                                        "Retro floaters"};
    return i >= 0 && i < 5 ? names[i] : nullptr;
}

int32_t simple(uint32_t)
{
    const int32_t v = randval[0];
    const int32_t b = img_bpl;
    if (v == 0)
        return 0;
    // The mask also maps negative values to 0..7, one for each neighbouring pixel.
    switch (v & 7) {
    case 0: return 1;
    case 1: return b + 1;
    case 2: return b;
    case 3: return b - 1;
    case 4: return -1;
    case 5: return -b - 1;
    case 6: return -b;
    default: return 1 - b;
    }
}

int32_t grainy(uint32_t)
{
    const int32_t b = img_bpl;
    // Fourteen successive calls return fourteen different offsets that add up to zero, so the
    // picture is scattered without drifting.
    if (++salt > 13) {
        salt = 0;
        return -b - 1;
    }
    switch (salt) {
    case 1: return -b;
    case 2: return 1 - b;
    case 3: return 1;
    case 4: return b + 1;
    case 5: return b;
    case 6: return b - 1;
    case 7: return -1;
    case 8: return b + 2;
    case 9: return 2;
    case 10: return b - 2;
    case 11: return -b - 2;
    case 12: return -2;
    default: return 2 - b;
    }
}

int32_t fourway(uint32_t o)
{
    const Point p = at(o);
    const int32_t b = img_bpl;
    // All steps are two pixels long, so a source has the same odd or even column and row as its
    // pixel. The picture thus splits into four interleaved ones, each moving its own way.
    switch ((p.x & 1) + 2 * (p.y & 1)) {
    case 0: return -2;
    case 1: return 2 * b;
    case 2: return -2 * b;
    default: return 2;
    }
}

int32_t rise(uint32_t) { return img_bpl; }

int32_t wiggle(uint32_t o)
{
    const Point p = at(o);
    const int32_t b = img_bpl;
    // Bands of 16 rows: three rows go straight, the other 13 diagonally, with the side changing
    // from band to band. Adding the lowest bit of o staggers the band edges between neighbouring
    // pixels.
    const int t = p.y + int(o & 1);
    if ((t & 15) <= 2)
        return b;
    return (t & 16) ? b - 1 : b + 1;
}

int32_t cylinder(uint32_t o)
{
    constexpr double pi_single = 3.1415927410125732;
    const Point p = at(o);
    salt = salt + 1 > 99 ? 0 : salt + 1;
    // salt / 100 is an integer division, 0 for every salt: whole rows, still near the edges.
    const double v = 2.5 * std::sin(pi_single * p.y / img_height) + salt / 100;
    // For a height of 400, rows 53 to 118 take their source one row below, rows 119 to 281 two
    // rows below, and the lower part mirrors this.
    return int32_t(v) * img_bpl;
}

int32_t gravity(uint32_t o)
{
    const Point p = at(o);
    const int s = salt;
    salt = s + 1 == blurheight ? 0 : s + 1;
    // The fall grows from 0 rows at the top to about 3 at the bottom. At row 200 of 400, salts
    // below 200 give 1 and the others 2, an average of 1.5.
    return -((3 * p.y + s) / blurheight) * img_bpl;
}

int32_t updown(uint32_t o)
{
    return at(o).y < blurycenter ? img_bpl : -img_bpl;
}

int32_t leftright(uint32_t o)
{
    const int x = at(o).x;
    const int cx = blurxcenter;
    if (x < cx / 2)
        return 2;
    if (x < cx)
        return 1;
    if (x < (cx + blurwidth) / 2)
        return -1;
    return -2;
}

int32_t spray(uint32_t o)
{
    const Point p = at(o);
    // Halving y places each pixel above the centre line, so the whole picture rises, fastest at
    // the top and hardly at all at the bottom.
    return zoom(relative(p.x, p.y / 2), 63, 64, 63);
}

int32_t forward(uint32_t o) { return zoom(at(o), 63, 64, 63); }

int32_t fastfwd(uint32_t o) { return zoom(at(o), 15, 16, 16); }

int32_t backward(uint32_t o)
{
    Point p = at(o);
    if (randval[0] == 0) {
        wobble = 0;
    } else {
        // One rocking step per choice; the marker 3 holds it for the rest of the transition.
        if (randval[0] != 3) {
            // Successive choices swing wobble through 1, 2, 1, 0, -1, -2, -1, 0 and back to 1, so
            // the pull tilts to one side and then to the other.
            if (wobble == -2) {
                wobble = -1;
                dir = 1;
            } else if (wobble == 2) {
                wobble = 1;
                dir = -1;
            } else {
                wobble += dir;
            }
            randval[0] = 3;
        }
        const int dx = p.dx, dy = p.dy;
        switch (wobble) {
        case 1: turn(p, dx + (dy >> 1), dy - (dx >> 1)); break;
        case -1: turn(p, dx - (dy >> 1), dy + (dx >> 1)); break;
        case 2: turn(p, dx + dy, dy - dx); break;
        case -2: turn(p, dx - dy, dy + dx); break;
        default: break;
        }
    }
    return zoom(p, 65, 64, 63);
}

int32_t sphere(uint32_t o)
{
    const Point p = at(o);
    const char c = cpu_letter();
    const long cy = blurycenter;
    long ex = p.dx, ey = p.dy;
    // The squared lens radius is half the squared centre height: 20000, or about 141 pixels, for a
    // centre row of 200. When both distances are doubled, the square needs the factor 4, which
    // gives 2 * cy * cy.
    long r2 = (cy * cy) >> 1;
    if (c == 'M') {
        ex = 2L * p.dx;
    } else if (c != 'F') {
        ex = 2L * p.dx;
        ey = 2L * p.dy;
        r2 = 2 * cy * cy;
    }
    const long d = ex * ex + ey * ey;
    if (randval[0] != 0 && r2 < d)
        return fractal(o);
    if (d <= 4)
        return 0;
    const double theta = std::atan2(double(ey), double(ex));
    double rho = std::sqrt(std::labs(r2 - d) / 6.0);
    // Outside the lens the point is mirrored through the centre.
    if (r2 < d)
        rho = -rho;
    const long tx = blurxcenter + long(rho * std::cos(theta));
    const long ty = blurycenter + long(rho * std::sin(theta));
    // The lens: the fast-forward step of the point the pixel is seen through.
    return fastfwd(uint32_t(ty * img_bpl + tx));
}

int32_t spin(uint32_t o) { return spinhelp(o, randval[0] & 1, 0); }

int32_t spiral(uint32_t o) { return spinhelp(o, randval[0] & 1, 1); }

int32_t drain(uint32_t o) { return -spinhelp(o, randval[0] & 1, 1); }

int32_t bullseye(uint32_t o)
{
    long ex, ey;
    screen_scale(at(o), ex, ey);
    // The lowest bit alternates from ring to ring, so neighbouring rings turn opposite ways. Equal
    // steps of the squared distance make the rings narrower outwards: the edges lie at about 33,
    // 72 and 96 pixels.
    const int ring = ((ex * ex + ey * ey + 3000) >> 12) & 1;
    return spinhelp(o, ring, 0);
}

int32_t ripple(uint32_t o)
{
    long ex, ey;
    screen_scale(at(o), ex, ey);
    const int ring = ((ex * ex + ey * ey + 5000) >> 11) & 1;
    return spinhelp(o, ring, 1);
}

int32_t prismatic(uint32_t o)
{
    const Point p = at(o);
    const int32_t b = img_bpl;
    // Blocks of 8 by 8 pixels, selected by bit 3 of each distance, form a repeating group of four
    // with one direction each. The masks carry the pattern on through negative distances.
    switch ((p.dy & 8) | ((p.dx >> 1) & 4)) {
    case 0: return -1;
    case 4: return b;
    case 8: return -b;
    default: return 1;
    }
}

int32_t swirl(uint32_t o)
{
    const Point p = at(o);
    const int32_t b = img_bpl;
    salt = (salt + 1) & 7;
    const int m = (salt & 1) + 1;
    int dx = p.dx, dy = p.dy;
    // Shifting the tested position by two pixels in turn blurs the borders between the 16 by 16
    // blocks.
    switch (salt / 2) {
    case 0: dy += 2; break;
    case 1: dx += 2; break;
    case 2: dy -= 2; break;
    default: dx -= 2; break;
    }
    switch (((dx >> 1) & 8) | (dy & 16)) {
    case 0: return b - m;
    case 8: return -(b + m);
    case 16: return b + m;
    default: return m - b;
    }
}

int32_t tangram(uint32_t o)
{
    const Point p = at(o);
    const int32_t b = img_bpl;
    const uint32_t ux = uint32_t(p.dx), uy = uint32_t(p.dy);
    // Tiles of 16 by 16 pixels share 64 random directions. The ux >> 7 term moves the pattern by
    // one row of tiles every 128 columns, so repeats do not line up.
    const uint32_t i = (((uy >> 4) + (ux >> 7)) & 7) * 8 + ((ux >> 4) & 7);
    switch (randval[i] & 7) {
    case 0: return b - 1;
    case 1: return b + 1;
    case 2: return -b - 1;
    case 3: return 1 - b;
    case 4: return -1;
    case 5: return 1;
    case 6: return b;
    default: return -b;
    }
}

int32_t divided(uint32_t o)
{
    const int32_t b = img_bpl;
    if (salt == 0) {
        // Five cutting lines from the values drawn at the choice, then a step per region.
        const int32_t steps[20] = {-2 * b - 1, -2 * b,    1 - 2 * b, -2 - b, -1 - b,
                                   -b,         1 - b,     1 - b,     -2,     -1,
                                   1,          2,         b - 2,     b - 1,  b,
                                   b + 1,      b + 2,     2 * b - 1, 2 * b,  2 * b + 1};
        salt = 1;
        const uint32_t w = uint32_t(img_width), h = uint32_t(img_height);
        randval[0] = int32_t(uint32_t(randval[0]) % w);
        randval[2] = int32_t(uint32_t(randval[2]) % w);
        randval[4] = int32_t(uint32_t(randval[4]) % w);
        randval[6] = int32_t(uint32_t(randval[6]) % h);
        randval[8] = int32_t(uint32_t(randval[8]) % h);
        // Slopes in 256ths, from -127 to 128. With an origin of 300 and a slope of 128, row 100 is
        // cut at column 350.
        for (int i = 1; i < 10; i += 2)
            randval[i] = (randval[i] & 255) - 127;
        for (int i = 10; i < 42; ++i)
            randval[i] = steps[uint32_t(randval[i]) % 20];
    }
    const Point p = at(o);
    int k = 0;
    if (p.x - randval[0] < (p.y * randval[1]) >> 8)
        k += 1;
    if (p.x - randval[2] < (p.y * randval[3]) >> 8)
        k += 2;
    if (p.x - randval[4] < (p.y * randval[5]) >> 8)
        k += 4;
    if (p.y - randval[6] < (p.x * randval[7]) >> 8)
        k += 8;
    if (p.y - randval[8] < (p.x * randval[9]) >> 8)
        k += 16;
    // Each line contributes one bit, so k is 0..31 and selects one of the 32 steps stored from
    // slot 10 on.
    return randval[10 + k];
}

int32_t shred(uint32_t o)
{
    const Point p = at(o);
    const int32_t b = img_bpl;
    switch (randval[0] & 3) {
    // The remainder by b - 1 depends on x + y and the one by b + 1 on x - y, so the stripes run
    // along the very diagonal in which their pixels move. Neighbouring stripes go opposite ways.
    case 0: return (o % uint32_t(b - 1)) & 16 ? b - 1 : 1 - b;
    case 1: return (o % uint32_t(b + 1)) & 16 ? b + 1 : -b - 1;
    case 2: return p.x & 16 ? b : -b;
    default: return p.y & 16 ? 1 : -1;
    }
}

int32_t weave(uint32_t o)
{
    // A basket weave of 4 × 4 cells, each lx × ly working pixels (square on the screen).
    const Point p = at(o);
    const int32_t b = img_bpl;
    const char c = cpu_letter();
    const int lx = c == 'F' ? 16 : 8, shx = c == 'F' ? 4 : 3;
    const int ly = c == 'S' ? 8 : 16, shy = c == 'S' ? 3 : 4;
    const int col = (p.dx >> shx) & 3, row = (p.dy >> shy) & 3;
    const int ix = p.dx & (lx - 1), iy = p.dy & (ly - 1);
    switch (row * 4 + col) {
    // A strand passing under another jumps over the crossing cell: with ly = 16, the source 17
    // rows up is the last row of the cell beyond it. Cases 3, 4 and 12 do the same in the other
    // directions.
    case 1: return iy == 0 ? -(ly + 1) * b : -b;
    case 3: return iy == ly - 1 ? (ly + 1) * b : b;
    case 4: return ix == lx - 1 ? lx + 1 : 1;
    case 5: return -b;
    case 6: return 1;
    case 7: return 1;
    case 9: return -b;
    case 11: return b;
    case 12: return ix == 0 ? -(lx + 1) : -1;
    case 13: return -1;
    case 14: return -1;
    case 15: return b;
    default: return 0;
    }
}

// Doubles the index: at stride 640, column 10 of row 3 takes column 20 of row 6. Sources past the
// end are rejected by compute_source(), which leaves those pixels in place.
int32_t binary(uint32_t o) { return int32_t(o); }

int32_t fractal(uint32_t o)
{
    const Point p = at(o);
    const long w = img_width, h = img_height;
    // Two by two half-size copies of the picture: in a 640 by 400 image, pixel (400, 250) reads
    // (160, 100).
    return int32_t((2L * p.x) % w + ((2L * p.y) % h) * img_bpl - long(o));
}

int32_t flow(uint32_t o)
{
    int fx, fy;
    if (!flow_field(o, fx, fy))
        return 0;
    return fy * img_bpl + fx;
}

int32_t flowaround(uint32_t o)
{
    int fx, fy;
    if (!flow_field(o, fx, fy))
        return 0;
    if (cpu_letter() == 'M')
        fx *= 2;
    // The field vector turned by a right angle, so the picture circles the points instead of
    // running to or from them.
    return fx * img_bpl - fy;
}

int blur(QuenzelPrivate* priv, int beat, int quiet)
{
    int passes = passes_per_frame(config.transition_speed[0]);
    if (img_width != blurwidth || img_height != blurheight) {
        blurwidth = img_width;
        blurheight = img_height;
        passes = transition_passes;
        // The sources were computed for the old geometry, so the whole table is due again.
        styletransition = transition_passes;
        blurxcenter = img_width / 2;
        blurycenter = img_height / 2;
        stylekeeprandom = 0;
        blurlast = img_height * img_bpl;
    }

    // Renewal: random motions on a timer or a quiet spell; "Flow" and "Wobble" motions as soon
    // as their transition ends, so they keep changing.
    const char* style = config.blur_style;
    if (std::strcmp(style, "Random quiet") == 0) {
        if (quiet == 1)
            stylename[0] = '\0';
    } else if ((std::strncmp(style, "Random", 6) == 0 || std::strncmp(style, "Flow", 4) == 0 ||
                std::strncmp(style, "Wobble", 6) == 0) &&
               styletransition < 0) {
        if (--stylekeeprandom < 0)
            stylename[0] = '\0';
    }

    const char sig = config.signal_style[0];
    const int isspec = sig == 'M' || sig == 'S';
    if (!same(stylename, sizeof stylename, style) ||
        !same(stencilname, sizeof stencilname, config.blur_stencil) ||
        !same(blurname, sizeof blurname, config.blur_when) || isspec != isspectrum) {
        remember(stylename, sizeof stylename, style);
        remember(stencilname, sizeof stencilname, config.blur_stencil);
        remember(blurname, sizeof blurname, config.blur_when);
        isspectrum = isspec;
        choose_motion();
        // A renewed random motion also draws the stencil and the blur again when those settings
        // are random.
        blur_stencil = bitmap_index(config.blur_stencil);
        if (std::strcmp(config.blur_when, "Random blur") == 0)
            blurchar = "NRFMS"[quenzel_random() % 5];
        else
            blurchar = config.blur_when[0];
    }

    // Tests letters only, so "Random blur" has to be resolved beforehand; its R would otherwise
    // select the reduced cycle.
    const LoopFunc loop = loop_for(blurchar, beat);
    // Nothing moves and nothing blurs: leave the picture as it is.
    if (styletransition < 0 && stylefunc == simple && randval[0] == 0 && loop == loopsharp)
        return 0;

    // Transition passes, within this frame's share and about 10 ms of the host clock.
    const int from = styletransition;
    const int64_t t0 = kal_time_now_usecs();
    while (styletransition >= 0) {
        // Passes 570 down to 0 rebuild the table; the step to -1 only marks the end.
        if (--styletransition < 0)
            break;
        const int n = styletransition;
        // One pass rewrites every 571st entry, about 448 of them in a 640 by 400 image.
        for (uint32_t o = uint32_t(dither[n]); o < uint32_t(blurlast); o += transition_passes)
            compute_source(o);
        // Tested after a pass, so even a slow frame advances the transition.
        if (kal_time_now_usecs() - t0 > 10000)
            break;
        if (--passes == 0)
            break;
    }
    color_transition(priv, from, styletransition, transition_passes);

    // Motions that are not symmetric top to bottom see the rows in reverse order on every
    // other frame, which smooths their edges.
    if (edgesmooth) {
        loop();
    } else {
        odd = -odd;
        // odd is 1 or -1, so multiplying by it a second time restores the positive stride the
        // motions rely on.
        img_bpl *= odd;
        loop();
        img_bpl *= odd;
    }
    img_copyback();

    const int h = blurheight;
    if (stylelower && styleprevlower)
        return h / 6;
    // 3426 is 6 * 571, so the shift grows from 0 to about a sixth of the height as the passes
    // count down. With a height of 400 and 285 passes left it is 33 rows; the next case runs the
    // same way back to 0.
    if (stylelower)
        return (572 - styletransition) * h / 3426;
    if (styleprevlower)
        return (styletransition + 1) * h / 3426;
    return 0;
}

} // namespace quenzel
