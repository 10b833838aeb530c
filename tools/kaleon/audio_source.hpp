// Where the rendered audio comes from. A source hands out stereo frames in order; the render
// pipeline pushes them into the host's audio object as the media clock advances.
#ifndef KALEON_TOOLS_AUDIO_SOURCE_HPP
#define KALEON_TOOLS_AUDIO_SOURCE_HPP

#include "demo_music.hpp"

#include <kaleon/kaleon.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kaleon_cli {

struct SongTags {
    std::string title;  // empty when unknown
    std::string artist; // empty when unknown
};

// Length of a stream that is read until it ends (raw PCM on standard input).
inline constexpr int64_t kUnknownLength = -1;

// Raw PCM as another program writes it: little-endian, channels interleaved.
struct PcmFormat {
    enum class Encoding { u8, s16le, s32le, f32le };
    Encoding encoding = Encoding::s16le;
    int rate = 44100;
    int channels = 2;

    int bytes_per_sample() const;
};

// "s16le", "s32le", "f32le" or "u8" (the names ffmpeg and most players use); throws UsageError
// naming the accepted ones for anything else.
PcmFormat::Encoding parse_pcm_encoding(const std::string& name);

class AudioSource {
public:
    virtual ~AudioSource() = default;
    // What the source is, for messages: a file path or "the demo music".
    virtual std::string name() const = 0;
    virtual int rate() const = 0;
    // Length in sample frames; kUnknownLength for a stream read until it ends.
    virtual int64_t length() const = 0;
    virtual const SongTags& tags() const = 0;
    // Moves the read position to frame (clamped to the length). A stream only moves forward, by
    // reading and dropping.
    virtual void seek(int64_t frame) = 0;
    // Reads up to count frames into left and right; fewer only at the end. Throws Error when the
    // input turns out to be unreadable.
    virtual std::size_t read(float* left, float* right, std::size_t count) = 0;

    // What was wrong with the input but did not stop it (samples that are not numbers, a stream
    // cut inside a sample frame, channels left unheard), each said once. The caller prints
    // them; they are then forgotten.
    std::vector<std::string> take_warnings() { return std::exchange(m_warnings, {}); }

protected:
    void warn_once(const std::string& text)
    {
        if (m_said.insert(text).second)
            m_warnings.push_back(text);
    }

private:
    std::vector<std::string> m_warnings;
    std::set<std::string> m_said;
};

// The built-in demo music.
std::unique_ptr<AudioSource> open_demo_source();
// An audio file read through libsndfile (WAV, FLAC, OGG, MP3, ...), or else decoded by ffmpeg
// (M4A/AAC, Opus, WMA, ...; see audio_decoder.hpp), whatever its name's extension says. Mono is
// given to both channels; of more than two channels the first two are used, with a warning.
// NaN samples are heard as silence and infinite ones as full scale, with a warning. A named
// pipe (or a shell's <(...)) is copied to a temporary file as it arrives, so it reads like a
// file. Throws Error naming the file and what was wrong: missing, unreadable, a folder, a
// device, empty, or audio that neither libsndfile nor ffmpeg can read.
std::unique_ptr<AudioSource> open_file_source(const std::string& path);
// Raw PCM read from fd (standard input for "-") until it ends, named name in messages. Throws
// UsageError for a rate or channel count out of bounds. A last incomplete sample frame is
// dropped with a warning; NaN and infinite f32le samples are handled as in files.
std::unique_ptr<AudioSource> open_pcm_source(int fd, const PcmFormat& format,
                                             std::string name = "standard input");

// Song information the actors receive with a new-song event: the tags when the file has them,
// else the file name; length in milliseconds (negative for a stream); elapsed from start.
// Owned by the caller (kal_songinfo_free).
KalSongInfo* make_song_info(const AudioSource& source, double elapsed_seconds);

} // namespace kaleon_cli

#endif
