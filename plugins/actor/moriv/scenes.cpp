// The seven scenes, the burning overlay, the rockets and the star field, and draw_mode, which
// runs them and then the beat and reprise actions of the frame.
#include "moriv.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns the samples, band beat marks and energy values already stored in the record into strokes,
// circles and shaded discs, once per call of draw_mode. The 3D scenes build points around the
// origin, send each through project (rotation, then perspective) and hand the truncated result to
// the drawing primitives. Particles, rockets and stars keep their state in the record between
// calls, so those functions both advance and draw it. Within a call the scene comes first, then
// the burning overlay, the rockets, and last the beat and reprise actions.
constexpr float PI = 3.1416f;

float fsin(float v)
{
    return static_cast<float>(std::sin(static_cast<double>(v)));
}

float fcos(float v)
{
    return static_cast<float>(std::cos(static_cast<double>(v)));
}

// Scales a 32-bit draw by 2^-32 and centres it. The conversion to float can round the largest
// draws up to 2^32, so the result lies in [-0.5, 0.5] with both ends possible.
float unit_minus_half(MorivPrivate* priv)
{
    return static_cast<float>(moriv_random(priv)) * (1.0f / 4294967296.0f) - 0.5f;
}

void circle_for_depth(MorivPrivate* priv, int x, int y, int r, int c)
{
    if (priv->bitsPerPixel == 8)
        cercle(priv, x, y, r, c);
    else
        cercle_32(priv, x, y, r, c);
}

// A band with a new beat mark takes the first free slot, slot 0 first; slot 9 when all are busy.
int choose_slot(const float life[MORIV_SLOTS])
{
    for (int k = 0; k < MORIV_SLOTS - 1; k++)
        if (life[k] <= 0.0f)
            return k;
    return MORIV_SLOTS - 1;
}

// Intensity of a grid point: beyond the 8-bit range the value would wrap to a dark stroke.
int sample_intensity(float w)
{
    return moriv_trunc(64.0f * w + 100.0f);
}

// Works in place: the model coordinates are gone afterwards, so callers rebuild x, y and z for
// every point. The rotation must come first because the perspective works on the rotated depth.
void project(float& x, float& y, float& z, float alpha, int k, float gamma, float p, float d)
{
    rotation_3d(x, y, z, alpha, k, gamma);
    perspective(x, y, z, p, d);
}

// Projected coordinate pulled inside the open interval (-half, half); `clamped` notes a change.
int clamp_inside(float v, int half, bool& clamped)
{
    if (v >= static_cast<float>(half)) {
        clamped = true;
        return half - 1;
    }
    if (v <= static_cast<float>(-half)) {
        clamped = true;
        return 1 - half;
    }
    return moriv_trunc(v);
}

} // namespace

// Kind 0 draws both channels as two horizontal traces, channel 0 raised and channel 1 lowered by a
// sixth of the height. Any other kind bends the first 256 samples of channel 0 into a closed ring.
void courbes(MorivPrivate* priv, const float pcm[2][MORIV_PCM_SIZE], int kind)
{
    if (kind == 0) {
        // A width of 0 would make e zero, and the intensity below divides by its square.
        if (priv->width < 2)
            return;
        const float a = static_cast<float>(priv->height / 6);
        const float e = static_cast<float>(priv->width) / 2.0f;
        // Each segment reads samples k and k + 1, so i may not pass 254: k is then 510 and k + 1
        // is 511, the last sample. Narrow pictures stop earlier; a width of 320 ends at i = 62.
        const int end = std::min(254, priv->width - 258);
        for (int i = -256; i <= end; i++) {
            const float fi = static_cast<float>(i);
            // A parabola that is 150 at the centre and 0 at x = -e and x = e, so the traces dim
            // towards the sides. At width 640, e is 320 and i = -256 gives 54. Beyond the
            // picture's sides q is negative.
            const int q = moriv_trunc(-(fi - e) * (fi + e) * 150.0f / (e * e));
            const int k = i + 256;
            droite(priv, i, moriv_trunc(pcm[0][k] * 128.0f + a), i + 1,
                   moriv_trunc(pcm[0][k + 1] * 128.0f + a), q);
            droite(priv, i, moriv_trunc(pcm[1][k] * 128.0f - a), i + 1,
                   moriv_trunc(pcm[1][k + 1] * 128.0f - a), q);
        }
        return;
    }

    // Silence lies on a circle of radius 100, and a sample of 0.25 moves its point out to 164. A
    // sample below about -0.39 makes rho negative, which puts the point on the opposite side of
    // the centre.
    auto point = [&](int i, float angle, int& x, int& y) {
        const float rho = static_cast<float>(moriv_trunc(pcm[0][i] * 256.0f) + 100);
        x = moriv_trunc(rho * fcos(angle));
        y = moriv_trunc(rho * fsin(angle));
    };
    int px, py;
    // Starts from sample 255 at one step before angle 0, the same direction it has at the end of
    // the loop, so the first stroke closes the ring.
    point(255, -2.0f * PI / 256.0f, px, py);
    for (int i = 0; i < 256; i++) {
        int x, y;
        point(i, static_cast<float>(2 * i) * PI / 256.0f, x, y);
        droite(priv, px, py, x, y, 100);
        px = x;
        py = y;
    }
}

