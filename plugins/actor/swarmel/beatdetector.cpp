// The beat detector: a weighted loudness against slowly moving upper and lower bands.
#include "beatdetector.h"
#include "etoile.h"

#include <cmath>

namespace swarmel {

beatdetector detector;
int gloudness;
int beatcnt;
float heights[256];

namespace {

// A loudness as the detector's unsigned integers hold it: NaN and negatives give 0, values
// beyond the range its largest value.
uint32_t to_u32(double x)
{
    if (!(x > 0))
        return 0;
    if (x >= 4294967295.0)
        return 4294967295u;
    return uint32_t(x);
}

int to_int(double x)
{
    if (!(x == x))
        return 0;
    if (x >= 2147483647.0)
        return 2147483647;
    if (x <= -2147483648.0)
        return -2147483647 - 1;
    return int(x);
}

} // namespace

void beatdetector::calc_loudness(const float* left, const float* right)
{
    double sum = 0, plain = 0;
    for (int i = 0; i < 255; ++i) {
        const float m = float(to_int(std::sqrt(double(left[i]) * left[i] + double(right[i]) * right[i])));
        sum += double(filter[i]) * m;
        plain += m;
        smooth[i] = (49 * smooth[i] + m) / 50;
    }
    // Until a first beat has taught the weights, every bin weighs the same: the mean
    // magnitude, so the first beat can be heard at all.
    weighted_loudness = filter_total != 0 ? float(sum / filter_total) : float(plain / 255);
    if (!std::isfinite(weighted_loudness))
        weighted_loudness = 0;
}

void beatdetector::detect_beat()
{
    const float x = weighted_loudness;
    is_beat = 0;
    avg_loudness = to_u32((19.0 * avg_loudness + x) / 20);
    if (avg_loudness > max_loudness)
        max_loudness = avg_loudness;
    else
        max_loudness = uint32_t((59ull * max_loudness + avg_loudness) / 60);
    if (avg_loudness < min_loudness)
        min_loudness = avg_loudness;
    else
        min_loudness = uint32_t((9ull * min_loudness + avg_loudness) / 10);
    if (x > float(max_loudness)) {
        max_loudness = to_u32(x);
        if (above == 0) {
            above = 1;
            is_beat = 1;
        }
    }
    if (x < float(min_loudness)) {
        min_loudness = to_u32(x);
        if (above == 1)
            above = 0;
    }
}

void beatdetector::learnbeat(const float* left, const float* right)
{
    filter_total = 0;
    for (int i = 0; i < 255; ++i) {
        const float s = left[i] * left[i] + right[i] * right[i];
        const int m = s == 0 ? 0 : to_int(fast_sqrt(s));
        filter[i] = (48 * filter[i] + m - smooth[i]) / 50;
        filter_total += filter[i];
    }
}

void dp_render_freq(const float spectrum[3][256])
{
    for (int i = 0; i < 32; ++i)
        heights[i] = (heights[i] + spectrum[2][i]) * 0.5f;
    detector.calc_loudness(spectrum[0], spectrum[1]);
    gloudness = detector.avg_loudness ? to_int(50.0 * detector.weighted_loudness / detector.avg_loudness)
                                      : to_int(detector.weighted_loudness);
    detector.detect_beat();
    if (detector.is_beat) {
        detector.learnbeat(spectrum[0], spectrum[1]);
        ++beatcnt;
    }
}

} // namespace swarmel
