// Beats heard in the audio, for switching actors on the music: a block whose bass energy stands
// well above its recent average, at most one every kMinGapSeconds.
#ifndef KALEON_TOOLS_BEAT_HPP
#define KALEON_TOOLS_BEAT_HPP

#include <cstddef>

namespace kaleon_cli {

class BeatDetector {
public:
    static constexpr double kBassHz = 150.0;
    static constexpr double kAverageSeconds = 1.0;
    static constexpr double kThreshold = 1.6;   // times the average
    static constexpr double kFloor = 1e-5;      // bass mean square below which nothing counts
    static constexpr double kMinGapSeconds = 0.3;

    explicit BeatDetector(int rate);
    // One block of stereo frames (a video frame's worth); true when a beat starts in it.
    bool process(const float* left, const float* right, std::size_t frames);

private:
    double m_rate;
    double m_alpha;   // low-pass coefficient
    double m_low = 0.0;
    double m_average = 0.0;
    double m_since_beat = 1e9; // seconds
    bool m_primed = false;
};

} // namespace kaleon_cli

#endif
