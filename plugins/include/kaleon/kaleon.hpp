// kaleon.hpp — the C++ face (KN::) of the kaleon host library.
//
// The classes here are the very objects behind the C handles of kaleon.h: a KalVideo* is a
// KN::Video*, a KalPluginData* a KN::PluginData*. Reference-counted objects (Buffer, Video,
// Actor, Morph) carry an intrusive count; KN::RefPtr<T> holds one reference.
//
// Only the public methods below are the contract. Private members belong to the host and may
// change; plug-ins never construct these objects on the stack except Time, Palette and Audio.
#ifndef KALEON_KALEON_HPP
#define KALEON_KALEON_HPP

#include <kaleon/kaleon.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace KN {

// Holds one reference of an intrusively counted object (T has ref() and unref()).
template <typename T>
class RefPtr {
public:
    RefPtr() = default;
    RefPtr(std::nullptr_t) {}
    // Adopts a reference the caller already owns (the count is not raised).
    static RefPtr adopt(T* object) { RefPtr p; p.m_ptr = object; return p; }
    RefPtr(const RefPtr& other) : m_ptr(other.m_ptr) { if (m_ptr) m_ptr->ref(); }
    RefPtr(RefPtr&& other) noexcept : m_ptr(other.m_ptr) { other.m_ptr = nullptr; }
    RefPtr& operator=(RefPtr other) noexcept { std::swap(m_ptr, other.m_ptr); return *this; }
    ~RefPtr() { if (m_ptr) m_ptr->unref(); }
    T* get() const { return m_ptr; }
    T* operator->() const { return m_ptr; }
    T& operator*() const { return *m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }
    // Gives up the reference without dropping it.
    T* release() { T* p = m_ptr; m_ptr = nullptr; return p; }
    void reset() { RefPtr().swap(*this); }
    void swap(RefPtr& other) noexcept { std::swap(m_ptr, other.m_ptr); }
    friend bool operator==(const RefPtr& a, std::nullptr_t) { return a.m_ptr == nullptr; }

private:
    T* m_ptr = nullptr;
};

// ---- Time --------------------------------------------------------------------------------

// A reading of the host clock (see kal_time_set_mode): seconds and nanoseconds.
struct Time {
    int64_t sec = 0;
    int64_t nsec = 0; // 0 .. 999 999 999

    // [any thread] The host clock now: live = monotonic real clock, media = the render clock.
    static Time now();
    static Time from_usecs(int64_t usecs);
    int64_t to_usecs() const { return sec * 1000000 + nsec / 1000; }
    int64_t to_msecs() const { return sec * 1000 + nsec / 1000000; }
    friend Time operator-(const Time& a, const Time& b);
};

// ---- Random ------------------------------------------------------------------------------

class RandomContext {
public:
    explicit RandomContext(uint32_t seed = 0);
    void set_seed(uint32_t seed);
    uint32_t get_seed() const;
    uint32_t get_int();                    // uniform unsigned 32-bit
    int get_int_range(int lower, int upper); // both ends included
    float get_float();                     // [0, 1]
    double get_double();                   // [0, 1]

private:
    uint64_t m_state = 0;
    uint64_t m_inc = 0;
    uint32_t m_seed = 0;
};

// ---- Buffers -----------------------------------------------------------------------------

class Buffer;
using BufferPtr = RefPtr<Buffer>;

class Buffer {
public:
    static BufferPtr create();                              // empty, borrows nothing yet
    static BufferPtr wrap(void* data, std::size_t size, bool own);
    static BufferPtr allocate(std::size_t size);            // owned, zero-filled

    // Points the buffer at borrowed memory (any owned memory is freed first).
    void set(void* data, std::size_t size);
    void* get_data() const;
    std::size_t get_size() const;

    void ref();
    void unref();

    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

private:
    Buffer() = default;
    ~Buffer();
    friend struct BufferAccess;
    void* m_data = nullptr;
    std::size_t m_size = 0;
    bool m_own = false;
    int m_refcount = 1;
};

// ---- Palette -----------------------------------------------------------------------------

class Palette {
public:
    explicit Palette(int ncolors = 256); // all entries zero
    std::vector<KalColor> colors;        // red, green, blue, alpha
    int size() const { return static_cast<int>(colors.size()); }
    KalColor& operator[](int i) { return colors[static_cast<std::size_t>(i)]; }
    const KalColor& operator[](int i) const { return colors[static_cast<std::size_t>(i)]; }
};

// ---- Audio -------------------------------------------------------------------------------

class Audio {
public:
    Audio();
    ~Audio();
    Audio(const Audio&) = delete;
    Audio& operator=(const Audio&) = delete;

    // Fills buffer with the most recent size/4 samples of channel ("left" or "right").
    bool get_sample(Buffer& buffer, std::string_view channel) const;
    // The mean of the named channels.
    bool get_sample_mixed_simple(Buffer& buffer, const std::vector<std::string>& channels) const;
    // Spectrum of channel at a resolution of bins frequency bins, that is of its most recent
    // 2·bins samples, into out: one magnitude per float of out, grouped as
    // get_spectrum_for_sample does when out holds fewer (usually out holds bins floats).
    bool get_spectrum(Buffer& out, std::size_t bins, std::string_view channel,
                      bool normalised) const;
    static bool get_spectrum_for_sample(Buffer& out, const Buffer& samples, bool normalised);

    // Host side: appends stereo frames (either pointer may be null for silence).
    void push(const float* left, const float* right, std::size_t frames);
    void set_rate(int rate);
    int get_rate() const;
    void clear();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// ---- Surfaces ----------------------------------------------------------------------------

class Video;
using VideoPtr = RefPtr<Video>;

class Video {
public:
    static VideoPtr create(int width, int height, KalVideoDepth depth);
    static VideoPtr wrap(void* pixels, bool owner, int width, int height, KalVideoDepth depth,
                         int pitch = 0);
    static VideoPtr load_from_file(const std::string& path);