// Lifts a 32 by 32 grid by the samples and joins the points of equal i, with no strokes across.
// All 1024 samples are used: channel 1 fills rows 0 to 15 and channel 0 rows 16 to 31.
void grille_3d(MorivPrivate* priv, const float pcm[2][MORIV_PCM_SIZE], float alpha, int k,
               float gamma, float p, float d)
{
    for (int i = 0; i < 32; i++) {
        int px = 0, py = 0;
        for (int r = 0; r < 32; r++) {
            const float w = r < 16 ? pcm[1][i + 32 * r] : pcm[0][i + 32 * (r - 16)];
            // The integer product is formed before the division, so small pictures keep their grid
            // spacing. At width 640 x runs from -160 to 150.
            float x = static_cast<float>((i - 16) * 10 * priv->width / 640);
            float y = static_cast<float>((r - 16) * 10 * priv->height / 300);
            float z = 256.0f * w * static_cast<float>(priv->width) / 640.0f;
            project(x, y, z, alpha, k, gamma, p, d);
            bool clamped = false;
            const int nx = clamp_inside(x, priv->halfWidth, clamped);
            const int ny = clamp_inside(y, priv->halfHeight, clamped);
            // A point pulled back to the border is no longer where the sample put it, so the
            // stroke leading to it gets intensity 0. The point is still kept as the start of the
            // next stroke.
            const int c = clamped ? 0 : sample_intensity(w);
            if (r > 0)
                droite(priv, px, py, nx, ny, c);
            px = nx;
            py = ny;
        }
    }
}

// Projects a 16 by 16 grid from the first 256 samples of channel 1 once and draws it twice, a
// quarter of the width to the left and to the right. Points are not pulled inside the picture
// here; strokes that leave it rely on the clipping of droite.
void l2_grilles_3d(MorivPrivate* priv, const float pcm[2][MORIV_PCM_SIZE], float alpha, int k,
                   float gamma, float p, float d)
{
    const float wscale = static_cast<float>(priv->width) / 640.0f;
    const int shift = priv->width / 4;
    for (int i = 0; i < 16; i++) {
        const float X = static_cast<float>((i - 8) * 15 * priv->width / 640);
        // Row 0 is projected ahead of the loop to give the first stroke its start; -120 is (0 - 8)
        // * 15, the same row formula as below.
        float x = X;
        float y = static_cast<float>(-120 * priv->height / 300);
        float z = std::fabs(pcm[1][i] * 256.0f * wscale);
        project(x, y, z, alpha, k, gamma, p, d);
        int px = moriv_trunc(x), py = moriv_trunc(y);
        for (int r = 1; r < 16; r++) {
            const float w = pcm[1][i + 16 * r];
            x = X;
            y = static_cast<float>((r - 8) * 15 * priv->height / 300);
            z = std::fabs(w * 256.0f * wscale);
            project(x, y, z, alpha, k, gamma, p, d);
            const int nx = moriv_trunc(x), ny = moriv_trunc(y);
            // Height uses the absolute sample but intensity keeps the sign: at width 640, samples
            // of 0.5 and -0.5 both rise to 128, with intensities 132 and 68.
            const int c = sample_intensity(w);
            droite(priv, px - shift, py, nx - shift, ny, c);
            droite(priv, px + shift, py, nx + shift, ny, c);
            px = nx;
            py = ny;
        }
    }
}

