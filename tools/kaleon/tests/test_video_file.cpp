// Video files through ffmpeg, checked with ffprobe, and every way writing one can fail.
#include "errors.hpp"
#include "render.hpp"
#include "test_support.hpp"
#include "video_file.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>

using namespace kaleon_cli;
using namespace kaleon_cli::testing_support;

namespace {

// A key that ffprobe did not print reads as an empty string through operator[], and an empty map
// means there was no such stream.
struct StreamFacts {
    std::map<std::string, std::string> video, audio; // ffprobe's key=value lines per stream
};

// Counts frames by decoding them, so nb_read_frames is what a player would really get and not what
// the header claims. For a file that cannot be read both maps stay empty.
StreamFacts probe(const fs::path& file)
{
    const std::string text =
        output_of("ffprobe -v error -count_frames -show_entries "
                  "stream=codec_type,codec_name,nb_read_frames,duration,width,height,sample_rate,"
                  "pix_fmt,color_space,color_range,chroma_location "
                  "-of default=noprint_wrappers=0 '" +
                  file.string() + "'");
    StreamFacts facts;
    std::map<std::string, std::string> stream;
    std::istringstream lines(text);
    // Pairs are collected until [/STREAM] closes the block and decides where they go. The opening
    // [STREAM] line has no '=' and falls through.
    for (std::string line; std::getline(lines, line);) {
        if (line == "[/STREAM]") {
            (stream["codec_type"] == "video" ? facts.video : facts.audio) = stream;
            // Cleared so that, for example, the picture's width does not turn up among the facts
            // of the sound.
            stream.clear();
        } else if (const auto equals = line.find('='); equals != std::string::npos) {
            // Cut at the first '=', so a value may contain more of them.
            stream[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return facts;
}

class VideoFile : public TempDir {
protected:
    void SetUp() override
    {
        TempDir::SetUp();
        if (!find_program("ffmpeg") || !find_program("ffprobe"))
            GTEST_SKIP() << "ffmpeg is not installed";
        // GTEST_SKIP returns from SetUp, and gtest then leaves out the test body.
        for (const char* actor : {"tundral", "zembra"})
            if (!actor_built(actor))
                GTEST_SKIP() << "libactor_" << actor << ".so is not built";
    }

    // A short render of the demo music through two actors and a transition.
    RunResult render_to(const std::string& name, std::vector<std::string> extra = {},
                        const std::string& size = "96x64")
    {
        std::vector<std::string> args{"render", "--demo", "-a",    "tundral,zembra",
                                      "--size", size,     "--start", "4",
                                      "-q",     "-o",     (dir / name).string()};
        // Placed after the fixed options; size is a parameter of its own so that it is given only
        // once.
        args.insert(args.end(), extra.begin(), extra.end());
        return run_kaleon(args);
    }
};

TEST_F(VideoFile, Mp4HasPictureAndSoundOfTheLengthAsked)
{
    const RunResult result =
        render_to("clip.mp4", {"--duration", "2", "--fps", "25", "--transition", "alphablend",
                               "--sheet", (dir / "sheet.png").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    // Not const, because looking up with operator[] may insert a missing key.
    StreamFacts facts = probe(dir / "clip.mp4");
    EXPECT_EQ(facts.video["codec_name"], "h264");
    EXPECT_EQ(facts.video["width"], "96");
    EXPECT_EQ(facts.video["height"], "64");
    EXPECT_EQ(facts.video["pix_fmt"], "yuv420p");
    EXPECT_EQ(facts.video["color_space"], "smpte170m"); // the matrix kaleon converted with
    EXPECT_EQ(facts.video["color_range"], "tv");
    EXPECT_EQ(facts.video["chroma_location"], "center"); // where kaleon's filter puts it
    // 2 s at 25 frames a second.
    EXPECT_EQ(facts.video["nb_read_frames"], "50");
    // Both lengths may be off by one frame, 0.04 s, since sound is coded in blocks that do not
    // line up with the pictures.
    EXPECT_NEAR(std::stod(facts.video["duration"]), 2.0, 1.0 / 25);
    EXPECT_EQ(facts.audio["codec_name"], "aac");
    EXPECT_EQ(facts.audio["sample_rate"], "44100");
    EXPECT_NEAR(std::stod(facts.audio["duration"]), 2.0, 1.0 / 25);
    EXPECT_TRUE(fs::exists(dir / "sheet.png"));
    // Nothing but the two files asked for: whatever was used along the way has been renamed or
    // removed.
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"clip.mp4", "sheet.png"}));
}

TEST_F(VideoFile, WebmAndGifByExtensionOddSizesIncluded)
{
    ASSERT_EQ(render_to("clip.webm", {"--frames", "15"}, "97x65").status, 0);
    StreamFacts webm = probe(dir / "clip.webm");
    EXPECT_EQ(webm.video["codec_name"], "vp9");
    EXPECT_EQ(webm.video["width"], "98"); // padded to even sides
    EXPECT_EQ(webm.video["height"], "66");
    EXPECT_EQ(webm.video["nb_read_frames"], "15");
    EXPECT_EQ(webm.audio["codec_name"], "opus");

    // Run without -q, as the notice about the missing sound is part of what is checked. The
    // capital extension shows that case does not matter.
    const RunResult gif = run_kaleon({"render", "--demo", "-a", "tundral", "--size", "64x40",
                                      "--frames", "10", "-o", (dir / "loop.GIF").string()});
    ASSERT_EQ(gif.status, 0) << gif.err;
    EXPECT_NE(gif.err.find("will have no sound"), std::string::npos) << gif.err;
    StreamFacts facts = probe(dir / "loop.GIF");
    EXPECT_EQ(facts.video["codec_name"], "gif");
    EXPECT_EQ(facts.video["nb_read_frames"], "10");
    EXPECT_TRUE(facts.audio.empty());
}

TEST_F(VideoFile, MkvAndMovByExtensionAndEveryContainerStreamsToStandardOutput)
{
    ASSERT_EQ(render_to("clip.mkv", {"--frames", "15"}).status, 0);
    ASSERT_EQ(render_to("clip.MOV", {"--frames", "15"}).status, 0);
    for (const char* file : {"clip.mkv", "clip.MOV"}) {
        StreamFacts facts = probe(dir / file);
        EXPECT_EQ(facts.video["codec_name"], "h264") << file;
        EXPECT_EQ(facts.video["nb_read_frames"], "15") << file;
        EXPECT_EQ(facts.audio["codec_name"], "aac") << file;
    }

    // Streaming needs a real process with its output in a pipe, so the built program is used
    // instead of run_kaleon().
    const fs::path command = kaleon_command();
    if (!fs::exists(command))
        GTEST_SKIP() << command << " is not built";
    struct Case {
        const char* container;
        const char* video;
        const char* audio;
    };
    for (const Case& c : {Case{"mp4", "h264", "aac"}, Case{"mkv", "h264", "aac"},
                          Case{"mov", "h264", "aac"}, Case{"webm", "vp9", "opus"}}) {
        // pipefail makes a failing render show up in the status even when ffprobe succeeds. The
        // container has to be named because '-' has no extension to go by.
        const std::string line =
            "set -o pipefail; " + shell_quoted(command.string()) +
            " render --demo --start 4 -a tundral --size 96x64 --frames 15 -q -o - --container " +
            c.container +
            " | ffprobe -v error -count_frames -show_entries "
            "stream=codec_name,nb_read_frames -of csv=p=0 - 2>&1; echo status=$?";
        // popen() uses sh, where pipefail may not exist, so the line goes to bash as one quoted
        // argument. The quotes already inside it are escaped by shell_quoted().
        const std::string said = output_of("bash -c " + shell_quoted(line));
        // ffprobe prints one line per stream, codec first and then the frame count, such as
        // 'h264,15'.
        EXPECT_NE(said.find(std::string(c.video) + ",15"), std::string::npos) << c.container << said;
        EXPECT_NE(said.find(c.audio), std::string::npos) << c.container << said;
        EXPECT_NE(said.find("status=0"), std::string::npos) << c.container << said;
    }
    // The streamed runs left no file behind; only the two written by name are here.
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"clip.MOV", "clip.mkv"}));
}

