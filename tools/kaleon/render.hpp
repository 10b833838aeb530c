// The offline render pipeline: audio source → automatic gain → media clock → actors joined by
// a transition → frame sinks (PNG frames, contact sheet, video file with the source's sound).
//
// For frame n the host clock reads start + n / fps, the audio of [n / fps, (n + 1) / fps) has
// just been pushed (so the actors see the most recent audio at the frame's end), the show draws
// once and its 32-bit picture goes to every sink as RGB. The same input, options and seed give
// byte-identical frames.
#ifndef KALEON_TOOLS_RENDER_HPP
#define KALEON_TOOLS_RENDER_HPP

#include "audio_source.hpp"
#include "frame_sink.hpp"
#include "show.hpp"
#include "video_file.hpp"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace kaleon_cli {

// Where the command writes: results on out, messages and progress on err.
struct Console {
    std::ostream& out;
    std::ostream& err;
    bool err_is_terminal = false;
};

// The input "-": raw PCM on standard input.
inline constexpr const char* kStandardInput = "-";

struct RenderOptions {
    std::string input;          // audio file, kStandardInput, or empty for the demo music
    PcmFormat pcm;              // for kStandardInput
    std::string actors = "all"; // a registered name, a comma-separated list or "all"
    double switch_seconds = 0;  // 0: the render divided evenly between the actors
    int switch_beats = 0;       // > 0: move on after this many beats instead
    ShowSettings show;
    int fps = 30;
    uint32_t seed = 0;
    bool agc = true;
    double duration = 0; // seconds; 0: not given
    int64_t frames = 0;  // 0: not given
    double start = 0;    // seconds into the input
    std::string output;  // video file (.mp4, .mkv, .mov, .webm, .gif), or "-": standard output
    VideoEncoding encoding;
    std::string frames_dir;
    std::string sheet;
    bool null_output = false; // draw and discard: the actors' cost alone
    int every = 1;            // write every Nth frame into frames_dir
    bool overwrite = false;   // replace the frame files a used frames_dir holds
    bool quiet = false;
};

struct RenderResult {
    int64_t frames = 0;              // frames rendered
    int64_t files = 0;               // frame files written
    std::vector<std::string> actors; // those that drew, in order of first appearance
    double seconds = 0;              // wall-clock time of the render loop
};

// Runs the whole render; throws Error (with a message naming what was wrong) before the first
// frame for bad actors, parameters, input or outputs, and later only for failing input or
// output.
RenderResult render(const RenderOptions& options, Console& console);

// Asks a running render or player to stop after the current frame; safe to call from a signal
// handler. A render then throws Interrupted, so no output is left half-written, and forgets the
// request.
void request_stop();
// True while a stop request waits to be taken (safe to ask from anywhere).
bool stop_pending();
// True once after request_stop() (the request is taken).
bool take_stop_request();

// Number of frames for an input of length samples at rate, starting at start_sample: the whole
// rest of the input (a last partial frame included), at most duration seconds or frames when
// given. For a stream of kUnknownLength: the limit given, else kUnknownLength (until it ends).
int64_t frames_to_render(int64_t length, int rate, int64_t start_sample, int fps, double duration,
                         int64_t frames);

// Which of count actors draws frame n of total, switching every switch_frames frames (0: the
// render divided evenly; a render of unknown length then stays with the first).
std::size_t actor_for_frame(int64_t n, int64_t total, std::size_t count, int64_t switch_frames);

} // namespace kaleon_cli

#endif
