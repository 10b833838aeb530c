// The sound on its way to the actors: automatic gain, beats, raw PCM input and song information.
#include "agc.hpp"
#include "audio_source.hpp"
#include "beat.hpp"
#include "demo_music.hpp"
#include "errors.hpp"
#include "test_support.hpp"
#include "video_file.hpp"

#include <gtest/gtest.h>

#include <sndfile.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>
#include <cstring>
#include <vector>

using namespace kaleon_cli;
using namespace kaleon_cli::testing_support;

namespace {

// The rate of the signals made here. It is also passed to rms() for the demo music, so it has to
// equal the rate that is rendered at.
constexpr int kRate = 44100;

// Rendered on first use and then shared by the tests, so it is handed out const; whoever wants to
// change samples takes a copy.
const StereoTrack& demo()
{
    static const StereoTrack track = demo_music_render();
    return track;
}

// Runs a track through the gain in frame-sized blocks; returns the output.
StereoTrack through_agc(const StereoTrack& in, float level)
{
    // The gain works in place, so a copy is scaled and processed and the shared track stays as it
    // was.
    StereoTrack out = in;
    for (float& s : out.left)
        s *= level;
    for (float& s : out.right)
        s *= level;
    AutoGain agc(in.rate);
    // A thirtieth of a second: 1470 samples at 44100. The last block may be shorter.
    const std::size_t block = static_cast<std::size_t>(in.rate) / 30;
    for (std::size_t at = 0; at < out.left.size(); at += block) {
        const std::size_t n = std::min(block, out.left.size() - at);
        agc.process(&out.left[at], &out.right[at], n);
    }
    return out;
}

// Root mean square of the samples between two times in seconds. It needs to > from, and to must
// not lie past the end of s. From 8 to 16 s at 44100 it covers indexes 352800 to 705599.
double rms(const std::vector<float>& s, double from, double to, int rate)
{
    double sum = 0;
    const auto a = static_cast<std::size_t>(from * rate), b = static_cast<std::size_t>(to * rate);
    for (std::size_t i = a; i < b; ++i)
        sum += static_cast<double>(s[i]) * s[i];
    return std::sqrt(sum / static_cast<double>(b - a));
}

// For amplitudes, not powers: a ratio of 10 gives 20 dB and equal levels give 0.
double db(double ratio) { return 20.0 * std::log10(ratio); }

TEST(AutoGain, QuietAndLoudRecordingsReachTheActorsAtOneLevel)
{
    const StereoTrack full = through_agc(demo(), 1.0f);
    const StereoTrack quiet = through_agc(demo(), 0.1f); // -20 dB
    // After the first seconds the two are within 1 dB of each other, and below the target that
    // the loud passages are brought to, but not far.
    for (const auto& [from, to] : {std::pair{8.0, 16.0}, std::pair{44.0, 60.0}}) {
        // Both inputs are the same music, so the same window can be compared directly. One dB of
        // slack allows a ratio of roughly 0.89 to 1.12.
        const double a = rms(full.left, from, to, kRate), b = rms(quiet.left, from, to, kRate);
        EXPECT_NEAR(db(a / b), 0.0, 1.0) << from;
        // The upper and lower bounds together keep the level within about 6 dB under the target.
        // Without them, a gain that turned both recordings down to almost nothing would pass.
        EXPECT_LT(a, AutoGain::kTargetRms) << from;
        EXPECT_GT(a, AutoGain::kTargetRms / 2) << from;
    }
    // Without the gain the quiet one is 20 dB down.
    EXPECT_NEAR(db(rms(demo().left, 8, 16, kRate) / (0.1 * rms(demo().left, 8, 16, kRate))), 20,
                0.01);
}

TEST(AutoGain, NeverPassesFullScaleAndHoldsItsGainThroughSilence)
{
    StereoTrack track;
    track.rate = kRate;
    // 2 s of a quiet tone, 2 s of silence, then a full-scale square wave.
    for (int i = 0; i < 6 * kRate; ++i) {
        const double t = static_cast<double>(i) / kRate;
        float s = 0.0f;
        if (t < 2.0)
            s = 0.01f * static_cast<float>(std::sin(2 * M_PI * 220 * t));
        else if (t >= 4.0)
            s = std::sin(2 * M_PI * 110 * t) >= 0 ? 1.0f : -1.0f;
        track.left.push_back(s);
        track.right.push_back(s);
    }
    AutoGain agc(kRate);
    // 1470 samples, so 2 s is exactly 60 blocks and 4 s is 120. No block mixes tone, silence and
    // square wave, which is what lets the checks below go by the block's end time.
    const std::size_t block = kRate / 30;
    float gain_before_silence = 0.0f;
    float peak = 0.0f;
    for (std::size_t at = 0; at < track.left.size(); at += block) {
        const std::size_t n = std::min(block, track.left.size() - at);
        agc.process(&track.left[at], &track.right[at], n);
        // Taken from the output, since process() has overwritten the block.
        for (std::size_t i = at; i < at + n; ++i)
            peak = std::max(peak, std::fabs(track.left[i]));
        // The end of the block. The one ending at 2.0 s is still all tone, so it gives the last
        // gain before the silence.
        const double t = static_cast<double>(at + n) / kRate;
        if (t <= 2.0) {
            gain_before_silence = agc.gain();
        } else if (t < 4.0) {
            // If the gain crept up while nothing is playing, the next sound would start far too
            // loud.
            EXPECT_FLOAT_EQ(agc.gain(), gain_before_silence) << t;
        }
        // t is fixed for the block, so this condition picks whole blocks. The first 50 ms after
        // the tone are left unchecked.
        for (std::size_t i = at; i < at + n && t > 2.05 && t < 4.0; ++i)
            ASSERT_EQ(track.left[i], 0.0f); // silence stays silent
    }
    // The quiet tone peaks at 0.01 and must have been raised more than fivefold.
    EXPECT_GT(gain_before_silence, 5.0f);
    // The square wave arrives while that high gain is still held; multiplied by 5 its samples
    // would reach 5.0. Staying within 1.0 means peaks are held down at once and not only once the
    // gain has adapted.
    EXPECT_LE(peak, 1.0f);
    // By the end the gain has come down far enough to turn the full-scale signal down.
    EXPECT_LT(agc.gain(), 1.0f);
}

TEST(AutoGain, SilenceFromTheStartIsLeftAlone)
{
    std::vector<float> left(4096, 0.0f), right(4096, 0.0f);
    AutoGain agc(kRate);
    agc.process(left.data(), right.data(), left.size());
    // The gain starts at 1 and must not be worked out from a level of zero.
    EXPECT_EQ(agc.gain(), 1.0f);
    // An empty block is allowed and changes nothing.
    agc.process(left.data(), right.data(), 0);
    EXPECT_EQ(agc.gain(), 1.0f);
}

// Counts beats in blocks that start within [from, to). The detector still hears the track from its
// beginning, because it carries state from block to block. A rest shorter than a block is left
// out.
int count_beats(const StereoTrack& track, double from, double to)
{
    BeatDetector beats(track.rate);
    const std::size_t block = static_cast<std::size_t>(track.rate) / 30;
    int count = 0;
    for (std::size_t at = 0; at + block <= track.left.size(); at += block) {
        const bool beat = beats.process(&track.left[at], &track.right[at], block);
        const double t = static_cast<double>(at) / track.rate;
        // The && terms are evaluated first, then the choice, so this adds 1 or 0.
        count += beat && t >= from && t < to ? 1 : 0;
    }
    return count;
}

TEST(Beats, TheDemoGrooveGivesItsTempoAndSilenceNone)
{
    // 120 beats per minute: 20 beats in the 10 s of groove from 4 s on.
    const int groove = count_beats(demo(), 4.0, 14.0);
    // Four beats either way are tolerated, so a few missed or extra ones pass, while half or
    // double the tempo (10 or 40) fails.
    EXPECT_GE(groove, 16);
    EXPECT_LE(groove, 24);

    StereoTrack silence{kRate, std::vector<float>(kRate * 3), std::vector<float>(kRate * 3)};
    EXPECT_EQ(count_beats(silence, 0, 3), 0);
    StereoTrack tone = silence;
    // A steady low tone is loud but has no rhythm. Its start may count as one beat; carrying on
    // may not.
    for (std::size_t i = 0; i < tone.left.size(); ++i)
        tone.left[i] = tone.right[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 80 * i / kRate));
    EXPECT_LE(count_beats(tone, 0, 3), 1);
}

