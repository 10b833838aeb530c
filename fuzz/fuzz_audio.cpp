// libFuzzer target: the audio front door of kaleon. The first byte chooses the way in:
//  - even: any bytes as an audio file, under an extension chosen by the second byte, read to
//    its end and sought as a render does;
//  - odd: raw PCM in the encoding, rate and channel count of the next bytes, arriving through a
//    pipe in pieces that may end inside a sample frame.
// Every sample handed out must be a number in [-1, 1], and no more than the source announced.
#include "audio_source.hpp"
#include "downmix.hpp"
#include "errors.hpp"

#include <kaleon/kaleon.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace kaleon_cli;

// Names libsndfile and ffmpeg may go by, and some they must not trust.
const char* const kExtensions[] = {"wav",  "flac", "ogg", "oga", "opus", "mp3", "aiff",
                                   "aif",  "au",   "snd", "caf", "w64",  "rf64", "voc",
                                   "sd2",  "raw",  "m4a", "wma", "mp4",  "txt",  ""};

// More frames than any input of a few kilobytes should decode to, and enough to end a loop.
constexpr int64_t kMaxFrames = int64_t(1) << 22;

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "audio front door: %s\n", what);
        std::abort();
    }
}

void check_samples(const std::vector<float>& left, const std::vector<float>& right, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        check(left[i] >= -1.0f && left[i] <= 1.0f && right[i] >= -1.0f && right[i] <= 1.0f,
              "a sample outside [-1, 1] or not a number");
}

const std::filesystem::path& scratch_folder()
{
    static const std::filesystem::path folder = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kaleon-fuzz-audio-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        return std::filesystem::path(pattern);
    }();
    return folder;
}

void fuzz_file(const uint8_t* data, size_t size)
{
    if (size < 1)
        return;
    const char* extension = kExtensions[data[0] % std::size(kExtensions)];
    const std::filesystem::path path =
        scratch_folder() / (std::string("input") + (*extension ? "." : "") + extension);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    std::unique_ptr<AudioSource> source;
    try {
        source = open_file_source(path.string());
    } catch (const Error& e) {
        check(std::strlen(e.what()) > 0, "an error without a message");
        return;
    }
    check(source->rate() >= 1000 && source->rate() <= 384000, "a rate out of bounds");
    const int64_t length = source->length();
    check(length > 0, "a file source without a length");
    KalSongInfo* info = make_song_info(*source, 0.5);
    kal_songinfo_free(info);

    std::vector<float> left(4096), right(4096);
    int64_t total = 0;
    try {
        for (std::size_t got; total < kMaxFrames &&
                              (got = source->read(left.data(), right.data(), left.size())) > 0;) {
            check(got <= left.size(), "more frames than asked for");
            check_samples(left, right, got);
            total += static_cast<int64_t>(got);
        }
        check(total <= length, "more frames than the source announced");
        // A render that starts late seeks into the middle and reads what is left.
        source->seek(length / 2);
        const std::size_t got = source->read(left.data(), right.data(), left.size());
        check(static_cast<int64_t>(got) <= length - length / 2, "frames after the end");
        check_samples(left, right, got);
    } catch (const Error& e) {
        check(std::strlen(e.what()) > 0, "an error without a message");
    }
}

float expected_sample(const uint8_t* p, PcmFormat::Encoding encoding)
{
    switch (encoding) {
    case PcmFormat::Encoding::u8:
        return (float(p[0]) - 128.0f) / 128.0f;
    case PcmFormat::Encoding::s16le:
        return float(int16_t(uint16_t(p[0] | p[1] << 8))) / 32768.0f;
    case PcmFormat::Encoding::s32le: {
        int32_t value;
        std::memcpy(&value, p, 4);
        return float(double(value) / 2147483648.0);
    }
    case PcmFormat::Encoding::f32le: {
        float value;
        std::memcpy(&value, p, 4);
        return std::isnan(value) ? 0.0f : std::clamp(value, -1.0f, 1.0f);
    }
    }
    return 0.0f;
}

