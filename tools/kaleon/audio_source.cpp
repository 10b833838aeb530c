#include "audio_source.hpp"

#include "audio_decoder.hpp"
#include "downmix.hpp"
#include "errors.hpp"
#include "render.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

namespace kaleon_cli {
namespace {

namespace fs = std::filesystem;

// The host expects samples in [-1, 1]; float files and lossy decoders can step outside it. A
// NaN or an infinity would poison every sum the actors, the gain and the spectrum take: NaN
// becomes silence, infinity full scale, and not_finite records that one was met.
float to_sample(float value, bool& not_finite)
{
    if (!std::isfinite(value)) {
        not_finite = true;
        return std::isnan(value) ? 0.0f : std::copysign(1.0f, value);
    }
    return std::clamp(value, -1.0f, 1.0f);
}

std::string not_finite_warning(const std::string& what)
{
    return what + " holds samples that are not numbers (NaN or infinity): NaN is heard as "
                  "silence, infinity as full scale";
}

// The demo music, synthesized on first use: asking for its length costs nothing, so a command
// that fails before rendering never waits for it.
class DemoSource final : public AudioSource {
public:
    std::string name() const override { return "the demo music"; }
    int rate() const override { return kDemoMusicRate; }
    int64_t length() const override
    {
        return std::llround(kDemoMusicSeconds * kDemoMusicRate);
    }
    const SongTags& tags() const override { return m_tags; }
    void seek(int64_t frame) override { m_position = std::clamp<int64_t>(frame, 0, length()); }

