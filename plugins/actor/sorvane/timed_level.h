// TimedLevel: the per-frame audio and timing input that the glue fills and both the simulation
// and the palette cycler read.
#ifndef SORVANE_TIMED_LEVEL_H
#define SORVANE_TIMED_LEVEL_H

#include <cstdint>

struct TimedLevel {
    // Spectrum magnitudes 0..255, [channel][bin]: channel 0 left, 1 right; bin 0 is the lowest
    // frequency and bin 511 the highest. Cleared and refilled every frame.
    unsigned char spectrum[2][512];
    int32_t stateCode;    // 9 after init and every resize; nothing reads it
    uint32_t timeMs;      // milliseconds rendered since init or the last resize (wraps)
    uint32_t lastBeatMs;  // timeMs of the most recent beat
};

#endif // SORVANE_TIMED_LEVEL_H
