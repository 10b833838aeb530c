// The frame pipeline, the beat detector and the floaters.
#include "quenzel.h"

#include "actor_quenzel.h"
#include "bitmap.h"
#include "blur.h"
#include "color.h"
#include "config.h"
#include "img.h"
#include "loop.h"
#include "render.h"
#include "text.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quenzel {

int oddeven;
int aged;
int elapsed;
int prevbeat;
int beatbase;
int beathistory[200];
int isquiet;
int beatquiet;
Floater floater[10];
int prevfloaters;
KalSongInfo* songinfo;
int quenzelinfo;
char buf[1000];
int64_t then;
long prevpos;
int64_t start;

namespace {

constexpr int history = 200;

// The fade of fade_speed: the amount taken from every pixel each frame.
void fade()
{
    switch (config.fade_speed[0]) {
    case 'M': loopfade(-3); break;
    case 'S': loopfade(-1); break;
    case 'F': loopfade(-9); break;
    default: break;
    }
}

void respawn(Floater& f)
{
    f.x = int(quenzel_random() % uint32_t(img_width - 9) + 2);
    f.y = int(quenzel_random() % uint32_t(img_height - 9) + 2);
    f.age = 0;
    f.colour = img_buf[long(f.y) * img_bpl + f.x] < 129 ? 254 : 0;
}

// The floater's next place along the motion, or false when it must respawn.
bool drift(Floater& f, int j, char kind, int counter)
{
    if (f.x < 0 || f.y < 0 || f.x >= img_width || f.y >= img_height)
        return false;
    const long o = long(f.y) * img_bpl + f.x;
    const long from = img_source[o] - img_buf;
    if (from == o)
        return false;
    // The pixel's value moves by o - from: the floater follows it.
    const uint32_t next = uint32_t(o + (o - from));
    const long nx = long(next % uint32_t(img_bpl)), ny = long(next / uint32_t(img_bpl));
    long x = nx, y = ny;
    switch (kind) {
    case 'R':
        x = 2L * f.x - nx;
        y = 2L * f.y - ny;
        break;
    case 'F':
        x = 2 * nx - f.x;
        y = 2 * ny - f.y;
        break;
    case 'S':
        if ((counter ^ j) & 1) {
            x = f.x;
            y = f.y;
        }
        break;
    default:
        break;
    }
    if (x < 0 || y < 0 || x >= img_width || y >= img_height)
        return false;
    f.x = int(x);
    f.y = int(y);
    return true;
}

// The host clock (microseconds) when the current song information arrived, and whether its
// title is still to be written. The host hands over a song's position only with the new-song
// event, so the position runs on from there by the host clock.
int64_t songclock;
bool songfresh;

long song_elapsed()
{
    const int64_t since = std::max<int64_t>(0, kal_time_now_usecs() - songclock) / 1000;
    const long length = kal_songinfo_get_length(songinfo);
    long elapsed = long(kal_songinfo_get_elapsed(songinfo) + since);
    if (length >= 0 && elapsed > length)
        elapsed = length;
    return elapsed;
}

// A song or artist that is not set, or set to the text "(null)", is missing.
const char* present(const char* text)
{
    return text && std::strcmp(text, "(null)") != 0 ? text : nullptr;
}

// Writes the title text; one too long for the buffer ends in "..." at a character boundary.
void set_title(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    if (n < int(sizeof buf))
        return;
    std::size_t cut = sizeof buf - 4;
    while (cut > 0 && (static_cast<unsigned char>(buf[cut]) & 0xC0) == 0x80)
        --cut;
    std::memcpy(buf + cut, "...", 4);
}

// fresh: the song has just arrived, so a title left from the one before is wrong for it.
void format_title(long elapsed, bool fresh)
{
    const long length = kal_songinfo_get_length(songinfo);
    char ts1[32], ts2[32];
    convert_ms_to_timestamp(ts1, sizeof ts1, elapsed);
    convert_ms_to_timestamp(ts2, sizeof ts2, length);
    const bool timestamp = config.show_timestamp;
    const int type = kal_songinfo_get_type(songinfo);

    if (type == KAL_SONGINFO_TYPE_SIMPLE) {
        const char* name = kal_songinfo_get_simple_name(songinfo);
        if (!name)
            name = "";
        if (timestamp)
            set_title("{%s/%s} %s", ts1, ts2, name);
        else
            set_title("%s", name);
        return;
    }
    if (type != KAL_SONGINFO_TYPE_ADVANCED)
        return;
    const char* song = present(kal_songinfo_get_song(songinfo));
    const char* artist = present(kal_songinfo_get_artist(songinfo));
    if (timestamp) {
        // A stream has no length: only the time so far, in normal size.
        const char* title = song ? song : "";
        if (!artist && length < 0)
            set_title("(%s) %s", ts1, title);
        else if (!artist)
            set_title("{%s/%s} %s", ts1, ts2, title);
        else if (length < 0)
            set_title("(%s) %s by %s", ts1, title, artist);
        else
            set_title("{%s/%s} %s by %s", ts1, ts2, title, artist);
    } else if (song && artist) {
        set_title("%s by %s", song, artist);
    } else if (song || artist) {
        set_title("%s", song ? song : artist);
    } else if (fresh) {
        buf[0] = '\0';
    }
}

} // namespace

