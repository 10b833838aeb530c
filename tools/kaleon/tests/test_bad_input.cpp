// What kaleon does with broken, odd or hostile input: each case renders with one warning or ends
// in one clear error naming the input, and never leaves a half-written output behind.
#include "audio_source.hpp"
#include "errors.hpp"
#include "image.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace kaleon_cli;
using namespace kaleon_cli::testing_support;

namespace {

// Builds damaged or misleading sound files by hand or through libsndfile, then checks how they are
// handled at two levels. The first two tests open an audio source in this process, read frames
// from it and only then take its warnings. The last test drives the built command through bash
// from a table of inputs, each made just before its run. It judges a run by its exit status, its
// combined output, and what is left in an output folder and a temporary folder that are created
// and removed for each case.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Keeps embedded zero bytes, since the string's length and not a terminator decides how much is
// written. The stream is a temporary, so the file is flushed and closed before the function
// returns and a command may read it at once.
void write_bytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Copies the memory of the values as it lies, in the host's byte order, so the result suits the
// little-endian raw formats only on a little-endian host. T must be a plain type such as float or
// int16_t.
template <typename T>
std::string bytes_of(const std::vector<T>& values)
{
    return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

// A WAV header written by hand, so that it can claim what libsndfile would never write.
std::string wav_bytes(int format, int channels, int rate, int bits, const std::string& data)
{
    // Fields are stored low byte first whatever the host: 22050, which is 0x5622, starts with the
    // bytes 0x22 0x56.
    auto u16 = [](int v) { return std::string{char(v & 255), char(v >> 8 & 255)}; };
    auto u32 = [](uint32_t v) {
        return std::string{char(v & 255), char(v >> 8 & 255), char(v >> 16 & 255),
                           char(v >> 24 & 255)};
    };
    // Bytes per frame: 64 channels of 16 bits give 128. With 0 channels both this and the byte
    // rate become 0, and the header is still written as asked.
    const int block = channels * bits / 8;
    const std::string fmt = u16(format) + u16(channels) + u32(static_cast<uint32_t>(rate)) +
                            u32(static_cast<uint32_t>(rate * block)) + u16(block) + u16(bits);
    // The sizes are taken from the strings themselves, so the chunks agree with what follows them
    // even when the format fields make no sense. The fmt part is 16 bytes, which makes the body 36
    // bytes longer than the data: 400 data bytes give a RIFF size of 436.
    const std::string body = "WAVEfmt " + u32(static_cast<uint32_t>(fmt.size())) + fmt + "data" +
                             u32(static_cast<uint32_t>(data.size())) + data;
    return "RIFF" + u32(static_cast<uint32_t>(body.size())) + body;
}

// A second of a quiet tone in channels interleaved channels.
std::vector<float> tone(int channels, int frames = 22050)
{
    // The vector holds frames × channels values, and one frame has the same value in every
    // channel. The peak of 0.3 stays well below full scale, so the tone itself gives no cause for
    // clipping.
    std::vector<float> samples;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples.push_back(0.3f * std::sin(0.05f * static_cast<float>(i)));
    return samples;
}

// The format argument alone picks the container and codec; the path's extension plays no part,
// which lets a case put WAV data under an .mp3 name. A failed assertion here returns from this
// helper only, and the calling test goes on.
void write_sndfile(const fs::path& path, int format, int channels, const std::vector<float>& data)
{
    SF_INFO info{};
    info.samplerate = 22050;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    // This call counts frames, not samples: 16 values in 2 channels are written as 8 frames.
    sf_writef_float(file, data.data(), static_cast<sf_count_t>(data.size()) / channels);
    sf_close(file);
}

// Runs the built command through bash (for <(...) and redirections) with its output and errors
// together; the status is the command's exit status.
RunResult run_shell(const std::string& command)
{
    // popen hands the line to sh, so the whole command is quoted to reach bash as a single
    // argument. The redirection is added inside the quotes, where bash applies it to the last
    // command of the line.
    const std::string line = "bash -c " + shell_quoted(command + " 2>&1");
    std::string text;
    FILE* pipe = ::popen(line.c_str(), "r");
    if (!pipe)
        return {-1, "", "cannot run bash"};
    // Reads to the end before pclose waits; a child with more output than the pipe holds would
    // otherwise block on writing and never exit.
    char buffer[512];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        text.append(buffer, got);
    // Anything but an ordinary exit of the shell becomes -1, which no case expects. The text goes
    // into the error field and the output field stays empty, because the two streams were merged.
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, "", text};
}

// Moves on by one character after each match, so overlapping matches count too: "aa" is found
// twice in "aaa".
std::size_t count_of(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class BadInput : public TempDir {};

// Samples that are not numbers reach nothing downstream: NaN is silence, infinity full scale,
// huge values clip; the source says so once however often they come.
TEST_F(BadInput, SamplesThatAreNotNumbersAreCleanedAndToldOnce)
{
    // Four interleaved stereo frames. The left side is NaN, +infinity, 1e30, -NaN and the right
    // side NaN, -infinity, -0.5, 0.25, which gives the two expected rows below.
    const std::vector<float> odd{kNaN, kNaN, kInf, -kInf, 1e30f, -0.5f, -kNaN, 0.25f};
    const std::vector<float> want_left{0.0f, 1.0f, 1.0f, 0.0f};
    const std::vector<float> want_right{0.0f, -1.0f, -0.5f, 0.25f};
    // The same four frames twice, so that each of the two reads meets bad samples and a source
    // that warned per read would be caught.
    std::vector<float> twice = odd;
    twice.insert(twice.end(), odd.begin(), odd.end());

    write_sndfile(dir / "odd.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, twice);
    write_bytes(dir / "odd.f32", bytes_of(twice));
    const int fd = ::open((dir / "odd.f32").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    PcmFormat f32;
    f32.encoding = PcmFormat::Encoding::f32le;
    f32.rate = 22050;
    // Built in a lambda because unique_ptr cannot be copied out of an initializer list. Both
    // sources carry the same samples, one through a WAV file and one as raw floats from a
    // descriptor, and must behave alike.
    const std::vector<std::unique_ptr<AudioSource>> sources = [&] {
        std::vector<std::unique_ptr<AudioSource>> list;
        list.push_back(open_file_source((dir / "odd.wav").string()));
        list.push_back(open_pcm_source(fd, f32, "the pipe"));
        return list;
    }();
    for (const auto& source : sources) {
        SCOPED_TRACE(source->name());
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<float> left(4), right(4);
            ASSERT_EQ(source->read(left.data(), right.data(), 4), 4u);
            EXPECT_EQ(left, want_left);
            EXPECT_EQ(right, want_right);
        }
        // Taken after both passes; taking the warnings inside the loop would not show whether the
        // second batch of bad samples adds another one.
        const std::vector<std::string> warnings = source->take_warnings();
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find(source->name()), std::string::npos) << warnings[0];
        EXPECT_NE(warnings[0].find("NaN"), std::string::npos) << warnings[0];
    }
    ::close(fd);
}

TEST_F(BadInput, RawPcmCutInsideAFrameGivesTheWholeFramesAndOneWarning)
{
    struct Case {
        PcmFormat::Encoding encoding;
        int channels;
        std::size_t bytes;
        std::size_t frames;
        std::string warning; // empty: none
    };
    using E = PcmFormat::Encoding;
    // Each size is frame size × whole frames + rest. Stereo s16le has 4 bytes per frame, so 43
    // bytes are 10 frames and 3 bytes over. Three channels of s32le have 12 bytes per frame, so 84
    // bytes end evenly and no warning is due. Zero bytes are no cut either, whereas 3 bytes give
    // no frame but still a warning.
    for (const Case& c : {
             Case{E::s16le, 2, 4 * 10 + 3, 10, "last 3 bytes (of 4 per frame)"},
             Case{E::s16le, 2, 4 * 10 + 2, 10, "last 2 bytes"}, // a whole sample, half a frame
             Case{E::f32le, 1, 4 * 5 + 1, 5, "last 1 bytes"},
             Case{E::s32le, 3, 12 * 7, 7, ""},
             Case{E::u8, 2, 0, 0, ""},
             Case{E::s16le, 2, 3, 0, "last 3 bytes"},
         }) {
        SCOPED_TRACE(c.bytes);
        write_bytes(dir / "cut.raw", std::string(c.bytes, '\x01'));
        const int fd = ::open((dir / "cut.raw").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        PcmFormat format;
        format.encoding = c.encoding;
        format.channels = c.channels;
        auto source = open_pcm_source(fd, format, "the pipe");
        std::vector<float> left(64), right(64);
        // Asks for more frames than any case holds, so the first read must return all the whole
        // ones and the second must report the end with 0. The warnings are looked at only after
        // that.
        EXPECT_EQ(source->read(left.data(), right.data(), 64), c.frames);
        EXPECT_EQ(source->read(left.data(), right.data(), 64), 0u);
        const std::vector<std::string> warnings = source->take_warnings();
        if (c.warning.empty()) {
            // The message after the check is evaluated only when the check fails, that is when a
            // warning exists, so front() is never called on an empty list.
            EXPECT_TRUE(warnings.empty()) << warnings.front();
        } else {
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_NE(warnings[0].find("the pipe ended inside a sample frame"), std::string::npos)
                << warnings[0];
            EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
        }
        ::close(fd);
    }
}

// The front door, as a user meets it: `kaleon render` on each input. A case renders (status 0,
// the video written, the warning said exactly once) or fails (the status, a message naming the
// input and the fault, no output and no temporary file left).
TEST_F(BadInput, EachInputRendersWithOneWarningOrFailsNamingIt)
{
    if (!actor_built("tundral"))
        GTEST_SKIP() << "libactor_tundral.so is not built";
    const std::string kaleon = shell_quoted(kaleon_command().string());
    const std::vector<float> stereo = tone(2);
    const fs::path in = dir / "in";
    fs::create_directories(in);

    // In the table, status 0 is a finished render, 1 a fault of the input and 2 an option value
    // out of bounds. An empty message means that no warning at all may appear.
    struct Case {
        std::string name;                          // the input, made in `in` by make
        std::function<void(const fs::path&)> make; // none: the name is used as it stands
        std::string input;                         // the command's input and options
        int status;
        std::string message; // in the errors: the fault, or the one warning
    };
    // The inner lambda holds its own copy of the bytes, since it is stored in the table and runs
    // long after the argument is gone.
    const auto file = [&](const std::string& bytes) {
        return [bytes](const fs::path& path) { write_bytes(path, bytes); };
    };
    std::vector<float> not_numbers = stereo;
    // The step is odd, so the index changes parity each time and both kinds occur: 0 gives
    // -infinity, 97 NaN, 194 -infinity. In interleaved stereo the infinities thus fall on the left
    // and the NaNs on the right.
    for (std::size_t i = 0; i < not_numbers.size(); i += 97)
        not_numbers[i] = i % 2 ? kNaN : -kInf;
    const std::string s16 = bytes_of(std::vector<int16_t>(4000, 1200));
    // Several names contradict their content on purpose: WAV data called .mp3 and Vorbis called
    // .wav must render without a word, while a PNG called .flac must fail for want of sound.
    const std::vector<Case> cases{
        {"empty.wav", file(""), "", 1, "the file is empty (0 bytes)"},
        {"text.ogg", file("just a note\n"), "", 1, "ffmpeg cannot decode it either"},
        {"picture.flac",
         [](const fs::path& path) {
             RgbImage image(8, 8);
             write_png(path, image);
         },
         "", 1, "it holds no audio stream"},
        {"wave.mp3", [&](const fs::path& p) { write_sndfile(p, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, stereo); },
         "", 0, ""},
        {"vorbis.wav",
         [&](const fs::path& p) { write_sndfile(p, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, stereo); },
         "", 0, ""},
        {"silent.wav", file(wav_bytes(1, 0, 22050, 16, std::string(400, '\0'))), "", 1,
         "Channel count is zero"},
        {"wide.wav", file(wav_bytes(1, 64, 22050, 16, s16 + s16 + s16)), "", 0,
         "has 64 channels (FL FR FC LFE BL BR SL SR and 56 more): the actors and the video's sound hear them mixed down to stereo"},
        {"odd.wav",
         [&](const fs::path& p) { write_sndfile(p, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, not_numbers); },
         "", 0, "holds samples that are not numbers (NaN or infinity)"},
        {"folder.wav", [](const fs::path& p) { fs::create_directory(p); }, "", 1,
         "it is a folder, not a file"},
        {"missing.wav", nullptr, "", 1, "No such file or directory"},
        {"locked.wav",
         [&](const fs::path& p) {
             // The file has to be written before its permissions go, as it could not be opened for
             // writing afterwards.
             write_sndfile(p, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, stereo);
             fs::permissions(p, fs::perms::none);
         },
         "", 1, "Permission denied"},
        {"fifo.wav", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }, "", 1,
         "the pipe is empty: nothing was written to it"},
        {"tone.wav",
         [&](const fs::path& p) { write_sndfile(p, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, stereo); },
         "<(cat tone.wav)", 0, ""},
        {"/dev/null", nullptr, "/dev/null", 1, "it is a device, not a file"},
        {"nothing.raw", file(""), "- < nothing.raw", 1, "standard input held no audio"},
        {"cut.raw", file(s16 + "\x01"), "- < cut.raw", 0,
         "standard input ended inside a sample frame: its last 1 bytes"},
        {"odd.f32", file(bytes_of(not_numbers)), "- --format f32le --rate 22050 < odd.f32", 0,
         "standard input holds samples that are not numbers"},
        {"rate0.raw", file(s16), "- --rate 0 < rate0.raw", 2, "--rate: 0 is out of bounds"},
        {"many.raw", file(s16), "- --channels 100000 < many.raw", 2, "--channels: 100000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool locked = c.name == "locked.wav";
        if (locked && ::geteuid() == 0)
            continue; // root reads every file
        if (c.make)
            c.make(in / c.name);
        const fs::path out = dir / "out", tmp = dir / "tmp";
        fs::create_directories(out);
        fs::create_directories(tmp);
        // A plain name is quoted, but a given input is passed raw so that bash acts on its
        // redirection or <(...). Standard input comes from /dev/null only when the input has no
        // '<' of its own, because a later redirection would override the case's.
        const std::string input = c.input.empty() ? shell_quoted(c.name) : c.input;
        // A temporary folder of its own, to see that nothing is left in it.
        const RunResult result = run_shell(
            "cd " + shell_quoted(in.string()) + " && TMPDIR=" + shell_quoted(tmp.string()) +
            " exec " + kaleon + " render " + input +
            " -a tundral --transition none --size 32x32 --frames 4 -q -o " +
            shell_quoted((out / "video.mp4").string()) +
            (c.input.find('<') == std::string::npos ? " </dev/null" : ""));
        const std::string& said = result.err;
        EXPECT_EQ(result.status, c.status) << said;
        if (c.status == 0) {
            EXPECT_EQ(entries(out), std::vector<std::string>{"video.mp4"}) << said;
            EXPECT_GT(fs::file_size(out / "video.mp4"), 0u);
            EXPECT_EQ(count_of(said, "warning:"), c.message.empty() ? 0u : 1u) << said;
        } else {
            EXPECT_TRUE(entries(out).empty()) << said;
            // Messages about piped sound speak of standard input and those with status 2 name the
            // option, so the quoted file name is required only from the other failures. Searching
            // backwards from position 0 tests for the prefix "- ".
            if (c.status == 1 && c.input.rfind("- ", 0) != 0) {
                EXPECT_NE(said.find("'" + c.name + "'"), std::string::npos) << said;
            }
        }
        // An empty message is found in every text, so this check passes for the cases that expect
        // silence.
        EXPECT_NE(said.find(c.message), std::string::npos) << said;
        // Catches a sanitizer report in an instrumented build even where the exit status is the
        // expected one.
        EXPECT_EQ(said.find("Sanitizer"), std::string::npos) << said;
        EXPECT_TRUE(entries(tmp).empty()) << said;
        fs::remove_all(out);
        fs::remove_all(tmp);
    }
}

} // namespace
