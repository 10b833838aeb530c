#include "render.hpp"

#include "agc.hpp"
#include "beat.hpp"
#include "encoder_feed.hpp"
#include "errors.hpp"
#include "progress.hpp"
#include "video_file.hpp"

#include <kaleon/kaleon.hpp>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>

namespace kaleon_cli {
namespace {

volatile std::sig_atomic_t g_stop_requested = 0;

// Without a length to divide, several actors take turns of this long.
constexpr double kStreamTurnSeconds = 20.0;
// How far the sound given to a video file runs ahead of the frames: enough that ffmpeg, which
// reads its two inputs in its own order, never waits for sound while kaleon waits to give it a
// frame.
constexpr double kSoundLeadSeconds = 0.5;

std::string seconds_text(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

std::unique_ptr<AudioSource> open_source(const RenderOptions& options)
{
    if (options.input.empty())
        return open_demo_source();
    if (options.input == kStandardInput)
        return open_pcm_source(STDIN_FILENO, options.pcm);
    return open_file_source(options.input);
}

// Reads the source ahead of the frames: what is read goes at once to the video file (as it
// is: the file keeps the original sound), and waits in a queue for the frame it belongs to.
class AudioFeed {
public:
    // available: the samples the source announces from the start on (kUnknownLength for a
    // stream); limit: those the render covers, which may round up past them to a whole frame;
    // stream: the limit comes from the options, not from the source's length.
    AudioFeed(AudioSource& source, EncoderFeed* video, int64_t available, int64_t limit,
              bool stream)
        : m_source(source), m_video(video), m_available(available), m_limit(limit),
          m_stream(stream)
    {
    }

    // Makes the samples up to end available (fewer only when a stream of unknown length ended)
    // and reads on to end + lead for the video file.
    void fill(int64_t end, int64_t lead)
    {
        int64_t want = m_video ? end + lead : end;
        if (m_limit != kUnknownLength)
            want = std::min(want, m_limit);
        want = std::max(want, end);
        // A stream's end ends the render; only a file that announced more is padded.
        const bool cut = m_limit == kUnknownLength || m_stream;
        while (m_read < want && !(m_ended && cut)) {
            const auto count = static_cast<std::size_t>(std::min<int64_t>(want - m_read, 8192));
            const std::size_t old = m_left.size();
            m_left.resize(old + count);
            m_right.resize(old + count);
            std::size_t got = m_ended ? 0 : m_source.read(&m_left[old], &m_right[old], count);
            if (got < count) {
                m_ended = true;
                if (cut) {
                    m_left.resize(old + got);
                    m_right.resize(old + got);
                } else {
                    // Only real audio missing counts: the padding of the last frame never existed.
                    m_short = m_read + static_cast<int64_t>(got) < std::min(m_available, m_limit);
                    std::fill(m_left.begin() + static_cast<std::ptrdiff_t>(old + got),
                              m_left.end(), 0.0f);
                    std::fill(m_right.begin() + static_cast<std::ptrdiff_t>(old + got),
                              m_right.end(), 0.0f);
                    got = count;
                }
            }
            if (m_video)
                m_video->write_audio(&m_left[old], &m_right[old], got);
            m_read += static_cast<int64_t>(got);
        }
    }

    // Takes up to count queued samples (fewer only at the end of a stream).
    std::size_t take(std::vector<float>& left, std::vector<float>& right, std::size_t count)
    {
        count = std::min(count, m_left.size());
        left.assign(m_left.begin(), m_left.begin() + static_cast<std::ptrdiff_t>(count));
        right.assign(m_right.begin(), m_right.begin() + static_cast<std::ptrdiff_t>(count));
        m_left.erase(m_left.begin(), m_left.begin() + static_cast<std::ptrdiff_t>(count));
        m_right.erase(m_right.begin(), m_right.begin() + static_cast<std::ptrdiff_t>(count));
        return count;
    }

    bool exhausted() const { return m_ended && m_left.empty(); }
    bool short_input() const { return m_short; }

private:
    AudioSource& m_source;
    EncoderFeed* m_video;
    int64_t m_available;
    int64_t m_limit; // samples the render covers, or kUnknownLength
    bool m_stream;   // the limit comes from the options, not from the source's length
    int64_t m_read = 0;
    bool m_ended = false;
    bool m_short = false;
    std::vector<float> m_left, m_right;
};

} // namespace

void request_stop() { g_stop_requested = 1; }

bool stop_pending() { return g_stop_requested != 0; }

bool take_stop_request()
{
    if (!g_stop_requested)
        return false;
    g_stop_requested = 0;
    return true;
}

int64_t frames_to_render(int64_t length, int rate, int64_t start_sample, int fps, double duration,
                         int64_t frames)
{
    if (length == kUnknownLength) {
        int64_t count = kUnknownLength;
        if (duration > 0)
            count = std::max<int64_t>(1, std::llround(duration * fps));
        if (frames > 0)
            count = count == kUnknownLength ? frames : std::min(count, frames);
        return count;
    }
    const int64_t rest = std::max<int64_t>(0, length - start_sample);
    // In two steps, so that no length can overflow.
    int64_t count = rest / rate * fps + (rest % rate * fps + rate - 1) / rate;
    if (duration > 0 && duration * fps < static_cast<double>(count))
        count = std::max<int64_t>(1, std::llround(duration * fps));
    if (frames > 0)
        count = std::min(count, frames);
    return count;
}

std::size_t actor_for_frame(int64_t n, int64_t total, std::size_t count, int64_t switch_frames)
{
    if (count <= 1)
        return 0;
    if (switch_frames > 0)
        return static_cast<std::size_t>(n / switch_frames % static_cast<int64_t>(count));
    if (total <= 0)
        return 0;
    return static_cast<std::size_t>(n * static_cast<int64_t>(count) / total);
}

RenderResult render(const RenderOptions& options, Console& console)
{
    KN::System::init();
    std::unique_ptr<AudioSource> source = open_source(options);
    const int rate = source->rate();
    const bool stream = source->length() == kUnknownLength;
    if (!stream && options.start * rate >= static_cast<double>(source->length()))
        throw Error("--start " + seconds_text(options.start) + " is past the end of " +
                    source->name() + " (" +
                    seconds_text(static_cast<double>(source->length()) / rate) + ")");

    // Outputs are checked before anything is loaded or drawn.
    std::unique_ptr<VideoFileSink> video;
    if (!options.output.empty()) {
        video = std::make_unique<VideoFileSink>(options.output, options.show.width,
                                                options.show.height, options.fps, rate,
                                                options.encoding);
        if (!video_has_sound(video->format()) && !options.quiet)
            console.err << "kaleon: note: " << options.output << " will have no sound (GIF)\n";
    }
    std::vector<std::unique_ptr<FrameSink>> sinks;
    PngFrameSink* frame_files = nullptr;
    if (!options.frames_dir.empty()) {
        auto sink = std::make_unique<PngFrameSink>(options.frames_dir, options.every,
                                                   options.overwrite);
        frame_files = sink.get();
        sinks.push_back(std::move(sink));
    }
    if (!options.sheet.empty())
        sinks.push_back(std::make_unique<ContactSheetSink>(options.sheet));

    const int64_t start_sample = std::llround(options.start * rate);
    const int64_t total = frames_to_render(source->length(), rate, start_sample, options.fps,
                                           options.duration, options.frames);

    kal_set_seed(options.seed);
    kal_time_set_mode(KAL_TIME_MEDIA);
    const int64_t start_usecs = std::llround(options.start * 1e6);
    kal_time_set_media_usecs(start_usecs);
    const std::vector<ActorChoice> actors = resolve_actor_names(options.actors, KN::list_actors());
    // ffmpeg loads and sets up its encoder while the actors load, not after.
    if (video)
        video->begin();
    Show show(actors, options.show, console.err);

    KN::Audio audio;
    audio.set_rate(rate);
    AutoGain gain(rate);
    BeatDetector beats(rate);
    std::vector<float> left, right;
    // Fill the ring with the audio before the start, as a live listener would have heard it.
    const int64_t lead_in = std::min<int64_t>(start_sample, KAL_AUDIO_RING_SIZE);
    source->seek(start_sample - lead_in);
    if (lead_in > 0) {
        left.resize(static_cast<std::size_t>(lead_in));
        right.resize(left.size());
        const std::size_t got = source->read(left.data(), right.data(), left.size());
        if (options.agc)
            gain.process(left.data(), right.data(), got);
        audio.push(left.data(), right.data(), got);
        beats.process(left.data(), right.data(), got); // knows the level before the start
    }
    KalSongInfo* song = make_song_info(*source, options.start);
    show.new_song(song);
    kal_songinfo_free(song);

    int64_t switch_frames = 0;
    if (options.switch_seconds > 0)
        switch_frames = std::max<int64_t>(1, std::llround(options.switch_seconds * options.fps));
    else if (total == kUnknownLength && options.switch_beats == 0)
        switch_frames = std::llround(kStreamTurnSeconds * options.fps);
    // The encoder takes in each frame on its own thread while the next one is drawn.
    std::unique_ptr<EncoderFeed> encoder;
    if (video)
        encoder = std::make_unique<EncoderFeed>(EncoderFeed::target_for(*video),
                                                EncoderFeed::depth_for(video->frame_bytes()));
    AudioFeed feed(*source, encoder.get(),
                   stream ? kUnknownLength : source->length() - start_sample,
                   total == kUnknownLength ? kUnknownLength : total * rate / options.fps,
                   stream);
    const auto lead = static_cast<int64_t>(kSoundLeadSeconds * rate);

    for (auto& sink : sinks)
        sink->begin(total);
    Progress progress(console.err, console.err_is_terminal, options.quiet, total);
    // Only the frame files and the sheet take RGB: a 4K picture is 25 MB to make for nothing.
    RgbImage frame = sinks.empty() ? RgbImage() : RgbImage(options.show.width, options.show.height);
    RenderResult result;
    int beat_count = 0;
    const auto started = std::chrono::steady_clock::now();
    for (int64_t n = 0; total == kUnknownLength || n < total; ++n) {
        if (take_stop_request()) {
            progress.finish(result.frames);
            throw Interrupted("interrupted after " + std::to_string(result.frames) + " frames");
        }
        const int64_t from = n * rate / options.fps;
        const int64_t to = (n + 1) * rate / options.fps;
        feed.fill(to, lead);
        if (feed.exhausted())
            break; // a stream ended on a frame boundary
        const std::size_t got = feed.take(left, right, static_cast<std::size_t>(to - from));
        left.resize(static_cast<std::size_t>(to - from), 0.0f);
        right.resize(left.size(), 0.0f);
        if (options.agc)
            gain.process(left.data(), right.data(), got);
        audio.push(left.data(), right.data(), left.size());

        const double now = static_cast<double>(n) / options.fps;
        kal_time_set_media_usecs(start_usecs + n * 1000000 / options.fps);
        std::size_t turn;
        if (options.switch_beats > 0) {
            beat_count += beats.process(left.data(), right.data(), left.size()) ? 1 : 0;
            turn = static_cast<std::size_t>(beat_count / options.switch_beats) % show.turns();
        } else {
            turn = actor_for_frame(n, total, show.turns(), switch_frames);
        }
        // The transition's first frame already shows a step of it.
        show.switch_to(turn, now - 1.0 / options.fps);
        const KN::Video& picture = show.draw(audio, now);
        const std::string& name = show.name(show.current());
        if (encoder)
            encoder->write(picture);
        if (!sinks.empty()) {
            rgb_from_bgra(static_cast<const uint8_t*>(picture.get_pixels()), picture.get_pitch(),
                          frame);
            const FrameInfo info{n, options.start + now, name};
            for (auto& sink : sinks)
                sink->write(frame, info);
        }
        if (std::find(result.actors.begin(), result.actors.end(), name) == result.actors.end())
            result.actors.push_back(name);
        result.frames = n + 1;
        progress.update(result.frames);
        if (got < left.size())
            break; // the stream ended inside this frame
    }
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    progress.finish(result.frames);
    for (const std::string& warning : source->take_warnings())
        console.err << "kaleon: warning: " << warning << '\n';
    if (result.frames == 0)
        throw Error(source->name() + " held no audio");
    if (encoder)
        encoder->finish();
    for (auto& sink : sinks)
        sink->finish();
    if (frame_files)
        result.files = frame_files->written();
    if (feed.short_input())
        console.err << "kaleon: warning: " << source->name()
                    << " ended before its announced length; the rest was rendered as silence\n";
    return result;
}

} // namespace kaleon_cli