// Places 12 rings of 12 discs in one of four shapes, scaled from a 640 by 300 layout. The samples
// are not used; movement comes from alpha and from energySlopeAvg. An unknown style draws nothing.
void burn_3d(MorivPrivate* priv, const float[2][MORIV_PCM_SIZE], float alpha, int k, float gamma,
             float p, float d, int style)
{
    const float W = static_cast<float>(priv->width) / 640.0f;
    const float H = static_cast<float>(priv->height) / 300.0f;
    const float slope = priv->energySlopeAvg;
    const float angle = alpha;

    auto draw_point = [&](float x, float y, float z) {
        project(x, y, z, alpha, k, gamma, p, d);
        const float hw = static_cast<float>(priv->halfWidth);
        const float hh = static_cast<float>(priv->halfHeight);
        // The test asks for coordinates inside the picture and negates that, so a NaN from the
        // projection is rejected as well.
        if (!(-hw < x && x < hw && -hh < y && y < hh))
            return;
        // The intensity is a 16-bit quantity; a negative one draws nothing.
        int a = static_cast<int16_t>(moriv_trunc(0.4f * z + 100.0f));
        if (a < 0)
            a = 0;
        boule(priv, moriv_trunc(x), moriv_trunc(y), a >> 3, a);
    };

    switch (style) {
    case 0:
        for (int i = 0; i < 12; i++) {
            for (int j = 0; j < 12; j++) {
                // Twelve steps of 0.5236 make a full turn. The twist grows with the square of the
                // ring number, so ring 0 stays put while the outer rings wind into a spiral that
                // swings back and forth with the cosine of the angle.
                const float theta = 0.5236f * static_cast<float>(j) +
                                    static_cast<float>(i * i) * (0.5236f * fcos(angle));
                const float rho = 25.0f * static_cast<float>(i + 1);
                draw_point(fcos(theta) * rho * W, fsin(theta) * rho * H,
                           40.0f * fcos(5.0f * angle) * W);
            }
        }
        break;
    case 1: {
        // With a slope of 0 the offset s vanishes and the rings form a closed, rounded body. It
        // grows with the slope's size whatever its sign.
        const float s = std::fabs(5000.0f * slope) * 0.0018180555555555556f;
        for (int i = 0; i < 12; i++) {
            const float t = fsin(static_cast<float>(i + 1) * PI / 12.0f);
            const float u = fcos(static_cast<float>(i) * PI / 12.0f);
            const float fi = static_cast<float>(i);
            for (int j = 0; j < 12; j++) {
                const float theta =
                    0.5236f * static_cast<float>(j) + angle * 5.0f * 2.0f * PI / 12.0f * fi;
                // The cubic term drags the later rings sideways: a slope of 0.001 gives s of about
                // 0.0091, and ring 11 moves by 1331 * s * 50, about 605 units at width 640. Ring i
                // also turns i times as fast as ring 1.
                draw_point((fcos(theta) * t + fi * fi * fi * s) * 50.0f * W,
                           (fsin(theta) * t + t * s) * 50.0f * H,
                           u * 100.0f * (1000.0f * slope + 1.0f) * W);
            }
        }
        break;
    }
    case 2:
        for (int n = 0; n > -12; n--) {
            const float fn = static_cast<float>(n);
            const float t = fsin((1.0f - fn) * PI / 12.0f);
            const float u = fcos(fn * PI / 12.0f);
            for (int i = 0; i < 12; i++) {
                const float theta = 0.5236f * static_cast<float>(i) + 0.10472f * fn;
                // Depth follows the signed slope: at 0 the shape is flat, at 0.001 ring 0 sits at
                // -130 (width 640), and a negative slope turns the shape over.
                draw_point(fcos(theta) * 130.0f * t * W, fsin(theta) * 130.0f * t * H,
                           -u * 130.0f * slope * 1000.0f * W);
            }
        }
        break;
    case 3:
        for (int n = 0; n > -12; n--) {
            const float fn = static_cast<float>(n);
            const float v = 50.0f - 25.0f * fn;
            const float u = fcos(0.05236f * fn);
            for (int i = 0; i < 12; i++) {
                const float fi = static_cast<float>(i);
                const float theta = 0.5236f * fi - 0.05236f * fn;
                // The wave takes exactly one period around a ring, so it meets itself without a
                // step, and the angle makes it run round. Radii go from 50 to 325.
                draw_point(fcos(theta) * v * W, fsin(theta) * v * H,
                           (fcos(0.5236f * fi + 10.0f * angle) + u) * 60.0f * W);
            }
        }
        break;
    default:
        break;
    }
}