// The frame decoded from the video against the same frame written as a picture: a swapped
// plane, a wrong matrix or range shifts the channels' means far more than the encoder's loss
// does (this fine plasma: under 2 levels; decoded with the BT.709 matrix, green is 10 off).
TEST_F(VideoFile, DecodedColoursMatchTheRenderedFrame)
{
    // One run writes both the video and the picture, so they show the same frame and any
    // difference comes from conversion and encoding.
    const RunResult result =
        run_kaleon({"render", "--demo", "-a", "zembra", "--size", "96x64", "--start", "4",
                    "--frames", "1", "-q", "-o", (dir / "clip.mp4").string(), "--frames-dir",
                    (dir / "frames").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    output_of("ffmpeg -v error -i '" + (dir / "clip.mp4").string() + "' -frames:v 1 '" +
              (dir / "decoded.png").string() + "'");
    const RgbImage decoded = read_png(dir / "decoded.png");
    const RgbImage rendered = read_png(dir / "frames" / "frame_00000.png");
    // The loop indexes both images with one counter, so differing sizes must end the test here.
    ASSERT_EQ(decoded.pixels.size(), rendered.pixels.size());
    double mean[2][3] = {}, difference = 0;
    for (std::size_t i = 0; i < rendered.pixels.size(); ++i) {
        // Pixels are stored as red, green, blue in turn, so i % 3 is the channel. Row 0 of mean is
        // the decoded image and row 1 the rendered one.
        mean[0][i % 3] += decoded.pixels[i];
        mean[1][i % 3] += rendered.pixels[i];
        // The subtraction is done in int, so a darker decoded value gives a negative number and
        // does not wrap round.
        difference += std::abs(decoded.pixels[i] - rendered.pixels[i]);
    }
    // Each channel has a third of the values: 96 x 64 is 6144 pixels.
    const double count = static_cast<double>(rendered.pixels.size() / 3);
    for (int channel = 0; channel < 3; ++channel)
        EXPECT_NEAR(mean[0][channel] / count, mean[1][channel] / count, 3.0) << "channel " << channel;
    EXPECT_LT(difference / rendered.pixels.size(), 20.0); // 16 here; garbage is far more
}

TEST_F(VideoFile, LowerQualityMakesASmallerFile)
{
    // The encoder's scale runs from fine to coarse, so 45 must give the smaller file. One side
    // uses --quality and the other --crf, which covers both spellings.
    ASSERT_EQ(render_to("fine.mp4", {"--frames", "20", "--quality", "8"}).status, 0);
    ASSERT_EQ(render_to("coarse.mp4", {"--frames", "20", "--crf", "45"}).status, 0);
    EXPECT_LT(fs::file_size(dir / "coarse.mp4"), fs::file_size(dir / "fine.mp4"));
}

TEST_F(VideoFile, RawPcmOnStandardInputIsRenderedUntilItEnds)
{
    // The sound comes in through standard input, which needs a process of its own.
    const fs::path command = kaleon_command();
    if (!fs::exists(command))
        GTEST_SKIP() << command << " is not built";
    // 1.5 s of a 220 Hz tone, 16-bit mono at 22050 Hz.
    std::ofstream pcm(dir / "tone.raw", std::ios::binary);
    // 33075 samples at 22050 a second are 1.5 s.
    for (int i = 0; i < 33075; ++i) {
        const auto s = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 220 * i / 22050.0));
        // Low byte first, as signed 16-bit little-endian input is laid out.
        pcm.put(static_cast<char>(s & 0xFF)).put(static_cast<char>(s >> 8 & 0xFF));
    }
    // Closed before the command starts, or the end of the tone could still be sitting in the
    // buffer.
    pcm.close();
    const std::string out = (dir / "piped.mp4").string();
    // --duration longer than the stream: the stream's end still ends the render.
    const std::string line = command.string() + " render - --rate 22050 --channels 1 -a " +
                             "tundral --duration 60 --size 64x48 -q -o '" + out + "' --sheet '" +
                             (dir / "sheet.png").string() + "' < '" +
                             (dir / "tone.raw").string() + "' 2>&1; echo status=$?";
    const std::string said = output_of(line);
    ASSERT_NE(said.find("status=0"), std::string::npos) << said;
    StreamFacts facts = probe(out);
    // 1.5 s at 30 frames a second, not the 1800 frames that --duration 60 would allow.
    EXPECT_EQ(facts.video["nb_read_frames"], "45");
    EXPECT_NEAR(std::stod(facts.audio["duration"]), 1.5, 1.0 / 30);
    // The sound keeps the rate of its input and is not converted to 44100.
    EXPECT_EQ(facts.audio["sample_rate"], "22050");
    // Wider than a single frame, so the sheet was filled even though the length was not known
    // beforehand.
    EXPECT_GT(read_png(dir / "sheet.png").width, 64);
}

