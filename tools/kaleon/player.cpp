/*
 * Plays or captures sound and shows actors moving to it in an SDL window. Player's constructor
 * opens the sound, builds the Show, opens the window and starts the device last; run() then
 * repeats step(), which takes events, moves sound along and draws a frame when one is due. During
 * playback the device's queue is the clock: actors get samples once they have left it. Frames
 * reach the window through a renderer's texture, or through the window surface, where a Helper
 * thread can draw the next frame while the main thread shows the previous one.
 */
#include "player.hpp"

#include "agc.hpp"
#include "beat.hpp"
#include "errors.hpp"
#include "font.hpp"
#include "image.hpp"
#include "param_panel.hpp"
#include "presets.hpp"
#include "render.hpp"

#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <utility>

namespace kaleon_cli {
namespace fs = std::filesystem;

// Printed on the terminal at the start and split at its newlines by draw_help(), one row on screen
// per line.
const char* const kPlayerKeys = R"(  right, n     next actor (through the transition)
  left, p      previous actor
  r            a random actor
  l            lock: stay with this actor (no automatic switching)
  f, f11       full screen on or off
  s            screenshot (png, into --screenshots)
  space        pause
  up, down     input gain up or down by 3 db
  0            input gain back to 0 db
  e            parameters of this actor on screen; with them shown:
    [ ]          pick the previous or next parameter
    - =          step it down or up (toggle a switch)
    w            save the look as a preset (actor-1, actor-2, ...)
  h, f1        this help on screen
  q, escape    quit
)";

namespace {

// At 44100 Hz this is 8820 frames. A longer queue survives longer frames without a gap in the
// sound.
constexpr double kQueueSeconds = 0.2;     // sound kept queued ahead of the device
constexpr double kResizeSettle = 0.25;    // a window being dragged is resized once it rests
constexpr double kTitleSeconds = 0.5;     // window title refresh
constexpr float kGainStepDb = 3.0f;
// Eight presses of 3 dB from 0 reach the limit in either direction.
constexpr float kGainLimitDb = 24.0f;
constexpr int kIdleWaitMs = 50;           // paused or hidden: wait for events this long
// Smallest width or height passed on to the show when the window is made tiny.
constexpr int kMinSide = 32;

std::string sdl_error() { return SDL_GetError(); }

std::string gain_text(float db)
{
    char text[32];
    std::snprintf(text, sizeof text, "%+.0f dB", static_cast<double>(db));
    return text;
}

// SDL's audio has to be running already: both callers hold an SdlSession with the audio flag.
// SDL's capture argument is 0 for outputs and 1 for inputs, which the loop variable supplies.
AudioDevices list_devices()
{
    AudioDevices devices;
    for (int capture = 0; capture < 2; ++capture) {
        const int count = SDL_GetNumAudioDevices(capture);
        for (int i = 0; i < count; ++i)
            if (const char* name = SDL_GetAudioDeviceName(i, capture))
                (capture ? devices.capture : devices.playback).push_back(name);
    }
    char* name = nullptr;
    SDL_AudioSpec format;
    // SDL allocates the name, so it is freed here. If SDL cannot tell the default, default_output
    // stays empty and choose_capture_device() goes on to any monitor it finds.
    if (SDL_GetDefaultAudioInfo(&name, &format, 0) == 0 && name) {
        devices.default_output = name;
        SDL_free(name);
    }
    return devices;
}

} // namespace

void set_sdl_video_hints()
{
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
}

namespace {

// SDL's audio (and with a window its video) for the life of an object.
class SdlSession {
public:
    explicit SdlSession(Uint32 flags) : m_flags(flags)
    {
        // Ctrl-C stays kaleon's own clean stop rather than a window event.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // Hints come before SDL_Init so that they are in place when the video driver starts.
        set_sdl_video_hints();
        if (SDL_Init(flags) != 0)
            throw Error((flags & SDL_INIT_VIDEO ? "cannot open a window: "
                                                : "cannot use the audio devices: ") +
                        sdl_error());
    }
    // Only what this session started: a program that holds SDL open itself keeps it.
    ~SdlSession() { SDL_QuitSubSystem(m_flags); }
    SdlSession(const SdlSession&) = delete;
    SdlSession& operator=(const SdlSession&) = delete;

private:
    Uint32 m_flags;
};

// SDL falls back to drivers that draw into memory when it finds no display; a player that
// presents frames nobody can see must say so instead.
void require_real_display()
{
    // SDL returns null when video was not started, which is treated like an empty name and left
    // out of the message.
    const char* driver = SDL_GetCurrentVideoDriver();
    const std::string name = driver ? driver : "";
    if (name.empty() || name == "offscreen" || name == "dummy")
        throw Error("no display to show the player on" +
                    (name.empty() ? std::string()
                                  : " (SDL has only its '" + name + "' video driver, which " +
                                        "shows nothing)") +
                    "; run it where DISPLAY or WAYLAND_DISPLAY is set, or under a virtual "
                    "display (xvfb-run kaleon play ...); 'kaleon render' needs no display");
}

bool renderer_is(SDL_Renderer* renderer, const char* name)
{
    SDL_RendererInfo info{};
    return SDL_GetRendererInfo(renderer, &info) == 0 && info.name &&
           std::strcmp(info.name, name) == 0;
}

// True for an OpenGL renderer drawn by a software rasteriser (llvmpipe and its kin): it draws
// SDL's textured quad on the processor, and the window system then copies the result once more.
bool software_gl(SDL_Renderer* renderer)
{
    SDL_RendererInfo info{};
    // glGetString answers for the context current on this thread, so without one the question
    // cannot be asked and the renderer counts as hardware.
    if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name ||
        std::strncmp(info.name, "opengl", 6) != 0 || !SDL_GL_GetCurrentContext())
        return false;
    using GetString = const unsigned char* (*)(unsigned int);
    constexpr unsigned int kGlRenderer = 0x1F01;
    // The function is looked up through SDL at run time; if the lookup or the call gives nothing,
    // the answer is false.
    const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const auto* name = get_string ? reinterpret_cast<const char*>(get_string(kGlRenderer)) : nullptr;
    if (!name)
        return false;
    const std::string text = name;
    // Searched as a part of the text, since drivers add details around the name, as in "llvmpipe
    // (LLVM ...)".
    for (const char* software : {"llvmpipe", "softpipe", "Software Rasterizer", "SWR"})
        if (text.find(software) != std::string::npos)
            return true;
    return false;
}