    std::size_t read(float* left, float* right, std::size_t count) override
    {
        if (m_track.left.empty())
            m_track = demo_music_render(kDemoMusicRate);
        const std::size_t n = std::min(count, static_cast<std::size_t>(length() - m_position));
        std::copy_n(m_track.left.begin() + m_position, n, left);
        std::copy_n(m_track.right.begin() + m_position, n, right);
        m_position += static_cast<int64_t>(n);
        return n;
    }

private:
    StereoTrack m_track;
    SongTags m_tags{"kaleon demo", ""};
    int64_t m_position = 0;
};

// Where libsndfile's channel-map entry stands.
Speaker speaker_at(int place)
{
    switch (place) {
    case SF_CHANNEL_MAP_MONO: return Speaker::Mono;
    case SF_CHANNEL_MAP_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT: return Speaker::FrontLeft;
    case SF_CHANNEL_MAP_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT: return Speaker::FrontRight;
    case SF_CHANNEL_MAP_CENTER:
    case SF_CHANNEL_MAP_FRONT_CENTER:
    case SF_CHANNEL_MAP_AMBISONIC_B_W: return Speaker::FrontCenter;
    case SF_CHANNEL_MAP_LFE: return Speaker::LowFrequency;
    case SF_CHANNEL_MAP_REAR_LEFT: return Speaker::BackLeft;
    case SF_CHANNEL_MAP_REAR_RIGHT: return Speaker::BackRight;
    case SF_CHANNEL_MAP_REAR_CENTER: return Speaker::BackCenter;
    case SF_CHANNEL_MAP_SIDE_LEFT: return Speaker::SideLeft;
    case SF_CHANNEL_MAP_SIDE_RIGHT: return Speaker::SideRight;
    case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER: return Speaker::FrontLeftOfCenter;
    case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER: return Speaker::FrontRightOfCenter;
    case SF_CHANNEL_MAP_TOP_FRONT_LEFT:
    case SF_CHANNEL_MAP_TOP_REAR_LEFT: return Speaker::TopLeft;
    case SF_CHANNEL_MAP_TOP_FRONT_RIGHT:
    case SF_CHANNEL_MAP_TOP_REAR_RIGHT: return Speaker::TopRight;
    case SF_CHANNEL_MAP_TOP_CENTER:
    case SF_CHANNEL_MAP_TOP_FRONT_CENTER:
    case SF_CHANNEL_MAP_TOP_REAR_CENTER: return Speaker::TopCenter;
    default: return Speaker::Other;
    }
}

// The file's own channel map when it has one (WAVE_FORMAT_EXTENSIBLE, CAF, what ffmpeg
// writes when it decodes a surround track), else WAVE's order for that many channels.
Downmix downmix_of(SNDFILE* file, int channels)
{
    std::vector<int> map(static_cast<std::size_t>(channels));
    if (channels > 2 &&
        sf_command(file, SFC_GET_CHANNEL_MAP_INFO, map.data(),
                   static_cast<int>(map.size() * sizeof(int))) == SF_TRUE) {
        // A map of unknown places (libsndfile gives one for a mask it cannot read) is no map.
        if (std::find(map.begin(), map.end(), SF_CHANNEL_MAP_INVALID) != map.end())
            return Downmix::for_count(channels);
        std::vector<Speaker> speakers;
        for (int place : map)
            speakers.push_back(speaker_at(place));
        return Downmix::for_layout(speakers);
    }
    return Downmix::for_count(channels);
}

class SndfileSource final : public AudioSource {
public:
    // Reads file, opened from the file named opened_from, named path in messages (a decoded
    // copy keeps its original's name).
    SndfileSource(SNDFILE* file, const SF_INFO& info, const std::string& opened_from,
                  const std::string& path)
        : m_path(path), m_info(info)
    {
        m_file.reset(file);
        if (m_info.channels <= 0 || m_info.samplerate <= 0)
            throw Error("audio file '" + path + "' holds no audio");
        // The same bounds as raw PCM: the sound sent ahead of the frames must fit ffmpeg's pipe.
        if (m_info.samplerate < 1000 || m_info.samplerate > 384000)
            throw Error("audio file '" + path + "': its sample rate " +
                        std::to_string(m_info.samplerate) +
                        " is out of bounds: 1000 to 384000 samples per second");
        // A stream cut short (or one whose header gives no length) announces SF_COUNT_MAX
        // frames; count what is really there so the render knows its length.
        if (m_info.frames == SF_COUNT_MAX) {
            m_info.frames = count_frames();
            // Opened afresh rather than sought back: a damaged file may decode but not seek.
            SF_INFO again{};
            m_file.reset(sf_open(opened_from.c_str(), SFM_READ, &again));
            if (!m_file)
                throw Error("audio file '" + path + "': cannot read it again: " +
                            sf_strerror(nullptr));
        }
        if (m_info.frames <= 0)
            throw Error("audio file '" + path + "' holds no audio");
        m_mix = downmix_of(m_file.get(), m_info.channels);
        if (m_info.channels > 2)
            warn_once("audio file '" + path + "' has " + m_mix.description() +
                      ": the actors and the video's sound hear them mixed down to stereo");
        if (const char* title = sf_get_string(m_file.get(), SF_STR_TITLE))
            m_tags.title = title;
        if (const char* artist = sf_get_string(m_file.get(), SF_STR_ARTIST))
            m_tags.artist = artist;
    }

    std::string name() const override { return m_path; }
    int rate() const override { return m_info.samplerate; }
    int64_t length() const override { return m_info.frames; }
    const SongTags& tags() const override { return m_tags; }

    void seek(int64_t frame) override
    {
        frame = std::clamp<int64_t>(frame, 0, length());
        if (frame == m_position)
            return; // the usual start at 0 needs no seek, which a damaged file may refuse
        if (sf_seek(m_file.get(), frame, SEEK_SET) < 0)
            fail("cannot seek");
        m_position = frame;
    }