TEST_F(VideoFile, FailuresNameTheCauseAndLeaveNoFile)
{
    fs::create_directory(dir / "bin");
    // An encoder that fails as a broken ffmpeg would.
    const fs::path fake = dir / "bin" / "ffmpeg";
    std::ofstream(fake) << "#!/bin/sh\necho 'Unknown encoder libx264' >&2\nexit 1\n";
    // A program is only found on PATH if it may be executed.
    fs::permissions(fake, fs::perms::owner_all);
    // A copy, since the variable is changed in the loop and must be put back each time.
    const std::string path = std::getenv("PATH");
    struct Case {
        std::string path_variable;
        std::vector<std::string> args;
        std::string message;
    };
    // Three causes: no ffmpeg to be found, an ffmpeg that fails at once, and a wrong option with
    // the real one. The fake one works with nothing else on PATH because sh is named by its full
    // path and echo and exit are built into it.
    for (const Case& c : {
             Case{"/nonexistent", {}, "ffmpeg program was not found on PATH; install it "
                                      "(Debian package 'ffmpeg': apt-get install ffmpeg)"},
             Case{(dir / "bin").string(), {}, "Unknown encoder libx264"},
             Case{path, {"--transition", "swirl"}, "unknown transition 'swirl'; transitions "
                                                   "found: alphablend, slide_down"},
         }) {
        ::setenv("PATH", c.path_variable.c_str(), 1);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--frames", "40"});
        const RunResult result = render_to("clip.mp4", args);
        ::setenv("PATH", path.c_str(), 1);
        EXPECT_EQ(result.status, 1) << c.message;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // Only the fake encoder's folder is left, so no partial video remains under its final or
        // another name.
        EXPECT_EQ(entries(dir), std::vector<std::string>{"bin"}) << c.message;
    }

    // A missing output folder is reported, not created.
    const RunResult missing = render_to("absent/clip.mp4", {"--frames", "3"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("does not exist"), std::string::npos) << missing.err;

    fs::create_directory(dir / "locked");
    // Readable and enterable but not writable, so a file cannot be made inside.
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    if (::access((dir / "locked").c_str(), W_OK) != 0) { // root may write anyway
        const RunResult locked = render_to("locked/clip.mp4", {"--frames", "3"});
        EXPECT_EQ(locked.status, 1);
        EXPECT_NE(locked.err.find("Permission denied"), std::string::npos) << locked.err;
    }
    // Write permission is given back so that TearDown can clear whatever the folder holds.
    fs::permissions(dir / "locked", fs::perms::owner_all);
}

TEST_F(VideoFile, InterruptedRenderLeavesNoFile)
{
    // Asked before the render begins, which must count just as well as a stop half way.
    request_stop();
    const RunResult stopped = render_to("clip.mp4", {"--frames", "30"});
    // 128 plus 2, the number of SIGINT: the shell's usual status for an interrupted command.
    EXPECT_EQ(stopped.status, 130);
    EXPECT_TRUE(entries(dir).empty());
}

// Where each option lands on ffmpeg's command line.
TEST(VideoFormats, QualityAndBitrateBecomeTheEncodersRateControl)
{
    struct Case {
        VideoFormat format;
        // In the order used below: container, quality and bitrate. An empty string or -1 means not
        // given.
        VideoEncoding encoding;
        std::string output;
        std::vector<std::string> present, absent;
    };
    // For mp4, mkv and mov, quality alone sets -crf and a bitrate alone sets -b:v. Given together,
    // as with 25 and 2M, quality leads and the bitrate becomes a ceiling through -maxrate. For
    // webm -b:v appears each time, as 0 when only quality counts. Output to '-' uses fragments,
    // because +faststart has to go back and rewrite the file, which a pipe does not allow.
    for (const Case& c : {
             Case{VideoFormat::mp4, {}, "a.mp4", {"-crf 21", "-maxrate 12M", "-bufsize 24M", "-chroma_sample_location center", "+faststart", "-f mp4"}, {"-b:v"}},
             Case{VideoFormat::mkv, {"", 18, ""}, "a.mkv", {"-crf 18", "-f matroska"}, {"movflags"}},
             Case{VideoFormat::mov, {"", -1, "3M"}, "a.mov", {"-b:v 3M", "-f mov"}, {"-crf"}},
             Case{VideoFormat::mp4, {"", 25, "2M"}, "a.mp4", {"-crf 25", "-maxrate 2M", "-bufsize 2M"}, {"-b:v"}},
             Case{VideoFormat::webm, {}, "a.webm", {"-b:v 0", "-crf 32"}, {}},
             Case{VideoFormat::webm, {"", 40, "1M"}, "a.webm", {"-b:v 1M", "-crf 40"}, {}},
             Case{VideoFormat::webm, {"", -1, "1M"}, "a.webm", {"-b:v 1M"}, {"-crf"}},
             Case{VideoFormat::mp4, {"mp4", -1, ""}, "-", {"frag_keyframe+empty_moov", "pipe:1"}, {"faststart"}},
         }) {
        std::string line;
        // Joined into one text so that an option and its value can be looked up together, such as
        // '-crf 18'.
        for (const std::string& arg : ffmpeg_arguments(c.format, 64, 48, 30, 44100, c.output, c.encoding))
            line += arg + " ";
        for (const std::string& want : c.present)
            EXPECT_NE(line.find(want), std::string::npos) << want << " in " << line;
        for (const std::string& unwanted : c.absent)
            EXPECT_EQ(line.find(unwanted), std::string::npos) << unwanted << " in " << line;
    }
}

// Encoders that stop reading, die half way, hang or succeed without writing: each ends the
// render with a clear error (or a clean stop) and leaves no file, never a hang.
TEST_F(VideoFile, EncoderThatStopsHangsOrWritesNothingIsAnErrorNotAHang)
{
    fs::create_directory(dir / "bin");
    const fs::path fake = dir / "bin" / "ffmpeg";
    const std::string path = std::getenv("PATH");
    struct Case {
        std::string script;
        bool stop;           // the user asks to stop while kaleon waits on the encoder
        const char* timeout; // KALEON_ENCODER_TIMEOUT, or null for the default
        int status;
        std::string message;
    };
    // The encoder receives its two inputs on descriptors 3 and 4. They are drained side by side:
    // reading one to its end first could let the other pipe fill up and block the sender.
    const std::string read_all = "cat <&3 >/dev/null & cat <&4 >/dev/null\nwait\n";
    // exec puts sleep in the shell's place, so ending the encoder process ends the sleep and
    // leaves no child behind. The case with kill -STOP stays alive without running, so waiting for
    // an exit would take forever; only the timeout can end it.
    for (const Case& c : {
             Case{"exec sleep 30\n", true, nullptr, 130, "interrupted"},
             Case{"head -c 100000 <&3 >/dev/null\necho 'No space left on device' >&2\nexit 1\n",
                  false, nullptr, 1, "ffmpeg stopped: No space left on device"},
             Case{read_all + "exit 0\n", false, nullptr, 1, "ffmpeg wrote nothing"},
             // Alive but stopped by a signal before reading anything.
             Case{"echo 'frame one' >&2\nkill -STOP $$\n", false, "1", 1,
                  "ffmpeg stopped responding (nothing taken in and no work done for 1 s); "
                  "ffmpeg said: frame one"},
             // Takes everything in, then never exits.
             Case{read_all + "exec sleep 30\n", false, "1", 1, "ffmpeg stopped responding"},
             Case{read_all + "exec sleep 30\n", true, nullptr, 130, "interrupted"},
         }) {
        // Overwrites the script of the previous case. Its folder goes in front of the real PATH,
        // so the scripts still find cat, head and sleep.
        std::ofstream(fake) << "#!/bin/sh\n" << c.script;
        fs::permissions(fake, fs::perms::owner_all);
        ::setenv("PATH", ((dir / "bin").string() + ":" + path).c_str(), 1);
        if (c.timeout)
            ::setenv("KALEON_ENCODER_TIMEOUT", c.timeout, 1);
        std::thread stopper;
        if (c.stop)
            stopper = std::thread([] {
                // Long enough for the render to be waiting on the encoder, either to take more
                // frames or to finish.
                std::this_thread::sleep_for(std::chrono::seconds(1));
                request_stop();
            });
        // 200 frames of 320x200 at one and a half bytes a pixel are 19.2 MB, far more than a pipe
        // holds, so an encoder that does not read really does block the render.
        const RunResult result = render_to("clip.mp4", {"--frames", "200"}, "320x200");
        // A std::thread destroyed while still joinable ends the program, so it is joined before
        // any check.
        if (stopper.joinable())
            stopper.join();
        ::setenv("PATH", path.c_str(), 1);
        ::unsetenv("KALEON_ENCODER_TIMEOUT");
        // The environment is back to normal by now, so a failed check cannot affect the next case.
        EXPECT_EQ(result.status, c.status) << c.message << ": " << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(entries(dir), std::vector<std::string>{"bin"}) << c.message;
    }
}

// What the encoder thread is handed: 4:2:0 as the converter makes it (odd sides padded), and
// for GIF the pixels without the surface's row padding.
TEST_F(VideoFile, PackedFramesAreWhatTheEncoderTakes)
{
    // Odd in both directions, so the padding to even sides has to be right too.
    KN::VideoPtr surface = KN::Video::create(5, 3, KAL_VIDEO_DEPTH_32BIT);
    auto* pixels = static_cast<uint8_t*>(surface->get_pixels());
    // x counts bytes, not pixels: five pixels of four bytes are 20. The values differ between
    // neighbouring bytes and rows, so a shifted row or swapped channel shows up.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 20; ++x)
            pixels[static_cast<std::size_t>(y) * surface->get_pitch() + x] =
                static_cast<uint8_t>(37 * y + 11 * x);
    std::vector<uint8_t> bytes(1000, 7); // a used buffer, too large
    const VideoFileSink mp4(dir / "a.mp4", 5, 3, 30, 44100);
    mp4.pack(*surface, bytes);
    Yuv420Frame expected;
    yuv420_from_bgra(pixels, surface->get_pitch(), 5, 3, expected);
    // Comparing whole vectors checks the size as well: pack() has to shrink the buffer of 1000 to
    // fit.
    EXPECT_EQ(bytes, expected.data);
    // 5x3 is padded to 6x4: 24 bytes of brightness and two colour planes of 3x2, 36 in all.
    EXPECT_EQ(mp4.frame_bytes(), 6u * 4 * 3 / 2);

    const VideoFileSink gif(dir / "a.gif", 5, 3, 30, 0);
    gif.pack(*surface, bytes);
    // The same buffer now has to grow from 36 to 60 bytes. GIF frames keep their odd size and all
    // four bytes of a pixel.
    ASSERT_EQ(bytes.size(), gif.frame_bytes());
    ASSERT_EQ(bytes.size(), 5u * 4 * 3);
    // Packed rows start every 20 bytes, while those of the surface start every get_pitch() bytes,
    // which may be more.
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(0, std::memcmp(bytes.data() + 20 * y,
                                 pixels + static_cast<std::size_t>(y) * surface->get_pitch(), 20))
            << "row " << y;
}

TEST(VideoFormats, ChosenByExtension)
{
    EXPECT_EQ(video_format_for("a.mp4"), VideoFormat::mp4);
    EXPECT_EQ(video_format_for("a.MKV"), VideoFormat::mkv);
    EXPECT_EQ(video_format_for("a.mov"), VideoFormat::mov);
    // A container named outright wins over the extension.
    EXPECT_EQ(check_video_encoding("a.mp4", {"webm", -1, ""}), VideoFormat::webm);
    // The dot in the folder's name must not be taken for the start of the extension.
    EXPECT_EQ(video_format_for("dir.x/A.WebM"), VideoFormat::webm);
    EXPECT_EQ(video_format_for("a.gif"), VideoFormat::gif);
    // Refused: an unknown extension, a name without any dot, one where the known extension is not
    // the last, and an empty name.
    for (const char* name : {"a.avi", "mp4", "a.mp4.tmp", ""})
        EXPECT_THROW(video_format_for(name), UsageError) << name;
}

} // namespace