// With launch equal to 1 it claims the first free rocket and draws nothing; with other values it
// draws and ages the live ones. A launch while all ten are alive is dropped.
void fusee(MorivPrivate* priv, uint8_t*, int launch)
{
    if (launch == 1) {
        // A rocket needs a target: no picture, no rocket (and no division by a zero size).
        if (priv->width <= 0 || priv->halfHeight <= 0)
            return;
        for (int i = 0; i < MORIV_ROCKETS; i++) {
            if (priv->rocketLife[i] > 0.0f)
                continue;
            priv->rocketX[i] =
                static_cast<int32_t>(moriv_random(priv) % static_cast<uint32_t>(priv->width)) -
                priv->halfWidth;
            // The unsigned remainder lies in 0 to halfHeight - 1, so the target is never below the
            // centre line.
            priv->rocketY[i] = static_cast<int32_t>((0u - moriv_random(priv)) %
                                                    static_cast<uint32_t>(priv->halfHeight));
            priv->rocketLife[i] = 5.0f;
            return;
        }
        return;
    }
    for (int i = 0; i < MORIV_ROCKETS; i++) {
        const float life = priv->rocketLife[i];
        if (life <= 0.0f)
            continue;
        // Life runs 5, 4, 3, 2, 1, so a rocket lasts five drawing calls while its position and
        // radius shrink towards the centre: the radius goes 210, 168, 126, 84, 42. The scale is
        // taken before life is reduced, so the first call shows the full size.
        const float s = life / 5.0f;
        priv->rocketLife[i] = life - 1.0f;
        ball(priv, moriv_trunc(static_cast<float>(priv->rocketX[i]) * s),
             moriv_trunc(static_cast<float>(priv->rocketY[i]) * s), moriv_trunc(210.0f * s), 250);
    }
}

// Throws a ball for each marked band and moves the live ones under constant downward acceleration.
// Motion is scaled by frameTime, but life drops by one per call, so a ball lasts 60 calls at any
// frame rate.
void super_spectral_balls(MorivPrivate* priv)
{
    const float ft = priv->frameTime;
    const float wscale = static_cast<float>(priv->width) / 640.0f;
    for (int b = 0; b < MORIV_BANDS; b++) {
        float* life = priv->ballLife[b];
        if (priv->bandBeat[b] == 1) {
            // Clearing the mark makes each beat start one particle; left set, it would take a new
            // slot on every call.
            priv->bandBeat[b] = 0;
            const int k = choose_slot(life);
            const float fk = static_cast<float>(k);
            life[k] = 60.0f;
            // Bands spread from the left to the right: at width 640, band 0 starts at -256 and
            // band 255 at 254 in slot 0. Higher slots start further out, lower down and with more
            // upward speed.
            priv->ballX[b][k] = static_cast<float>((2 * b - 256) * priv->width / 640) +
                                0.5f * fk * static_cast<float>(b - 128);
            priv->ballY[b][k] = -20.0f * fk;
            priv->ballVX[b][k] = static_cast<float>(b - 128) * 0.025f * 32.0f * wscale;
            priv->ballVY[b][k] = static_cast<float>(b * (b + 10)) * priv->bandAvg[b] * 5000.0f *
                                 (1.0f + fk) * 0.25f * static_cast<float>(priv->height) / 300.0f;
        }
        const int edge = b <= 128 ? -priv->halfWidth : priv->halfWidth;
        for (int k = 0; k < MORIV_SLOTS; k++) {
            const float L = life[k];
            if (L <= 0.0f)
                continue;
            float& x = priv->ballX[b][k];
            float& y = priv->ballY[b][k];
            float& vy = priv->ballVY[b][k];
            x += priv->ballVX[b][k] * ft;
            // The velocity is updated before the height, so the ball moves with this frame's
            // speed.
            vy += -0.5f * 1024.0f * ft;
            y += vy * ft;
            const int ix = moriv_trunc(x), iy = moriv_trunc(y);
            // Intensity rises as life falls: 0 on the first call, 125 at L = 30 and 245 at L = 1,
            // after which the ball disappears.
            boule(priv, ix, iy, 5, moriv_trunc((60.0f - L) * 250.0f / 60.0f));
            // The ball is drawn wherever it is, but its stroke to the picture's side only while y
            // is within one picture height of the centre.
            if (-static_cast<float>(priv->height) < y && y < static_cast<float>(priv->height))
                droite(priv, edge, iy / 32, ix, iy, moriv_trunc((60.0f - L) * 50.0f / 60.0f));
            life[k] = L - 1.0f;
        }
    }
}

