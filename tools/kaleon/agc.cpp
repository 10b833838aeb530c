/*
 * Each stereo block is measured first and scaled second: its mean square updates a running level,
 * level and peak give a wanted gain, and a ramp leads there from the last block's gain. Level and
 * gain carry over between calls, so blocks must come in playing order. A separate function applies
 * a fixed gain.
 */
#include "agc.hpp"

#include <algorithm>
#include <cmath>

namespace kaleon_cli {

AutoGain::AutoGain(int rate) : m_rate(rate > 0 ? rate : 44100) {}

void AutoGain::process(float* left, float* right, std::size_t frames)
{
    if (frames == 0)
        return;
    double sum = 0.0;
    float peak = 0.0f;
    for (std::size_t i = 0; i < frames; ++i) {
        sum += static_cast<double>(left[i]) * left[i] + static_cast<double>(right[i]) * right[i];
        peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    }
    const double block = sum / (2.0 * static_cast<double>(frames));
    float wanted = m_gain;
    if (std::sqrt(block) >= kGate) {
        if (m_mean_square == 0.0) {
            m_mean_square = block; // the first sound sets the level at once
        } else {
            const double seconds = block > m_mean_square ? kRiseSeconds : kFallSeconds;
            // Counting the block's length keeps the speed independent of block size: 1024 frames
            // at 44100 Hz, rising, give k = 1 - exp(-1024 / 13230), about 0.075.
            const double k = 1.0 - std::exp(-static_cast<double>(frames) / (m_rate * seconds));
            m_mean_square += (block - m_mean_square) * k;
        }
        wanted = std::clamp(static_cast<float>(kTargetRms / std::sqrt(m_mean_square)), kMinGain,
                            kMaxGain);
    }
    if (peak > 0.0f)
        wanted = std::min(wanted, std::max(kMinGain, 0.99f / peak));

    const float from = m_gain;
    const float step = (wanted - from) / static_cast<float>(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        // With i + 1 the last frame gets the full wanted gain, where the next block's ramp begins.
        const float g = from + step * static_cast<float>(i + 1);
        left[i] = std::clamp(left[i] * g, -1.0f, 1.0f);
        right[i] = std::clamp(right[i] * g, -1.0f, 1.0f);
    }
    m_gain = wanted;
}

void apply_gain(float* samples, std::size_t count, float gain)
{
    if (gain == 1.0f)
        return;
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = std::clamp(samples[i] * gain, -1.0f, 1.0f);
}

} // namespace kaleon_cli
