// The soak: seeded random sessions of every actor through the host, each one step. A step
// picks an actor (sometimes two joined by a transition), a depth, a size, a kind of sound and a
// number of frames, and between frames sends parameter events with valid and invalid values,
// resizes, new songs and stray events. Steps are drawn from (seed, step number) alone, so any
// one of them replays on its own.
#ifndef KALEON_TESTS_SOAK_HPP
#define KALEON_TESTS_SOAK_HPP

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace soak {

struct Options {
    uint64_t seed = 0;
    double duration = 60;   // seconds; the run stops after the step running at that time
    long first_step = 0;
    long steps = -1;        // -1: as many as the duration allows
    std::vector<std::string> actors; // empty: every actor found
    std::vector<std::string> songs;  // recordings to draw sound windows from
    bool songs_given = false;        // named on the command line (a replay names them too)
    bool huge = true;       // 1920x1080 and 3840x2160 now and then
};

// What the watchdog reads: the step and frame running now, and when the last frame started.
struct Progress {
    std::atomic<long> step{-1};
    std::atomic<int> frame{0};
    std::atomic<int64_t> heartbeat_ms{0}; // monotonic milliseconds
    std::atomic<bool> finished{false};
    std::mutex lock;
    std::string what; // the step's description, under lock
};

// Counts of what the run covered, printed at its end.
struct Coverage {
    long steps = 0;
    long frames = 0;
    long transitions = 0;
    long resizes = 0;
    long params_valid = 0;
    long params_invalid = 0;
    long songs = 0;
    std::map<std::string, long> actor_depths;  // "moriv 32" → steps
    std::map<std::string, long> sizes;         // "1x1", "odd", "huge" ... → surfaces made
    std::map<std::string, long> sounds;        // kind → steps
    std::map<std::string, long> transition_names;
};

int64_t monotonic_ms();

// Runs the steps; returns the number of failures (0: clean). Messages go to stderr, progress
// lines to stdout.
int run(const Options& options, Progress& progress, Coverage& coverage);

// The replay command for one step.
std::string replay_command(const Options& options, long step);

} // namespace soak

#endif
