// The offline render pipeline: audio source → media clock → actor → frame sinks.
//
// For frame n the host clock reads start + n / fps, the audio of [n / fps, (n + 1) / fps) has
// just been pushed (so the actor sees the most recent audio at the frame's end), the active
// actor runs once and its 32-bit target surface goes to every sink as RGB. Several actors take
// turns. The same input, options and seed give byte-identical frames.
#ifndef KALEON_TOOLS_RENDER_HPP
#define KALEON_TOOLS_RENDER_HPP

#include "audio_source.hpp"
#include "frame_sink.hpp"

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

struct RenderOptions {
    std::string input;          // audio file; empty: the demo music
    std::string actors = "all"; // a registered name, a comma-separated list or "all"
    double switch_seconds = 0;  // 0: the render divided evenly between the actors
    int width = 640;
    int height = 400;
    int fps = 30;
    int depth = 0; // 8 or 32; 0: the highest depth the actor offers
    std::vector<std::pair<std::string, std::string>> params; // applied to every actor having it
    uint32_t seed = 0;
    double duration = 0; // seconds; 0: not given
    int64_t frames = 0;  // 0: not given
    double start = 0;    // seconds into the input
    std::string frames_dir;
    std::string sheet;
    int every = 1; // write every Nth frame into frames_dir
    bool quiet = false;
};

struct RenderResult {
    int64_t frames = 0;       // frames rendered
    int64_t files = 0;        // frame files written
    std::vector<std::string> actors; // those that drew, in order of first appearance
};

// Runs the whole render; throws Error (with a message naming what was wrong) before the first
// frame for bad actors, parameters, input or outputs, and later only for failing input or
// output.
RenderResult render(const RenderOptions& options, Console& console);

// Asks a running render to stop after the current frame; safe to call from a signal handler.
// The render then throws Interrupted, so no output is left half-written, and forgets the
// request.
void request_stop();

struct ActorChoice {
    std::string name;
    // Chosen through "all": when it cannot run it is skipped with a warning, not an error.
    bool optional = false;

    friend bool operator==(const ActorChoice&, const ActorChoice&) = default;
};

// "all", a name or a comma-separated list → registered names, checked against found. Throws
// Error naming an unknown actor and listing the actors found.
std::vector<ActorChoice> resolve_actor_names(const std::string& given,
                                             const std::vector<std::string>& found);

// Number of frames for an input of length samples at rate, starting at start_sample: the whole
// rest of the input (a last partial frame included), at most duration seconds or frames when
// given.
int64_t frames_to_render(int64_t length, int rate, int64_t start_sample, int fps, double duration,
                         int64_t frames);

// "8-bit, 32-bit" for a set of KalVideoDepth flags; "none" for none.
std::string depth_names(int depths);

// Which of count actors draws frame n of total, switching every switch_frames frames (0: the
// render divided evenly).
std::size_t actor_for_frame(int64_t n, int64_t total, std::size_t count, int64_t switch_frames);

} // namespace kaleon_cli

#endif
