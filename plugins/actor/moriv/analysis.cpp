// Timing, spectral analysis, the per-frame flags (beat, rising, reprise) and the palettes.
#include "moriv.h"

#include <climits>
#include <cmath>

namespace {

// Milliseconds between two readings of the 32-bit millisecond clock. The clock wraps after
// about 24 days; unsigned subtraction keeps the difference right across the wrap.
int32_t ms_between(int64_t now, int32_t mark)
{
    // The signed result holds for gaps up to about 24 days. With mark 2147483647 and now
    // 2147483649 the subtraction gives 2, although the stored mark has wrapped by then.
    return static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(mark));
}

} // namespace

void moriv_set_defaults(MorivPrivate* priv)
{
    priv->angle2Speed = 1.0f;
    priv->deformMode = 3;
    priv->fps = 40;
    // The age starts high so that the first reprise can change the scene: on_reprise asks for more
    // than 5 * fps frames, which 1000 meets at any rate below 200.
    priv->framesSinceChange = 1000;
    priv->drawMode = 5;
    priv->burnMode = 2;
    priv->burnTimer = 10000;
    priv->bitsPerPixel = 8;
    priv->width = 320;
    priv->height = 200;
}

// Milliseconds since start_ticks. The microsecond part may be negative and then borrows from the
// seconds: from 10.9 s to 11.1 s gives 1 * 1000 - 800 = 200.
int64_t moriv_now_ms(const MorivPrivate* priv)
{
    const int64_t usecs = kal_time_now_usecs();
    const int64_t sec = usecs / 1000000;
    const int64_t usec = usecs % 1000000;
    return (sec - priv->startTime.sec) * 1000 + (usec - priv->startTime.usec) / 1000;
}

// Sets the origin for moriv_now_ms. The values in timeMarks and lastFrameMs are offsets from it
// and are not touched here, so moving the origin distorts the next interval taken from each.
void start_ticks(MorivPrivate* priv)
{
    const int64_t usecs = kal_time_now_usecs();
    priv->startTime.sec = usecs / 1000000;
    priv->startTime.usec = usecs % 1000000;
}

// Seconds since mark `index`. The mark moves to now only when store is exactly 1; with another
// value the interval keeps growing. The index is not checked.
float time_last(MorivPrivate* priv, int index, int store)
{
    const int64_t now = moriv_now_ms(priv);
    const float result = static_cast<float>(ms_between(now, priv->timeMarks[index])) / 1000.0f;
    if (store == 1)
        priv->timeMarks[index] = static_cast<int32_t>(static_cast<uint32_t>(now));
    return result;
}

// Sets frameTime in seconds and fps as a truncated whole number: 33 ms gives 30, and a frame
// longer than a second gives 0. manage_dynamic_and_states_open uses frameTime, so this runs before
// it.
void ips(MorivPrivate* priv)
{
    const int32_t old = priv->lastFrameMs;
    priv->frameTime = static_cast<float>(ms_between(moriv_now_ms(priv), old)) / 1000.0f;
    const int64_t t2 = moriv_now_ms(priv);
    const int32_t elapsed = ms_between(t2, old);
    // Two readings in the same millisecond give no rate: keep the last one.
    if (elapsed > 0)
        priv->fps = static_cast<int32_t>(1.0f / (static_cast<float>(elapsed) / 1000.0f));
    priv->lastFrameMs = static_cast<int32_t>(static_cast<uint32_t>(t2));
}

int16_t moriv_spectrum_value(float magnitude)
{
    // Saturate rather than wrap: a full-scale bin must not read as a quiet (or negative) one.
    const float scaled = std::trunc(magnitude * 32768.0f);
    // The comparison is negated so that NaN also lands here and returns 0; converting NaN to an
    // integer would be undefined.
    if (!(scaled > -32768.0f))
        return scaled < 0.0f ? INT16_MIN : 0;
    if (scaled >= 32767.0f)
        return INT16_MAX;
    return static_cast<int16_t>(scaled);
}

