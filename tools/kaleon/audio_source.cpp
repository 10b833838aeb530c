#include "audio_source.hpp"

#include "errors.hpp"

#include <algorithm>
#include <cmath>
#include <sndfile.h>
#include <vector>

namespace kaleon_cli {
namespace {

// The host expects samples in [-1, 1]; float files and lossy decoders can step outside it.
float to_sample(float value)
{
    if (std::isnan(value))
        return 0.0f;
    return std::clamp(value, -1.0f, 1.0f);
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
    SongTags m_tags{"kaleon demo", "The kaleon developers"};
    int64_t m_position = 0;
};

class SndfileSource final : public AudioSource {
public:
    explicit SndfileSource(const std::string& path) : m_path(path)
    {
        m_file.reset(sf_open(path.c_str(), SFM_READ, &m_info));
        if (!m_file)
            throw Error("cannot read audio file '" + path + "': " + sf_strerror(nullptr));
        if (m_info.channels <= 0 || m_info.samplerate <= 0)
            throw Error("audio file '" + path + "' holds no audio");
        // A stream cut short (or one whose header gives no length) announces SF_COUNT_MAX
        // frames; count what is really there so the render knows its length.
        if (m_info.frames == SF_COUNT_MAX) {
            m_info.frames = count_frames();
            seek(0);
        }
        if (m_info.frames <= 0)
            throw Error("audio file '" + path + "' holds no audio");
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
        if (sf_seek(m_file.get(), frame, SEEK_SET) < 0)
            fail("cannot seek");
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
            if (sf_error(m_file.get()) != SF_ERR_NO_ERROR)
                fail("read error");
            for (sf_count_t i = 0; i < got; ++i) {
                const float* frame = &m_interleaved[static_cast<std::size_t>(i) * channels];
                left[done] = to_sample(frame[0]);
                right[done] = to_sample(channels > 1 ? frame[1] : frame[0]);
                ++done;
            }
            if (got < static_cast<sf_count_t>(chunk))
                break;
        }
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
    SongTags m_tags;
    std::vector<float> m_interleaved;
};

} // namespace

std::unique_ptr<AudioSource> open_demo_source()
{
    return std::make_unique<DemoSource>();
}

std::unique_ptr<AudioSource> open_file_source(const std::string& path)
{
    return std::make_unique<SndfileSource>(path);
}

} // namespace kaleon_cli
