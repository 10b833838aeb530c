// OpenGL actors through the kaleon command: the host's GL probe (red top-left, green top-right,
// blue bottom-left, grey bottom-right) in listings, video files, frames, sheets and transitions,
// and a machine where no OpenGL context can be made.
#include "cli.hpp"
#include "show.hpp"
#include "test_support.hpp"
#include "video_file.hpp"

#include <gtest/gtest.h>

#include <kaleon/kaleon.hpp>

#include <sys/wait.h>

#include <algorithm>
#include <regex>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <sstream>

using namespace kaleon_cli;
using namespace kaleon_cli::testing_support;

namespace {

// Loads a probe actor that paints one known colour in each corner and checks those colours
// wherever its picture ends up. A fixture adds the probe's folder to the actor search path for the
// length of each test and puts the environment back afterwards. Some tests call the command inside
// this process, one drives a Show frame by frame on a clock set by hand, and the last starts the
// built program separately with an environment in which EGL finds no driver. Pixel helpers compare
// with a tolerance where pictures were encoded or shrunk, while the Show test compares exactly.
struct Rgb {
    int r, g, b;
};

// Pixels are three bytes each, in the order red, green, blue. There is no range check, so x and y
// must lie inside the image.
Rgb at(const RgbImage& image, int x, int y)
{
    const uint8_t* p = image.row(y) + 3 * x;
    return {p[0], p[1], p[2]};
}

// Within the tolerance a lossy encoder or a shrunk thumbnail leaves.
bool near(Rgb got, Rgb want)
{
    // Each channel may be off by at most 39. That still tells the grey corner, 64 in each channel,
    // from black.
    return std::abs(got.r - want.r) < 40 && std::abs(got.g - want.g) < 40 &&
           std::abs(got.b - want.b) < 40;
}

// Looks two pixels in from each corner, away from the blurred edge: for 96 × 64 at the origin
// these are (2,2), (93,2), (2,61) and (93,61). A picture upside down would show blue at the first
// point and fail.
void expect_probe_picture(const RgbImage& image, int x0, int y0, int width, int height)
{
    EXPECT_TRUE(near(at(image, x0 + 2, y0 + 2), {255, 0, 0}));
    EXPECT_TRUE(near(at(image, x0 + width - 3, y0 + 2), {0, 255, 0}));
    EXPECT_TRUE(near(at(image, x0 + 2, y0 + height - 3), {0, 0, 255}));
    EXPECT_TRUE(near(at(image, x0 + width - 3, y0 + height - 3), {64, 64, 64}));
}

struct CommandResult {
    int status;
    std::string output; // standard output and error together
};

// The line runs through sh with its errors merged into the output. The status stays -1 if the
// shell cannot be started or does not exit normally.
CommandResult run_command(const std::string& line)
{
    CommandResult result{-1, {}};
    if (FILE* pipe = ::popen((line + " 2>&1").c_str(), "r")) {
        char buffer[512];
        // The output is drained before pclose waits, so a talkative child cannot block on a full
        // pipe.
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            result.output.append(buffer, got);
        const int status = ::pclose(pipe);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return result;
}

// The real actors plus the GL probe, for the length of a test.
class GLActors : public TempDir {
protected:
    void SetUp() override
    {
        TempDir::SetUp();
        const char* path = std::getenv("KALEON_ACTOR_PATH");
        // Copied before setenv below, which may invalidate the pointer that getenv returned.
        if (path)
            m_saved = path;
        // The probe's folder goes after any folders already set, so the real actors are still
        // found. The colon is added only when there is something before it, which avoids an empty
        // entry.
        m_path = (path ? std::string(path) + ":" : "") + KALEON_TEST_GL_ACTOR_DIR;
        setenv("KALEON_ACTOR_PATH", m_path.c_str(), 1);
    }
    void TearDown() override
    {
        // A variable that was not set is removed again rather than left empty, so later tests see
        // the environment as it was.
        if (m_saved)
            setenv("KALEON_ACTOR_PATH", m_saved->c_str(), 1);
        else
            unsetenv("KALEON_ACTOR_PATH");
        TempDir::TearDown();
    }

    // Open to the tests because the one without EGL passes the same path on the command line of
    // its child process.
    std::string m_path;

private:
    // Empty when the variable was not set at all, which is different from being set to an empty
    // text.
    std::optional<std::string> m_saved;
};

TEST_F(GLActors, ListAndInfoShowTheDepthAsOpenGL)
{
    RunResult result = run_kaleon({"list"});
    // Columns are as wide as their longest entry, so only the order of the fields is fixed.
    EXPECT_TRUE(std::regex_search(result.out, std::regex("(^|\n)glprobe +GL probe +OpenGL +Draws")))
        << result.out;
    result = run_kaleon({"info", "glprobe"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("depths: OpenGL"), std::string::npos) << result.out;
}

TEST_F(GLActors, DepthOtherThanOpenGLIsAnErrorSayingSo)
{
    const RunResult result = run_kaleon(
        {"render", "--demo", "-a", "glprobe", "--depth", "32", "--frames", "2", "--null", "-q"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("actor 'glprobe' cannot render at depth 32 (it offers: OpenGL); "
                              "leave --depth out for it"),
              std::string::npos)
        << result.err;
}

// One render writes all three; every picture is the right way up.
TEST_F(GLActors, VideoFileFramesAndSheetShowTheProbesPicture)
{
    if (!find_program("ffmpeg") || !find_program("ffprobe"))
        GTEST_SKIP() << "ffmpeg is not installed";
    const fs::path video = dir / "gl.mp4";
    const RunResult result = run_kaleon(
        {"render", "--demo", "-a", "glprobe", "--size", "96x64", "--frames", "12", "-q", "-o",
         video.string(), "--frames-dir", (dir / "frames").string(), "--sheet",
         (dir / "sheet.png").string()});
    ASSERT_EQ(result.status, 0) << result.err;

    // Counts the frames by decoding them instead of relying on what the container states. Since
    // errors share the output, the exact comparison also fails if ffprobe complains about the
    // file.
    const CommandResult facts = run_command(
        "ffprobe -v error -count_frames -select_streams v -show_entries "
        "stream=width,height,nb_read_frames -of csv=p=0 '" + video.string() + "'");
    EXPECT_EQ(facts.output, "96,64,12\n");
    const CommandResult first = run_command("ffmpeg -v error -i '" + video.string() +
                                            "' -frames:v 1 -y '" + (dir / "first.png").string() +
                                            "'");
    ASSERT_EQ(first.status, 0) << first.output;
    expect_probe_picture(read_png(dir / "first.png"), 0, 0, 96, 64);

    EXPECT_EQ(entries(dir / "frames").size(), 12u);
    // Frame files are numbered from 0, so number 11 is the last of the 12.
    expect_probe_picture(read_png(dir / "frames" / "frame_00011.png"), 0, 0, 96, 64);
    const RgbImage sheet = read_png(dir / "sheet.png");
    // The first thumbnail is expected 4 pixels in from the sheet's corner, and 2 more reach into
    // its red part. The other corners are left out, so the test does not depend on the thumbnail's
    // size.
    EXPECT_TRUE(near(at(sheet, 4 + 2, 4 + 2), {255, 0, 0}));
}

// glprobe → tundral at 1 s and back at 2 s, sliding over a second: half-way through each
// slide the picture holds both actors, and after it the probe alone.
TEST_F(GLActors, TransitionsRunFromAndToACpuActor)
{
    const std::vector<std::string> found = KN::list_actors();
    if (std::find(found.begin(), found.end(), "tundral") == found.end())
        GTEST_SKIP() << "libactor_tundral.so is not built";
    KN::System::init();
    // From here on time moves only as the loop sets it, so the slides do not depend on how fast
    // the machine draws.
    kal_time_set_mode(KAL_TIME_MEDIA);
    ShowSettings settings;
    settings.width = 64;
    settings.height = 48;
    settings.transition = "slide_left";
    std::ostringstream warnings;
    // The order matters: switch_to below takes positions in this list, 0 for the probe and 1 for
    // the other actor.
    Show show({{"glprobe", false}, {"tundral", false}}, settings, warnings);
    KN::Audio audio;
    // Compared exactly, as these pictures come straight from the Show without an encoder between.
    // 0x404040 is the grey of 64 per channel.
    const std::set<uint32_t> probe_colours{0xff0000, 0x00ff00, 0x0000ff, 0x404040};
    auto colours = [&](const KN::Video& picture) {
        int probe = 0, other = 0;
        for (int y = 0; y < picture.get_height(); ++y)
            for (int x = 0; x < picture.get_width(); ++x) {
                // Rows are found by the pitch, which may be larger than four bytes times the
                // width. The mask drops the top byte, which is no part of the colour.
                const auto* row = static_cast<const uint8_t*>(picture.get_pixels()) +
                                  static_cast<std::size_t>(y) * picture.get_pitch();
                const uint32_t p = reinterpret_cast<const uint32_t*>(row)[x] & 0xffffff;
                (probe_colours.count(p) ? probe : other) += 1;
            }
        return std::pair{probe, other};
    };
    std::vector<float> silence(1470, 0.0f);
    for (int n = 0; n < 100; ++n) {
        const double now = n / 30.0;
        audio.push(silence.data(), silence.data(), silence.size());
        // Multiplying before dividing keeps the media clock in step with now: frame 45 gives
        // 1500000, where 45 × (1000000 / 30) would give 1499985. The largest product, 99000000,
        // fits an int.
        kal_time_set_media_usecs(n * 1000000 / 30);
        if (n == 30)
            show.switch_to(1, now);
        if (n == 60)
            show.switch_to(0, now);
        const auto [probe, other] = colours(show.draw(audio, now));
        // Frames 45 and 75 are 1.5 s and 2.5 s, the middle of each slide. Each side should then
        // fill about half of the 3072 pixels, and more than a quarter, 768, is asked for. Frame 20
        // comes before the first switch and frame 95, at about 3.17 s, after the second slide has
        // ended.
        if (n == 45 || n == 75) {
            EXPECT_GT(probe, 64 * 48 / 4) << "frame " << n;
            EXPECT_GT(other, 64 * 48 / 4) << "frame " << n;
        } else if (n == 20 || n == 95) {
            EXPECT_EQ(other, 0) << "frame " << n;
        }
    }
}

// A machine without a usable EGL: glvnd pointed at no vendor library.
TEST_F(GLActors, WithoutEglOneMessageNamesWhatIsMissingAndAllSkipsIt)
{
    // Takes the program from the folder of the running test binary. A separate process is used so
    // that the changed EGL setting never touches this one.
    const fs::path command = fs::read_symlink("/proc/self/exe").parent_path() / "kaleon";
    if (!fs::exists(command))
        GTEST_SKIP() << command << " is not built";
    const std::string env = "__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent.json KALEON_ACTOR_PATH='" +
                            m_path + "' ";
    // Ends with the actor option and a space, so each run below only adds a name.
    const std::string render =
        command.string() + " render --demo --size 64x48 --frames 3 --null -q -a ";
    const CommandResult named = run_command(env + render + "glprobe");
    EXPECT_EQ(named.status, 1);
    // Compared whole, so a second message or a stray line from a library would fail the test.
    EXPECT_EQ(named.output,
              "kaleon: actor 'glprobe' draws with OpenGL, but no OpenGL context can be made: EGL "
              "offers no GPU device and no surfaceless platform (EGL_MESA_platform_surfaceless); "
              "install Mesa's EGL (Debian: libegl1 libegl-mesa0 libgl1-mesa-dri)\n");

    const CommandResult info = run_command(env + command.string() + " info glprobe");
    EXPECT_EQ(info.status, 1);
    // The actor's facts must still be printed although the command then ends with status 1.
    EXPECT_NE(info.output.find("depths: OpenGL\n"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("\nkaleon: actor 'glprobe' draws with OpenGL, but no OpenGL context "
                               "can be made: EGL offers no GPU device"),
              std::string::npos)
        << info.output;

    const CommandResult all = run_command(env + render + "all");
    // With the probe skipped, the run succeeds if some other actor was found and fails if the
    // probe was the only one. The list is read here under the same search path that the child was
    // given.
    EXPECT_EQ(all.status, KN::list_actors().size() > 1 ? 0 : 1) << all.output;
    EXPECT_NE(all.output.find("kaleon: warning: actor 'glprobe' draws with OpenGL, but no OpenGL "
                              "context can be made"),
              std::string::npos)
        << all.output;
}

} // namespace
