// The built-in demo music: a deterministic synthesized stereo track, so that every actor can be
// watched and rendered with no input at hand.
//
// 64 seconds at 120 beats per minute in 4/4 (one bar = 2 s): two bars of chords and hats, a
// groove of kick, snare, hats, bass and chords, a quiet break of soft chords only from 32 s to
// 40 s, then the groove returns until the end. The same rate always gives the same samples.
#ifndef KALEON_TOOLS_DEMO_MUSIC_HPP
#define KALEON_TOOLS_DEMO_MUSIC_HPP

#include <vector>

namespace kaleon_cli {

inline constexpr double kDemoMusicSeconds = 64.0;
inline constexpr double kDemoBreakStart = 32.0;
inline constexpr double kDemoBreakEnd = 40.0;
inline constexpr int kDemoMusicRate = 44100;

struct StereoTrack {
    int rate = 0;
    std::vector<float> left;
    std::vector<float> right; // as long as left
};

// Renders the whole track at rate samples per second; the peak stays below full scale.
StereoTrack demo_music_render(int rate = kDemoMusicRate);

} // namespace kaleon_cli

#endif