    std::size_t read(float* left, float* right, std::size_t count) override
    {
        const auto channels = static_cast<std::size_t>(m_info.channels);
        std::size_t done = 0;
        while (done < count) {
            const std::size_t chunk = std::min<std::size_t>(count - done, 4096);
            m_interleaved.resize(chunk * channels);
            const sf_count_t got =
                sf_readf_float(m_file.get(), m_interleaved.data(), static_cast<sf_count_t>(chunk));
            // A file cut short (a FLAC "lost sync") ends where decoding stopped; the render
            // warns that it ended before its announced length.
            if (sf_error(m_file.get()) != SF_ERR_NO_ERROR && got <= 0)
                break;
            bool not_finite = false;
            for (sf_count_t i = 0; i < got; ++i) {
                float* frame = &m_interleaved[static_cast<std::size_t>(i) * channels];
                for (std::size_t c = 0; c < channels; ++c)
                    frame[c] = to_sample(frame[c], not_finite);
                m_mix.fold(frame, left[done], right[done]);
                ++done;
            }
            if (not_finite)
                warn_once(not_finite_warning("audio file '" + m_path + "'"));
            if (got < static_cast<sf_count_t>(chunk))
                break;
        }
        m_position += static_cast<int64_t>(done);
        return done;
    }

private:
    sf_count_t count_frames()
    {
        std::vector<float> scratch(4096 * static_cast<std::size_t>(m_info.channels));
        sf_count_t total = 0;
        for (sf_count_t got; (got = sf_readf_float(m_file.get(), scratch.data(), 4096)) > 0;)
            total += got;
        if (sf_error(m_file.get()) != SF_ERR_NO_ERROR)
            fail("read error");
        return total;
    }

    [[noreturn]] void fail(const char* what) const
    {
        throw Error("audio file '" + m_path + "': " + what + ": " + sf_strerror(m_file.get()));
    }

    std::string m_path;
    SF_INFO m_info{};
    std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> m_file{nullptr, sf_close};
    int64_t m_position = 0; // the next frame read
    SongTags m_tags;
    std::vector<float> m_interleaved;
    Downmix m_mix;
};

float pcm_sample(const uint8_t* p, PcmFormat::Encoding encoding, bool& not_finite)
{
    switch (encoding) {
    case PcmFormat::Encoding::u8:
        return (static_cast<float>(p[0]) - 128.0f) / 128.0f;
    case PcmFormat::Encoding::s16le:
        return static_cast<float>(static_cast<int16_t>(p[0] | p[1] << 8)) / 32768.0f;
    case PcmFormat::Encoding::s32le: {
        const auto bits = static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) |
                          static_cast<uint32_t>(p[3]) << 24;
        return static_cast<float>(static_cast<double>(static_cast<int32_t>(bits)) / 2147483648.0);
    }
    case PcmFormat::Encoding::f32le: {
        const uint32_t bits = static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) |
                              static_cast<uint32_t>(p[3]) << 24;
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return to_sample(value, not_finite);
    }
    }
    return 0.0f;
}

// Raw PCM from a pipe. A read that stops inside a sample frame keeps the partial bytes for the
// next one, since pipes deliver whatever is at hand.
class PcmSource final : public AudioSource {
public:
    PcmSource(int fd, const PcmFormat& format, std::string name)
        : m_fd(fd), m_format(format), m_name(std::move(name))
    {
        if (format.rate < 1000 || format.rate > 384000)
            throw UsageError("--rate: " + std::to_string(format.rate) +
                             " is out of bounds: 1000 to 384000 samples per second");
        if (format.channels < 1 || format.channels > 32)
            throw UsageError("--channels: " + std::to_string(format.channels) +
                             " is out of bounds: 1 to 32");
        // Raw PCM carries no channel map: WAVE's order is the usual one.
        m_mix = Downmix::for_count(format.channels);
    }

    std::string name() const override { return m_name; }
    int rate() const override { return m_format.rate; }
    int64_t length() const override { return kUnknownLength; }
    const SongTags& tags() const override { return m_tags; }

    void seek(int64_t frame) override
    {
        std::vector<float> scratch(4096);
        while (m_position < frame &&
               read(scratch.data(), scratch.data(),
                    static_cast<std::size_t>(std::min<int64_t>(frame - m_position, 4096))) > 0) {
        }
    }

