// The shell recipes people copy: scripts/demo run from another folder, and the batch recipe of
// docs/batch.md.
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>

using namespace kaleon_cli::testing_support;

namespace {

// A short stereo tone, titled title.
void write_song(const fs::path& path, double seconds, const std::string& title)
{
    SF_INFO info{};
    info.samplerate = 22050;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    sf_set_string(file, SF_STR_TITLE, title.c_str());
    const auto frames = static_cast<int>(seconds * info.samplerate);
    std::vector<float> samples;
    for (int i = 0; i < frames; ++i) {
        const auto s = static_cast<float>(0.3 * std::sin(2 * M_PI * 330 * i / 22050.0));
        samples.insert(samples.end(), {s, s});
    }
    sf_writef_float(file, samples.data(), frames);
    sf_close(file);
}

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
    const std::string said = output_of(
        "cd " + shell_quoted(dir.string()) + " && KALEON=" +
        shell_quoted(kaleon_command().string()) + " DEMO_OUT=out " +
        shell_quoted((source / "scripts" / "demo").string()) + " songs/short.wav 2>&1; echo status=$?");
    ASSERT_NE(said.find("status=0"), std::string::npos) << said;
    EXPECT_TRUE(fs::exists(dir / "out" / "demo.mp4")) << said;
    EXPECT_TRUE(fs::exists(dir / "out" / "demo-sheet.png")) << said;
    EXPECT_FALSE(fs::exists(source / "out"));
}

} // namespace
