// Where the rendered audio comes from. A source hands out stereo frames in order; the render
// pipeline pushes them into the host's audio object as the media clock advances.
#ifndef KALEON_TOOLS_AUDIO_SOURCE_HPP
#define KALEON_TOOLS_AUDIO_SOURCE_HPP

#include "demo_music.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kaleon_cli {

struct SongTags {
    std::string title;  // empty when unknown
    std::string artist; // empty when unknown
};

class AudioSource {
public:
    virtual ~AudioSource() = default;
    // What the source is, for messages: a file path or "the demo music".
    virtual std::string name() const = 0;
    virtual int rate() const = 0;
    // Length in sample frames.
    virtual int64_t length() const = 0;
    virtual const SongTags& tags() const = 0;
    // Moves the read position to frame (clamped to the length).
    virtual void seek(int64_t frame) = 0;
    // Reads up to count frames into left and right; fewer only at the end. Throws Error when the
    // input turns out to be unreadable.
    virtual std::size_t read(float* left, float* right, std::size_t count) = 0;
};

// The built-in demo music.
std::unique_ptr<AudioSource> open_demo_source();
// An audio file read through libsndfile (WAV, FLAC, OGG, MP3, ...). Mono is given to both
// channels; of more than two channels the first two are used. Throws Error with libsndfile's
// reason when the file cannot be opened or holds no audio.
std::unique_ptr<AudioSource> open_file_source(const std::string& path);

} // namespace kaleon_cli

#endif