// Each marked band starts a spinning stick whose length grows over its 60 calls, with a circle at
// the tip. The band marks are consumed here just as in super_spectral_balls.
void super_spectral(MorivPrivate* priv)
{
    const float ft = priv->frameTime;
    for (int b = 0; b < MORIV_BANDS; b++) {
        float* life = priv->stickLife[b];
        if (priv->bandBeat[b] == 1) {
            priv->bandBeat[b] = 0;
            const int k = choose_slot(life);
            const float fk = static_cast<float>(k);
            life[k] = 60.0f;
            priv->stickX[b][k] = static_cast<float>((2 * b - 256) * priv->width / 640) +
                                 0.5f * fk * static_cast<float>(b - 128);
            priv->stickY[b][k] = 60.0f - 20.0f * fk;
            priv->stickVX[b][k] = 0.0f;
            priv->stickVY[b][k] = 0.0f;
            priv->stickAngle[b][k] = 0.0f;
            priv->stickSpin[b][k] = static_cast<float>(b * (b + 10)) * priv->bandAvg[b] * 32.0f;
        }
        for (int k = 0; k < MORIV_SLOTS; k++) {
            const float L = life[k];
            if (L <= 0.0f)
                continue;
            float& angle = priv->stickAngle[b][k];
            angle += priv->stickSpin[b][k] * ft;
            priv->stickX[b][k] += priv->stickVX[b][k] * ft;
            priv->stickY[b][k] += priv->stickVY[b][k] * ft;
            const int ix = moriv_trunc(priv->stickX[b][k]);
            const int iy = moriv_trunc(priv->stickY[b][k]);
            // Length grows with age and slot: at width 640, slot 5 at L = 30 gives 140 * 0.5 * 1 =
            // 70.
            const float t = static_cast<float>(priv->width) * 70.0f / 640.0f * 2.0f *
                            (60.0f - L) / 60.0f * static_cast<float>(k + 1) / 6.0f;
            // Sine goes to x and cosine to y, so angle 0 points straight up and a growing angle
            // turns clockwise.
            const int tx = moriv_trunc(static_cast<float>(ix) + t * fsin(angle));
            const int ty = moriv_trunc(static_cast<float>(iy) + t * fcos(angle));
            droite(priv, tx, ty, ix, iy, moriv_trunc((60.0f - L) * 50.0f / 60.0f));
            circle_for_depth(priv, tx, ty, 3 * k, moriv_trunc((60.0f - L) * 150.0f / 60.0f));
            life[k] = L - 1.0f;
        }
    }
}

// Kind 1 scatters the stars in a cube of side 1; kind 2 lays them on a flat 16 by 16 grid from -1
// to 0.875, which fills the 256 stars exactly. Other kinds leave the shape as it was.
void stars_create_state(MorivPrivate* priv, float shape[3][MORIV_STARS], int kind)
{
    if (kind == 1) {
        for (int i = 0; i < MORIV_STARS; i++)
            for (int c = 0; c < 3; c++)
                shape[c][i] = unit_minus_half(priv);
    } else if (kind == 2) {
        for (int r = 0; r < 16; r++) {
            for (int c = 0; c < 16; c++) {
                shape[0][16 * r + c] = static_cast<float>(c - 8) / 8.0f;
                shape[1][16 * r + c] = static_cast<float>(r - 8) / 8.0f;
                shape[2][16 * r + c] = 0.0f;
            }
        }
    }
}