// One thread that runs one job at a time for its owner, who waits for each before the next.
class Helper {
public:
    Helper() : m_thread([this] { loop(); }) {}
    ~Helper()
    {
        {
            // Set under the lock so that loop() cannot miss it between testing its condition and
            // going to sleep. A job already running is finished before join() returns; one not yet
            // picked up is dropped, as loop() tests m_quit first.
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    void start(std::function<void()> job)
    {
        {
            // The previous job must have been waited for: start() replaces m_job and m_error
            // without looking at them.
            std::lock_guard lock(m_mutex);
            m_job = std::move(job);
            m_error = nullptr;
        }
        m_wake.notify_all();
    }
    // Waits for the job started last; what it threw is thrown here.
    void wait()
    {
        std::unique_lock lock(m_mutex);
        // An empty m_job is the sign that the work is done, since loop() clears it after the job
        // has returned. With no job started, wait() returns at once.
        m_wake.wait(lock, [this] { return !m_job; });
        // The error is taken out as it is thrown, so a second wait() does not throw it again.
        if (m_error)
            std::rethrow_exception(std::exchange(m_error, nullptr));
    }

private:
    void loop()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_quit || m_job; });
            if (m_quit)
                return;
            // The job runs without the lock, so that the owner can enter wait() or the destructor
            // meanwhile.
            lock.unlock();
            std::exception_ptr error;
            try {
                // An exception leaving a thread's function would end the program, so it is caught
                // here and carried to wait().
                m_job();
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            // The error is stored and the job cleared under one lock, so wait() sees the finished
            // job together with its result. One condition variable serves both directions, each
            // side testing its own condition.
            m_error = error;
            m_job = nullptr;
            m_wake.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::function<void()> m_job;
    std::exception_ptr m_error;
    bool m_quit = false;
    std::thread m_thread; // last: started once the rest is ready
};

double thread_cpu_seconds()
{
    // Counts the calling thread alone, which lets overlapped_frame() tell its own work from the
    // helper's.
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double seconds_now()
{
    // A steady counter with no fixed starting point: differences between two readings have a
    // meaning, a single reading does not.
    return static_cast<double>(SDL_GetPerformanceCounter()) /
           static_cast<double>(SDL_GetPerformanceFrequency());
}

} // namespace

std::string choose_capture_device(const std::string& wanted, const AudioDevices& devices)
{
    const auto& names = devices.capture;
    if (!wanted.empty()) {
        // A device asked for by name has to match exactly. Otherwise the Error lists the names
        // that would work, instead of falling back to another device.
        if (std::find(names.begin(), names.end(), wanted) != names.end())
            return wanted;
        std::string known;
        for (const std::string& name : names)
            known += (known.empty() ? "" : ", ") + ("'" + name + "'");
        throw Error("no capture device '" + wanted + "'; " +
                    (known.empty() ? std::string("none found") : "capture devices: " + known));
    }
    // PulseAudio offers each output's sound as an input named after it: for the default output
    // "Speakers" this looks for "Monitor of Speakers", so that what is being heard is captured.
    const std::string monitor = "Monitor of " + devices.default_output;
    if (!devices.default_output.empty() &&
        std::find(names.begin(), names.end(), monitor) != names.end())
        return monitor;
    for (const std::string& name : names)
        if (name.starts_with("Monitor of "))
            return name;
    // Empty means no monitor was found; open_sound() then passes null to SDL, which opens the
    // default input.
    return "";
}

// Both vectors are sized from m_stages, as the argument has been moved from by then. This needs
// m_stages to be declared ahead of them in the class.
StageTimes::StageTimes(std::vector<std::string> stages)
    : m_stages(std::move(stages)), m_seconds(m_stages.size()), m_cpu_seconds(m_stages.size())
{
}

void StageTimes::add(std::size_t stage, double seconds, double cpu_seconds)
{
    // at() throws for a stage outside the list. Wall times are kept one by one for the percentile,
    // while processor time needs only its sum.
    m_seconds.at(stage).push_back(seconds);
    m_cpu_seconds.at(stage) += cpu_seconds;
}

std::vector<StageTimes::Summary> StageTimes::summary() const
{
    std::vector<Summary> rows;
    for (std::size_t i = 0; i < m_stages.size(); ++i) {
        // A copy, because nth_element below reorders it and the recorded times must stay as they
        // are.
        std::vector<double> times = m_seconds[i];
        // A stage without times still gets a row, so the table keeps its shape.
        Summary row{m_stages[i], times.size()};
        if (!times.empty()) {
            const auto count = static_cast<double>(times.size());
            double sum = 0.0;
            for (double t : times)
                sum += t;
            row.mean_ms = sum / count * 1e3;
            row.cpu_ms = m_cpu_seconds[i] / count * 1e3;
            // Nearest rank: the smallest time that at least 95 % of the frames do not exceed.
            const auto rank = static_cast<std::size_t>(std::ceil(0.95 * count));
            std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(rank - 1),
                             times.end());
            row.p95_ms = times[rank - 1] * 1e3;
        }
        rows.push_back(row);
    }
    return rows;
}

void StageTimes::print(std::ostream& out) const
{
    out << "stage      frames   mean ms    p95 ms    cpu ms\n";
    for (const Summary& row : summary()) {
        char line[112];
        std::snprintf(line, sizeof line, "%-8s %8zu %9.2f %9.2f %9.2f\n", row.stage.c_str(),
                      row.count, row.mean_ms, row.p95_ms, row.cpu_ms);
        out << line;
    }
}

