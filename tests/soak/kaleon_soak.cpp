// kaleon_soak: drives every actor through the host with random sizes, depths, sounds, parameter
// events, resizes and transitions for a while, under a watchdog. Meant for the sanitizer build;
// `kaleon_soak --help` says how to run it, and a failure prints the command that replays it.
#include "soak.hpp"

#include <CLI/CLI.hpp>
#include <kaleon/kaleon.hpp>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <thread>

namespace {

constexpr const char* kMusicFolder = "/usr/share/hyperrogue/music";

// Recordings found in Debian's hyperrogue-music package, in name order.
std::vector<std::string> default_songs()
{
    std::vector<std::string> songs;
    std::error_code ec;
    // With an error code passed in, a folder that cannot be opened gives an empty range instead of
    // an exception, so a system without the package ends up with no songs.
    for (const auto& entry : std::filesystem::directory_iterator(kMusicFolder, ec))
        if (entry.path().extension() == ".ogg")
            songs.push_back(entry.path().string());
    // Directory order is unspecified; sorting gives the same list on each run over the same files.
    std::sort(songs.begin(), songs.end());
    return songs;
}

// Aborts the process, naming the step, when one frame (or a step's start) runs too long.
class Watchdog {
public:
    // The thread looks at the progress about twice a second and compares the age of the heartbeat
    // with the limit. It keeps references to options and progress, so both must outlive this
    // object.
    Watchdog(const soak::Options& options, soak::Progress& progress, double limit_seconds)
        : m_thread([&options, &progress, limit_seconds, this] {
              std::unique_lock<std::mutex> lock(m_lock);
              while (!m_stop) {
                  // Waiting releases m_lock, which lets the destructor set m_stop; a spurious wake
                  // only brings the next look forward.
                  m_wake.wait_for(lock, std::chrono::milliseconds(500));
                  const long step = progress.step;
                  // While the step is negative the heartbeat is not judged.
                  if (m_stop || step < 0)
                      continue;
                  const int64_t late = soak::monotonic_ms() - progress.heartbeat_ms;
                  // Milliseconds against seconds: the default of 120 allows 120000 ms, and a stall
                  // may pass that by about half a second before it is seen.
                  if (late < limit_seconds * 1000)
                      continue;
                  std::string what;
                  {
                      // The step's text is copied under its own lock, then printed after that lock
                      // is released.
                      std::lock_guard<std::mutex> guard(progress.lock);
                      what = progress.what;
                  }
                  std::cerr << "kaleon_soak: HUNG at step " << step << ", frame "
                            << progress.frame << " (seed " << options.seed << "): no progress for "
                            << late / 1000 << " s\n  step:" << what
                            << "\n  replay: " << soak::replay_command(options, step) << std::endl;
                  // The stuck call runs on another thread and cannot be made to return from here,
                  // so the whole process ends.
                  std::abort();
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            // Setting m_stop under the lock keeps the notification from falling between the
            // thread's test of the flag and its wait. The lock must be released before the join,
            // because the thread needs it to leave the wait.
            std::lock_guard<std::mutex> lock(m_lock);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;
    // Declared last because members are built in this order, and the thread uses the mutex, the
    // condition and the flag as soon as it starts.
    std::thread m_thread;
};

void print_coverage(const soak::Coverage& c)
{
    std::cout << "kaleon_soak: " << c.steps << " steps, " << c.frames << " frames, "
              << c.transitions << " transitions, " << c.resizes << " resizes, "
              << c.params_valid << " valid and " << c.params_invalid
              << " invalid parameter values, " << c.songs << " new songs\n";
    // Names come out sorted, as the map keeps them; an empty map still prints its title.
    auto line = [](const char* title, const std::map<std::string, long>& counts) {
        std::cout << "  " << title << ":";
        for (const auto& [name, n] : counts)
            std::cout << " " << name << " " << n << ";";
        std::cout << "\n";
    };
    line("actor depth (steps)", c.actor_depths);
    line("sizes (surfaces)", c.sizes);
    line("sounds (steps)", c.sounds);
    line("transitions", c.transition_names);
}

} // namespace

int main(int argc, char** argv)
{
    soak::Options options;
    double watchdog = 120;
    bool no_song = false;
    std::string actors;
    // Two 32-bit draws make the 64-bit seed. The second is widened first, since shifting a 32-bit
    // value by 32 is undefined. This comes before parsing so that --seed replaces it.
    options.seed = std::random_device{}() | (static_cast<uint64_t>(std::random_device{}()) << 32);

    CLI::App app{"Drives every actor through the host with random sizes, depths, sounds, "
                 "parameter events, resizes and transitions, under a watchdog. Run it in the "
                 "sanitizer build (build/asan/bin/kaleon_soak) to catch crashes, leaks and "
                 "undefined behaviour; a failure prints the seed, the step and the command that "
                 "replays it, and the exit status is 1.",
                 "kaleon_soak"};
    app.add_option("--seed", options.seed, "Seed of the run (default: a random one, printed)");
    app.add_option("--duration", options.duration,
                   "Seconds to run; the step running then completes (default 60)")
        ->check(CLI::PositiveNumber);
    app.add_option("--steps", options.steps, "Run this many steps instead of --duration")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--first-step", options.first_step, "Step to start at (to replay one)")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--actors", actors, "Comma-separated actors (default: every one found)");
    app.add_option("--song", options.songs,
                   std::string("Recording to draw sound from, may repeat (default: the .ogg "
                               "files in ") +
                       kMusicFolder + ", else the demo music)");
    app.add_flag("--no-song", no_song, "Use the demo music as the recording");
    app.add_flag("--no-huge", [&](int64_t) { options.huge = false; },
                 "Leave out 1920x1080 and 3840x2160");
    app.add_option("--watchdog", watchdog,
                   "Abort when one frame takes longer than this many seconds (default 120)")
        ->check(CLI::PositiveNumber);
    // Returns from main on a bad option or --help, before the host is started.
    CLI11_PARSE(app, argc, argv);

    // Empty names are skipped: "moriv,,zembra" gives moriv from 0 to 5, nothing at 6, then zembra
    // from 7 to 13; start becomes 14, past the size of 13, and the loop ends.
    for (std::size_t start = 0; start < actors.size();) {
        std::size_t end = actors.find(',', start);
        if (end == std::string::npos)
            end = actors.size();
        if (end > start)
            options.actors.push_back(actors.substr(start, end - start));
        start = end + 1;
    }
    // Recorded before the list is cleared or filled with defaults, after which the list no longer
    // tells what the command line named.
    options.songs_given = !options.songs.empty();
    if (no_song)
        options.songs.clear();
    else if (options.songs.empty())
        options.songs = default_songs();

    KN::System::init();
    kal_log_set_verbosity(KAL_LOG_ERROR + 1); // the actors' own messages would drown the run
    std::cout << "kaleon_soak: seed " << options.seed << ", "
              << (options.steps >= 0 ? std::to_string(options.steps) + " steps"
                                     : std::to_string(std::lround(options.duration)) + " s")
              << std::endl;
    soak::Progress progress;
    soak::Coverage coverage;
    int status;
    {
        // The inner scope ends the watchdog, joining its thread, before the results are printed
        // and while progress still exists.
        Watchdog dog(options, progress, watchdog);
        status = soak::run(options, progress, coverage);
    }
    print_coverage(coverage);
    std::cout << "kaleon_soak: " << (status == 0 ? "clean" : "FAILED") << std::endl;
    return status == 0 ? 0 : 1;
}
