// The live player: an SDL2 window showing the actors while an audio file (or the demo music, or
// raw PCM from standard input) plays, or while live sound is captured.
//
// With a file the media clock follows the audio device's played position, so the picture shows
// what is heard, and pausing stops both. With --capture the actors see what the chosen capture
// device records (by default the monitor of the default output, so what the computer plays).
// Keys: see kPlayerKeys.
#ifndef KALEON_TOOLS_PLAYER_HPP
#define KALEON_TOOLS_PLAYER_HPP

#include "audio_source.hpp"
#include "show.hpp"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace kaleon_cli {

struct Console;

struct PlayOptions {
    // Audio files played in turn, "-" alone (raw PCM on standard input) or none: the demo music.
    std::vector<std::string> inputs;
    PcmFormat pcm;
    bool capture = false;
    std::string device; // capture device; empty: the monitor of the default output, else the
                        // default input
    bool list_devices = false;
    std::string actors = "all";
    ShowSettings show; // width and height: the window's first size
    int fps = 60;      // at most this many frames per second
    double switch_seconds = 0; // > 0: the next actor after this long, unless locked
    int switch_beats = 0;      // > 0: the next actor after this many beats, unless locked
    double start = 0;          // seconds into the first file
    uint32_t seed = 0;
    bool agc = true;
    bool fullscreen = false;
    int64_t frames = 0;       // > 0: stop after presenting this many frames
    double exit_after = 0;    // > 0: stop after this many seconds
    std::string screenshot_dir = ".";
    bool quiet = false;
    bool stats = false; // at the end, how long each stage of a frame took
};

// How long each stage of a frame took, frame after frame: the mean and the 95th percentile
// (nearest rank) of the wall-clock time of each, and the mean processor time the whole process
// (every thread of it) spent, in milliseconds. On a busy machine the processor time is the
// figure that says what a stage costs.
class StageTimes {
public:
    explicit StageTimes(std::vector<std::string> stages);
    // stage: an index into the names given.
    void add(std::size_t stage, double seconds, double cpu_seconds = 0.0);
    struct Summary {
        std::string stage;
        std::size_t count = 0;
        double mean_ms = 0.0;
        double p95_ms = 0.0;
        double cpu_ms = 0.0;
    };
    std::vector<Summary> summary() const;
    // A table of the summary, one stage a line.
    void print(std::ostream& out) const;

private:
    std::vector<std::string> m_stages;
    std::vector<std::vector<double>> m_seconds;
    std::vector<double> m_cpu_seconds; // summed
};

// Processor time of the whole process so far, every thread counted.
double process_cpu_seconds();

// Sets the SDL hints the player's window needs; a program that starts SDL's video itself calls
// it first. OpenGL actors draw in EGL contexts of their own, and a thread cannot have a GLX and
// an EGL context current at once, so SDL draws into the window through EGL too.
void set_sdl_video_hints();

// One line per key: what the help overlay and --help show.
extern const char* const kPlayerKeys;

// Device names as SDL reports them; playback and capture.
struct AudioDevices {
    std::vector<std::string> playback;
    std::vector<std::string> capture;
    std::string default_output; // empty when the driver does not say
};

// The capture device to open for wanted: wanted itself when it is listed (an error naming the
// devices otherwise); for an empty wanted the monitor of the default output, else any monitor,
// else "" (the default input).
std::string choose_capture_device(const std::string& wanted, const AudioDevices& devices);

class Player {
public:
    // Opens the window, the audio and the actors; throws Error naming what failed.
    Player(const PlayOptions& options, Console& console);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // One pass of the loop: events, audio, and a frame when one is due. False once the player
    // should end (quit key, window closed, the song over, --frames or --exit-after reached).
    bool step();
    // Runs step() until it says stop.
    void run();

    // For tests and the window title.
    const std::string& actor() const;
    // The song playing ("" while capturing), as the window title shows it.
    const std::string& song() const;
    std::string window_title() const;
    // The current actor's parameters, as the panel (e key) shows and changes them.
    KalParamList* actor_params() const;
    // The preset the w key saved last ("" before).
    const std::string& last_preset() const;
    int64_t frames_presented() const;
    bool paused() const;
    bool locked() const;
    float manual_gain_db() const;
    const std::string& last_screenshot() const;
    // The stages of the frames presented so far (timed only with --stats): sound (the device
    // fed, the actors given what it played), draw (the actors and the transition), upload (the
    // frame converted or copied into the pixels SDL shows), present (SDL shows them), frame
    // (the wall time of a frame's work). With the window surface the actors draw a frame while
    // the one before is shown, so a frame there takes the longer of draw and present, then
    // upload.
    const StageTimes& stage_times() const;
    // SDL's name of the renderer drawing the window: its OpenGL one where a graphics processor
    // draws, "software" (SDL's window surface) where only a software rasteriser would.
    const std::string& renderer() const;
    int window_width() const;
    int window_height() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// kaleon play: runs the player (or lists the devices) and returns the exit status.
int play(const PlayOptions& options, Console& console);

} // namespace kaleon_cli

#endif