double process_cpu_seconds()
{
    // Adds up the threads of the whole process, so a stage's processor time can exceed its wall
    // time when several threads work.
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Player::Impl {
    PlayOptions options;
    Console& console;
    // Declared ahead of the SDL handles and destroyed after ~Impl() has closed them, so SDL is
    // still running when they go.
    SdlSession sdl{SDL_INIT_VIDEO | SDL_INIT_AUDIO | SDL_INIT_EVENTS};
    SDL_Window* window = nullptr;
    // Null where the frames go straight into SDL's window surface.
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    std::string renderer_name; // SDL's name of the renderer drawing the window, or "software"
    SDL_AudioDeviceID device = 0;
    std::string device_name;
    // Two channels of 4 bytes. It turns SDL's queue sizes, which are in bytes, into frames.
    int bytes_per_frame = 8; // stereo float
    int rate = 44100;

    // Also decides the path in step(): with a source, sound is fed to the device and followed;
    // without one, it is taken from the capture device.
    std::unique_ptr<AudioSource> source; // null while capturing
    std::size_t song_index = 0;          // in options.inputs
    std::string song;                    // its name, for the title
    int64_t media_start_usecs = 0;       // the media clock at the song's first sample (--start)
    bool source_ended = false;
    std::vector<float> chunk_left, chunk_right, interleaved;
    // Sound queued to the device but not yet given to the actors, from frame `given` on.
    std::vector<float> waiting_left, waiting_right;
    // queued - given is the number of frames held in waiting_left and waiting_right. Both counters
    // start again at 0 with each song.
    int64_t queued = 0; // frames queued to the device
    int64_t given = 0;  // frames given to the actors

    std::unique_ptr<Show> show;
    KN::Audio audio;
    AutoGain agc;
    BeatDetector beats{44100};
    int beats_heard = 0;
    // Set while sound is processed and acted on in step() when the next frame is due, so that the
    // actor changes between frames.
    bool beat_switch_due = false;
    std::string title_text;
    std::mt19937 random;

    bool running = true;
    bool paused = false;
    bool locked = false;
    bool help = false;
    bool panel = false; // the parameter panel
    int picked = 0;     // the parameter the panel steps
    std::string last_preset;
    float gain_db = 0.0f;
    // Counts frames shown, not frames drawn: a painted frame dropped after a change of window size
    // is not in it.
    int64_t presented = 0;
    double started = 0.0;
    double show_clock = 0.0; // seconds the show has run, paused time left out
    double last_tick = 0.0;
    double next_frame = 0.0;
    double last_switch = 0.0;
    // Time at which the pending size is applied; below 0 no resize is waiting.
    double resize_at = -1.0;
    int pending_width = 0, pending_height = 0;
    double title_at = 0.0;
    int64_t title_frames = 0;
    double fps_measured = 0.0;
    std::string last_screenshot;
    std::vector<uint32_t> scratch; // a frame in 32 bits, for a window of another pixel format
    // With the window surface, the window system takes frame N while the actors draw frame N+1
    // on the helper: SDL's window calls stay on this thread, and the actors never touch the
    // window's pixels. The frame painted and not yet shown, and the surface it went into:
    std::unique_ptr<Helper> helper;
    SDL_Surface* painted = nullptr;
    // The stages of a frame, timed when --stats asks.
    enum Stage : std::size_t { kSound, kDraw, kUpload, kPresent, kFrame };
    // The names are in the order of enum Stage, whose values are used as indices into them.
    StageTimes stage_times{{"sound", "draw", "upload", "present", "frame"}};
    double sound_seconds = 0.0, sound_cpu = 0.0; // sound work since the last frame

    // Processor time only when it is reported: the call is not free.
    double cpu_now() const { return options.stats ? process_cpu_seconds() : 0.0; }

    Impl(const PlayOptions& o, Console& c)
        : options(o), console(c), agc(44100), random(o.seed)
    {
        // The frame is converted once, straight into the pixels SDL shows.
        options.show.keep_8bit = true;
    }

    ~Impl()
    {
        // SDL's order of dependence: the texture belongs to the renderer, and the renderer to the
        // window. Handles that were never opened are still null or 0 and are skipped, so this also
        // works after a constructor that failed halfway.
        if (device)
            SDL_CloseAudioDevice(device);
        if (texture)
            SDL_DestroyTexture(texture);
        if (renderer)
            SDL_DestroyRenderer(renderer);
        if (window)
            SDL_DestroyWindow(window);
    }

    void open_sound()
    {
        SDL_AudioSpec want{};
        want.format = AUDIO_F32SYS;
        want.channels = 2;
        want.samples = 1024;
        SDL_AudioSpec have{};
        if (options.capture) {
            const std::string name = choose_capture_device(options.device, list_devices());
            want.freq = 44100;
            // The sample rate alone may differ from what was asked; SDL converts the rest, so
            // bytes_per_frame stays 8. The rate actually given is then used for the audio, the
            // gain and the beats.
            device = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 1, &want, &have,
                                         SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
            if (!device)
                throw Error("cannot capture from " +
                            (name.empty() ? std::string("the default input") : "'" + name + "'") +
                            ": " + sdl_error());
            device_name = name.empty() ? "the default input" : name;
            rate = have.freq;
            kal_time_set_mode(KAL_TIME_LIVE);
            audio.set_rate(rate);
            agc = AutoGain(rate);
            beats = BeatDetector(rate);
        } else {
            open_song(0, options.start);
        }
    }

    // Opens song index of the list (the demo music or standard input when there is no list)
    // at start seconds, with a sound output at its rate.
    void open_song(std::size_t index, double start)
    {
        const std::vector<std::string>& inputs = options.inputs;
        std::unique_ptr<AudioSource> next;
        if (inputs.empty())
            next = open_demo_source();
        else if (inputs[index] == kStandardInput)
            next = open_pcm_source(STDIN_FILENO, options.pcm);
        else
            next = open_file_source(inputs[index]);
        // At 44100 Hz a start of 1.5 s is frame 66150. A source of unknown length cannot be
        // checked against its end.
        const int64_t first = std::llround(start * next->rate());
        if (start > 0 && next->length() != kUnknownLength && first >= next->length())
        {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.1f s", start);
            throw Error(std::string("--start ") + seconds + " is past the end of " +
                        next->name());
        }
        // Opening the input and checking the start come before the old device is closed, so an
        // Error from them leaves the song playing now as it was.
        next->seek(first);
        if (device)
            SDL_CloseAudioDevice(device);
        // Cleared at once: if opening the new device throws, ~Impl() must not close the old one
        // again.
        device = 0;
        source = std::move(next);
        song_index = index;
        source_ended = false;
        waiting_left.clear();
        waiting_right.clear();
        // The new device's queue is empty, so counting starts afresh together with the waiting
        // samples cleared above.
        queued = given = 0;
        rate = source->rate();
        SDL_AudioSpec want{};
        want.format = AUDIO_F32SYS;
        want.channels = 2;
        want.samples = 1024;
        want.freq = rate;
        SDL_AudioSpec have{};
        // No changes are allowed, so SDL converts to whatever the hardware wants and the queue is
        // measured at the song's own rate.
        device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (!device)
            throw Error("cannot open the sound output: " + sdl_error() +
                        " (SDL_AUDIODRIVER=dummy plays without sound)");
        kal_time_set_mode(KAL_TIME_MEDIA);
        media_start_usecs = std::llround(start * 1e6);
        kal_time_set_media_usecs(media_start_usecs);
        // The gain and beat detectors depend on the rate and carry a history of the sound, so they
        // are made new for each song.
        audio.set_rate(rate);
        agc = AutoGain(rate);
        beats = BeatDetector(rate);
        KalSongInfo* info = make_song_info(*source, start);
        song = kal_songinfo_get_simple_name(info) ? kal_songinfo_get_simple_name(info) : "";
        // The first song is opened before the Show exists; Player's constructor then hands over
        // the song information itself. For later songs it is done here.
        if (show)
            show->new_song(info);
        kal_songinfo_free(info);
        // SDL opens devices paused. A later song starts right away unless the player is paused,
        // while the first is started at the end of Player's constructor.
        if (show)
            SDL_PauseAudioDevice(device, paused ? 1 : 0);
    }

    void open_window()
    {
        Uint32 flags = SDL_WINDOW_RESIZABLE;
        if (options.fullscreen)
            flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        window = SDL_CreateWindow("kaleon", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  options.show.width, options.show.height, flags);
        if (!window)
            throw Error("cannot open a window: " + sdl_error());
        // A render driver the user chose, for instance through SDL_RENDER_DRIVER, is kept even if
        // it draws in software.
        const bool asked = SDL_GetHint(SDL_HINT_RENDER_DRIVER) != nullptr;
        renderer = SDL_CreateRenderer(window, -1, 0);
        // With no usable renderer, or one that works on the processor, the window surface saves a
        // copy. The renderer has to go first, since SDL does not allow a window surface and a
        // renderer on one window.
        if (!asked && (!renderer || software_gl(renderer) || renderer_is(renderer, "software"))) {
            if (renderer)
                SDL_DestroyRenderer(renderer);
            renderer = nullptr;
            // Unless the user's environment says otherwise, the window surface is SDL's own
            // memory shown by the window system, not a texture of the same rasteriser: the
            // frame is converted into it and nothing copies it again on this side.
            SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
            // Returning with renderer still null is what selects the surface path in present() and
            // step(). If there is no surface either, a renderer is tried once more.
            if (SDL_GetWindowSurface(window)) {
                renderer_name = "software";
                return;
            }
            renderer = SDL_CreateRenderer(window, -1, 0);
        }
        if (!renderer)
            throw Error("cannot draw into the window: " + sdl_error());
        SDL_RendererInfo info{};
        if (SDL_GetRendererInfo(renderer, &info) == 0 && info.name)
            renderer_name = info.name;
        make_texture(options.show.width, options.show.height);
    }

    void make_texture(int width, int height)
    {
        // Also called by present() when the picture's size has changed, so an earlier texture may
        // exist.
        if (texture)
            SDL_DestroyTexture(texture);
        // 0xAARRGGBB in native order: the surfaces' own layout, so frames upload unchanged.
        // A window without alpha takes them as 0xXXRRGGBB, so its own format, which SDL
        // copies rather than converts pixel by pixel, shows the same colours.
        const Uint32 format = SDL_GetWindowPixelFormat(window) == SDL_PIXELFORMAT_RGB888
                                  ? SDL_PIXELFORMAT_RGB888
                                  : SDL_PIXELFORMAT_ARGB8888;
        texture = SDL_CreateTexture(renderer, format, SDL_TEXTUREACCESS_STREAMING, width, height);
        if (!texture)
            throw Error("cannot draw into the window: " + sdl_error());
        // The frame replaces what is in the window; its alpha byte must not blend it with the
        // background.
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
    }

    const std::string& actor() const { return show->name(show->current()); }

    void say(const std::string& text)
    {
        if (!options.quiet)
            console.err << "kaleon: " << text << '\n';
    }

    // Tops the device's queue up from the source.
    void feed_device()
    {
        // At 44100 Hz the target is 8820 frames. From an empty queue five reads of 2048 bring it
        // to 10240, so it can overshoot by less than one read.
        const auto target = static_cast<int64_t>(kQueueSeconds * rate);
        while (!source_ended &&
               static_cast<int64_t>(SDL_GetQueuedAudioSize(device)) / bytes_per_frame < target) {
            const std::size_t count = 2048;
            chunk_left.resize(count);
            chunk_right.resize(count);
            const std::size_t got = source->read(chunk_left.data(), chunk_right.data(), count);
            for (const std::string& warning : source->take_warnings())
                console.err << "kaleon: warning: " << warning << '\n';
            // A short read marks the end of the source, but the samples it brought are still
            // queued below.
            if (got < count)
                source_ended = true;
            if (got == 0)
                break;
            interleaved.resize(got * 2);
            for (std::size_t i = 0; i < got; ++i) {
                interleaved[2 * i] = chunk_left[i];
                interleaved[2 * i + 1] = chunk_right[i];
            }
            if (SDL_QueueAudio(device, interleaved.data(),
                               static_cast<Uint32>(interleaved.size() * sizeof(float))) != 0)
                throw Error("cannot play the sound: " + sdl_error());
            // The same samples are kept for the actors, who get them in follow_device() when the
            // device has taken them, not now, up to 0.2 s early.
            waiting_left.insert(waiting_left.end(), chunk_left.begin(), chunk_left.begin() + got);
            waiting_right.insert(waiting_right.end(), chunk_right.begin(),
                                 chunk_right.begin() + got);
            queued += static_cast<int64_t>(got);
        }
    }

    // Works in place and changes the caller's buffers. Automatic gain comes first and the manual
    // gain on top of it, so the keys shift the evened-out level; the actors and the beat detector
    // both get the final result.
    void give_to_actors(float* left, float* right, std::size_t count)
    {
        if (options.agc)
            agc.process(left, right, count);
        // Decibels to an amplitude factor: +6 dB gives about 2, -6 dB about 0.5, and 0 dB exactly
        // 1.
        const float gain = std::pow(10.0f, gain_db / 20.0f);
        apply_gain(left, count, gain);
        apply_gain(right, count, gain);
        audio.push(left, right, count);
        // The order of the tests matters: while locked the detector still runs and keeps up with
        // the sound, but its beats are not counted. Without switching by beats it is not run at
        // all.
        if (options.switch_beats > 0 && beats.process(left, right, count) && !locked &&
            ++beats_heard >= options.switch_beats) {
            beats_heard = 0;
            beat_switch_due = true;
        }
    }

    // Gives the actors what the device has played, and moves the media clock there.
    void follow_device()
    {
        // What was queued minus what still waits has been taken by the device: with 10240 queued,
        // 8192 left and 1024 given, another 1024 frames go to the actors.
        const int64_t played =
            queued - static_cast<int64_t>(SDL_GetQueuedAudioSize(device)) / bytes_per_frame;
        const auto count = static_cast<std::size_t>(std::max<int64_t>(0, played - given));
        if (count > 0) {
            give_to_actors(waiting_left.data(), waiting_right.data(), count);
            waiting_left.erase(waiting_left.begin(), waiting_left.begin() + static_cast<std::ptrdiff_t>(count));
            waiting_right.erase(waiting_right.begin(), waiting_right.begin() + static_cast<std::ptrdiff_t>(count));
            given += static_cast<int64_t>(count);
        }
        // Worked out from the total each time, so rounding does not add up: 22050 frames at 44100
        // Hz put the clock 500000 µs after the start.
        kal_time_set_media_usecs(media_start_usecs + given * 1000000 / rate);
        // Both conditions are needed: the source ends while up to the whole queue is still to be
        // heard.
        if (source_ended && given >= queued) {
            // The song is over: the next of the list, or the end.
            if (song_index + 1 < options.inputs.size()) {
                open_song(song_index + 1, 0.0);
                say("playing " + song);
                update_title();
            } else {
                running = false;
            }
        }
    }

    void take_captured()
    {
        const Uint32 bytes = SDL_GetQueuedAudioSize(device);
        const std::size_t frames = bytes / static_cast<Uint32>(bytes_per_frame);
        if (frames == 0)
            return;
        interleaved.resize(frames * 2);
        const Uint32 got = SDL_DequeueAudio(device, interleaved.data(),
                                            static_cast<Uint32>(frames) * bytes_per_frame);
        // The amount actually delivered counts, which may be less than the size asked for a moment
        // ago.
        const std::size_t count = got / static_cast<Uint32>(bytes_per_frame);
        chunk_left.resize(count);
        chunk_right.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            // Keeps captured samples within the nominal range before any gain is applied.
            chunk_left[i] = std::clamp(interleaved[2 * i], -1.0f, 1.0f);
            chunk_right[i] = std::clamp(interleaved[2 * i + 1], -1.0f, 1.0f);
        }
        give_to_actors(chunk_left.data(), chunk_right.data(), count);
    }

    void switch_to(std::size_t turn)
    {
        // turn may lie beyond the last actor, as the callers add to current() without wrapping it.
        show->switch_to(turn, show_clock);
        // Switches by key also restart the interval of the automatic switching.
        last_switch = show_clock;
        update_title();
    }

    void set_paused(bool on)
    {
        paused = on;
        // A paused device takes nothing from its queue, and step() skips the sound work, so the
        // media clock stands still as well.
        SDL_PauseAudioDevice(device, on ? 1 : 0);
        // Captured sound from before the pause is old news.
        if (!on && options.capture)
            SDL_ClearQueuedAudio(device);
        update_title();
    }

    void toggle_fullscreen()
    {
        // The desktop flag contains SDL's plain full-screen bit, so either kind of full screen
        // gives true.
        const bool full = SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
        SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    }

    void screenshot()
    {
        std::error_code ec;
        fs::path path;
        // Takes the first free number, such as kaleon_NAME_0001.png, so an earlier screenshot is
        // not overwritten.
        for (int number = 1;; ++number) {
            char name[64];
            std::snprintf(name, sizeof name, "_%04d.png", number);
            path = fs::path(options.screenshot_dir) / ("kaleon_" + actor() + name);
            if (!fs::exists(path, ec))
                break;
        }
        // Null until a first frame has been drawn; then there is nothing to save.
        const KN::Video* picture = current_picture;
        if (!picture)
            return;
        const int width = picture->get_width(), height = picture->get_height();
        // The picture is painted again at its own size rather than read from the window, so the
        // help and the panel do not appear in the file.
        std::vector<uint32_t> frame(static_cast<std::size_t>(width) *
                                    static_cast<std::size_t>(height));
        paint_frame(*picture, frame.data(), width * 4, width, height);
        RgbImage image(width, height);
        rgb_from_bgra(reinterpret_cast<const uint8_t*>(frame.data()), width * 4, image);
        try {
            write_png(path, image);
            last_screenshot = path.string();
            say("screenshot " + last_screenshot);
        } catch (const Error& e) {
            console.err << "kaleon: " << e.what() << '\n'; // the show goes on
        }
    }

    // The current actor's parameters as they are now, as a preset named after it.
    void save_look()
    {
        try {
            Preset look{unused_preset_name(actor()), actor(),
                        param_values(show->params(show->current()))};
            // Strings that a preset file cannot hold stay out; the rest of the look is kept.
            std::erase_if(look.params, [](const auto& param) {
                // A line break, or a space at either end, rules a value out. The test for empty
                // comes first because front() and back() need at least one character.
                const std::string& value = param.second;
                return value.find('\n') != std::string::npos ||
                       (!value.empty() && (value.front() == ' ' || value.back() == ' '));
            });
            save_preset(look, false);
            last_preset = look.name;
            say("saved the look as preset '" + look.name + "'");
        } catch (const Error& e) {
            console.err << "kaleon: " << e.what() << '\n'; // the show goes on
        }
    }

    void on_key(SDL_Keycode key)
    {
        const std::size_t turns = show->turns();
        switch (key) {
        case SDLK_RIGHT:
        case SDLK_n:
            switch_to(show->current() + 1);
            break;
        case SDLK_LEFT:
        case SDLK_p:
            // One step back, written as a step forward so that the unsigned index cannot drop
            // below zero: with 5 actors, 0 becomes 4 and 2 becomes 6, which is 1 modulo 5.
            switch_to(show->current() + turns - 1);
            break;
        case SDLK_r:
            // An offset from 1 to turns - 1 lands on any actor but the current one. With a single
            // actor that range would be empty, which the distribution does not allow.
            if (turns > 1)
                switch_to(show->current() +
                          std::uniform_int_distribution<std::size_t>(1, turns - 1)(random));
            break;
        case SDLK_l:
            locked = !locked;
            update_title();
            break;
        case SDLK_f:
        case SDLK_F11:
            toggle_fullscreen();
            break;
        case SDLK_s:
            screenshot();
            break;
        case SDLK_SPACE:
            set_paused(!paused);
            break;
        case SDLK_UP:
        case SDLK_DOWN:
            // The limits are whole multiples of the step, so from 24 dB eight steps down lead back
            // to exactly 0.
            gain_db = std::clamp(gain_db + (key == SDLK_UP ? kGainStepDb : -kGainStepDb),
                                 -kGainLimitDb, kGainLimitDb);
            update_title();
            break;
        case SDLK_0:
            gain_db = 0.0f;
            update_title();
            break;
        case SDLK_h:
        case SDLK_F1:
            help = !help;
            break;
        case SDLK_e:
            // Opening or closing the panel puts the mark back on the first parameter.
            panel = !panel;
            picked = 0;
            break;
        case SDLK_LEFTBRACKET:
        case SDLK_RIGHTBRACKET:
            if (panel) {
                const int count = kal_param_list_count(show->params(show->current()));
                // Adding count - 1 goes one back without a negative number: with 4 parameters, 0
                // goes to 3. An empty list is skipped, since the remainder by 0 is undefined.
                if (count > 0)
                    picked = (picked + (key == SDLK_RIGHTBRACKET ? 1 : count - 1)) % count;
            }
            break;
        case SDLK_MINUS:
        case SDLK_EQUALS:
        case SDLK_PLUS:
        case SDLK_KP_MINUS:
        case SDLK_KP_PLUS:
            if (panel)
                if (KalParam* param = kal_param_list_get_nth(show->params(show->current()), picked))
                    step_param(param, key == SDLK_MINUS || key == SDLK_KP_MINUS ? -1 : 1);
            break;
        case SDLK_w:
            save_look();
            break;
        case SDLK_q:
        case SDLK_ESCAPE:
            running = false;
            break;
        default:
            break;
        }
    }

    void handle_events(int wait_ms)
    {
        SDL_Event event;
        bool first = true;
        // Only the first event is waited for; the rest are polled until the queue is empty. A wait
        // of 0 just polls.
        while (first && wait_ms > 0 ? SDL_WaitEventTimeout(&event, wait_ms)
                                    : SDL_PollEvent(&event)) {
            first = false;
            switch (event.type) {
            case SDL_QUIT:
                running = false;
                break;
            case SDL_KEYDOWN:
                on_key(event.key.keysym.sym);
                break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                    pending_width = std::max(kMinSide, event.window.data1);
                    pending_height = std::max(kMinSide, event.window.data2);
                    // Each further size event moves the deadline on, so the show is resized once,
                    // 0.25 s after the last one, instead of at every step of a drag.
                    resize_at = seconds_now() + kResizeSettle;
                }
                break;
            default:
                break;
            }
        }
    }

    void update_title()
    {
        if (!window)
            return;
        char fps[32];
        std::snprintf(fps, sizeof fps, "%.1f fps", fps_measured);
        std::string title = "kaleon: " + actor();
        if (!song.empty())
            title = "kaleon: " + song + " - " + actor();
        // current() counts from 0, the title from 1.
        if (show->turns() > 1)
            title += " (" + std::to_string(show->current() + 1) + "/" +
                     std::to_string(show->turns()) + ")";
        title += std::string(" - ") + fps;
        if (paused)
            title += " - paused";
        if (locked)
            title += " - locked";
        // An exact comparison works here, because the gain moves in whole steps of 3 dB, which a
        // float holds exactly.
        if (gain_db != 0.0f)
            title += " - gain " + gain_text(gain_db);
        SDL_SetWindowTitle(window, title.c_str());
        title_text = title;
    }

    // The help text, or the parameter panel, over a darkened box in the top left corner of the
    // 32-bit pixels about to be shown.
    void draw_help(void* pixels, int pitch, int width, int height)
    {
        // pitch is in bytes, so the row is found on a byte pointer and x then counts 32-bit
        // pixels.
        auto at = [&](int x, int y) -> uint32_t& {
            return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) +
                                               static_cast<std::ptrdiff_t>(y) * pitch)[x];
        };
        const int scale = width >= 960 ? 2 : 1;
        std::vector<std::string> lines;
        // The panel wins when the help is switched on too.
        if (panel) {
            lines = panel_lines(actor(), show->params(show->current()), picked);
        } else {
            lines.push_back("kaleon: " + actor() + ", gain " + gain_text(gain_db) +
                            (options.agc ? " after automatic gain" : ""));
            std::string keys = kPlayerKeys;
            for (std::size_t from = 0; from < keys.size();) {
                // A last line without a newline gives npos, for which substr() takes the rest. The
                // key text ends with a newline, so the loop stops there and adds no empty row.
                const std::size_t end = keys.find('\n', from);
                lines.push_back(keys.substr(from, end - from));
                from = end == std::string::npos ? keys.size() : end + 1;
            }
        }
        const int line_height = (kGlyphHeight + 3) * scale;
        std::size_t longest = 0;
        for (const std::string& line : lines)
            longest = std::max(longest, line.size());
        // Limited to the picture, so the drawing below stays inside the pixels in a small window.
        // The 8 extra pixels are a margin of 4 on each side.
        const int box_w = std::min(width, static_cast<int>(longest) * kGlyphAdvance * scale + 8);
        const int box_h = std::min(height, static_cast<int>(lines.size()) * line_height + 8);
        for (int y = 0; y < box_h; ++y)
            for (int x = 0; x < box_w; ++x) {
                uint32_t& p = at(x, y);
                // Divides each colour by four: the shift lets low bits slip into the next colour,
                // and the mask removes them. White, 0xFFFFFFFF, becomes 0xFF3F3F3F.
                p = (p >> 2 & 0x3F3F3F) | 0xFF000000;
            }
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const int top = 4 + static_cast<int>(i) * line_height;
            text_pixels(lines[i], scale, [&](int x, int y) {
                x += 4;
                y += top;
                // Text longer than the box is cut off at its right and lower edges.
                if (x < box_w && y < box_h)
                    at(x, y) = 0xFFE0E0E0;
            });
        }
    }

    // The picture, and the help over it, into pixels SDL shows in format: converted straight
    // into them where they are 32-bit 0xXXRRGGBB, else through a 32-bit copy.
    void paint(const KN::Video& picture, void* pixels, int pitch, int width, int height,
               Uint32 format)
    {
        // Both formats keep red, green and blue in the same bits and differ in the top byte alone,
        // so no conversion is needed.
        const bool direct = format == SDL_PIXELFORMAT_ARGB8888 || format == SDL_PIXELFORMAT_RGB888;
        void* dest = pixels;
        int dest_pitch = pitch;
        if (!direct) {
            scratch.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
            dest = scratch.data();
            dest_pitch = width * 4;
        }
        paint_frame(picture, dest, dest_pitch, width, height);
        // Drawn on the converted copy and not on the actor's own picture, so the overlay is not
        // carried into later frames.
        if (help || panel)
            draw_help(dest, dest_pitch, width, height);
        if (!direct && SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_ARGB8888, dest, dest_pitch,
                                         format, pixels, pitch) != 0)
            throw Error("cannot draw into the window: " + sdl_error());
    }

    // Paints the picture into the window surface, to be shown by show_painted(). The surface is
    // valid until the window changes size; SDL then makes it anew at the new size, and the
    // frame is scaled to it until the show follows.
    void paint_surface(const KN::Video& picture)
    {
        // Asked for anew for every frame, since SDL replaces the surface when the window changes
        // size.
        SDL_Surface* surface = SDL_GetWindowSurface(window);
        if (!surface)
            throw Error("cannot draw into the window: " + sdl_error());
        paint(picture, surface->pixels, surface->pitch, surface->w, surface->h,
              surface->format->format);
        painted = surface;
    }

    // Shows the frame painted last, unless the window has changed size since: SDL's surface
    // of the old size is gone, and the next frame comes at the new one.
    void show_painted()
    {
        if (!painted)
            return;
        // Asking again makes SDL notice a change of size. The old pointer is compared and not
        // followed, as the surface behind it may be gone.
        SDL_Surface* surface = SDL_GetWindowSurface(window);
        const bool same = surface == painted;
        // Cleared on both paths, so a frame is not shown twice and a paused player calls this
        // without effect after the first time.
        painted = nullptr;
        if (!same)
            return;
        // A frame the window system refuses is lost, not the show.
        SDL_UpdateWindowSurface(window);
        ++presented;
    }

    // Hands the picture to SDL and shows it; returns when the upload ended (wall clock,
    // processor time).
    std::pair<double, double> present(const KN::Video& picture)
    {
        std::pair<double, double> uploaded;
        // The surface path without overlap, taken while there is no helper: the frame is painted
        // and shown in the same step.
        if (!renderer) {
            paint_surface(picture);
            uploaded = {seconds_now(), cpu_now()};
            show_painted();
            return uploaded;
        } else {
            int tex_w = 0, tex_h = 0;
            Uint32 format = 0;
            SDL_QueryTexture(texture, &format, nullptr, &tex_w, &tex_h);
            // The texture follows the picture's size, which changes after show->resize(). The
            // format is asked again, as make_texture() picks it from the window.
            if (tex_w != picture.get_width() || tex_h != picture.get_height()) {
                make_texture(picture.get_width(), picture.get_height());
                tex_w = picture.get_width();
                tex_h = picture.get_height();
                SDL_QueryTexture(texture, &format, nullptr, nullptr, nullptr);
            }
            void* pixels = nullptr;
            int pitch = 0;
            if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) != 0)
                throw Error("cannot draw into the window: " + sdl_error());
            paint(picture, pixels, pitch, tex_w, tex_h, format);
            SDL_UnlockTexture(texture);
            uploaded = {seconds_now(), cpu_now()};
            SDL_RenderClear(renderer);
            // Null rectangles stretch the whole texture over the whole window, which covers the
            // time between a window change and the show's resize.
            SDL_RenderCopy(renderer, texture, nullptr, nullptr);
            SDL_RenderPresent(renderer);
        }
        ++presented;
        return uploaded;
    }

    bool step()
    {
        if (take_stop_request())
            running = false;
        const bool hidden =
            SDL_GetWindowFlags(window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED);
        const double now = seconds_now();
        // Paused time is left out, yet last_tick moves on in every step, so a long pause is not
        // added in one jump on resuming.
        if (!paused)
            show_clock += now - last_tick;
        last_tick = now;
        // Hidden and paused both stop the drawing, but only a pause stops the sound: a minimised
        // player keeps playing.
        const bool idle = paused || hidden;
        // Events come before sound and drawing, so a key takes effect in this very step. While
        // idle the wait of up to 50 ms keeps the loop from spinning.
        handle_events(idle ? kIdleWaitMs : 0);
        const double sound_start = seconds_now(), sound_cpu_start = cpu_now();
        if (!running)
            return false;
        if (source && !paused) {
            feed_device();
            follow_device();
        } else if (!source && !paused) {
            take_captured();
        }
        // Several steps can pass between two frames; their sound work is added up and booked on
        // the next frame drawn.
        sound_seconds += seconds_now() - sound_start;
        sound_cpu += cpu_now() - sound_cpu_start;
        if (options.exit_after > 0 && now - started >= options.exit_after)
            running = false;
        if (!running || idle) {
            // Paused on a frame: the one drawn last is the one to see.
            if (running)
                show_painted();
            return running;
        }

        if (resize_at >= 0 && now >= resize_at) {
            resize_at = -1.0;
            show->resize(pending_width, pending_height);
        }
        if (now < next_frame) {
            // Sleeps 5 ms at most, so that events and the sound queue are looked after between
            // frames even at a low frame rate.
            SDL_Delay(static_cast<Uint32>(std::min(5.0, (next_frame - now) * 1000.0)));
            return true;
        }
        const double period = 1.0 / options.fps;
        // A frame slightly late does not shift the schedule: at 50 fps, due at 1.000 and drawn at
        // 1.005, the next is due at 1.020. One more than a period late, at 1.050, starts the
        // schedule anew at 1.070 instead of rushing through the missed frames.
        next_frame = now - next_frame > period ? now + period : next_frame + period;
        // The interval runs on the show clock, so a pause does not use it up.
        if ((options.switch_seconds > 0 && !locked &&
             show_clock - last_switch >= options.switch_seconds) ||
            beat_switch_due) {
            beat_switch_due = false;
            switch_to(show->current() + 1);
        }

        // A GL context is current on one thread at a time, so a show that uses GL is drawn on this
        // one. The helper is made when the first suitable frame is due and then kept.
        if (!renderer && !helper && !show->uses_gl())
            helper = std::make_unique<Helper>();
        if (helper) {
            overlapped_frame();
        } else {
            const double draw_start = seconds_now(), draw_cpu = cpu_now();
            const KN::Video& picture = show->draw(audio, show_clock);
            current_picture = &picture;
            const double drawn = seconds_now(), drawn_cpu = cpu_now();
            const auto [uploaded, uploaded_cpu] = present(picture);
            const double shown = seconds_now(), shown_cpu = cpu_now();
            if (options.stats) {
                stage_times.add(kSound, sound_seconds, sound_cpu);
                stage_times.add(kDraw, drawn - draw_start, drawn_cpu - draw_cpu);
                stage_times.add(kUpload, uploaded - drawn, uploaded_cpu - drawn_cpu);
                stage_times.add(kPresent, shown - uploaded, shown_cpu - uploaded_cpu);
                stage_times.add(kFrame, shown - draw_start, shown_cpu - draw_cpu);
            }
        }
        sound_seconds = sound_cpu = 0.0;
        if (now - title_at >= kTitleSeconds) {
            // An average over at least half a second: 30 frames shown in 0.5 s give 60 fps.
            fps_measured = static_cast<double>(presented - title_frames) / (now - title_at);
            title_at = now;
            title_frames = presented;
            update_title();
        }
        if (options.frames > 0 && presented >= options.frames)
            running = false;
        return running;
    }

    // Draws this frame on the helper while the window system takes the one painted before,
    // then paints this one into the window surface: the next step shows it. The frame's
    // stages: draw and present side by side, then upload (the painting).
    void overlapped_frame()
    {
        // With --frames, the frame painted last may be the last one wanted: nothing more is
        // drawn that nobody would see.
        if (painted && options.frames > 0 && presented + 1 >= options.frames) {
            // With --frames 1 the first frame step paints, the next one shows that frame here and
            // returns, and step() then ends the run.
            const double start = seconds_now(), present_cpu = cpu_now();
            show_painted();
            if (options.stats)
                stage_times.add(kPresent, seconds_now() - start, cpu_now() - present_cpu);
            return;
        }
        const double start = seconds_now(), start_cpu = cpu_now();
        const int64_t shown_before = presented;
        const KN::Video* picture = nullptr;
        double drawn = 0.0;
        // The job writes to this function's locals by reference, so wait() has to come before they
        // are read or go out of scope. Until then this thread must leave show and audio alone.
        helper->start([&] {
            picture = &show->draw(audio, show_clock);
            drawn = seconds_now();
        });
        // Measured on this thread's own clock, since the process clock would include the drawing
        // going on beside it.
        const double present_cpu = options.stats ? thread_cpu_seconds() : 0.0;
        show_painted();
        const double shown = seconds_now();
        const double present_spent = options.stats ? thread_cpu_seconds() - present_cpu : 0.0;
        // An exception from the drawing comes out here, before its picture is used.
        helper->wait();
        const double both = seconds_now(), both_cpu = cpu_now();
        current_picture = picture;
        // Comes after show_painted(), since painting writes into the surface that held the frame
        // just shown.
        paint_surface(*picture);
        const double painted_at = seconds_now(), painted_cpu = cpu_now();
        if (options.stats) {
            stage_times.add(kSound, sound_seconds, sound_cpu);
            // The process clock covers both threads, so the presenting share is taken off: 9 ms in
            // all with 2 ms spent presenting leave 7 ms for drawing.
            stage_times.add(kDraw, drawn - start, both_cpu - start_cpu - present_spent);
            stage_times.add(kUpload, painted_at - both, painted_cpu - both_cpu);
            // The first frame has nothing painted before it, and a change of window size drops
            // one; neither counts as a presentation.
            if (presented > shown_before)
                stage_times.add(kPresent, shown - start, present_spent);
            stage_times.add(kFrame, painted_at - start, painted_cpu - start_cpu);
        }
    }

    // Borrowed from what show->draw() returned last and kept for screenshot(), not owned here.
    const KN::Video* current_picture = nullptr;
};

