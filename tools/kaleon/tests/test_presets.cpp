// Presets (saved looks) and the settings file, under a private $XDG_CONFIG_HOME.
#include "cli.hpp"
#include "config_file.hpp"
#include "errors.hpp"
#include "frame_sink.hpp"
#include "presets.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace kaleon_cli;
using namespace kaleon_cli::testing_support;

namespace {

// Each test runs with $XDG_CONFIG_HOME pointing into its own scratch folder, so the presets and
// kaleon.conf it writes are neither the user's nor another test's. The variable belongs to the
// whole process, and that is enough because run_kaleon() works in process. It also means that
// TearDown has to put the old value back.
class Settings : public TempDir {
protected:
    void SetUp() override
    {
        // The base goes first because it sets dir, which the new variable is built from.
        TempDir::SetUp();
        const char* old = std::getenv("XDG_CONFIG_HOME");
        // Copied into a string because setenv() may invalidate the pointer getenv() gave. nullopt
        // keeps "was not set" apart from "was set to nothing".
        saved = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    }
    void TearDown() override
    {
        // A variable that was unset is removed again, not left behind as an empty one.
        if (saved)
            ::setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        TempDir::TearDown();
    }

    // Replaces the whole file on each call, so a loop can try one text after another. The stream
    // is a temporary and closes at the end of its statement, so the text is on disk before a
    // command reads it.
    void write_config(const std::string& text)
    {
        fs::create_directories(dir / "config" / "kaleon");
        std::ofstream(dir / "config" / "kaleon" / "kaleon.conf") << text;
    }

    // Four frames of the demo music into dir/name.
    RunResult render_to(const std::string& name, std::vector<std::string> extra)
    {
        std::vector<std::string> args{"render", "--demo", "--size", "96x64", "--frames", "4",
                                      "--start", "4", "-q", "--frames-dir", (dir / name).string()};
        // The caller's options come after the fixed ones.
        args.insert(args.end(), extra.begin(), extra.end());
        return run_kaleon(args);
    }

    // The bytes of the last of the four frames; numbering starts at 0. Check the render's status
    // first: read_file() gives an empty string for a missing file, and two of those would compare
    // equal.
    std::string frame(const std::string& name) { return read_file(dir / name / PngFrameSink::file_name(3)); }

