// The spectrum analysis: smoothed bands for the particles' rest lengths and a beat detector
// that learns, at each beat, which bins rose above their usual level.
#pragma once

#include <cstdint>

namespace swarmel {

class beatdetector {
public:
    float filter[255];       // learned weight of each bin
    float smooth[255];       // smoothed magnitude of each bin
    float filter_total;      // sum of filter after the last learning step
    float weighted_loudness; // of the current frame
    int is_beat;
    uint32_t avg_loudness;
    uint32_t max_loudness;
    uint32_t min_loudness;
    int above;

    void calc_loudness(const float* left, const float* right);
    void detect_beat();
    void learnbeat(const float* left, const float* right);
};

extern beatdetector detector;
extern int gloudness; // the loudness figure that swells the sprites

// The host's spectrum (a full-scale sine reads 1.0) is multiplied by this before the detector
// sees it: its formulas truncate magnitudes to integers, and the bands feed rest lengths in
// world units (docs/spectrum.md, Swarmel).
constexpr float kSpectrumScale = 4000.0f;

// One frame of analysis; spectrum holds three rows of 256 floats: left, right, their mean.
void dp_render_freq(const float spectrum[3][256]);

} // namespace swarmel