// Marks the bands whose power jumps above their own running mean. Marks are only set here and stay
// until other code clears them.
void spectre_moyen(MorivPrivate* priv, const int16_t s[2][MORIV_BANDS])
{
    for (int i = 0; i < MORIV_BANDS; i++) {
        const float a = static_cast<float>((s[0][i] + s[1][i]) * 0.5 * (1.0 / 65536.0));
        const float p = a * a;
        // The new power is mixed in before the test, so a band must reach about 9.8 times its
        // previous mean, not 9. After pure silence the ratio is p / 0.01p = 100, so the first
        // sound marks its band.
        priv->bandAvg[i] = static_cast<float>(priv->bandAvg[i] * 0.99 + p * 0.01);
        // Silence gives 0 / 0, which compares false.
        if (p / priv->bandAvg[i] > 9.0f)
            priv->bandBeat[i] = 1;
    }
}

// Energy is the sum of squares of row 1, with a running mean that gives the new frame a weight of
// 1/130.
void C_E_moyen(MorivPrivate* priv, const int16_t s[2][MORIV_BANDS])
{
    float sum = 0.0f;
    for (int i = 0; i < MORIV_BANDS; i++) {
        // Dropping the low eight bits keeps the squares small and makes bins from 0 to 255 count
        // as nothing. A bin of 16384 becomes 64 and adds 4096 / 65536 = 0.0625 to the energy.
        const int v = s[1][i] >> 8;
        sum += static_cast<float>(v * v);
    }
    priv->energy = sum / 65536.0f;
    priv->energyAvg = static_cast<float>(priv->energy * 0.0076923076923076927 +
                                         priv->energyAvg * 0.99230769230769234);
}

// Smooths the slope of energyAvg per second, with a weight of 1/100 for the new value. It needs
// this frame's analysisTime and energyAvg, so it runs after both are set. On the early return
// prevEnergyAvg stays, and the change counts in the next slope.
void C_dEdt_moyen(MorivPrivate* priv)
{
    // Two renders in the same millisecond have no measurable slope; wait for the next frame
    // rather than divide by zero.
    if (!(priv->analysisTime > 0.0f))
        return;
    const float slope = (priv->energyAvg - priv->prevEnergyAvg) / priv->analysisTime;
    priv->energySlopeAvg = static_cast<float>(slope * 0.01 + priv->energySlopeAvg * 0.99);
    priv->prevEnergyAvg = priv->energyAvg;
}

// energyAvg already contains this frame, so a beat needs about 3.05 times the previous mean. In
// silence 0 / 0 compares false and gives no beat.
void detect_beat(MorivPrivate* priv)
{
    if (priv->energy / priv->energyAvg > 3.0f)
        priv->beat = 1;
}

// Opens the frame: advances the motion, then raises the flags that the scene reads. It expects
// moriv_analyse and ips to have run for this frame.
void manage_dynamic_and_states_open(MorivPrivate* priv)
{
    // Stops at the maximum, since signed overflow would be undefined.
    if (priv->framesSinceChange < INT32_MAX)
        priv->framesSinceChange += 1;
    // The decay is per frame, not per second: a kick from on_beat halves in about 23 frames
    // whatever the frame rate.
    priv->angle2Speed = static_cast<float>(priv->angle2Speed * 0.97);
    priv->angle += priv->frameTime * 50.0f;
    priv->angle2 += priv->frameTime * priv->angle2Speed;
    detect_beat(priv);
    if (priv->energySlopeAvg > 0.0f)
        priv->rising = 1;
    if (priv->rising == 1 && priv->beat == 1)
        priv->reprise = 1;
}

// Flags last one frame. This must follow the drawing, or the scene would never see them; without
// it a single beat would hold for good.
void manage_states_close(MorivPrivate* priv)
{
    priv->beat = 0;
    priv->reprise = 0;
    priv->rising = 0;
}

void on_beat(MorivPrivate* priv)
{
    fusee(priv, priv->pixels, 1);
    // One random bit picks the direction: (0 - 0.5) * 512 = -256 or (1 - 0.5) * 512 = +256, added
    // to whatever speed is left.
    priv->angle2Speed = static_cast<float>(
        priv->angle2Speed + (static_cast<double>(moriv_random(priv) & 1) - 0.5) * 16.0 * 32.0);
    if (priv->drawMode == 3)
        priv->burnTimer = 0;
    else if (priv->drawMode == 5)
        stars_manage(priv, priv->pixels, 1, priv->angle2 / 400.0f, 0, priv->angle2 / 60.0f,
                     200.0f, 130.0f);
}