    std::optional<std::string> saved;
};

TEST_F(Settings, PresetRoundTripsIntoRenderAsTheSameParametersWould)
{
    if (!actor_built("zembra") || !actor_built("tundral"))
        GTEST_SKIP() << "zembra and tundral are not built";
    // The folder is still empty here, which must read as a plain answer and not as a failure.
    EXPECT_NE(run_kaleon({"preset", "list"}).out.find("no presets"), std::string::npos);
    const RunResult saved_look = run_kaleon(
        {"preset", "save", "calm", "-a", "zembra", "-p", "plasma_effect=false", "-p",
         "rotation_speed=0.5"});
    ASSERT_EQ(saved_look.status, 0) << saved_look.err;
    EXPECT_TRUE(fs::exists(dir / "config" / "kaleon" / "presets" / "calm.preset"));
    const RunResult listed = run_kaleon({"preset", "list"});
    EXPECT_NE(listed.out.find("calm  zembra  plasma_effect=false rotation_speed=0.5"),
              std::string::npos)
        << listed.out;

    // Three renders of the same frames: through the preset, with the same values typed out, and
    // with the actor left as it is. The first two must match byte for byte. The third must differ,
    // or a preset that was silently ignored would pass too.
    ASSERT_EQ(render_to("preset", {"--preset", "calm"}).status, 0);
    ASSERT_EQ(render_to("options", {"-a", "zembra", "-p", "plasma_effect=false", "-p",
                                    "rotation_speed=0.5"}).status, 0);
    ASSERT_EQ(render_to("plain", {"-a", "zembra"}).status, 0);
    // Compared inside EXPECT_TRUE so that a failure does not print whole PNG files.
    EXPECT_TRUE(frame("preset") == frame("options"));
    EXPECT_TRUE(frame("preset") != frame("plain")) << "the preset changed nothing";
    // -p wins over the preset's value; -a may add actors beside the preset's.
    ASSERT_EQ(render_to("back", {"--preset", "calm", "-p", "plasma_effect=true", "-p",
                                 "rotation_speed=0.5"}).status, 0);
    // The preset holds plasma_effect=false and the command line turned it back to true. What
    // remains is zembra with only its speed changed, so this render must equal that one.
    ASSERT_EQ(render_to("plain_slow", {"-a", "zembra", "-p", "rotation_speed=0.5"}).status, 0);
    EXPECT_TRUE(frame("back") == frame("plain_slow"));
    // Accepted because zembra, the preset's actor, is in the list. The next test has the refusal
    // when it is not.
    EXPECT_EQ(render_to("both", {"--preset", "calm", "-a", "tundral,zembra"}).status, 0);

    EXPECT_EQ(run_kaleon({"preset", "remove", "calm"}).status, 0);
    EXPECT_FALSE(fs::exists(dir / "config" / "kaleon" / "presets" / "calm.preset"));
}

TEST_F(Settings, PresetMistakesAreRefusedNamingThem)
{
    if (!actor_built("zembra") || !actor_built("tundral"))
        GTEST_SKIP() << "zembra and tundral are not built";
    // The cases below lean on this preset: saving it again must fail, and it is the one name
    // offered when another is not found.
    ASSERT_EQ(run_kaleon({"preset", "save", "calm", "-a", "zembra"}).status, 0);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const std::string none = (dir / "none").string();
    // Status 2 goes with the malformed name and with two actors for one look; the other mistakes
    // give 1. The '../up' case keeps a name from reaching outside the presets folder.
    for (const Case& c : {
             Case{{"preset", "save", "calm", "-a", "zembra"}, 1, "exists already"},
             Case{{"preset", "save", "../up", "-a", "zembra"}, 2, "preset name '../up'"},
             Case{{"preset", "save", "two", "-a", "zembra,tundral"}, 2, "look of one actor"},
             Case{{"preset", "save", "odd", "-a", "zembra", "-p", "plasma_effect=maybe"}, 1,
                  "gives 'plasma_effect' the value 'maybe': expected true or false"},
             Case{{"preset", "save", "odd", "-a", "zembra", "-p", "sparkle=1"}, 1,
                  "'sparkle', which 'zembra' does not have"},
             Case{{"render", "--preset", "nope", "--null"}, 1, "no preset 'nope'"},
             Case{{"render", "--preset", "nope", "--null"}, 1, "presets: calm"},
             Case{{"render", "--preset", "calm", "-a", "tundral", "--null"}, 1,
                  "look of 'zembra', which is not among the actors chosen"},
             Case{{"preset", "remove", "nope"}, 1, "no preset 'nope'"},
         }) {
        const RunResult result = run_kaleon(c.args);
        EXPECT_EQ(result.status, c.status) << c.message << ": " << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
    // None of the refused saves ('../up', 'two', 'odd') left a file here, and the failed removal
    // did not touch calm.
    EXPECT_EQ(entries(dir / "config" / "kaleon" / "presets"),
              std::vector<std::string>{"calm.preset"});
    // With --force the same name is overwritten. Loading it back shows the actor changed from
    // zembra to tundral, so the old look is really gone.
    EXPECT_EQ(run_kaleon({"preset", "save", "calm", "-a", "tundral", "--force"}).status, 0);
    EXPECT_EQ(load_preset("calm").actor, "tundral");
}

TEST_F(Settings, PresetFileKeepsValuesWithEqualsSignsAndSpacesInside)
{
    // Quenzel's configuration string is such a value.
    const Preset look{"look", "quenzel", {{"config_string", "m=3 c=1;x = y"}, {"speed", "2"}}};
    // Calls the preset functions directly, with no actor_built() check, since only the file format
    // is under test.
    save_preset(look, false);
    const Preset read = load_preset("look");
    EXPECT_EQ(read.actor, "quenzel");
    // The value 'm=3 c=1;x = y' must come back whole. A reader that cut at the last '=' or
    // squeezed the spaces would return something else.
    EXPECT_EQ(read.params, look.params);
    // 'look' is taken, so the first free name is the same with -1 added.
    EXPECT_EQ(unused_preset_name("look"), "look-1");
    // The file is read by lines, so a value with a line break could not be read back and has to be
    // refused when saving.
    EXPECT_THROW(save_preset({"bad", "zembra", {{"a", "two\nlines"}}}, false), Error);

    // The folder exists already because save_preset() made it. The only line has no '=' in it.
    std::ofstream(dir / "config" / "kaleon" / "presets" / "broken.preset") << "actor zembra\n";
    std::vector<std::string> warnings;
    // One unreadable file costs a warning and not the whole list: 'look' is still there, and the
    // refused 'bad' is not.
    EXPECT_EQ(list_presets(&warnings).size(), 1u);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("broken.preset, line 1"), std::string::npos) << warnings[0];
}

TEST_F(Settings, ConfigFileGivesDefaultsAndTheCommandLineWins)
{
    // Settings above the first section hold for every command; those under [play] are for play
    // alone and win there.
    write_config("# mine\nsize = 120x90\nfps = 20\nactors = tundral\ntransition = alphablend\n"
                 "switch-beats = 8\nagc = off\n\n[play]\nfps = 50\ndevice = Line in\n");
    std::ostringstream out;
    // fps is 20 and not 50, and the device under [play] does not disturb a render.
    const RenderOptions r = parse_command_line({"render", "--sheet", "s.png"}, out).render;
    EXPECT_EQ(r.show.width, 120);
    EXPECT_EQ(r.show.height, 90);
    EXPECT_EQ(r.fps, 20);
    EXPECT_EQ(r.actors, "tundral");
    EXPECT_EQ(r.show.transition, "alphablend");
    EXPECT_EQ(r.switch_beats, 8);
    EXPECT_FALSE(r.agc);

    // The command line wins setting by setting: size, actors and switching are replaced, while
    // fps, not given here, still comes from the file.
    const RenderOptions given =
        parse_command_line({"render", "song.ogg", "--size", "64x48", "-a", "zembra", "--switch",
                            "3", "--sheet", "s.png"},
                           out)
            .render;
    EXPECT_EQ(given.input, "song.ogg");
    EXPECT_EQ(given.show.width, 64);
    EXPECT_EQ(given.actors, "zembra");
    EXPECT_DOUBLE_EQ(given.switch_seconds, 3);
    EXPECT_EQ(given.switch_beats, 0) << "both switch timings count as one setting";
    EXPECT_EQ(given.fps, 20);

    // play takes fps from its own section and the size from the general part.
    const PlayOptions p = parse_command_line({"play"}, out).play;
    EXPECT_EQ(p.fps, 50);
    EXPECT_EQ(p.show.width, 120);
    // The configured device is held back until capture is asked for; the next call shows it then
    // arrives with its inner space kept.
    EXPECT_TRUE(p.device.empty()) << "a capture device without --capture";
    EXPECT_EQ(parse_command_line({"play", "--capture"}, out).play.device, "Line in");
}

TEST_F(Settings, ConfigFileMistakesNameTheFileAndLine)
{
    struct Case {
        std::string text;
        std::string message;
    };
    const std::string file = (dir / "config" / "kaleon" / "kaleon.conf").string();
    for (const Case& c : {
             Case{"size = 320x200\nspeed = 3\n", file + ", line 2: unknown setting 'speed'"},
             Case{"[show]\n", file + ", line 1: unknown section [show]"},
             Case{"fps\n", file + ", line 1: expected 'setting = value'"},
             Case{"agc = maybe\n", "agc: 'maybe' is not true or false"},
             Case{"[render]\ndevice = x\n", "'kaleon render' has no setting 'device'"},
             Case{"fps = fast\n", "(with the settings of " + file + ")"},
             Case{"size = 5x5\n", "out of bounds"},
         }) {
        write_config(c.text);
        // Each message is looked for as a part of the error output, so the exact status and the
        // words around it are free to change.
        const RunResult result = run_kaleon({"render", "--null"});
        EXPECT_NE(result.status, 0) << c.text;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
}

} // namespace
