// The live player in a real X window on a private Xvfb server, with SDL's dummy sound driver,
// so no display or sound card is needed.
#include "errors.hpp"
#include "param_panel.hpp"
#include "player.hpp"
#include "presets.hpp"
#include "test_support.hpp"
#include "video_file.hpp"

#include <gtest/gtest.h>

#include <SDL.h>
#include <sndfile.h>
#include <signal.h>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

using namespace kaleon_cli;
using namespace kaleon_cli::testing_support;

// SDL's session bus connection (libdbus) is never freed: not ours to fix, so not reported.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer looks this hook up by its C name, so it has to stay outside the unnamed
    // namespace with C linkage. Each "leak:" line is a pattern; a leak is dropped when a frame of
    // its allocation stack matches one, which works only while the library is still mapped and can
    // be named.
    return "leak:libdbus-1.so\nleak:libEGL_mesa.so\nleak:swrast_dri.so\nleak:libgallium\nleak:libglapi.so\n";
}

namespace {

// One Xvfb server for the test program, on a display number it picks itself.
class XServer {
public:
    // The function-local static runs the constructor on the first call only; later calls just
    // report how that went, so one failed start is not tried again. The destructor stops the
    // server when the program exits.
    static bool start()
    {
        static XServer server;
        return server.m_pid > 0;
    }