int quenzel_loudness(const int16_t* s, int* trigger)
{
    int hi = s[0], lo = s[0], ihi = 0, ilo = 0;
    int sum = 0;
    for (int i = 1; i < 127; ++i) {
        if (s[i] < lo) {
            lo = s[i];
            ilo = i;
        } else if (s[i] > hi) {
            // A new maximum restarts the minimum: lo is the lowest sample after the peak.
            hi = lo = s[i];
            ihi = ilo = i;
        }
        sum += std::abs(s[i] - s[0]);
    }
    *trigger = (ihi + ilo) / 2;
    return ((hi - lo) * 60 + sum) / 75;
}

BeatResult quenzel_beat(int loudness)
{
    BeatResult r{0, 0, 0};
    aged = (loudness + 7 * aged) / 8;
    const int excess = loudness - aged;
    const int e = elapsed + 1;
    elapsed = e;

    if (aged < 2000 || e > history) {
        elapsed = 0;
        std::memset(beathistory, 0, sizeof beathistory);
        beathistory[beatbase] = excess;
        if (aged < 1500) {
            if (!beatquiet && !isquiet && aged >= 500)
                return r;
            // Quiet: the first quiet frame may renew a random motion.
            beatquiet = 0;
            r.quiet = !isquiet;
            isquiet = 1;
            return r;
        }
    } else {
        const int idx = (beatbase + e) % history;
        beathistory[idx] = excess;
        const int n = history / e;
        if (aged != 2000 && e > 15 && 4 * loudness > 5 * aged && n != 1) {
            // The excess now and at the same distance before, back to the last beat, weighed
            // against the average: a steady rhythm near the last interval fires more easily.
            int total = excess;
            int pos = idx;
            for (int i = 0; i < n - 2; ++i) {
                pos = (pos + history - e) % history;
                total += beathistory[pos];
            }
            const int m = total * e / history;
            const int slack = 3 - std::abs(e - prevbeat) / 2;
            const int threshold =
                slack > 0 ? m * (config.beat_sensitivity + slack) : m * config.beat_sensitivity;
            if (aged < threshold) {
                r.beat = 1;
                prevbeat = e;
                beatbase = idx;
                elapsed = 0;
            }
        }
    }

    if (config.thick_on_beats) {
        const int t = 2 * loudness / aged;
        r.thickness = t > 3 ? 3 : t;
    } else {
        r.thickness = 1;
    }
    if (beatquiet) {
        beatquiet = 0;
        r.quiet = !isquiet;
        isquiet = 1;
    } else {
        isquiet = 0;
    }
    return r;
}

void quenzel_floaters(int beat)
{
    // Alternates which slow floaters move.
    static int oddeven;
    const char kind = config.floaters[0];
    int count;
    if (kind == 'N')
        count = 0;
    else if (kind == 'D')
        count = 1;
    else {
        const unsigned n = unsigned(img_width) * unsigned(img_height) / 20000u + 1;
        count = n > 10 ? 10 : int(n);
    }
    if (kind == 'S')
        ++oddeven;

    for (int j = 0; j < count; ++j) {
        Floater& f = floater[j];
        if (kind == 'D' || j >= prevfloaters || f.age++ > 80 + 13 * j || beat ||
            !drift(f, j, kind, oddeven))
            respawn(f);
        render_dot(f.x, f.y, f.colour);
    }
    prevfloaters = count;
}

