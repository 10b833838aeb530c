// Audio that libsndfile cannot read (AAC in .m4a, Opus, WMA, ...) decoded by the ffmpeg program
// into a temporary 16-bit WAV file, tags included (title and artist travel in its INFO chunk),
// which libsndfile then reads with its exact length and seeking.
#ifndef KALEON_TOOLS_AUDIO_DECODER_HPP
#define KALEON_TOOLS_AUDIO_DECODER_HPP

#include <filesystem>

namespace kaleon_cli {

// A decoded copy in a private temporary folder, removed with the object. Open it at once: once
// opened, the removal no longer matters to the reader.
class DecodedAudio {
public:
    // Decodes the first audio stream of input; throws Error with ffmpeg's own words when it
    // cannot, or saying that ffmpeg is not installed.
    explicit DecodedAudio(const std::filesystem::path& input);
    ~DecodedAudio();
    DecodedAudio(const DecodedAudio&) = delete;
    DecodedAudio& operator=(const DecodedAudio&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_folder;
    std::filesystem::path m_path;
};

} // namespace kaleon_cli

#endif