// Kind 2 resets the field, kind 1 picks a new shape to morph to, and kind 0 advances and draws.
// starMorph is the weight of shape 1, and starTarget names the shape it is moving towards.
void stars_manage(MorivPrivate* priv, uint8_t*, int kind, float alpha, int k, float gamma, float p,
                  float d)
{
    if (kind == 2) {
        priv->starMorph = 0.0f;
        priv->starTarget = 1;
        // Shape 0 has all stars at the origin and the morph starts there, so after a reset the
        // field opens out from the centre.
        std::fill(&priv->starShape[0][0][0], &priv->starShape[0][0][0] + 3 * MORIV_STARS, 0.0f);
        stars_create_state(priv, priv->starShape[1], 1);
        return;
    }
    if (kind == 1) {
        // One time in three the current picture jumps to four times its size before morphing on.
        const float h = moriv_random(priv) % 3 == 0 ? 4.0f : 1.0f;
        // The shown positions are stored in the old target before starTarget flips. Once a morph
        // has finished that shape has full weight, so with h = 1 the picture stays still, and the
        // new shape goes into the slot with no weight.
        for (int c = 0; c < 3; c++)
            for (int i = 0; i < MORIV_STARS; i++)
                priv->starShape[priv->starTarget][c][i] = priv->starPos[c][i] * h;
        priv->starTarget = 1 - priv->starTarget;
        stars_create_state(priv, priv->starShape[priv->starTarget], moriv_random(priv) & 1 ? 2 : 1);
        return;
    }
    if (kind != 0)
        return;

    // The direction is +1 for target 1 and -1 for target 0. A frameTime of 0.04 moves the weight
    // by 0.02, so a full morph takes 50 frames; the clamp holds it at the end.
    const float m = std::clamp(
        static_cast<float>(2 * priv->starTarget - 1) * 0.5f * priv->frameTime + priv->starMorph,
        0.0f, 1.0f);
    priv->starMorph = m;
    const float hw = static_cast<float>(priv->halfWidth);
    const float hh = static_cast<float>(priv->halfHeight);
    for (int i = 0; i < MORIV_STARS; i++) {
        for (int c = 0; c < 3; c++)
            priv->starPos[c][i] = priv->starShape[1][c][i] * m + priv->starShape[0][c][i] * (1 - m);
        float x = priv->starPos[0][i] * 250.0f;
        float y = priv->starPos[1][i] * 250.0f;
        float z = priv->starPos[2][i] * 250.0f;
        project(x, y, z, alpha, k, gamma, p, d);
        if (std::fabs(x) >= hw || std::fabs(y) >= hh || z > 2.0f * d)
            break;
        const int a = std::max(0, moriv_trunc(0.4f * z + 100.0f));
        const int ix = moriv_trunc(x), iy = moriv_trunc(y);
        droite(priv, ix, iy, priv->halfWidth / 2, -priv->halfHeight, (a >> 3) & 0xFF);
        boule(priv, ix, iy, a >> 3, a);
    }
}

// Unknown modes draw no scene, but the overlay, the rockets and the beat and reprise actions still
// run.
void draw_mode(MorivPrivate* priv, int mode)
{
    const float angle = priv->angle;
    const float angle2 = priv->angle2;
    switch (mode) {
    case 0:
        if (priv->rising == 1)
            grille_3d(priv, priv->pcm, angle / 200.0f, 0, angle / 30.0f, 100.0f,
                      static_cast<float>(moriv_trunc(130.0f - 20.0f * priv->energyAvg)));
        else
            courbes(priv, priv->pcm, 0);
        break;
    case 1: {
        const float d = priv->rising == 1
                            ? static_cast<float>(moriv_trunc(130.0f - 20.0f * priv->energyAvg))
                            : 130.0f;
        l2_grilles_3d(priv, priv->pcm, angle2 / 200.0f, 0, angle2 / 30.0f, 200.0f, d);
        break;
    }
    case 2:
        burn_3d(priv, priv->pcm, angle2 / 400.0f, 0, angle2 / 60.0f, 200.0f, 130.0f,
                priv->burnMode);
        break;
    case 3:
        if (priv->burnTimer > 700)
            burn_3d(priv, priv->pcm, angle / 200.0f, 0, angle / 30.0f, 200.0f, 130.0f,
                    priv->burnMode);
        break;
    case 4:
        super_spectral_balls(priv);
        courbes(priv, priv->pcm, 1);
        break;
    case 5:
        stars_manage(priv, priv->pixels, 0, angle2 / 400.0f, 0, angle2 / 60.0f, 200.0f, 130.0f);
        break;
    case 6:
        super_spectral(priv);
        break;
    default:
        break;
    }

    // The burning spiral flies in during the 30 frames after each reset of burnTimer.
    if (priv->burnTimer <= INT32_MAX - 10)
        priv->burnTimer += 10;
    // The perspective distance follows the timer: 10 gives -20 and 290 gives 820.
    if (priv->burnTimer <= 299)
        burn_3d(priv, priv->pcm, angle2 / 200.0f, 0, angle2 / 200.0f, 200.0f,
                static_cast<float>(3 * priv->burnTimer - 50), priv->burnMode);

    fusee(priv, priv->pixels, 0);
    // These run after all drawing, so what they change in the record cannot affect the shapes
    // already issued in this call.
    if (priv->beat == 1)
        on_beat(priv);
    if (priv->reprise == 1)
        on_reprise(priv);
}