void __quenzel_init(QuenzelPrivate* priv)
{
    color_genmap(priv, 0);
    img_resize(priv, config.width, config.height);
    songinfo = kal_songinfo_new(KAL_SONGINFO_TYPE_NULL);
}

void __quenzel_cleanup(QuenzelPrivate*)
{
    img_cleanup();
    kal_songinfo_free(songinfo);
    songinfo = nullptr;
    config_release(&config);
}

void quenzel_event_newsong(KalSongInfo* info)
{
    kal_songinfo_copy(songinfo, info);
    quenzelinfo = 1;
    songclock = kal_time_now_usecs();
    songfresh = true;
}

void convert_ms_to_timestamp(char* out, std::size_t size, long ms)
{
    std::snprintf(out, size, "%ld:%ld", ms / 60000, (ms / 1000) % 60);
}

unsigned char* title_overlay(QuenzelPrivate*, unsigned char* p, int height, int bytes_per_row)
{
    const int64_t now = kal_time_now_seconds();
    if (now != then || songfresh) {
        const int64_t seconds = now - then;
        then = now;
        const long elapsed = song_elapsed();
        if (elapsed != prevpos || songfresh) {
            // Only a jump of the position (a new song, a seek, a restart) counts as the start
            // of a quiet spell; its ordinary advance would renew "Random quiet" every second.
            const long advance = elapsed - prevpos;
            if (songfresh || advance < 0 || advance > (seconds + 1) * 1000)
                beatquiet = 1;
            prevpos = elapsed;
            format_title(elapsed, songfresh);
            songfresh = false;
        }
    }

    const char letter = config.show_info ? config.show_info[0] : 'N';
    if (letter == 'N')
        return p;
    if (quenzelinfo) {
        quenzelinfo = 0;
        start = now;
    }
    if (letter == 'T' && now - start > config.info_timeout)
        return p;
    if (p != img_tmp) {
        std::memcpy(img_tmp, p, 8 * size_t(img_chunks));
        p = img_tmp;
    }
    textdraw(p, height, bytes_per_row, "Center", buf);
    return p;
}

void __quenzel_render_pcm(QuenzelPrivate* priv, const int16_t* s)
{
    // Slow motion: every other call shows the previous picture again.
    const int was = oddeven;
    oddeven ^= 1;
    if (config.slow_motion && was == 0)
        return;

    int trigger;
    const int loudness = quenzel_loudness(s, &trigger);
    const BeatResult b = quenzel_beat(loudness);
    const int y = blur(priv, b.beat, b.quiet) + img_height / 2;

    if (!b.beat) {
        fade();
    } else {
        if (std::strcmp(config.flash_style, "Full flash") == 0)
            loopfade(60);
        else
            fade();
        if (std::strcmp(config.flash_style, "Invert flash") == 0) {
            img_invert();
        } else {
            const int index = bitmap_index(config.flash_style);
            if (index >= 0)
                bitmap_flash(index);
        }
        color_beat(priv);
    }

    const int16_t* signal = s + trigger;
    render(b.thickness, y, 256, signal);
    quenzel_floaters(b.beat);
    img_rippleshift = uint8_t(img_rippleshift + 3);

    int width, height, bpl;
    unsigned char* picture;
    const char* effect = config.overall_effect;
    if (std::strcmp(effect, "Bump effect") == 0)
        picture = img_bump(&width, &height, &bpl);
    else if (std::strcmp(effect, "Anti-fade effect") == 0)
        picture = img_travel(&width, &height, &bpl);
    else if (std::strcmp(effect, "Ripple effect") == 0)
        picture = img_ripple(&width, &height, &bpl);
    else
        picture = img_expand(&width, &height, &bpl);

    if (kal_songinfo_get_type(songinfo) != KAL_SONGINFO_TYPE_NULL)
        picture = title_overlay(priv, picture, height, bpl);
    priv->image = picture;
    priv->image_width = width;
    priv->image_height = height;
    priv->image_bpl = bpl;

    color_bg(priv, 256, signal);
}

} // namespace quenzel