// Raw PCM written into a pipe three bytes at a time, so that reads meet split sample frames.
std::vector<std::pair<float, float>> read_pcm(const std::vector<uint8_t>& bytes,
                                              const PcmFormat& format)
{
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    // Writing on a thread of its own lets the source read while the bytes are still trickling in.
    // The thread closes its end when done; without that the reader would never see the end of the
    // stream.
    std::thread writer([&] {
        for (std::size_t at = 0; at < bytes.size(); at += 3) {
            // Three bytes is less than a 16-bit stereo frame of four, so the source must keep the
            // remainder for its next read.
            const std::size_t n = std::min<std::size_t>(3, bytes.size() - at);
            EXPECT_EQ(::write(fds[1], bytes.data() + at, n), static_cast<ssize_t>(n));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ::close(fds[1]);
    });
    auto source = open_pcm_source(fds[0], format, "test pipe");
    // A pipe cannot tell how much is to come.
    EXPECT_EQ(source->length(), kUnknownLength);
    std::vector<std::pair<float, float>> frames;
    std::vector<float> left(3), right(3);
    // Up to three frames a call. A read may return fewer, so only got frames are taken, and 0
    // means the end.
    for (std::size_t got; (got = source->read(left.data(), right.data(), 3)) > 0;)
        for (std::size_t i = 0; i < got; ++i)
            frames.push_back({left[i], right[i]});
    // The read end stays open until the writer is done, as writing to a pipe without a reader
    // raises SIGPIPE.
    writer.join();
    ::close(fds[0]);
    return frames;
}

TEST(RawPcm, EveryFormatDecodesLittleEndianInterleavedFrames)
{
    using E = PcmFormat::Encoding;
    using Frames = std::vector<std::pair<float, float>>;
    struct Case {
        E encoding;
        int channels;
        std::vector<uint8_t> bytes;
        Frames expected;
    };
    // Expected values are left and right pairs, and a mono sample appears on both sides. Dividing
    // by 32768 means that the largest 16-bit value stays just under 1.0 while the smallest gives
    // exactly -1.0.
    const Case cases[] = {
        {E::s16le, 2, {0x00, 0x40, 0x00, 0xC0, 0xFF, 0x7F, 0x00, 0x80},
         {{0.5f, -0.5f}, {32767 / 32768.0f, -1.0f}}},
        {E::s16le, 1, {0x00, 0x20, 0x00, 0xE0}, {{0.25f, 0.25f}, {-0.25f, -0.25f}}},
        {E::u8, 2, {0x80, 0xC0, 0x00, 0x40}, {{0.0f, 0.5f}, {-1.0f, -0.5f}}},
        {E::s32le, 2, {0, 0, 0, 0x40, 0, 0, 0, 0xE0}, {{0.5f, -0.25f}}},
        {E::f32le, 2, {0, 0, 0x80, 0x3F, 0, 0, 0, 0xBF}, {{1.0f, -0.5f}}},
        // A value past full scale is clamped.
        {E::f32le, 2, {0, 0, 0, 0x40, 0, 0, 0x80, 0x3F}, {{1.0f, 1.0f}}},
    };
    for (const Case& c : cases) {
        // Names the failing case as one number: an encoding of value 1 with 2 channels shows as
        // 12.
        SCOPED_TRACE(static_cast<int>(c.encoding) * 10 + c.channels);
        PcmFormat format;
        format.encoding = c.encoding;
        format.channels = c.channels;
        // Compared exactly, without tolerance, because the expected fractions have powers of two
        // below the line and floats hold them without rounding.
        EXPECT_EQ(read_pcm(c.bytes, format), c.expected);
    }
}

TEST(RawPcm, AnIncompleteLastFrameIsDropped)
{
    PcmFormat format; // s16le stereo
    // Six bytes make one frame of four and half of another. The lone left sample is dropped, not
    // paired with an invented right one.
    const auto frames = read_pcm({0x00, 0x40, 0x00, 0x40, 0x00, 0x40}, format);
    EXPECT_EQ(frames, (std::vector<std::pair<float, float>>{{0.5f, 0.5f}}));
}

TEST(RawPcm, FormatsOutOfBoundsAreRefused)
{
    EXPECT_EQ(parse_pcm_encoding("f32le"), PcmFormat::Encoding::f32le);
    EXPECT_THROW(parse_pcm_encoding("s16be"), UsageError);
    // Each pair breaks a single bound, either rate or channels, so neither check can hide behind
    // the other.
    for (const auto& [rate, channels] : {std::pair{0, 2}, std::pair{44100, 0},
                                         std::pair{44100, 99}, std::pair{10000000, 2}}) {
        PcmFormat format;
        format.rate = rate;
        format.channels = channels;
        // The refusal comes on opening, before any sound is asked for.
        EXPECT_THROW(open_pcm_source(0, format), UsageError) << rate << " " << channels;
    }
}

// Adds nothing to TempDir; it gives these tests a group name.
class SongInfo : public TempDir {};

TEST_F(SongInfo, TagsNameTheSongElseTheFileAndLengthIsInMilliseconds)
{
    struct Case {
        const char* file;
        const char* title;
        const char* artist;
        int type;
        const char* simple;
    };
    // The three steps of falling back: artist and title joined with ' - ', the title alone, then
    // the file name without its extension.
    for (const Case& c : {
             Case{"tagged.wav", "Caves", "Someone", KAL_SONGINFO_TYPE_ADVANCED,
                  "Someone - Caves"},
             Case{"titled.wav", "Caves", nullptr, KAL_SONGINFO_TYPE_SIMPLE, "Caves"},
             Case{"bare tune.wav", nullptr, nullptr, KAL_SONGINFO_TYPE_SIMPLE, "bare tune"},
         }) {
        SCOPED_TRACE(c.file);
        SF_INFO info{};
        info.samplerate = 8000;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        const fs::path path = dir / c.file;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        if (c.title)
            sf_set_string(file, SF_STR_TITLE, c.title);
        if (c.artist)
            sf_set_string(file, SF_STR_ARTIST, c.artist);
        // 12000 mono frames at 8000 Hz last 1.5 s, which is the 1500 ms expected below. The
        // elapsed 0.25 s becomes 250 in the same way.
        std::vector<short> silence(12000);
        sf_writef_short(file, silence.data(), 12000);
        sf_close(file);

        auto source = open_file_source(path.string());
        KalSongInfo* song = make_song_info(*source, 0.25);
        EXPECT_EQ(kal_songinfo_get_type(song), c.type);
        EXPECT_STREQ(kal_songinfo_get_simple_name(song), c.simple);
        // Artist and title are separate fields only in the advanced type.
        if (c.artist) {
            EXPECT_STREQ(kal_songinfo_get_artist(song), c.artist);
            EXPECT_STREQ(kal_songinfo_get_song(song), c.title);
        }
        EXPECT_EQ(kal_songinfo_get_length(song), 1500);
        EXPECT_EQ(kal_songinfo_get_elapsed(song), 250);
        // make_song_info() hands the song over to its caller, who frees it.
        kal_songinfo_free(song);
    }
}

// Formats libsndfile refuses (AAC in MP4, Opus in Matroska, WMA), made by ffmpeg from a 1.3 s
// tone with tags.
TEST_F(SongInfo, FormatsOnlyFfmpegReadsAreDecodedWithTheirTagsAndLength)
{
    if (!find_program("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    for (const char* name : {"song.m4a", "song.mka", "song.wma"}) {
        SCOPED_TRACE(name);
        const fs::path path = dir / name;
        const std::string made = output_of(
            "ffmpeg -v error -f lavfi -i sine=frequency=440:duration=1.3 -ac 2 -ar 48000 "
            "-metadata title='First Light' -metadata artist='The Tones' -y " +
            shell_quoted(path.string()) + " 2>&1; echo status=$?");
        ASSERT_NE(made.find("status=0"), std::string::npos) << made;
        SF_INFO info{};
        // The premise of this test: only a file libsndfile refuses takes the way through ffmpeg.
        // Should the library learn the format, this stops the test and says so.
        ASSERT_EQ(sf_open(path.c_str(), SFM_READ, &info), nullptr) << "libsndfile reads it now";

        auto source = open_file_source(path.string());
        // The name must be the user's file, not the temporary one it is decoded into.
        EXPECT_EQ(source->name(), path.string());
        EXPECT_EQ(source->rate(), 48000);
        // 1.3 s is 62400 frames. The tolerance of 0.03 s, or 1440 frames, leaves room for what
        // encoders add or cut at the ends.
        EXPECT_NEAR(static_cast<double>(source->length()) / 48000, 1.3, 0.03);
        EXPECT_EQ(source->tags().title, "First Light");
        EXPECT_EQ(source->tags().artist, "The Tones");
        std::vector<float> left(48000), right(48000);
        // Starting 0.1 s in and reading one second ends at frame 52800, inside the file, so the
        // read must come back full.
        source->seek(4800);
        ASSERT_EQ(source->read(left.data(), right.data(), left.size()), left.size());
        float peak = 0;
        for (float sample : left)
            peak = std::max(peak, std::abs(sample));
        EXPECT_GT(peak, 0.05f) << "no sound decoded";
        // Nothing stays behind in the temporary folder.
        for (const auto& entry : fs::directory_iterator(fs::temp_directory_path()))
            EXPECT_FALSE(entry.path().filename().string().starts_with("kaleon-audio-") &&
                         fs::exists(entry.path() / "audio.wav"))
                << entry.path();
    }
}

TEST_F(SongInfo, FileNeitherLibsndfileNorFfmpegReadsGivesBothReasons)
{
    if (!find_program("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    std::ofstream(dir / "notes.m4a") << "these are notes, not music";
    // Caught by hand and not with EXPECT_THROW, because the wording matters: the user needs the
    // file's name and the reason from each of the two decoders.
    try {
        open_file_source((dir / "notes.m4a").string());
        FAIL() << "opened";
    } catch (const Error& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("notes.m4a"), std::string::npos) << message;
        EXPECT_NE(message.find("(libsndfile)"), std::string::npos) << message;
        EXPECT_NE(message.find("ffmpeg cannot decode it either: "), std::string::npos) << message;
    }
}

TEST(SongInfoOfStreams, DemoHasItsNameAndAStreamNoLength)
{
    KalSongInfo* song = make_song_info(*open_demo_source(), 0);
    EXPECT_STREQ(kal_songinfo_get_simple_name(song), "kaleon demo");
    // In milliseconds: the demo lasts 64 s.
    EXPECT_EQ(kal_songinfo_get_length(song), 64000);
    kal_songinfo_free(song);

    song = make_song_info(*open_pcm_source(0, PcmFormat{}), 0);
    // An unknown length is passed on as a negative number, so that it cannot be taken for an empty
    // song.
    EXPECT_LT(kal_songinfo_get_length(song), 0);
    kal_songinfo_free(song);
}

} // namespace