    ~XServer()
    {
        // The guard matters: kill() with -1 would signal every process the user may signal.
        // Waiting afterwards collects the child, so no zombie is left.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

private:
    // With -displayfd the server picks a free display number and writes it, ended by a newline, to
    // the descriptor it is given. The constructor reads that number through a pipe and exports it
    // as DISPLAY, so SDL must not open its video before this has run.
    XServer()
    {
        const auto xvfb = find_program("Xvfb");
        if (!xvfb)
            return;
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        m_pid = ::fork();
        // The child keeps only the write end, which stays open across execl for Xvfb to use. execl
        // returns only on failure, and _exit then ends the child without running the destructors
        // and exit handlers copied from the test program.
        if (m_pid == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            ::execl(xvfb->c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24",
                    "-nolisten", "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // The read blocks until the server reports its number. The parent has closed its own copy
        // of the write end, so if the child dies first the read sees end of file and the loop
        // stops with an empty string instead of hanging.
        std::string display;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            display += c;
        ::close(fds[0]);
        // No number means no server: the child is collected here and m_pid goes back to -1, which
        // makes start() return false and keeps the destructor from signalling a pid that is gone.
        if (display.empty()) {
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
            return;
        }
        ::setenv("DISPLAY", (":" + display).c_str(), 1);
    }

    // Above 0 only while a started server is ours to stop; -1 when Xvfb was not found, the pipe
    // failed or the server gave no number.
    pid_t m_pid = -1;
};

// Fixture for tests that need a window: it skips them where Xvfb or the two actors are missing,
// and gives each test fresh options for a small, quiet player that writes its screenshots to the
// test's temporary folder.
class LivePlayer : public TempDir {
protected:
    // The order counts: DISPLAY and the SDL driver variables must be set before SDL_InitSubSystem
    // reads them. GTEST_SKIP returns from SetUp, and googletest then leaves out the test body as
    // well.
    void SetUp() override
    {
        TempDir::SetUp();
        if (!XServer::start())
            GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
        for (const char* actor : {"tundral", "zembra"})
            if (!actor_built(actor))
                GTEST_SKIP() << "libactor_" << actor << ".so is not built";
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        ::setenv("SDL_VIDEODRIVER", "x11", 1);
        // SDL stays open for the whole test program, as in a program that shows several players
        // in turn: closing it would unload the X and GL libraries with allocations of theirs
        // still alive, which the leak checker would report without being able to name them.
        set_sdl_video_hints();
        // SDL loads and unloads EGL with each window; held here, EGL and its Mesa driver stay
        // mapped, so what they keep is named and matched by the leak checker's suppressions.
        static const bool gl_held = [] {
            // The results of dlopen are ignored on purpose: a library that is absent gives null
            // and is passed over, so the list can name driver paths for two processor
            // architectures. RTLD_NODELETE keeps the others mapped even after SDL closes its own
            // handles.
            for (const char* library :
                 {"libEGL.so.1", "libGLESv2.so.2", "libGL.so.1", "libGLX.so.0",
                  "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
                  "/usr/lib/aarch64-linux-gnu/dri/swrast_dri.so"})
                dlopen(library, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
            return true;
        }();
        (void)gl_held;
        // Initialised once for the whole program; later tests check the remembered result, so if
        // SDL could not start, each of them fails here rather than further on.
        static const bool held = SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_AUDIO) == 0;
        ASSERT_TRUE(held) << SDL_GetError();
        options.actors = "tundral,zembra";
        options.show.width = 160;
        options.show.height = 100;
        options.show.transition_seconds = 0.1;
        options.screenshot_dir = dir.string();
        options.quiet = true;
    }

    // Steps until the player has presented count more frames (or stopped).
    static void present(kaleon_cli::Player& player, int64_t count)
    {
        // The target is counted from the frames already presented, so calls can follow one
        // another. The loop needs frames to advance or step() to return false, so it must not be
        // used while the player is paused.
        const int64_t until = player.frames_presented() + count;
        while (player.frames_presented() < until && player.step()) {
        }
    }

    // Only queues the key: nothing happens until the player's next step() reads the event, so a
    // press is followed by present() or step() before its effect is checked. A failed assertion
    // here leaves press(), not the calling test.
    static void press(SDL_Keycode key)
    {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.keysym.sym = key;
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }

    PlayOptions options;
    // Declared before console, which is built from them; members are constructed in the order they
    // are declared.
    std::ostringstream out, err;
    Console console{out, err, false};
};

TEST_F(LivePlayer, OpensAWindowPresentsFramesAndStopsWhenAsked)
{
    // The frame limit makes play() return by itself, since no key is pressed to end it.
    options.frames = 12;
    ASSERT_EQ(play(options, console), 0) << err.str();

    const RunResult result = run_kaleon({"play", "--demo", "-a", "zembra", "--size", "120x80",
                                         "--frames", "5", "--stats"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("presented 5 frames"), std::string::npos) << result.err;
    // Xvfb has no graphics processor: SDL's window surface, not llvmpipe drawing a texture.
    EXPECT_NE(result.out.find("renderer: software\n"), std::string::npos) << result.out;
    // A row per stage, each of the five frames counted.
    for (const char* stage : {"sound", "draw", "upload", "present", "frame"}) {
        // The expected row is the stage name padded to 8 columns and the count right-aligned in 8,
        // so "draw" is followed by 4 + 1 + 7 spaces and a 5. The leading newline ties the match to
        // the start of a line.
        char row[32];
        std::snprintf(row, sizeof row, "\n%-8s %8d ", stage, 5);
        EXPECT_NE(result.out.find(row), std::string::npos) << stage << " in\n" << result.out;
    }
}

// Times go in as seconds, wall time first and processor time second, and come out as milliseconds.
// For "twenty" the mean is (1 + 2 + ... + 20) / 20 = 10.5 ms and the processor time 0.0005 s
// becomes 0.5 ms. A stage without times still gets a row, all zeros, with no division by its count
// of 0.
TEST(StageTimes, MeanAndNearestRankPercentilePerStage)
{
    StageTimes times({"one", "twenty", "none"});
    times.add(0, 0.004, 0.002);
    for (int i = 1; i <= 20; ++i)
        times.add(1, i * 0.001, 0.0005);
    const std::vector<StageTimes::Summary> rows = times.summary();
    ASSERT_EQ(rows.size(), 3u);
    struct Expected {
        const char* stage;
        std::size_t count;
        double mean_ms, p95_ms, cpu_ms;
    };
    // Of 1..20 ms the 95th percentile is the 19th time; one time is its own percentile.
    for (const auto& [row, want] : {std::pair{rows[0], Expected{"one", 1, 4.0, 4.0, 2.0}},
                                    std::pair{rows[1], Expected{"twenty", 20, 10.5, 19.0, 0.5}},
                                    std::pair{rows[2], Expected{"none", 0, 0.0, 0.0, 0.0}}}) {
        EXPECT_EQ(row.stage, want.stage);
        EXPECT_EQ(row.count, want.count) << want.stage;
        EXPECT_NEAR(row.mean_ms, want.mean_ms, 1e-9) << want.stage;
        EXPECT_NEAR(row.p95_ms, want.p95_ms, 1e-9) << want.stage;
        EXPECT_NEAR(row.cpu_ms, want.cpu_ms, 1e-9) << want.stage;
    }
    // Stages are numbered from 0, so with three of them 3 is the first index out of range.
    EXPECT_THROW(times.add(3, 0.001), std::out_of_range);
}

TEST_F(LivePlayer, KeysSwitchLockPauseGainAndScreenshot)
{
    kaleon_cli::Player player(options, console);
    EXPECT_EQ(player.window_width(), 160);
    present(player, 3);
    EXPECT_EQ(player.actor(), "tundral");

    // With two actors, right and left both lead to the other one, and a random pick that leaves
    // out the current actor has a single choice, so even that result is certain.
    press(SDLK_RIGHT);
    present(player, 3);
    EXPECT_EQ(player.actor(), "zembra");
    press(SDLK_LEFT);
    present(player, 1);
    EXPECT_EQ(player.actor(), "tundral");
    press(SDLK_r); // a random actor other than this one
    present(player, 1);
    EXPECT_EQ(player.actor(), "zembra");

    // The four keys are queued together and take effect in the frames that follow. The two UP
    // presses bring the manual gain to 6 dB.
    press(SDLK_l);
    press(SDLK_UP);
    press(SDLK_UP);
    press(SDLK_h);
    present(player, 2);
    EXPECT_TRUE(player.locked());
    EXPECT_FLOAT_EQ(player.manual_gain_db(), 6.0f);

    press(SDLK_s);
    present(player, 1);
    ASSERT_FALSE(player.last_screenshot().empty());
    const RgbImage shot = read_png(player.last_screenshot());
    EXPECT_EQ(shot.width, 160);
    EXPECT_EQ(shot.height, 100);
    // The name is built from the actor on show and a four-digit counter; this is the first shot in
    // a fresh folder, hence 0001.
    EXPECT_EQ(fs::path(player.last_screenshot()).filename(), "kaleon_zembra_0001.png");

    press(SDLK_SPACE);
    // Steps are counted here rather than frames, because a paused player presents none and
    // present() would wait for them. The first three steps let the pause take hold; the next three
    // must leave the frame count where it was.
    for (int i = 0; i < 3; ++i)
        player.step();
    EXPECT_TRUE(player.paused());
    const int64_t frozen = player.frames_presented();
    for (int i = 0; i < 3; ++i)
        player.step();
    EXPECT_EQ(player.frames_presented(), frozen);
    press(SDLK_SPACE);
    present(player, 1);
    EXPECT_FALSE(player.paused());

    // Quitting shows as step() returning false; the loop ends on nothing else.
    press(SDLK_q);
    while (player.step()) {
    }
}

TEST_F(LivePlayer, SwitchesByItselfUnlessLockedAndEndsWithTheSong)
{
    // 0.6 s of sound: the player ends by itself once it has been heard.
    const fs::path song = dir / "short.wav";
    SF_INFO info{};
    info.samplerate = 22050;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(song.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    // Two channels of 13230 frames at 22050 Hz: 13230 / 22050 = 0.6 s. sf_writef_short counts
    // frames, not single samples, so it is given 13230 for a buffer of 26460 values.
    std::vector<short> samples(2 * 13230, 1000);
    sf_writef_short(file, samples.data(), 13230);
    sf_close(file);

    options.inputs = {song.string()};
    // A switch every 0.2 s fits inside the 0.6 s song, so at least two actors must turn up before
    // the end.
    options.switch_seconds = 0.2;
    kaleon_cli::Player player(options, console);
    std::vector<std::string> seen;
    const auto started = std::chrono::steady_clock::now();
    while (player.step()) {
        // Records an actor only when it differs from the last one noted, so the length of the list
        // is the number of switches plus one.
        if (seen.empty() || seen.back() != player.actor())
            seen.push_back(player.actor());
        // Stops the test with a failure if the player never notices the end of the song.
        ASSERT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    }
    EXPECT_GE(seen.size(), 2u);
    EXPECT_GT(player.frames_presented(), 5);
}

TEST_F(LivePlayer, PlaysAListInTurnNamingEachSongInTheTitle)
{
    for (const char* title : {"One", "Two"}) {
        SF_INFO info{};
        info.samplerate = title[0] == 'O' ? 22050 : 32000; // each song opens its own output
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        const fs::path path = dir / (std::string(title) + ".wav");
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        sf_set_string(file, SF_STR_TITLE, title);
        // Each song lasts 0.3 s: 22050 * 3 / 10 = 6615 frames for the first and 9600 for the
        // second, times two channels for the buffer. Multiplying before dividing keeps the integer
        // arithmetic exact.
        std::vector<short> samples(static_cast<std::size_t>(info.samplerate) * 2 * 3 / 10, 1000);
        sf_writef_short(file, samples.data(), info.samplerate * 3 / 10);
        sf_close(file);
        options.inputs.push_back(path.string());
    }
    kaleon_cli::Player player(options, console);
    std::vector<std::string> titles;
    const auto started = std::chrono::steady_clock::now();
    while (player.step()) {
        // Keeps each change of title, so the front is the title of the first song and the back
        // that of the last.
        if (titles.empty() || titles.back() != player.window_title())
            titles.push_back(player.window_title());
        ASSERT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    }
    EXPECT_EQ(player.song(), "Two");
    EXPECT_TRUE(titles.front().starts_with("kaleon: One - tundral")) << titles.front();
    EXPECT_TRUE(titles.back().starts_with("kaleon: Two - tundral")) << titles.back();
}

TEST_F(LivePlayer, SwitchesOnBeatsAndStartsWhereAsked)
{
    // The demo groove plays 120 beats per minute from its fourth second on.
    options.start = 4;
    options.switch_beats = 1;
    kaleon_cli::Player player(options, console);
    const auto started = std::chrono::steady_clock::now();
    // A beat comes within a second of music; the limit only keeps a deaf player from hanging
    // the suite, with room for a loaded machine.
    while (player.actor() == "tundral" && player.step())
        ASSERT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60))
            << "no beat heard";
    EXPECT_EQ(player.actor(), "zembra");

    // Past the end of the demo music the constructor itself throws, so FAIL() is reached only if
    // the start was accepted.
    options.start = 70;
    try {
        kaleon_cli::Player late(options, console);
        FAIL() << "started past the end";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("--start 70.0 s is past the end of the demo music"),
                  std::string::npos)
            << e.what();
    }
}

TEST_F(LivePlayer, PanelStepsAParameterLiveAndSavesTheLook)
{
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // Copied before setenv, which may overwrite or free the text getenv pointed to. From here on
    // old only tells whether the variable was set at all, because at the end an unset variable
    // must be removed, not set to empty.
    const std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    // The mean colour of the player's screenshot of its picture (the panel is not in it).
    const auto mean_colour = [](kaleon_cli::Player& player) {
        press(SDLK_s);
        const std::string before = player.last_screenshot();
        // The shot is taken in a later step, so the loop waits for the file name to change from
        // the one noted before any step was made.
        while (player.last_screenshot() == before && player.step()) {
        }
        const RgbImage shot = read_png(player.last_screenshot());
        std::array<double, 3> sum{};
        // Pixels are stored as red, green, blue bytes in turn, so i % 3 is the channel. Dividing
        // each sum by the number of pixels gives a mean from 0 to 255.
        for (std::size_t i = 0; i < shot.pixels.size(); ++i)
            sum[i % 3] += shot.pixels[i];
        for (double& channel : sum)
            channel /= shot.width * shot.height;
        return sum;
    };
    // Sum of the differences per channel: (100, 50, 30) and (60, 50, 40) are 40 + 0 + 10 = 50
    // apart.
    const auto distance = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
        return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
    };
    options.actors = "zembra";
    kaleon_cli::Player player(options, console);
    present(player, 10);
    const auto with_plasma = mean_colour(player);
    present(player, 3);
    // A second shot with nothing changed measures how far the colours drift by themselves, the
    // yardstick for the comparison below.
    const auto still_plasma = mean_colour(player);
    KalParam* plasma = kal_param_list_get(player.actor_params(), "plasma_effect");
    ASSERT_NE(plasma, nullptr);
    ASSERT_TRUE(kal_param_get_value_bool(plasma));

    // The key e brings up the panel, the brackets move the selection and the equals key steps the
    // selected parameter up, which for a switch means toggling it. The value is then read through
    // the pointer fetched earlier, so the running actor's own parameter has changed.
    press(SDLK_e);
    press(SDLK_RIGHTBRACKET); // bass_sensitivity → plasma_effect
    press(SDLK_EQUALS);
    present(player, 5);
    EXPECT_FALSE(kal_param_get_value_bool(plasma));
    // Zembra's plasma is most of its picture: without it the colours change at once, far more
    // than from one frame to the next.
    const auto without_plasma = mean_colour(player);
    // With a drift of 4 the change must exceed 3 * 4 + 20 = 32. The added 20 keeps the test
    // meaningful when the drift is close to zero.
    EXPECT_GT(distance(with_plasma, without_plasma), 3 * distance(with_plasma, still_plasma) + 20)
        << "the plasma is still drawn";

    // Back to bass_sensitivity, two steps of one from 0 to 2, then w saves the look. The
    // configuration folder is new, so the preset gets the number 1.
    press(SDLK_LEFTBRACKET);
    press(SDLK_EQUALS);
    press(SDLK_EQUALS);
    press(SDLK_w);
    present(player, 2);
    EXPECT_EQ(kal_param_get_value_integer(kal_param_list_get(player.actor_params(),
                                                             "bass_sensitivity")),
              2);
    ASSERT_EQ(player.last_preset(), "zembra-1");
    const Preset look = load_preset("zembra-1");
    EXPECT_EQ(look.actor, "zembra");
    using Param = std::pair<std::string, std::string>;
    // A preset holds its values as text, so the switch is looked for as "false" and the number as
    // "2".
    EXPECT_NE(std::find(look.params.begin(), look.params.end(), Param{"plasma_effect", "false"}),
              look.params.end());
    EXPECT_NE(std::find(look.params.begin(), look.params.end(), Param{"bass_sensitivity", "2"}),
              look.params.end());
    if (old)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

TEST(ParamPanel, StepsToggleSwitchesMoveNumbersAndKeepToTheRange)
{
    if (!actor_built("zembra"))
        GTEST_SKIP() << "libactor_zembra.so is not built";
    // This test does not use the LivePlayer fixture and opens no window; it sets up the actor
    // library itself and works directly on the parameters of a realized actor.
    KN::System::init();
    KN::ActorPtr zembra = KN::Actor::load("zembra");
    ASSERT_TRUE(zembra && zembra->realize());
    KalParamList* list = zembra->get_params();
    const auto get = [&](const char* name) { return kal_param_list_get(list, name); };
    EXPECT_TRUE(step_param(get("lines"), 1));
    EXPECT_FALSE(kal_param_get_value_bool(get("lines")));
    // 0 or more: steps of one, never below 0.
    EXPECT_TRUE(step_param(get("bass_sensitivity"), -1));
    EXPECT_EQ(kal_param_get_value_integer(get("bass_sensitivity")), 0);
    step_param(get("bass_sensitivity"), 1);
    EXPECT_EQ(kal_param_get_value_integer(get("bass_sensitivity")), 1);
    // No range: a tenth of the value, at least 0.1.
    step_param(get("rotation_speed"), 1);
    // The 0.1 floor applies here: a tenth of 0.4 is only 0.04, so the step is 0.1 and the result
    // 0.5.
    EXPECT_FLOAT_EQ(kal_param_get_value_float(get("rotation_speed")), 0.5f);
    const std::vector<std::string> lines = panel_lines("zembra", list, 3);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[1], "  bass_sensitivity = 1");
    EXPECT_EQ(lines[4], "> lines = false");
    EXPECT_EQ(param_values(list)[6], (std::pair<std::string, std::string>{"rotation_speed", "0.5"}));
}

TEST_F(LivePlayer, CapturesFromTheDummyDevice)
{
    options.capture = true;
    options.frames = 8;
    ASSERT_EQ(play(options, console), 0) << err.str();

    std::ostringstream listed;
    Console list_console{listed, err, false};
    // Fresh options, so the listing is asked for without the capture and frame settings above, and
    // a separate output stream keeps it apart from what play() printed.
    PlayOptions list;
    list.list_devices = true;
    ASSERT_EQ(play(list, list_console), 0);
    EXPECT_NE(listed.str().find("capture devices"), std::string::npos) << listed.str();
}

TEST_F(LivePlayer, BadDeviceMissingFileAndUnknownTransitionAreErrorsNamingThem)
{
    // Opening and closing the stream leaves a file of zero bytes; missing.ogg is never created.
    std::ofstream(dir / "empty.ogg").close();
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    for (const Case& c : {
             Case{{"--capture", "--device", "Nowhere"}, "no capture device 'Nowhere'"},
             Case{{(dir / "missing.ogg").string()}, "missing.ogg"},
             Case{{(dir / "empty.ogg").string()}, "empty.ogg': the file is empty (0 bytes)"},
             Case{{dir.string()}, "it is a folder, not a file"},
             Case{{"--transition", "swirl"}, "unknown transition 'swirl'"},
         }) {
        // The frame limit is there for the case that bad input is accepted: the player then ends
        // after three frames and the status check fails, instead of playing on.
        std::vector<std::string> args{"play", "-a", "tundral", "--frames", "3"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult result = run_kaleon(args);
        EXPECT_EQ(result.status, 1) << c.message;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
}

TEST(PlayWithoutDisplay, IsRefusedSayingSoInsteadOfShowingNothing)
{
    const fs::path command = kaleon_command();
    if (!fs::exists(command))
        GTEST_SKIP() << command << " is not built";
    // No display at all, and drivers that only draw into memory.
    for (const char* driver : {"", "offscreen", "dummy"}) {
        // The variables are changed through env for the child alone, so the DISPLAY this program
        // may have set for other tests stays as it is. For the empty driver name SDL_VIDEODRIVER
        // is not given, and the child inherits whatever is set.
        const std::string env = std::string("env -u DISPLAY -u WAYLAND_DISPLAY ") +
                                (*driver ? std::string("SDL_VIDEODRIVER=") + driver + " " : "") +
                                "SDL_AUDIODRIVER=dummy ";
        // Error output is merged into the captured text and the exit status is echoed after it, so
        // both the message and the status can be searched for in one string.
        const std::string said =
            output_of(env + shell_quoted(command.string()) +
                      " play --demo -a tundral --frames 3 2>&1; echo status=$?");
        EXPECT_NE(said.find("no display to show the player on"), std::string::npos)
            << driver << ": " << said;
        EXPECT_NE(said.find("status=1"), std::string::npos) << driver << ": " << said;
        EXPECT_EQ(said.find("presented"), std::string::npos) << driver << ": " << said;
    }
}

// The host's GL probe (red top-left, green top-right, blue bottom-left) beside tundral: its
// frames reach the window the right way up, at every window size and after a transition.
TEST_F(LivePlayer, ShowsOpenGLActorsInAResizedWindowAndAfterTransitions)
{
    const std::string saved = std::getenv("KALEON_ACTOR_PATH");
    ::setenv("KALEON_ACTOR_PATH", (saved + ":" + KALEON_TEST_GL_ACTOR_DIR).c_str(), 1);
    // Puts the old path back on every way out of the test, including a failed assertion that
    // returns early.
    struct Restore {
        std::string path;
        ~Restore() { ::setenv("KALEON_ACTOR_PATH", path.c_str(), 1); }
    } restore{saved};
    options.actors = "glprobe,tundral";
    kaleon_cli::Player player(options, console);
    // Takes a screenshot and checks its size and three of its corners. The assertions that stop do
    // so only for this lambda; the test itself goes on.
    auto expect_probe_shot = [&](int width, int height) {
        press(SDLK_s);
        present(player, 1);
        ASSERT_FALSE(player.last_screenshot().empty());
        const RgbImage shot = read_png(player.last_screenshot());
        ASSERT_EQ(shot.width, width);
        ASSERT_EQ(shot.height, height);
        auto at = [&](int x, int y) {
            const uint8_t* p = shot.row(y) + 3 * x;
            // Widened to int so that a mismatch prints as numbers rather than characters.
            return std::vector<int>{p[0], p[1], p[2]};
        };
        // Samples one pixel in from the corners, at 160x100 the points (1, 1), (158, 1) and (1,
        // 98). A picture upside down would put blue at the first point, a mirrored one green.
        EXPECT_EQ(at(1, 1), (std::vector<int>{255, 0, 0}));
        EXPECT_EQ(at(width - 2, 1), (std::vector<int>{0, 255, 0}));
        EXPECT_EQ(at(1, height - 2), (std::vector<int>{0, 0, 255}));
    };
    present(player, 2);
    EXPECT_EQ(player.actor(), "glprobe");
    expect_probe_shot(160, 100);

    press(SDLK_RIGHT);
    present(player, 4);
    EXPECT_EQ(player.actor(), "tundral");
    press(SDLK_LEFT);
    // Frames are shown for 300 ms, three times the 0.1 s transition set in SetUp, so the shot
    // holds the probe alone and not a blend with tundral.
    const auto back = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - back < std::chrono::milliseconds(300))
        present(player, 1);
    expect_probe_shot(160, 100);

    // Full screen: the show follows the window once it has rested.
    press(SDLK_f);
    const auto started = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - started < std::chrono::seconds(3))
        present(player, 1);
    // If the width were still 160, the window would not have grown and the check below would only
    // repeat the earlier one.
    ASSERT_NE(player.window_width(), 160);
    expect_probe_shot(player.window_width(), player.window_height());
}

TEST(CaptureDevice, DefaultIsTheMonitorOfTheDefaultOutput)
{
    // The choice depends only on the names in this struct, so no sound device is opened.
    AudioDevices devices;
    devices.default_output = "Speakers";
    devices.capture = {"Microphone", "Monitor of HDMI", "Monitor of Speakers"};
    // With no name asked for, the monitor of the default output wins even though another monitor
    // is listed before it. When the default output is unknown, the first monitor is taken.
    EXPECT_EQ(choose_capture_device("", devices), "Monitor of Speakers");
    devices.default_output = "";
    EXPECT_EQ(choose_capture_device("", devices), "Monitor of HDMI");
    devices.capture = {"Microphone"};
    EXPECT_EQ(choose_capture_device("", devices), ""); // the default input
    EXPECT_EQ(choose_capture_device("Microphone", devices), "Microphone");
    try {
        // A name that is asked for must be in the list; otherwise the error names it and the
        // devices there are. FAIL() returns from the test instead of throwing, so it cannot end up
        // in the catch below.
        choose_capture_device("Line in", devices);
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "no capture device 'Line in'; capture devices: 'Microphone'");
    }
}

} // namespace