void on_reprise(MorivPrivate* priv)
{
    // Five times the frame rate is about five seconds, so at 40 fps a scene change needs more than
    // 200 frames since the last one. An earlier reprise changes at most the deformation.
    if (static_cast<uint32_t>(priv->fps) * 5u < static_cast<uint32_t>(priv->framesSinceChange)) {
        // This tests the outgoing scene, so it must come before drawMode is drawn again.
        if (priv->drawMode == 5)
            stars_manage(priv, priv->pixels, 2, priv->angle2 / 400.0f, 0, priv->angle2 / 60.0f,
                         200.0f, 130.0f);
        moriv_fill(priv, 250);
        priv->burnMode = static_cast<int32_t>(moriv_random(priv) & 3);
        priv->drawMode = static_cast<int32_t>(moriv_random(priv) % 7);
        // The number is drawn even when scene 2 ignores it, so the random sequence does not depend
        // on the scene chosen. Scene 2 keeps deformation 0, which is why the branch below skips it
        // too.
        const uint32_t r = moriv_random(priv);
        priv->deformMode = priv->drawMode == 2 ? 0 : static_cast<int32_t>(r % 5);
        random_palette(priv);
        priv->framesSinceChange = 0;
        kal_log(KAL_LOG_DEBUG, "moriv: scene %d, deformation %d, burn style %d", priv->drawMode,
                priv->deformMode, priv->burnMode);
    } else if (priv->drawMode != 2) {
        priv->deformMode = static_cast<int32_t>(moriv_random(priv) % 5);
    }
}

int courbes_palette(int i, int type)
{
    switch (type) {
    case 0:
        return (i * i * i) >> 16;
    case 1:
        return (i * i) >> 8;
    case 2:
        return i;
    case 3:
        return static_cast<int>(std::fabs(std::sin(static_cast<double>(i * 0.02454375f))) * 128.0);
    default:
        return 0;
    }
}

void random_palette(MorivPrivate* priv)
{
    int tr, tg, tb;
    // Repeats until the three curves differ, which 6 of the 27 combinations do, so the count of
    // random numbers used varies. Curve 3 is never picked here. Index 0 is therefore black, and
    // 255 is near white with 253, 254 and 255 in some order.
    do {
        tr = static_cast<int>(moriv_random(priv) % 3);
        tg = static_cast<int>(moriv_random(priv) % 3);
        tb = static_cast<int>(moriv_random(priv) % 3);
    } while (tr == tg || tg == tb || tr == tb);
    KalColor* colors = kal_palette_get_colors(priv->palette);
    for (int i = 0; i < 256; i++)
        kal_color_set(&colors[i], static_cast<uint8_t>(courbes_palette(i, tr)),
                      static_cast<uint8_t>(courbes_palette(i, tg)),
                      static_cast<uint8_t>(courbes_palette(i, tb)));
}

void moriv_analyse(MorivPrivate* priv, KalAudio* audio)
{
    kal_audio_get_sample(audio, priv->sampleBuffers[0], KAL_AUDIO_CHANNEL_LEFT);
    kal_audio_get_sample(audio, priv->sampleBuffers[1], KAL_AUDIO_CHANNEL_RIGHT);

    float magnitudes[2][MORIV_BANDS];
    int16_t spectrum[2][MORIV_BANDS];
    for (int c = 0; c < 2; c++) {
        // The buffer wraps the local array, so the magnitudes are read from the array itself after
        // the wrapper is released.
        KalBuffer* out = kal_buffer_new_wrap_data(magnitudes[c], sizeof magnitudes[c], 0);
        kal_audio_get_spectrum_for_sample(out, priv->sampleBuffers[c], 0);
        kal_buffer_unref(out);
        for (int i = 0; i < MORIV_BANDS; i++)
            spectrum[c][i] = moriv_spectrum_value(magnitudes[c][i]);
    }

    // The order matters: the interval and the new energyAvg must both be in place before
    // C_dEdt_moyen divides one by the other. Mark 2 is stored on each call, so the interval runs
    // from one analysis to the next.
    priv->analysisTime = time_last(priv, 2, 1);
    spectre_moyen(priv, spectrum);
    C_E_moyen(priv, spectrum);
    C_dEdt_moyen(priv);
}
