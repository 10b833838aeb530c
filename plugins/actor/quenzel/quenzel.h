// The frame pipeline: loudness and trigger point, the beat detector, blur, fade and flash, the
// signal, the floaters, the overall effect, the title and the palette, in that order.
#pragma once

#include <kaleon/kaleon.h>

#include <cstdint>

namespace quenzel {

struct QuenzelPrivate;

// R: one draw from the host's process-wide random context.
inline uint32_t quenzel_random() { return kal_random_context_int(kal_get_rng()); }

void __quenzel_init(QuenzelPrivate* priv);
void __quenzel_cleanup(QuenzelPrivate* priv);
// One frame from 512 signed 16-bit samples; leaves the finished picture in priv->image.
void __quenzel_render_pcm(QuenzelPrivate* priv, const int16_t* samples);
void quenzel_event_newsong(KalSongInfo* info);

// Loudness of the first 127 samples; *trigger is where the drawn signal starts, so that an
// oscilloscope picture holds still.
int quenzel_loudness(const int16_t* samples, int* trigger);

struct BeatResult {
    int beat;      // a beat fired this frame
    int quiet;     // this frame starts a quiet spell
    int thickness; // signal line thickness, 0 draws nothing
};
// The beat detector for one frame of loudness L.
BeatResult quenzel_beat(int loudness);
// Moves, respawns and draws the floaters of this frame.
void quenzel_floaters(int beat);

struct Floater {
    int x, y;   // working-image pixel
    int age;    // frames
    uint8_t colour;
};

extern int oddeven;
extern int aged;
extern int elapsed;
extern int prevbeat;
extern int beatbase;
extern int beathistory[200];
extern int isquiet;
extern int beatquiet;
extern Floater floater[10];
extern int prevfloaters;
extern KalSongInfo* songinfo;
extern int quenzelinfo;

} // namespace quenzel