void fuzz_pcm(const uint8_t* data, size_t size)
{
    if (size < 7)
        return;
    PcmFormat format;
    format.encoding = static_cast<PcmFormat::Encoding>(data[0] % 4);
    int32_t rate;
    std::memcpy(&rate, data + 1, 4);
    format.rate = rate;
    format.channels = static_cast<int8_t>(data[5]);
    const unsigned piece_seed = data[6];
    data += 7;
    size -= 7;

    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0)
        std::abort();
    // The pipe holds 64 KiB, more than any input: writing never blocks.
    std::unique_ptr<AudioSource> source;
    try {
        source = open_pcm_source(pipe_ends[0], format, "fuzz input");
    } catch (const UsageError&) {
        check(format.rate < 1000 || format.rate > 384000 || format.channels < 1 ||
                  format.channels > 32,
              "a usable format refused");
        ::close(pipe_ends[0]);
        ::close(pipe_ends[1]);
        return;
    }
    check(format.rate >= 1000 && format.rate <= 384000 && format.channels >= 1 &&
              format.channels <= 32,
          "a format out of bounds accepted");
    check(source->length() == kUnknownLength, "a stream with a length");

    const auto frame_bytes = std::size_t(format.bytes_per_sample() * format.channels);
    const std::size_t all_frames = size / frame_bytes;
    std::vector<float> left(all_frames + 4096), right(all_frames + 4096);
    std::size_t written = 0, read = 0;
    unsigned state = piece_seed;
    // Pieces of varied size, each followed by a read of the whole frames then at hand.
    while (written < size) {
        state = state * 1103515245u + 12345u;
        const std::size_t piece = std::min<std::size_t>(1 + (state >> 16) % 97, size - written);
        if (::write(pipe_ends[1], data + written, piece) != ssize_t(piece))
            std::abort();
        written += piece;
        const std::size_t ready = written / frame_bytes - read;
        if (ready > 0) {
            const std::size_t got = source->read(&left[read], &right[read], ready);
            check(got == ready, "a read gave other than the whole frames at hand");
            read += got;
        }
    }
    ::close(pipe_ends[1]);
    // The stream ends: a partial frame at its end is dropped, and later reads give nothing.
    read += source->read(&left[read], &right[read], 4096);
    check(read == all_frames, "the stream's frames were not all handed out");
    check(source->read(&left[read], &right[read], 16) == 0, "frames after the end");
    ::close(pipe_ends[0]);

    // Each frame's samples, mixed down to stereo the way a stream without a channel map is.
    const auto step = std::size_t(format.bytes_per_sample());
    const Downmix mix = Downmix::for_count(format.channels);
    std::vector<float> samples(std::size_t(format.channels));
    for (std::size_t i = 0; i < all_frames; ++i) {
        const uint8_t* frame = data + i * frame_bytes;
        for (std::size_t c = 0; c < samples.size(); ++c)
            samples[c] = expected_sample(frame + c * step, format.encoding);
        float l = 0, r = 0;
        mix.fold(samples.data(), l, r);
        check(left[i] == l && right[i] == r, "a sample differs from the stream's");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        kal_log_set_verbosity(5);
        // ffmpeg costs a process per input, so fuzzing leaves it out: files libsndfile refuses
        // take the path that reports it missing. KALEON_FUZZ_FFMPEG=1 keeps it, so that a
        // replay drives kaleon's side of ffmpeg (its errors, its decoded copy) with every input.
        const char* with_ffmpeg = std::getenv("KALEON_FUZZ_FFMPEG");
        if (!with_ffmpeg || std::strcmp(with_ffmpeg, "1") != 0)
            ::setenv("PATH", "/nonexistent", 1);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(scratch_folder(), ec);
        });
        return true;
    }();
    (void)ready;
    if (size < 1)
        return 0;
    if (data[0] & 1)
        fuzz_pcm(data + 1, size - 1);
    else
        fuzz_file(data + 1, size - 1);
    return 0;
}