    void* get_pixels() const;
    int get_width() const;
    int get_height() const;
    int get_pitch() const;
    KalVideoDepth get_depth() const;
    int get_bpp() const;            // BYTES per pixel (kal_video_depth_bpp counts bits)
    std::size_t get_size() const;   // pitch × height
    Palette* get_palette() const;   // null when none was set
    void set_palette(const Palette& palette);

    void set_compose_type(KalVideoComposeType type);
    void set_compose_function(KalVideoComposeFunc func);
    void set_compose_surface(uint8_t alpha);

    void blit(const Video& src, int x, int y, bool alpha);
    void convert_depth(const Video& src);
    void scale(const Video& src, KalVideoScaleMethod method);
    void mirror(const Video& src, KalVideoMirrorOrient orient);
    void fill_color(const KalColor& color);

    void ref();
    void unref();

    Video(const Video&) = delete;
    Video& operator=(const Video&) = delete;

private:
    Video() = default;
    ~Video();
    friend struct VideoAccess;
    void* m_pixels = nullptr;
    bool m_own = false;
    int m_width = 0;
    int m_height = 0;
    int m_pitch = 0;
    KalVideoDepth m_depth = KAL_VIDEO_DEPTH_NONE;
    std::unique_ptr<Palette> m_palette;
    KalVideoComposeType m_compose_type = KAL_VIDEO_COMPOSE_TYPE_NONE;
    KalVideoComposeFunc m_compose_func = nullptr;
    uint8_t m_surface_alpha = 255;
    int m_refcount = 1;
};

// ---- Events, parameters, song information -------------------------------------------------

class EventQueue;
class Param;
class ParamList;
class ParamValidator;
class SongInfo;
class Rectangle;

// ---- Plug-ins ----------------------------------------------------------------------------

// The host's plug-in object: the loaded library, its descriptor and the instance's handle.
class PluginData;

class Actor;
using ActorPtr = RefPtr<Actor>;

// An actor loaded by registered name and driven through its lifecycle.
class Actor {
public:
    // Loads libactor_<name> from the actor directories; null (with a logged reason) on failure.
    static ActorPtr load(std::string_view name);
    // As load, but says why it failed in *error.
    static ActorPtr load(std::string_view name, std::string* error);

    // Calls init; false (with a logged reason) when the plug-in cannot run. After a failed init
    // the plug-in's cleanup is called at once. Quenzel, Swarmel and Astrelle keep their engine
    // at module level: a second live instance of one of them is refused before its init.
    bool realize();
    // As realize, but says why it failed in *error.
    bool realize(std::string* error);
    int get_supported_depths() const;
    const KalPluginInfo& get_info() const;
    // The library file it was loaded from.
    const std::string& get_path() const;
    PluginData& get_plugin() const;
    KalParamList* get_params() const;
    KalEventQueue* get_event_queue() const;

    // Gives the actor its target surface.
    void set_video(VideoPtr video);
    VideoPtr get_video() const;
    // Negotiates the surface size through requisition and queues the resize event (unless
    // noevent). forced keeps the surface size as it is.
    bool video_negotiate(KalVideoDepth depth, bool noevent, bool forced);
    // requisition without an instance: the size the plug-in would accept.
    void requisition(int& width, int& height) const;

    // One frame: events, render, palette (applied to an 8-bit surface).
    void run(Audio& audio);
    Palette* get_palette() const;

    void ref();
    void unref();

private:
    Actor();
    ~Actor();
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    int m_refcount = 1;
};

class Morph;
using MorphPtr = RefPtr<Morph>;

// A transition plug-in loaded by registered name (libmorph_<name>).
class Morph {
public:
    static MorphPtr load(std::string_view name);
    static MorphPtr load(std::string_view name, std::string* error);
    static std::vector<std::string> list();

    bool realize();
    const KalPluginInfo& get_info() const;
    void set_video(VideoPtr dest);
    void set_progress(float progress); // clamped to 0..1
    float get_progress() const;
    // Draws the transition of src1 → src2 into the video given with set_video.
    void run(Audio& audio, VideoPtr src1, VideoPtr src2);

    void ref();
    void unref();

private:
    Morph();
    ~Morph();
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    int m_refcount = 1;
};

// Registered actor names found in the actor directories, sorted.
std::vector<std::string> list_actors();
// The directories searched for actors / morphs, in order.
std::vector<std::string> actor_paths();
std::vector<std::string> morph_paths();

// ---- Discrete Fourier transform ------------------------------------------------------------

// Magnitude spectrum of real input: DFT(samples_out, samples_in) takes samples_in floats and
// writes samples_out magnitudes, bin k of a transform of length max(samples_in, 2·samples_out)
// (input zero-padded); a full-scale sine at a bin centre gives 1.0.
class DFT {
public:
    DFT(unsigned int samples_out, unsigned int samples_in);
    ~DFT();
    DFT(const DFT&) = delete;
    DFT& operator=(const DFT&) = delete;
    void perform(float* output, const float* input);
    unsigned int get_samples_out() const;
    unsigned int get_samples_in() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// ---- System ------------------------------------------------------------------------------

class System {
public:
    // Reads and removes the host's own options from argv (--kaleon-seed=N,
    // --kaleon-verbosity=N); safe to call more than once.
    static void init(int& argc, char**& argv);
    static void init();
    static RandomContext& get_rng();
    static bool is_initialized();
};

} // namespace KN

#endif // KALEON_KALEON_HPP