Player::Player(const PlayOptions& options, Console& console)
    : m_impl(std::make_unique<Impl>(options, console))
{
    Impl& d = *m_impl;
    // SDL is already running at this point, started by Impl's sdl member, so its video driver can
    // be asked for.
    require_real_display();
    KN::System::init();
    kal_set_seed(options.seed);
    // Opened ahead of the Show, so a bad input or device fails early; the song information is
    // handed over once the Show exists.
    d.open_sound();
    d.show = std::make_unique<Show>(resolve_actor_names(options.actors, KN::list_actors()),
                                    options.show, console.err);
    if (d.source) {
        KalSongInfo* song = make_song_info(*d.source, options.start);
        d.show->new_song(song);
        kal_songinfo_free(song);
    }
    d.open_window();
    d.update_title();
    if (d.options.capture)
        d.say("showing the sound of " + d.device_name);
    if (!options.quiet)
        console.err << "kaleon: playing; keys (h shows them in the window):\n" << kPlayerKeys;
    // The clocks start together after the slow opening work, so loading does not count as show
    // time or lower the first frame rate.
    d.started = d.last_tick = d.next_frame = d.title_at = seconds_now();
    // Last of all, so no sound is played before there is a window to go with it.
    SDL_PauseAudioDevice(d.device, 0);
}

