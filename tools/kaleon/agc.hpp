// Automatic input gain ahead of the actors, so that a quiet recording and a loud one make them
// react alike.
//
// The gain follows the loudness (mean square, risen to quickly and fallen from slowly) towards
// kTargetRms, between kMinGain and kMaxGain. Silence below kGate holds the gain where it was,
// so a pause is not amplified into noise; a block whose peak would pass full scale gets less
// gain, and what is left over is clamped to [-1, 1]. The gain moves linearly across each block,
// so it never steps audibly within a frame. Deterministic: the same blocks give the same output.
#ifndef KALEON_TOOLS_AGC_HPP
#define KALEON_TOOLS_AGC_HPP

#include <cstddef>

namespace kaleon_cli {

class AutoGain {
public:
    // Where the loudness envelope is brought. The envelope follows the loud passages, so the
    // sound comes out near RMS 0.16, the level of the mastered music the actors were tuned on.
    static constexpr float kTargetRms = 0.25f;
    static constexpr float kMinGain = 0.25f;  // -12 dB
    static constexpr float kMaxGain = 31.6f;  // +30 dB
    static constexpr float kGate = 0.001f;    // -60 dBFS RMS
    static constexpr double kRiseSeconds = 0.3;
    static constexpr double kFallSeconds = 3.0;

    explicit AutoGain(int rate);

    // Scales one block of stereo frames in place (both channels by the same gain).
    void process(float* left, float* right, std::size_t frames);
    float gain() const { return m_gain; }

private:
    double m_rate;
    double m_mean_square = 0.0; // 0 until the first block above the gate
    float m_gain = 1.0f;
};

// Multiplies a block by a fixed gain, clamping to [-1, 1].
void apply_gain(float* samples, std::size_t count, float gain);

} // namespace kaleon_cli

#endif
