// Folding a sound of any number of channels into the two the actors and the video hear.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace kaleon_cli {

// Where a channel's loudspeaker stands; Other for a channel without a known place.
enum class Speaker {
    Mono,
    FrontLeft,
    FrontRight,
    FrontCenter,
    LowFrequency,
    BackLeft,
    BackRight,
    BackCenter,
    SideLeft,
    SideRight,
    FrontLeftOfCenter,
    FrontRightOfCenter,
    TopLeft,
    TopRight,
    TopCenter,
    Other,
};

// Weights of each channel in the left and the right output. Centre and surround channels enter
// both sides at -3 dB, the low-frequency channel is left out (as players do), and the weights of
// a side are scaled so that full-scale input cannot clip. Channels of unknown place alternate
// left and right so that every channel is heard.
class Downmix {
public:
    // The layout a file without a channel map is assumed to have: WAVE's channel order
    // (mono, stereo, 3.0, quad, 5.0, 5.1, 6.1, 7.1), unknown places past the eighth channel.
    static Downmix for_count(int channels);
    static Downmix for_layout(const std::vector<Speaker>& speakers);

    int channels() const { return static_cast<int>(m_left.size()); }
    // Left and right of one interleaved frame of channels() samples.
    void fold(const float* frame, float& left, float& right) const
    {
        if (m_plain) {
            left = frame[0];
            right = frame[m_right_channel];
            return;
        }
        float l = 0.0f, r = 0.0f;
        for (std::size_t c = 0; c < m_left.size(); ++c) {
            l += m_left[c] * frame[c];
            r += m_right[c] * frame[c];
        }
        // The weights of a side sum to at most one; rounding must not carry a sum past it.
        left = std::clamp(l, -1.0f, 1.0f);
        right = std::clamp(r, -1.0f, 1.0f);
    }
    // How it folds, for the warning that tells the user: "5.1 (FL FR FC LFE BL BR)".
    const std::string& description() const { return m_description; }

    const std::vector<float>& left_weights() const { return m_left; }
    const std::vector<float>& right_weights() const { return m_right; }

private:
    std::vector<float> m_left, m_right;
    std::string m_description;
    bool m_plain = false; // one or two channels pass through untouched
    std::size_t m_right_channel = 0;
};

} // namespace kaleon_cli