// Defined here, where Impl is complete: unique_ptr needs the full type to delete it.
Player::~Player() = default;

bool Player::step()
{
    return m_impl->step();
}

void Player::run()
{
    while (step()) {
    }
}

const std::string& Player::actor() const { return m_impl->actor(); }
const std::string& Player::song() const { return m_impl->song; }
// The list of the actor current at the time of the call; after a switch it has to be asked for
// again.
KalParamList* Player::actor_params() const { return m_impl->show->params(m_impl->show->current()); }
const std::string& Player::last_preset() const { return m_impl->last_preset; }
std::string Player::window_title() const { return m_impl->title_text; }
int64_t Player::frames_presented() const { return m_impl->presented; }
bool Player::paused() const { return m_impl->paused; }
bool Player::locked() const { return m_impl->locked; }
float Player::manual_gain_db() const { return m_impl->gain_db; }
const std::string& Player::last_screenshot() const { return m_impl->last_screenshot; }
const StageTimes& Player::stage_times() const { return m_impl->stage_times; }
const std::string& Player::renderer() const { return m_impl->renderer_name; }

int Player::window_width() const
{
    // Asked from SDL each time, so it can differ from the show's size until a resize has settled.
    int width = 0;
    SDL_GetWindowSize(m_impl->window, &width, nullptr);
    return width;
}

