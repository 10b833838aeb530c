/*
 * Turns a channel count or an explicit list of speakers into the weights that fold sound to
 * stereo. A bare count is first mapped to a speaker list, so both ways end in for_layout, which
 * gives each channel its raw weights, scales them when there are more than two channels and writes
 * the description. The result then holds all that fold() needs.
 */
#include "downmix.hpp"

#include <algorithm>
#include <cmath>

namespace kaleon_cli {

namespace {

constexpr float kMinus3dB = 0.70710678f;

const char* short_name(Speaker s)
{
    switch (s) {
    case Speaker::Mono: return "M";
    case Speaker::FrontLeft: return "FL";
    case Speaker::FrontRight: return "FR";
    case Speaker::FrontCenter: return "FC";
    case Speaker::LowFrequency: return "LFE";
    case Speaker::BackLeft: return "BL";
    case Speaker::BackRight: return "BR";
    case Speaker::BackCenter: return "BC";
    case Speaker::SideLeft: return "SL";
    case Speaker::SideRight: return "SR";
    case Speaker::FrontLeftOfCenter: return "FLC";
    case Speaker::FrontRightOfCenter: return "FRC";
    case Speaker::TopLeft: return "TL";
    case Speaker::TopRight: return "TR";
    case Speaker::TopCenter: return "TC";
    case Speaker::Other: break;
    }
    return "?";
}

} // namespace

Downmix Downmix::for_count(int channels)
{
    using S = Speaker;
    static const std::vector<S> layouts[] = {
        {},
        {S::Mono},
        {S::FrontLeft, S::FrontRight},
        {S::FrontLeft, S::FrontRight, S::FrontCenter},
        {S::FrontLeft, S::FrontRight, S::BackLeft, S::BackRight},
        {S::FrontLeft, S::FrontRight, S::FrontCenter, S::BackLeft, S::BackRight},
        {S::FrontLeft, S::FrontRight, S::FrontCenter, S::LowFrequency, S::BackLeft, S::BackRight},
        {S::FrontLeft, S::FrontRight, S::FrontCenter, S::LowFrequency, S::BackCenter, S::SideLeft,
         S::SideRight},
        {S::FrontLeft, S::FrontRight, S::FrontCenter, S::LowFrequency, S::BackLeft, S::BackRight,
         S::SideLeft, S::SideRight},
    };
    // Zero and negative counts are taken as mono, so the empty first entry, which makes the index
    // equal the channel count, is not reached from here.
    channels = std::max(channels, 1);
    if (channels < static_cast<int>(std::size(layouts)))
        return for_layout(layouts[channels]);
    // Past eight channels the 7.1 places stay and the rest become Other: of ten channels, the
    // ninth goes left and the tenth right.
    std::vector<S> speakers(layouts[8]);
    speakers.resize(static_cast<std::size_t>(channels), S::Other);
    return for_layout(speakers);
}

Downmix Downmix::for_layout(const std::vector<Speaker>& speakers)
{
    Downmix mix;
    // An empty list still gets one slot, with zero weights, so channels() is at least 1.
    const std::size_t n = std::max<std::size_t>(speakers.size(), 1);
    mix.m_left.assign(n, 0.0f);
    mix.m_right.assign(n, 0.0f);
    // Decided by the count alone. fold() then skips the weights, so a mono sample reaches both
    // sides at full level, not at 0.707.
    mix.m_plain = speakers.size() <= 2;
    mix.m_right_channel = speakers.size() == 2 ? 1 : 0;
    int unknown = 0;
    for (std::size_t c = 0; c < speakers.size(); ++c) {
        float& l = mix.m_left[c];
        float& r = mix.m_right[c];
        switch (speakers[c]) {
        case Speaker::FrontLeft: l = 1.0f; break;
        case Speaker::FrontRight: r = 1.0f; break;
        case Speaker::Mono:
        case Speaker::FrontCenter:
        case Speaker::BackCenter:
        case Speaker::TopCenter: l = r = kMinus3dB; break;
        case Speaker::LowFrequency: break;
        case Speaker::BackLeft:
        case Speaker::SideLeft:
        case Speaker::FrontLeftOfCenter:
        case Speaker::TopLeft: l = kMinus3dB; break;
        case Speaker::BackRight:
        case Speaker::SideRight:
        case Speaker::FrontRightOfCenter:
        case Speaker::TopRight: r = kMinus3dB; break;
        case Speaker::Other: (unknown++ % 2 ? r : l) = 1.0f; break;
        }
    }
    if (!mix.m_plain) {
        // One scale for both sides keeps their balance; the louder side reaches full scale.
        float left_sum = 0.0f, right_sum = 0.0f;
        for (std::size_t c = 0; c < n; ++c) {
            left_sum += mix.m_left[c];
            right_sum += mix.m_right[c];
        }
        // For 5.1 each side sums to 1 + 0.707 + 0.707 = 2.414, so a front channel ends at 0.414
        // and the centre at 0.293.
        const float most = std::max(left_sum, right_sum);
        if (most > 0.0f)
            for (std::size_t c = 0; c < n; ++c) {
                mix.m_left[c] /= most;
                mix.m_right[c] /= most;
            }
        else { // only low-frequency channels: better heard than silent
            std::fill(mix.m_left.begin(), mix.m_left.end(), 1.0f / float(n));
            std::fill(mix.m_right.begin(), mix.m_right.end(), 1.0f / float(n));
        }
    }
    std::string places;
    for (std::size_t c = 0; c < speakers.size() && c < 8; ++c)
        places += std::string(c ? " " : "") + short_name(speakers[c]);
    // Ten channels from for_count read "10 channels (FL FR FC LFE BL BR SL SR and 2 more)".
    if (speakers.size() > 8)
        places += " and " + std::to_string(speakers.size() - 8) + " more";
    mix.m_description = std::to_string(speakers.size()) + " channels (" + places + ")";
    return mix;
}

} // namespace kaleon_cli