    std::size_t read(float* left, float* right, std::size_t count) override
    {
        const auto frame_bytes =
            static_cast<std::size_t>(m_format.bytes_per_sample() * m_format.channels);
        std::size_t done = 0;
        while (done < count && !m_ended) {
            m_bytes.resize(m_kept + std::min<std::size_t>(count - done, 4096) * frame_bytes);
            const ssize_t got = ::read(m_fd, m_bytes.data() + m_kept, m_bytes.size() - m_kept);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                throw Error("cannot read " + m_name + ": " + std::strerror(errno));
            }
            if (got == 0) {
                m_ended = true;
                if (m_kept > 0)
                    warn_once(m_name + " ended inside a sample frame: its last " +
                              std::to_string(m_kept) + " bytes (of " +
                              std::to_string(frame_bytes) + " per frame) were dropped");
            }
            const std::size_t have = m_kept + static_cast<std::size_t>(got);
            const std::size_t frames = have / frame_bytes;
            const auto step = static_cast<std::size_t>(m_format.bytes_per_sample());
            bool not_finite = false;
            m_samples.resize(static_cast<std::size_t>(m_format.channels));
            for (std::size_t i = 0; i < frames; ++i, ++done) {
                const uint8_t* frame = m_bytes.data() + i * frame_bytes;
                for (std::size_t c = 0; c < m_samples.size(); ++c)
                    m_samples[c] = pcm_sample(frame + c * step, m_format.encoding, not_finite);
                m_mix.fold(m_samples.data(), left[done], right[done]);
            }
            if (not_finite)
                warn_once(not_finite_warning(m_name));
            m_kept = have - frames * frame_bytes;
            std::memmove(m_bytes.data(), m_bytes.data() + frames * frame_bytes, m_kept);
        }
        m_position += static_cast<int64_t>(done);
        return done;
    }

private:
    int m_fd;
    PcmFormat m_format;
    std::string m_name;
    SongTags m_tags;
    std::vector<uint8_t> m_bytes;
    std::vector<float> m_samples; // one frame's samples, one per channel
    Downmix m_mix;
    std::size_t m_kept = 0;
    int64_t m_position = 0;
    bool m_ended = false;
};

// A pipe's whole stream in a private temporary file, so that libsndfile and ffmpeg can seek in
// it and measure it; removed with the object (an opened copy stays readable).
class PipeCopy {
public:
    // Reads fd (non-blocking) until its writer closes it; named name in messages.
    PipeCopy(int fd, const std::string& name)
    {
        std::string pattern = (fs::temp_directory_path() / "kaleon-pipe-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw Error("cannot make a temporary folder for the audio from '" + name + "' in " +
                        fs::temp_directory_path().string() + ": " + std::strerror(errno));
        m_folder = pattern;
        m_path = m_folder / "audio";
        try {
            copy(fd, name);
        } catch (...) {
            std::error_code ec;
            fs::remove_all(m_folder, ec);
            throw;
        }
    }
    ~PipeCopy()
    {
        std::error_code ec;
        fs::remove_all(m_folder, ec);
    }
    PipeCopy(const PipeCopy&) = delete;
    PipeCopy& operator=(const PipeCopy&) = delete;

    const fs::path& path() const { return m_path; }

private:
    void copy(int fd, const std::string& name)
    {
        const std::string what = "cannot read audio file '" + name + "': ";
        std::ofstream out(m_path, std::ios::binary);
        std::vector<char> buffer(1 << 16);
        std::size_t total = 0;
        while (true) {
            const ssize_t got = ::read(fd, buffer.data(), buffer.size());
            if (got > 0) {
                out.write(buffer.data(), got);
                total += static_cast<std::size_t>(got);
                continue;
            }
            if (got == 0)
                break; // no writer (any more)
            if (errno != EAGAIN && errno != EINTR)
                throw Error(what + std::strerror(errno));
            if (stop_pending())
                throw Interrupted("interrupted while reading '" + name + "'");
            pollfd wait{fd, POLLIN, 0};
            ::poll(&wait, 1, 200); // wakes for a stop request at least five times a second
        }
        out.close();
        if (!out)
            throw Error("cannot copy the audio from '" + name + "' to " + m_path.string() +
                        ": " + std::strerror(errno));
        if (total == 0)
            throw Error(what + "the pipe is empty: nothing was written to it");
    }