int Player::window_height() const
{
    int height = 0;
    SDL_GetWindowSize(m_impl->window, nullptr, &height);
    return height;
}

int play(const PlayOptions& options, Console& console)
{
    if (options.list_devices) {
        // Audio alone is started, so listing the devices works without a display.
        SdlSession sdl(SDL_INIT_AUDIO);
        const AudioDevices devices = list_devices();
        console.out << "sound driver: " << SDL_GetCurrentAudioDriver() << "\nplayback devices:\n";
        for (const std::string& name : devices.playback)
            console.out << "  " << name << (name == devices.default_output ? " (default)" : "")
                        << '\n';
        console.out << "capture devices (for --capture --device NAME):\n";
        for (const std::string& name : devices.capture)
            console.out << "  " << name << '\n';
        // Uses the function open_sound() calls for a capture, so the line names the device a run
        // without --device would pick.
        const std::string chosen = choose_capture_device("", devices);
        console.out << "--capture without --device uses: "
                    << (chosen.empty() ? "the default input" : chosen) << '\n';
        return 0;
    }
    Player player(options, console);
    player.run();
    if (!options.quiet)
        console.err << "kaleon: presented " << player.frames_presented() << " frames\n";
    if (options.stats) {
        console.out << "renderer: " << player.renderer() << '\n';
        player.stage_times().print(console.out);
    }
    return 0;
}

} // namespace kaleon_cli
