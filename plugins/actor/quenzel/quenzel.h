// The frame pipeline: loudness and trigger point, the beat detector, blur, fade and flash, the
// signal, the floaters, the overall effect, the title and the palette, in that order.
#pragma once

#include <kaleon/kaleon.h>

#include <cstddef>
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

// The song-title overlay of one frame, for a song with song information: brings the title up
// to date once a second and returns the picture to show, a copy of picture (in img_tmp) with
// the title on it when the title is due, else picture itself. The working image never
// receives the text.
unsigned char* title_overlay(QuenzelPrivate* priv, unsigned char* picture, int height,
                             int bytes_per_row);
// Minutes and seconds of ms as "%d:%d", so 3 minutes 5 seconds is "3:5".
void convert_ms_to_timestamp(char* out, std::size_t size, long ms);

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

// The title: its text, the host-clock second it was last brought up to date, the song position
// (ms) seen then, and the second the current song's title began to show.
extern char buf[1000];
extern int64_t then;
extern long prevpos;
extern int64_t start;

} // namespace quenzel