    fs::path m_folder;
    fs::path m_path;
};

} // namespace

int PcmFormat::bytes_per_sample() const
{
    switch (encoding) {
    case Encoding::u8:
        return 1;
    case Encoding::s16le:
        return 2;
    case Encoding::s32le:
    case Encoding::f32le:
        return 4;
    }
    return 2;
}

PcmFormat::Encoding parse_pcm_encoding(const std::string& name)
{
    using E = PcmFormat::Encoding;
    for (const auto& [text, encoding] : {std::pair{"u8", E::u8}, std::pair{"s16le", E::s16le},
                                         std::pair{"s32le", E::s32le},
                                         std::pair{"f32le", E::f32le}})
        if (name == text)
            return encoding;
    throw UsageError("--format: unknown sample format '" + name +
                     "'; use s16le, s32le, f32le or u8");
}

std::unique_ptr<AudioSource> open_pcm_source(int fd, const PcmFormat& format, std::string name)
{
    return std::make_unique<PcmSource>(fd, format, std::move(name));
}

KalSongInfo* make_song_info(const AudioSource& source, double elapsed_seconds)
{
    const SongTags& tags = source.tags();
    KalSongInfo* info = kal_songinfo_new(KAL_SONGINFO_TYPE_SIMPLE);
    std::string simple = tags.title;
    if (!tags.artist.empty() && !tags.title.empty()) {
        kal_songinfo_set_type(info, KAL_SONGINFO_TYPE_ADVANCED);
        kal_songinfo_set_artist(info, tags.artist.c_str());
        kal_songinfo_set_song(info, tags.title.c_str());
        simple = tags.artist + " - " + tags.title;
    } else if (simple.empty()) {
        simple = std::filesystem::path(source.name()).stem().string();
    }
    kal_songinfo_set_simple_name(info, simple.c_str());
    const int64_t length = source.length();
    kal_songinfo_set_length(
        info, length == kUnknownLength ? -1 : static_cast<long>(length * 1000 / source.rate()));
    kal_songinfo_set_elapsed(info, std::lround(elapsed_seconds * 1000));
    return info;
}

std::unique_ptr<AudioSource> open_demo_source()
{
    return std::make_unique<DemoSource>();
}

std::unique_ptr<AudioSource> open_file_source(const std::string& path)
{
    const std::string what = "cannot read audio file '" + path + "': ";
    // Opened without waiting, so that a named pipe nobody writes to cannot hang the command.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw Error(what + std::strerror(errno));
    struct stat st {};
    const bool known = ::fstat(fd, &st) == 0;
    const int error = errno;
    std::optional<PipeCopy> copy;
    try {
        if (!known)
            throw Error(what + std::strerror(error));
        if (S_ISDIR(st.st_mode))
            throw Error(what + "it is a folder, not a file");
        if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
            copy.emplace(fd, path);
        else if (!S_ISREG(st.st_mode))
            throw Error(what + "it is a device, not a file");
        else if (st.st_size == 0)
            throw Error(what + "the file is empty (0 bytes)");
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    const std::string file = copy ? copy->path().string() : path;

    SF_INFO info{};
    if (SNDFILE* opened = sf_open(file.c_str(), SFM_READ, &info))
        return std::make_unique<SndfileSource>(opened, info, file, path);
    const std::string reason = sf_strerror(nullptr);
    // AAC, Opus, WMA and the like: ffmpeg decodes what libsndfile does not know.
    try {
        const DecodedAudio decoded(file);
        SNDFILE* opened = sf_open(decoded.path().c_str(), SFM_READ, &info);
        if (!opened)
            throw Error(std::string("cannot read ffmpeg's decoding: ") + sf_strerror(nullptr));
        return std::make_unique<SndfileSource>(opened, info, decoded.path().string(), path);
    } catch (const Error& e) {
        throw Error(what + reason + " (libsndfile); " + e.what());
    }
}

} // namespace kaleon_cli
