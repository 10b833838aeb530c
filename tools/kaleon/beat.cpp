/*
 * Smooths the mean of both channels down to its bass and compares each block's mean square with an
 * average carried from call to call, so blocks must come in playing order.
 */
#include "beat.hpp"

#include <cmath>

namespace kaleon_cli {

BeatDetector::BeatDetector(int rate)
    : m_rate(rate > 0 ? rate : 44100),
      m_alpha(1.0 - std::exp(-2.0 * 3.14159265358979323846 * kBassHz / m_rate))
{
}

bool BeatDetector::process(const float* left, const float* right, std::size_t frames)
{
    if (frames == 0)
        return false;
    double energy = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        m_low += m_alpha * (0.5 * (static_cast<double>(left[i]) + right[i]) - m_low);
        energy += m_low * m_low;
    }
    energy /= static_cast<double>(frames);
    const double seconds = static_cast<double>(frames) / m_rate;
    m_since_beat += seconds;
    const bool beat = m_primed && energy > kFloor && energy > kThreshold * m_average &&
                      m_since_beat >= kMinGapSeconds;
    if (beat)
        m_since_beat = 0.0;
    const double k = 1.0 - std::exp(-seconds / kAverageSeconds);
    // Updated after the test, so a loud block is not measured against itself; the first block only
    // sets the average.
    m_average = m_primed ? m_average + (energy - m_average) * k : energy;
    m_primed = true;
    return beat;
}

} // namespace kaleon_cli
