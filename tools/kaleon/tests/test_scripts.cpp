// The shell recipes people copy: scripts/demo run from another folder, and the batch recipe of
// docs/batch.md.
#include "test_support.hpp"
#include "video_file.hpp"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>

using namespace kaleon_cli::testing_support;
using kaleon_cli::find_program;

namespace {

// A short stereo tone, titled title.
void write_song(const fs::path& path, double seconds, const std::string& title)
{
    // For writing, libsndfile wants rate, channels and format filled in before the file is opened.
    SF_INFO info{};
    info.samplerate = 22050;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // ASSERT_* needs a function returning void, and it leaves only this helper, not the test that
    // called it.
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    sf_set_string(file, SF_STR_TITLE, title.c_str());
    // Frames, not samples: 0.5 s gives 11025.
    const auto frames = static_cast<int>(seconds * info.samplerate);
    std::vector<float> samples;
    for (int i = 0; i < frames; ++i) {
        const auto s = static_cast<float>(0.3 * std::sin(2 * M_PI * 330 * i / 22050.0));
        // One value for the left and one for the right, interleaved, so 11025 frames take 22050
        // floats.
        samples.insert(samples.end(), {s, s});
    }
    sf_writef_float(file, samples.data(), frames);
    sf_close(file);
}

// These tests start the built command through a shell, as a user would, so they are skipped when
// the program or the tundral actor is missing.
class Scripts : public TempDir {
protected:
    void SetUp() override
    {
        TempDir::SetUp();
        if (!fs::exists(kaleon_command()))
            GTEST_SKIP() << kaleon_command() << " is not built";
        if (!actor_built("tundral"))
            GTEST_SKIP() << "libactor_tundral.so is not built";
    }
};

TEST_F(Scripts, DemoTakesTheSongAndDemoOutFromTheFolderItIsRunIn)
{
    fs::create_directory(dir / "songs");
    write_song(dir / "songs" / "short.wav", 0.2, "Short");
    const fs::path source = KALEON_SOURCE_DIR;
    // Both the song and DEMO_OUT are relative paths, so they only work if the script resolves them
    // against the folder it was called from. output_of() returns text alone, hence the echoed
    // status.
    const std::string said = output_of(
        "cd " + shell_quoted(dir.string()) + " && KALEON=" +
        shell_quoted(kaleon_command().string()) + " DEMO_OUT=out " +
        shell_quoted((source / "scripts" / "demo").string()) + " songs/short.wav 2>&1; echo status=$?");
    ASSERT_NE(said.find("status=0"), std::string::npos) << said;
    EXPECT_TRUE(fs::exists(dir / "out" / "demo.mp4")) << said;
    EXPECT_TRUE(fs::exists(dir / "out" / "demo-sheet.png")) << said;
    // Output here would mean the script had moved to its own folder first. The source tree must
    // have no 'out' of its own when this runs.
    EXPECT_FALSE(fs::exists(source / "out"));
}

// The GNU parallel recipe of docs/batch.md on two songs, lighter in size and actors.
TEST_F(Scripts, BatchRecipeRendersOneVideoPerSong)
{
    if (!find_program("parallel") || !find_program("ffmpeg"))
        GTEST_SKIP() << "GNU parallel or ffmpeg is not installed";
    fs::create_directories(dir / "music");
    // The space in the name checks that the recipe's {} and {/.} survive the shell; {/.} is the
    // file name without folder and extension, giving 'first song.mp4'.
    write_song(dir / "music" / "first song.wav", 0.3, "First");
    write_song(dir / "music" / "second.wav", 0.5, "Second");
    const std::string said = output_of(
        "cd " + shell_quoted(dir.string()) + " && mkdir -p videos && parallel --halt soon,fail=1 " +
        shell_quoted(kaleon_command().string()) +
        " render {} -a tundral --size 64x48 --seed 1 -q -o videos/{/.}.mp4 ::: music/*.wav "
        "2>&1; echo status=$?");
    ASSERT_NE(said.find("status=0"), std::string::npos) << said;
    EXPECT_EQ(entries(dir / "videos"), (std::vector<std::string>{"first song.mp4", "second.mp4"}));
    const std::string frames = output_of(
        "ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames "
        "-of csv=p=0 " + shell_quoted((dir / "videos" / "second.mp4").string()));
    // 0.5 s at 30 frames a second, counted by decoding the file.
    EXPECT_EQ(frames, "15\n");
}

} // namespace
