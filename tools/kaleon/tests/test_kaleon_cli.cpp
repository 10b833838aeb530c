/*
 * Tests the kaleon command-line program at three depths: parsing and planning functions called
 * directly, audio readers and picture writers fed with small generated files, and whole runs
 * through run_kaleon judged by exit status, printed text and the files left behind. Actors are
 * plug-ins that may not have been built, so a test that depends on a particular one asks
 * actor_built first and skips itself. Tests that write files derive from TempDir and stay inside
 * its dir. Random input and actors run from fixed seeds where pictures or samples are compared,
 * which lets those comparisons be exact.
 */
#include "audio_source.hpp"
#include "cli.hpp"
#include "demo_music.hpp"
#include "errors.hpp"
#include "frame_sink.hpp"
#include "image.hpp"
#include "progress.hpp"
#include "render.hpp"
#include "show.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <kaleon/kaleon.hpp>

#include <nlohmann/json.hpp>
#include <png.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace kaleon_cli;
using namespace kaleon_cli::testing_support;

namespace {

// Rendered once: several tests look at the same track.
const StereoTrack& demo_track()
{
    // Initialised on the first call, so a run filtered to other tests does not pay for the
    // rendering. The reference stays valid until the program ends.
    static const StereoTrack track = demo_music_render();
    return track;
}

// Root mean square level of the part between two times in seconds, with the end excluded. The
// caller must keep to greater than from, since equal times divide by zero, and must keep the range
// inside the track, since no index is checked. From 8 to 16 at 44100 covers samples 352800 to
// 705599.
double rms(const std::vector<float>& samples, double from, double to, int rate)
{
    double sum = 0;
    const auto a = static_cast<std::size_t>(from * rate), b = static_cast<std::size_t>(to * rate);
    // The sum is kept in double: adding hundreds of thousands of small squares in float would lose
    // the later ones to rounding.
    for (std::size_t i = a; i < b; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / static_cast<double>(b - a));
}

// ---- Command line ----------------------------------------------------------------------------

struct BadArguments {
    // What follows the program name, so the first entry, if there is one, is the subcommand.
    std::vector<std::string> args;
    std::string message; // must appear in the error
};

// GoogleTest finds this by argument-dependent lookup, which is why it sits in the namespace of
// BadArguments. Without it a failing case would be shown as a dump of the object's bytes instead
// of as the command typed.
void PrintTo(const BadArguments& bad, std::ostream* out)
{
    for (const std::string& arg : bad.args)
        *out << arg << ' ';
}

class CommandLineRefuses : public testing::TestWithParam<BadArguments> {};

// The expected text is a fragment, not the whole message, so wording around it may change freely.
// Another exception type is not caught here and fails the test.
TEST_P(CommandLineRefuses, WithAMessageNamingTheProblem)
{
    std::ostringstream out;
    try {
        parse_command_line(GetParam().args, out);
        // FAIL returns from the test instead of throwing, so the handler below sees just what the
        // parser threw.
        FAIL() << "accepted";
    } catch (const UsageError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
}

// Gives a render case something to write. Without an output the parser answers "nothing to write",
// as the bare render case shows, and the option under test might not be the one reported.
const std::string kSheet = "--sheet=s.png";

INSTANTIATE_TEST_SUITE_P(
    BadArguments, CommandLineRefuses,
    testing::Values(
        BadArguments{{}, "subcommand"},
        BadArguments{{"dance"}, "unknown command 'dance'"},
        BadArguments{{"info"}, "actor"},
        BadArguments{{"render"}, "nothing to write"},
        BadArguments{{"render", "--size", "640", kSheet}, "'640' is not WIDTHxHEIGHT"},
        BadArguments{{"render", "--size", "640x400x2", kSheet}, "not WIDTHxHEIGHT"},
        BadArguments{{"render", "--size", "16x400", kSheet}, "out of bounds"},
        BadArguments{{"render", "--size", "640x-400", kSheet}, "out of bounds"},
        BadArguments{{"render", "--size", "9000x400", kSheet}, "out of bounds"},
        BadArguments{{"render", "--fps", "0", kSheet}, "--fps"},
        BadArguments{{"render", "--fps", "fast", kSheet}, "--fps"},
        BadArguments{{"render", "--depth", "16", kSheet}, "--depth"},
        BadArguments{{"render", "--duration", "-3", kSheet}, "'-3' is not a number greater than 0"},
        BadArguments{{"render", "--duration", "inf", kSheet}, "--duration"},
        BadArguments{{"render", "--frames", "2.5", kSheet}, "not a whole number"},
        BadArguments{{"render", "--seed", "-1", kSheet}, "--seed"},
        BadArguments{{"render", "--duration", "2", "--frames", "9", kSheet}, "--frames"},
        BadArguments{{"render", "--start", "-1", kSheet}, "--start"},
        BadArguments{{"render", "--sheet", "x.jpg"}, "give a name ending in .png"},
        BadArguments{{"render", "--sheet", "x.JPEG"}, "give a name ending in .png"},
        BadArguments{{"render", "--start", "1e17", kSheet}, "'1e17' is too large"},
        BadArguments{{"render", "--switch", "1e18", kSheet}, "'1e18' is too large"},
        BadArguments{{"render", "--duration", "1e300", kSheet}, "'1e300' is too large"},
        BadArguments{{"render", "--frames", "1e12", kSheet}, "'1e12' is too large"},
        BadArguments{{"render", "--switch-beats", "1e18", kSheet}, "too large"},
        BadArguments{{"render", "--every", "3e9", kSheet}, "too large"},
        BadArguments{{"render", "--transition-time", "1e20", kSheet}, "too large"},
        BadArguments{{"render", "--fps", "1e9", kSheet}, "--fps"},
        BadArguments{{"render", "--fps", "-30", kSheet}, "--fps"},
        BadArguments{{"render", "--size", "0x0", kSheet}, "out of bounds"},
        BadArguments{{"render", "--size", "65536x2", kSheet}, "out of bounds"},
        BadArguments{{"render", "-", "--rate", "1e18", kSheet}, "--rate"},
        BadArguments{{"render", "-", "--channels", "99999999999", kSheet}, "--channels"},
        BadArguments{{"render", "--switch", "0", kSheet}, "--switch"},
        BadArguments{{"render", "--every", "0", kSheet}, "--every"},
        BadArguments{{"render", "-p", "speed", kSheet}, "'speed' is not name=value"},
        BadArguments{{"render", "-p", "=3", kSheet}, "is not name=value"},
        BadArguments{{"render", "song.ogg", "--demo", kSheet}, "--demo"},
        BadArguments{{"render", "-o", "song.avi"}, "ending in .mp4, .mkv, .mov, .webm or .gif"},
        BadArguments{{"render", "-o", "-"}, "give the format to stream with --container"},
        BadArguments{{"render", "-o", "a.mp4", "--container", "avi"}, "unknown format 'avi'"},
        BadArguments{{"render", "--quality", "20", kSheet}, "are for a video file"},
        BadArguments{{"render", "-o", "a.mp4", "--quality", "52"}, "0 (best) to 51"},
        BadArguments{{"render", "-o", "a.webm", "--quality", "64"}, "--quality"},
        BadArguments{{"render", "-o", "a.gif", "--bitrate", "2M"}, "do not apply to GIF"},
        BadArguments{{"render", "-o", "a.mp4", "--bitrate", "fast"}, "'fast' is not a bitrate"},
        BadArguments{{"render", "-o", "a.mp4", "--bitrate", "2MM"}, "not a bitrate"},
        BadArguments{{"render", "--switch", "2", "--switch-beats", "8", kSheet}, "--switch"},
        BadArguments{{"render", "--transition-time", "0", kSheet}, "--transition-time"},
        BadArguments{{"render", "-", "--format", "s24be", kSheet}, "unknown sample format"},
        BadArguments{{"play", "song.ogg", "--capture"}, "--capture"},
        BadArguments{{"play", "--demo", "--capture"}, "--capture"},
        BadArguments{{"play", "--device", "x"}, "--device"},
        BadArguments{{"play", "--fps", "0"}, "--fps"}));

TEST(CommandLine, ParsesEveryRenderOption)
{
    std::ostringstream out;
    const CommandLine cl = parse_command_line(
        {"render", "song.ogg", "-a", "tundral,zembra", "--switch", "2.5", "--size", "320x200",
         "--fps", "25", "--depth", "8", "-p", "a=1", "-p", "b=x=y", "--seed", "7", "--frames",
         "40", "--start", "1.5", "--frames-dir", "out", "--sheet", "s.png", "--every", "3", "-q"},
        out);
    // Fatal on purpose: the render options mean nothing if another command was recognised.
    ASSERT_EQ(cl.command, CommandLine::Command::render);
    const RenderOptions& o = cl.render;
    EXPECT_EQ(o.input, "song.ogg");
    EXPECT_EQ(o.actors, "tundral,zembra");
    EXPECT_DOUBLE_EQ(o.switch_seconds, 2.5);
    EXPECT_EQ(o.show.width, 320);
    EXPECT_EQ(o.show.height, 200);
    EXPECT_EQ(o.fps, 25);
    EXPECT_EQ(o.show.depth, 8);
    using Param = std::pair<std::string, std::string>;
    // Repeated -p options add up in the order given, and the text is split at its first equals
    // sign, so b=x=y sets b to "x=y".
    EXPECT_EQ(o.show.params, (std::vector<Param>{{"a", "1"}, {"b", "x=y"}}));
    EXPECT_EQ(o.seed, 7u);
    EXPECT_EQ(o.frames, 40);
    EXPECT_DOUBLE_EQ(o.start, 1.5);
    EXPECT_EQ(o.frames_dir, "out");
    EXPECT_EQ(o.sheet, "s.png");
    EXPECT_EQ(o.every, 3);
    EXPECT_TRUE(o.quiet);
}

TEST(CommandLine, ParsesPlayAndRawInputOptions)
{
    std::ostringstream out;
    const CommandLine cl =
        parse_command_line({"play", "-", "--format", "f32le", "--rate", "48000", "--channels",
                            "1", "-a", "zembra", "--no-agc", "--fps", "25", "--frames", "9",
                            "--transition", "alphablend", "--screenshots", "shots"},
                           out);
    ASSERT_EQ(cl.command, CommandLine::Command::play);
    const PlayOptions& o = cl.play;
    // A lone dash is an input name, not a malformed option. The sample format, rate and channel
    // count given with it describe data that has no header to state them.
    EXPECT_EQ(o.inputs, std::vector<std::string>{"-"});
    EXPECT_EQ(o.pcm.encoding, PcmFormat::Encoding::f32le);
    EXPECT_EQ(o.pcm.rate, 48000);
    EXPECT_EQ(o.pcm.channels, 1);
    EXPECT_FALSE(o.agc);
    EXPECT_EQ(o.fps, 25);
    EXPECT_EQ(o.frames, 9);
    EXPECT_EQ(o.show.transition, "alphablend");
    EXPECT_EQ(o.screenshot_dir, "shots");

    // A second command line, because capture and a named input exclude each other, as the refused
    // cases above show. It also checks that gain control stays on unless --no-agc is given.
    const PlayOptions live =
        parse_command_line({"play", "--capture", "--device", "Monitor of X"}, out).play;
    EXPECT_TRUE(live.capture);
    EXPECT_EQ(live.device, "Monitor of X");
    EXPECT_TRUE(live.agc);
}

TEST(CommandLine, RenderDefaultsToTheDemoMusicAndEveryActor)
{
    std::ostringstream out;
    const RenderOptions o = parse_command_line({"render", "--sheet", "s.png"}, out).render;
    // An empty input is how the parsed options say that no song was named.
    EXPECT_TRUE(o.input.empty());
    EXPECT_EQ(o.actors, "all");
    EXPECT_EQ(o.show.width, 640);
    EXPECT_EQ(o.show.height, 400);
    EXPECT_EQ(o.fps, 30);
    EXPECT_EQ(o.every, 1);
    EXPECT_TRUE(o.agc);
    EXPECT_EQ(o.show.transition, "slide_up");
    EXPECT_DOUBLE_EQ(o.show.transition_seconds, 1.0);
}

TEST(CommandLine, HelpOfEachCommandShowsExamplesAndSucceeds)
{
    for (const char* command : {"list", "info", "render", "play"}) {
        // Help must succeed and go to standard output, so that it can be piped; a usage error goes
        // to standard error instead.
        const RunResult result = run_kaleon({command, "--help"});
        EXPECT_EQ(result.status, 0) << command;
        EXPECT_NE(result.out.find("Example"), std::string::npos) << command;
        EXPECT_NE(result.out.find(std::string("kaleon ") + command), std::string::npos)
            << result.out;
    }
    EXPECT_NE(run_kaleon({"render", "--help"}).out.find("--frames-dir"), std::string::npos);
}

TEST(CommandLine, VersionNamesTheProgramAndThePlugInApi)
{
    const RunResult result = run_kaleon({"--version"});
    EXPECT_EQ(result.status, 0) << result.err;
    // Compared whole, final newline included. The version follows KALEON_VERSION, but the API
    // number is written out here and has to be changed by hand along with the API.
    EXPECT_EQ(result.out, "kaleon " + std::string(KALEON_VERSION) + " (plug-in API 3005)\n");
}

TEST(CommandLine, ListNamesTheActorsAndTheTransitions)
{
    // An actor is a separate shared library, so its absence says nothing about the program: the
    // test is skipped, not failed. GTEST_SKIP returns at once, so the transitions are not checked
    // either in that case.
    if (!actor_built("tundral"))
        GTEST_SKIP() << "libactor_tundral.so is not built";
    const RunResult result = run_kaleon({"list"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("tundral"), std::string::npos) << result.out;
    // The list is pinned in alphabetical order; a new transition has to be added here at its
    // sorted place.
    EXPECT_NE(result.out.find("transitions (--transition): alphablend, slide_down, slide_left, "
                              "slide_right, slide_up"),
              std::string::npos)
        << result.out;
}

TEST(CommandLine, InfoShowsQuenzelsConfigurationString)
{
    if (!actor_built("quenzel"))
        GTEST_SKIP() << "libactor_quenzel.so is not built";
    const RunResult result = run_kaleon({"info", "quenzel"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("config string: 65535RMNNNB/RaMFNN/SLYNNN"), std::string::npos)
        << result.out;
}

TEST(CommandLine, InfoShowsTheFileTheApiVersionAndEachChoiceList)
{
    if (!actor_built("quenzel"))
        GTEST_SKIP() << "libactor_quenzel.so is not built";
    const RunResult result = run_kaleon({"info", "quenzel"});
    ASSERT_EQ(result.status, 0) << result.err;
    // The expected path is the variable's text joined to the file name, so KALEON_ACTOR_PATH must
    // be set and must name one folder, not a list of them.
    const std::string file =
        (fs::path(std::getenv("KALEON_ACTOR_PATH")) / "libactor_quenzel.so").string();
    EXPECT_NE(result.out.find("file: " + file + "\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("plug-in API: 3005\n"), std::string::npos) << result.out;
    // The row of the parameter, then its choices wrapped beneath it.
    EXPECT_NE(result.out.find("  signal_color      string   \"Normal signal\"    one of 3"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("\n      choices: Normal signal, White signal, Cycling signal\n"),
              std::string::npos)
        << result.out;
}

TEST(CommandLine, ListAndInfoGiveTheSameFactsAsJson)
{
    if (!actor_built("quenzel") || !actor_built("pimbly"))
        GTEST_SKIP() << "quenzel or pimbly is not built";
    const std::string dir = std::getenv("KALEON_ACTOR_PATH");
    RunResult result = run_kaleon({"list", "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    const nlohmann::json list = nlohmann::json::parse(result.out);
    // Looked up by name, since the position in the list depends on which other actors are built.
    const auto quenzel = std::find_if(list["actors"].begin(), list["actors"].end(),
                                      [](const auto& a) { return a["name"] == "quenzel"; });
    // Must be fatal: the lines below dereference the iterator, which is not allowed at the end of
    // the list.
    ASSERT_NE(quenzel, list["actors"].end()) << result.out;
    EXPECT_EQ((*quenzel)["path"], dir + "/libactor_quenzel.so");
    EXPECT_EQ((*quenzel)["api_version"], 3005);
    // Depths are strings in the JSON, so comparing with the number 8 would fail.
    EXPECT_EQ((*quenzel)["depths"], nlohmann::json::array({"8"}));
    EXPECT_EQ((*quenzel)["short_description"],
              "The music drawn into a picture that flows, fades and glows");
    EXPECT_EQ(list["transitions"].front(), "alphablend");
    EXPECT_EQ(list["actor_paths"].front(), dir);

    result = run_kaleon({"info", "pimbly", "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    const nlohmann::json pimbly = nlohmann::json::parse(result.out);
    EXPECT_EQ(pimbly["depths"], nlohmann::json::array({"8", "32"}));
    // Relies on color_mode being the first parameter the actor lists; one declared before it would
    // break the checks below.
    const nlohmann::json& mode = pimbly["parameters"][0];
    EXPECT_EQ(mode["name"], "color_mode");
    EXPECT_EQ(mode["type"], "integer");
    EXPECT_EQ(mode["default"], 1);
    // Compares the complete object, so a further key in the range, such as a step, would fail here
    // as well.
    EXPECT_EQ(mode["range"], (nlohmann::json{{"lower", 0}, {"upper", 4}}));

    result = run_kaleon({"info", "quenzel", "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    const nlohmann::json info = nlohmann::json::parse(result.out);
    for (const nlohmann::json& param : info["parameters"]) {
        if (param["name"] == "fade_speed") {
            EXPECT_EQ(param["default"], "Medium fade");
            EXPECT_EQ(param["choices"], nlohmann::json::array({"No fade", "Slow fade",
                                                               "Medium fade", "Fast fade"}));
        }
        if (param["name"] == "show_timestamp") {
            EXPECT_EQ(param["default"], true);
        }
    }
}

// Every parameter of every actor that declares choices refuses any other value, naming them.
TEST(CommandLine, EveryChoiceParameterOfEveryActorRefusesOtherValues)
{
    // This test loads actors itself instead of leaving that to run_kaleon, so the library has to
    // be initialised first.
    KN::System::init();
    int checked = 0;
    for (const std::string& name : KN::list_actors()) {
        // The names and choices are copied into strings because the actor they come from is let go
        // at the end of the inner block. The runs further down then load the same plug-in anew,
        // without this test still holding it.
        std::vector<std::pair<std::string, std::string>> lists; // name, choices text
        {
            KN::ActorPtr actor = KN::Actor::load(name);
            // An actor that cannot start here cannot be asked for its parameters, and is passed
            // over instead of counted as a failure.
            if (!actor || !actor->realize())
                continue;
            KalParamList* params = actor->get_params();
            for (int i = 0; i < kal_param_list_count(params); ++i) {
                const KalParam* param = kal_param_list_get_nth(params, i);
                std::string text;
                // Joins the choices as the error message is expected to print them: two choices A
                // and B give "A, B". A parameter without choices leaves the text empty and is
                // dropped below.
                for (int c = 0; c < kal_param_get_choice_count(param); ++c)
                    text += (c ? ", " : "") + std::string(kal_param_get_choice(param, c));
                if (!text.empty())
                    lists.emplace_back(kal_param_get_name(param), text);
            }
        }
        for (const auto& [param, choices] : lists) {
            SCOPED_TRACE(name + " " + param);
            // One frame and the --null output keep each run short and leave no files; the run is
            // expected to stop at the parameter anyway.
            const RunResult result = run_kaleon({"render", "--demo", "-a", name, "--frames", "1",
                                                 "--null", "-q", "-p", param + "=not a choice"});
            // Status 1, not 2: the command line itself is well formed, and the value proves wrong
            // only against what the actor declares.
            EXPECT_EQ(result.status, 1);
            EXPECT_NE(result.err.find("invalid value 'not a choice' for parameter '" + param +
                                      "' of actor '" + name +
                                      "': not one of its choices: " + choices),
                      std::string::npos)
                << result.err;
            ++checked;
        }
    }
    // Guards against a pass in which the loops found nothing to check. The count can be relied on
    // only when quenzel is there to contribute its lists.
    if (actor_built("quenzel")) {
        EXPECT_GE(checked, 15);
    }
}

TEST(CommandLine, UsageErrorsExitWithStatusTwoAndAHint)
{
    const RunResult result = run_kaleon({"render", "--fps", "0", "--sheet", "s.png"});
    // Status 2 is kept for a command line that cannot be understood; failures met while carrying
    // out a valid one give 1 elsewhere in these tests.
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("--fps"), std::string::npos);
    EXPECT_NE(result.err.find("kaleon render --help"), std::string::npos);
}

// ---- Planning a render -----------------------------------------------------------------------

TEST(ActorNames, ResolveNamesListsAndAll)
{
    const std::vector<std::string> found{"moriv", "tundral", "zembra"};
    using Choices = std::vector<ActorChoice>;
    // The second member of a choice says whether the actor may be skipped. It is false for an
    // actor the user named, so that a failure there is reported as an error.
    EXPECT_EQ(resolve_actor_names("tundral", found), (Choices{{"tundral", false}}));
    // The order typed is kept, not the order found, and the blank after the comma is ignored.
    EXPECT_EQ(resolve_actor_names("zembra, moriv", found),
              (Choices{{"zembra", false}, {"moriv", false}}));
    // Only the actors "all" brought in may be skipped when they cannot run.
    EXPECT_EQ(resolve_actor_names("all", found),
              (Choices{{"moriv", true}, {"tundral", true}, {"zembra", true}}));
    // A repeated name is kept, which gives that actor two turns.
    EXPECT_EQ(resolve_actor_names("tundral,tundral", found),
              (Choices{{"tundral", false}, {"tundral", false}}));
    // An empty entry between two commas is refused instead of being dropped silently.
    EXPECT_THROW(resolve_actor_names("tundral,,moriv", found), UsageError);
}

TEST(ActorNames, UnknownActorErrorListsTheActorsFound)
{
    try {
        resolve_actor_names("tundral,quenzle", {"quenzel", "tundral"});
        FAIL();
    } catch (const Error& e) {
        // The whole message is pinned. It names the misspelt entry alone, not the valid one before
        // it, and lists the names in the order they were passed in.
        EXPECT_STREQ(e.what(), "unknown actor 'quenzle'; actors found: quenzel, tundral");
    }
}

TEST(FramePlan, FramesToRenderCoversTheInputUpToTheLimits)
{
    // Length and start are in samples, duration is in seconds, and a duration or frame count of 0
    // means no such limit. At 44100 Hz and 30 fps a frame takes 1470 samples, so 44100 samples
    // make exactly 30 frames and one sample more makes 31. The smallest applicable limit wins, but
    // the result does not fall below 1.
    struct Case {
        int64_t length, start;
        double duration;
        int64_t frames, expected;
    };
    for (const Case& c : {
             Case{44100, 0, 0, 0, 30},          // one second at 30 fps
             Case{44101, 0, 0, 0, 31},          // a last partial frame is rendered
             Case{44100, 22050, 0, 0, 15},      // from the middle
             Case{441000, 0, 2.0, 0, 60},       // at most the duration
             Case{441000, 0, 0, 7, 7},          // at most the frames
             Case{44100, 0, 20.0, 0, 30},       // a longer duration stops at the end
             Case{44100, 0, 0.001, 0, 1},       // never less than one frame
             Case{44100, 44099, 0, 0, 1},
             Case{INT64_MAX, 0, 0, 7, 7},       // no overflow on an enormous length
         })
        EXPECT_EQ(frames_to_render(c.length, 44100, c.start, 30, c.duration, c.frames),
                  c.expected)
            << c.length << " " << c.start << " " << c.duration << " " << c.frames;
}

// The arguments are the frame, the total, the number of actors and the frames per turn, where 0
// shares the total evenly. Nine frames among three actors give three each. With two actors and
// turns of two frames, frame 8 is in turn 8 / 2 = 4, and 4 % 2 brings back actor 0. A single actor
// keeps each turn.
TEST(FramePlan, ActorsTakeEvenTurnsOrSwitchOnSchedule)
{
    std::vector<std::size_t> even, scheduled;
    for (int64_t n = 0; n < 9; ++n) {
        even.push_back(actor_for_frame(n, 9, 3, 0));
        scheduled.push_back(actor_for_frame(n, 9, 2, 2));
    }
    EXPECT_EQ(even, (std::vector<std::size_t>{0, 0, 0, 1, 1, 1, 2, 2, 2}));
    EXPECT_EQ(scheduled, (std::vector<std::size_t>{0, 0, 1, 1, 0, 0, 1, 1, 0}));
    EXPECT_EQ(actor_for_frame(5, 9, 1, 2), 0u);
}

TEST(Progress, DescribesCountPercentRateAndTimeLeft)
{
    // 120 frames in 2 s are 60 fps, and the 180 still to come take 3 s at that rate.
    EXPECT_EQ(Progress::describe(120, 300, 2.0), "frame 120/300 (40%), 60.0 fps, 3 s left");
    // At the last frame the time left is dropped, not printed as 0 s.
    EXPECT_EQ(Progress::describe(300, 300, 5.0), "frame 300/300 (100%), 60.0 fps");
    // 10 of 4000 is 0.25 percent, shown as 0. The remaining 3990 frames at 10 fps take 399 s,
    // which is printed as 6:39 because it is over a minute.
    EXPECT_EQ(Progress::describe(10, 4000, 1.0), "frame 10/4000 (0%), 10.0 fps, 6:39 left");
}

// ---- Demo music ------------------------------------------------------------------------------

TEST(DemoMusic, IsALongDeterministicStereoTrackBelowFullScale)
{
    const StereoTrack& track = demo_track();
    ASSERT_EQ(track.rate, 44100);
    ASSERT_EQ(track.left.size(), static_cast<std::size_t>(kDemoMusicSeconds * 44100));
    ASSERT_EQ(track.right.size(), track.left.size());
    EXPECT_GE(kDemoMusicSeconds, 60.0);

    float peak = 0;
    bool stereo = false;
    // One pass finds the loudest sample of both channels and whether the channels differ anywhere.
    // The lower limit on the peak below catches a track that is nearly silent, which the upper
    // limit alone would accept.
    for (std::size_t i = 0; i < track.left.size(); ++i) {
        peak = std::max({peak, std::fabs(track.left[i]), std::fabs(track.right[i])});
        stereo = stereo || track.left[i] != track.right[i];
    }
    EXPECT_LT(peak, 1.0f);
    EXPECT_GT(peak, 0.5f);
    EXPECT_TRUE(stereo);

    // Rendered afresh, since demo_track would hand back the same object. The vectors are compared
    // inside EXPECT_TRUE so that a mismatch does not make GoogleTest print sample values.
    const StereoTrack again = demo_music_render();
    EXPECT_TRUE(again.left == track.left && again.right == track.right);
}

TEST(DemoMusic, BreakIsQuieterButNotSilentAndTheGrooveReturns)
{
    const StereoTrack& track = demo_track();
    const double groove = rms(track.left, 8, 16, track.rate);
    // Half a second is left out at each end of the break, so that sounds ringing into it and the
    // return of the groove do not count towards its level.
    const double quiet = rms(track.left, kDemoBreakStart + 0.5, kDemoBreakEnd - 0.5, track.rate);
    const double back = rms(track.left, kDemoBreakEnd + 1, kDemoBreakEnd + 9, track.rate);
    EXPECT_GT(groove, 0.05);
    EXPECT_GT(quiet, 0.005);
    // A ratio of 0.3 is about 10 dB down. The 0.8 below lets the returning groove be at most about
    // 2 dB weaker than the first one.
    EXPECT_LT(quiet, groove * 0.3);
    EXPECT_GT(back, groove * 0.8);
}

TEST(DemoMusic, FollowsTheRequestedRate)
{
    // Rendered directly, because demo_track holds the default rate. The length in seconds must
    // stay the same, so half the rate gives half the samples.
    const StereoTrack track = demo_music_render(22050);
    EXPECT_EQ(track.rate, 22050);
    EXPECT_EQ(track.left.size(), static_cast<std::size_t>(kDemoMusicSeconds * 22050));
}

// ---- Audio files -----------------------------------------------------------------------------

class AudioFile : public TempDir {};

TEST_F(AudioFile, MonoFeedsBothChannelsAndMoreAreMixedDown)
{
    for (int channels : {1, 2, 3}) {
        SCOPED_TRACE(channels);
        const fs::path path = dir / ("tone" + std::to_string(channels) + ".wav");
        // Zeroed first because libsndfile reads the fields when writing, and just three of them
        // are set here.
        SF_INFO info{};
        info.samplerate = 22050;
        info.channels = channels;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        sf_set_string(file, SF_STR_TITLE, "Tone");
        std::vector<float> frames;
        // Makes each sample tell its frame and its channel: frame 10 holds 0.010, 0.260 and 0.510
        // in channels 0, 1 and 2. A wrong seek or a swapped channel therefore changes the values
        // checked below.
        for (int i = 0; i < 100; ++i)
            for (int c = 0; c < channels; ++c)
                frames.push_back(0.001f * i + 0.25f * c);
        sf_writef_float(file, frames.data(), 100);
        // Closing completes the header and flushes the samples, so it has to come before the file
        // is opened for reading.
        sf_close(file);

        auto source = open_file_source(path.string());
        EXPECT_EQ(source->rate(), 22050);
        EXPECT_EQ(source->length(), 100);
        EXPECT_EQ(source->tags().title, "Tone");
        // Larger than the 90 frames left after seeking to 10, so the read must stop at the end of
        // the file and return the short count.
        std::vector<float> left(120), right(120);
        source->seek(10);
        ASSERT_EQ(source->read(left.data(), right.data(), 120), 90u);
        // Three channels are front left, right and centre: the centre enters both sides at
        // -3 dB, and both sides are scaled by 1 / (1 + 0.7071).
        const float h = 0.70710678f;
        // With three channels the left side is (0.010 + 0.3606) / 1.7071, about 0.217, and the
        // right side (0.260 + 0.3606) / 1.7071, about 0.364. The scaling keeps three full-scale
        // channels from adding up to more than full scale.
        const float l = channels == 3 ? (0.010f + h * 0.510f) / (1 + h) : 0.010f;
        const float r = channels == 1   ? 0.010f
                        : channels == 2 ? 0.260f
                                        : (0.260f + h * 0.510f) / (1 + h);
        EXPECT_NEAR(left[0], l, 1e-6);
        EXPECT_NEAR(right[0], r, 1e-6);
    }
}

TEST_F(AudioFile, StreamCutShortIsMeasuredAndReadToItsEnd)
{
    const fs::path path = dir / "cut.ogg";
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    // Noise, so that the stream spans many pages.
    std::vector<float> frames(2 * 44100 * 2);
    // A small linear congruential generator with a fixed start gives the same noise on each run.
    // Dropping the low 8 bits leaves 24, which a float holds exactly; dividing by 2 to the 24th
    // and subtracting 0.5 puts the samples from -0.5 up to, but not including, 0.5.
    uint32_t state = 1;
    for (float& sample : frames) {
        state = state * 1664525u + 1013904223u;
        sample = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
    }
    sf_writef_float(file, frames.data(), 2 * 44100);
    sf_close(file);
    // Cut off the end, as an interrupted download would: the length is then unknown.
    fs::resize_file(path, fs::file_size(path) * 6 / 10);

    auto source = open_file_source(path.string());
    EXPECT_GT(source->length(), 0);
    // The source has to measure what is really there: more than nothing, but less than the two
    // seconds written.
    EXPECT_LT(source->length(), 2 * 44100);
    // Room for three seconds, longer than the uncut song, so a short read can come only from the
    // end of the stream and not from the buffer.
    std::vector<float> left(3 * 44100), right(left.size());
    EXPECT_EQ(static_cast<int64_t>(source->read(left.data(), right.data(), left.size())),
              source->length());
}

TEST_F(AudioFile, TruncatedFlacReadsWhatWasDecoded)
{
    // Noise cut in half, and a tone cut to its first seventh, where seeking back to the start
    // fails in libsndfile although decoding from there works.
    for (const bool noise : {true, false}) {
        SCOPED_TRACE(noise ? "noise" : "tone");
        const fs::path path = dir / "cut.flac";
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 2;
        info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        std::vector<float> frames(2 * 44100 * 2);
        uint32_t state = 7;
        // The samples are interleaved, so i / 2 is the frame number and the tone is the same in
        // both channels.
        for (std::size_t i = 0; i < frames.size(); ++i) {
            state = state * 1664525u + 1013904223u;
            frames[i] = noise ? static_cast<float>(state >> 8) / 16777216.0f - 0.5f
                              : 0.25f * std::sin(0.03f * static_cast<float>(i / 2));
        }
        sf_writef_float(file, frames.data(), 2 * 44100);
        sf_close(file);
        // Done after sf_close, so that the cut falls on the finished file. The tone compresses far
        // better than the noise and is cut harder.
        fs::resize_file(path, fs::file_size(path) / (noise ? 2 : 7));

        auto source = open_file_source(path.string());
        // Asked for although nothing has been read yet, because going back to the start is the
        // very step that can fail on a cut file.
        source->seek(0);
        std::vector<float> left(3 * 44100), right(left.size());
        const std::size_t got = source->read(left.data(), right.data(), left.size());
        // Loose lower limits, since a cut by bytes does not fall on a known sample: at least a
        // quarter of the 88200 frames written for the noise, and just over 1000 for the tone.
        EXPECT_GT(got, noise ? 44100u / 2 : 1000u);
        // Unlike the cut Ogg stream, a cut FLAC file still reports more than can be decoded, so
        // callers must go by what read returns and not by length.
        EXPECT_LT(static_cast<int64_t>(got), source->length());
    }
}

TEST_F(AudioFile, SampleRatesOutsideTheRawPcmBoundsAreRefused)
{
    // One rate above the accepted range and one below it. Both files are otherwise valid, so the
    // refusal can come only from the rate, and it comes on opening, before a sample is read.
    for (int rate : {500000, 800}) {
        const fs::path path = dir / ("rate" + std::to_string(rate) + ".wav");
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        std::vector<short> samples(1000, 100);
        sf_writef_short(file, samples.data(), 1000);
        sf_close(file);
        try {
            open_file_source(path.string());
            FAIL() << rate;
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find("sample rate " + std::to_string(rate) +
                                                 " is out of bounds"),
                      std::string::npos)
                << e.what();
        }
    }
}

TEST_F(AudioFile, UnreadableFilesAreRefusedWithLibsndfilesReason)
{
    // The temporary stream is destroyed at the end of the statement, which writes and closes the
    // file before it is opened below.
    std::ofstream(dir / "notes.wav") << "this is not audio";
    for (const fs::path& path : {dir / "notes.wav", dir / "missing.ogg"}) {
        try {
            open_file_source(path.string());
            FAIL() << path;
        } catch (const Error& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(path.string()), std::string::npos) << message;
            // Asks for at least 31 characters beyond the path, which shows that a reason is given
            // without pinning the wording of libsndfile.
            EXPECT_GT(message.size(), path.string().size() + 30) << message;
        }
    }
}

// ---- Pictures --------------------------------------------------------------------------------

class Pictures : public TempDir {};

TEST_F(Pictures, PngRoundTripKeepsEveryByte)
{
    // 5 × 3 with no symmetry, red and blue never equal, so swapped channels or rows show.
    RgbImage image(5, 3);
    // Steps of 37 wrap modulo 256 without repeating within the 45 bytes, because 37 is odd. The
    // 15-byte rows are not a multiple of four, so any padding added to a row would show too.
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = static_cast<uint8_t>(i * 37 + 11);
    write_png(dir / "tiny.png", image);
    const RgbImage back = read_png(dir / "tiny.png");
    EXPECT_EQ(back.width, 5);
    EXPECT_EQ(back.height, 3);
    EXPECT_EQ(back.pixels, image.pixels);
    // The picture is the sole entry: a temporary file used for writing must be gone by now.
    EXPECT_EQ(entries(dir), std::vector<std::string>{"tiny.png"});
}

TEST_F(Pictures, FailedWriteLeavesNothingBehind)
{
    RgbImage image(4, 4);
    // A folder under the name of the picture makes the write fail at its target, while the line
    // after next fails because the parent folder is missing.
    fs::create_directory(dir / "taken.png");
    EXPECT_THROW(write_png(dir / "taken.png", image), Error);
    EXPECT_THROW(write_png(dir / "absent" / "x.png", image), Error);
    // Neither a partial file nor the missing parent folder may appear.
    EXPECT_EQ(entries(dir), std::vector<std::string>{"taken.png"});
    EXPECT_TRUE(fs::is_empty(dir / "taken.png"));
}

TEST(Pixels, SurfaceBytesBlueGreenRedAlphaBecomeRgbAndPitchIsHonoured)
{
    // Two 32-bit pixels 0x80112233 and 0xFF445566 on each row, rows 12 bytes apart.
    const uint8_t surface[] = {0x33, 0x22, 0x11, 0x80, 0x66, 0x55, 0x44, 0xFF, 9, 9, 9, 9,
                               0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 9, 9, 9, 9};
    RgbImage out(2, 2);
    // A row has 8 bytes of pixels and 4 of padding, filled with 9 so that reading them as pixels
    // would show. The first pixel is stored as 33 22 11 80 and must come out as 11 22 33: the
    // order is reversed and the alpha is dropped without scaling the colours.
    rgb_from_bgra(surface, 12, out);
    EXPECT_EQ(out.pixels, (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x03, 0x02,
                                                0x01, 0x07, 0x06, 0x05}));
}

TEST(Pixels, ShrinkAveragesEachBlock)
{
    RgbImage image(4, 2);
    // Two rows of four greys. The left block averages (0 + 10 + 20 + 30) / 4 = 15 and the right
    // one (100 + 200 + 50 + 50) / 4 = 100, so averaging along one row alone would give other
    // values.
    const uint8_t values[] = {0, 10, 100, 200, 20, 30, 50, 50};
    for (int i = 0; i < 8; ++i)
        std::fill_n(image.pixels.data() + i * 3, 3, values[i]);
    const RgbImage small = shrink(image, 2, 1);
    EXPECT_EQ(small.pixels, (std::vector<uint8_t>{15, 15, 15, 100, 100, 100}));
}

TEST(ContactSheet, ChoosesEvenlySpacedFramesFirstAndLastIncluded)
{
    using Frames = std::vector<int64_t>;
    EXPECT_EQ(ContactSheetSink::chosen_frames(0), Frames{});
    EXPECT_EQ(ContactSheetSink::chosen_frames(1), Frames{0});
    EXPECT_EQ(ContactSheetSink::chosen_frames(3), (Frames{0, 1, 2}));
    // Long renders are held to 16 pictures. Frames 0 to 300 leave 15 gaps of 20, so the second
    // choice is frame 20 and the last is frame 300.
    const Frames many = ContactSheetSink::chosen_frames(301);
    ASSERT_EQ(many.size(), 16u);
    EXPECT_EQ(many.front(), 0);
    EXPECT_EQ(many[1], 20);
    EXPECT_EQ(many.back(), 300);
}

TEST(ContactSheet, LabelsTimesAsMinutesSecondsAndTenths)
{
    EXPECT_EQ(ContactSheetSink::time_label(0), "0:00.0");
    // Tenths are cut off, not rounded, so 9.96 does not turn into 10.0.
    EXPECT_EQ(ContactSheetSink::time_label(9.96), "0:09.9");
    // 61.3 has no exact binary form and is stored slightly low, yet the cut must not turn it into
    // 1:01.2.
    EXPECT_EQ(ContactSheetSink::time_label(61.3), "1:01.3");
    // Minutes run on past 59; there is no field for hours.
    EXPECT_EQ(ContactSheetSink::time_label(3600), "60:00.0");
}

TEST_F(Pictures, ContactSheetIsAGridOfLabelledThumbnails)
{
    ContactSheetSink sheet(dir / "sheet.png");
    // The number of frames is announced first, because the sink has to know it to pick evenly
    // spaced ones. The order is begin, then write for each frame, then finish, after which the
    // file is read back.
    sheet.begin(6);
    // Twice the thumbnail size in each direction, so the sheet has to shrink the frames.
    RgbImage frame(480, 300);
    for (int64_t n = 0; n < 6; ++n) {
        // Each frame is one flat grey, 0, 40, 80 up to 200, so a single pixel is enough to tell
        // which frame a thumbnail shows.
        std::fill(frame.pixels.begin(), frame.pixels.end(), static_cast<uint8_t>(40 * n));
        sheet.write(frame, {n, n / 2.0, "tundral"});
    }
    sheet.finish();
    const RgbImage back = read_png(dir / "sheet.png");
    // Four columns of 240 × 150 thumbnails, two rows, gaps and a label strip under each.
    EXPECT_EQ(back.width, 4 + 4 * (240 + 4));
    // The height is given as a range because the label strips depend on the size of the lettering;
    // the width is exact, 4 + 4 × 244 = 980.
    EXPECT_GT(back.height, 2 * 150);
    EXPECT_LT(back.height, 2 * 150 + 60);
    EXPECT_EQ(back.row(4 + 10)[(4 + 10) * 3], 0);          // first thumbnail, frame 0
    // A thumbnail and its gap take 244 pixels, so the second one starts at 4 + 244 = 248. The
    // column is multiplied by 3 for the bytes of a pixel, and 10 more pixels step clear of the
    // edge.
    EXPECT_EQ(back.row(4 + 10)[(4 + 244 + 10) * 3], 40);   // second, frame 1
}

// ---- Rendering -------------------------------------------------------------------------------

class Render : public TempDir {};

TEST_F(Render, UnwritableOutputIsRefusedBeforeRendering)
{
    // An ordinary file that stands where a folder is wanted, both as the frames folder itself and
    // as the parent of one.
    std::ofstream(dir / "file") << "x";
    struct Case {
        std::vector<std::string> outputs;
        std::string message;
    };
    for (const Case& c : {
             Case{{"--sheet", (dir / "absent" / "s.png").string()}, "does not exist"},
             Case{{"--sheet", dir.string()}, "is a folder"},
             Case{{"--frames-dir", (dir / "file").string()}, "is not a folder"},
             Case{{"--frames-dir", (dir / "file" / "sub").string()}, "cannot create"},
         }) {
        // The actor does not exist on purpose. If the run looked for actors before checking its
        // outputs, the error would name this actor, and the check below would catch it.
        std::vector<std::string> args{"render", "--demo", "-a", "no_such_actor", "-q"};
        args.insert(args.end(), c.outputs.begin(), c.outputs.end());
        const RunResult result = run_kaleon(args);
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("no_such_actor"), std::string::npos) << result.err;
    }
    // A refused run leaves the folder as it was, with no half-created output.
    EXPECT_EQ(entries(dir), std::vector<std::string>{"file"});
}

TEST_F(Render, SongOfNoWholeNumberOfFramesGivesNoShortInputWarning)
{
    if (!actor_built("tundral"))
        GTEST_SKIP() << "libactor_tundral.so is not built";
    // 44200 samples are 30.07 frames at 30 fps: the last frame reaches past the end.
    for (int samples : {44100, 44200, 1000}) {
        const fs::path path = dir / ("song" + std::to_string(samples) + ".wav");
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        const std::vector<float> frames(static_cast<std::size_t>(samples) * 2, 0.25f);
        sf_writef_float(file, frames.data(), samples);
        sf_close(file);
        for (const char* start : {"0", "0.5"}) {
            // 1000 samples last 0.023 s, so a start at 0.5 s would be past the end of the song and
            // a different error.
            if (samples == 1000 && std::string(start) != "0")
                continue;
            const RunResult result = run_kaleon({"render", path.string(), "-a", "tundral",
                                                 "--size", "32x32", "--null", "-q", "--start",
                                                 start});
            // The run must succeed and also stay silent about the input: with a start of 0.5 s,
            // 44200 samples leave 22150, or 15.07 frames, and the last one is again only partly
            // filled.
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(result.err.find("ended before"), std::string::npos)
                << samples << " samples from " << start << ": " << result.err;
        }
    }
}

TEST_F(Render, BadInputAndUnknownActorsAreNamed)
{
    std::ofstream(dir / "notes.ogg") << "not audio";
    const std::string sheet = (dir / "s.png").string();
    RunResult result = run_kaleon({"render", (dir / "notes.ogg").string(), "--sheet", sheet});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("notes.ogg"), std::string::npos) << result.err;

    // The demo music is 64 s long, so the message has to give that length and refuse 70.
    result = run_kaleon({"render", "--demo", "--start", "70", "--sheet", sheet});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("past the end of the demo music (64.0 s)"), std::string::npos)
        << result.err;

    result = run_kaleon({"render", "-a", "no_such_actor", "--sheet", sheet});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("'no_such_actor'"), std::string::npos) << result.err;
    // The message also lists the actors found, which can be checked only for one known to be
    // built.
    if (actor_built("tundral")) {
        EXPECT_NE(result.err.find("tundral"), std::string::npos) << result.err;
    }

    result = run_kaleon({"info", "no_such_actor"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("'no_such_actor'"), std::string::npos) << result.err;
    // None of the runs above may leave a sheet, not even an empty one.
    EXPECT_FALSE(fs::exists(sheet));
}

// Short renders of the demo music through built actors; skipped when an actor is missing.
class ActorRender : public TempDir {
protected:
    // Has to be called from SetUp. GTEST_SKIP returns from this function alone, but GoogleTest
    // does not run a test body after SetUp has skipped; called from a body, the body would carry
    // on.
    void require(const std::vector<std::string>& actors)
    {
        for (const std::string& actor : actors)
            if (!actor_built(actor))
                GTEST_SKIP() << "libactor_" << actor << ".so is not built";
    }

    // Renders 12 frames of 96x64, starting 4 s into the music, to a folder under dir. The extra
    // options go to the end, and name also becomes the folder that last_frame reads from.
    RunResult render_to(const std::string& name, const std::string& actors,
                        std::vector<std::string> extra = {})
    {
        std::vector<std::string> args{"render", "--demo",   "-a",      actors,  "--size",
                                      "96x64",  "--frames", "12",      "--start", "4",
                                      "-q",     "--frames-dir", (dir / name).string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return run_kaleon(args);
    }

    // Frame 11 is the last of the 12 that render_to asks for. It is missing if the run was given
    // an --every that leaves it out. The result is the PNG file's bytes, not its pixels.
    std::string last_frame(const std::string& name)
    {
        return read_file(dir / name / PngFrameSink::file_name(11));
    }
};

class RenderTundral : public ActorRender {
protected:
    void SetUp() override
    {
        ActorRender::SetUp();
        require({"tundral"});
    }
    // Hides the inherited function of the same name, so a test that wants other actors has to
    // write ActorRender::render_to in full.
    RunResult render_to(const std::string& name, std::vector<std::string> extra = {})
    {
        return ActorRender::render_to(name, "tundral", std::move(extra));
    }
};

TEST_F(RenderTundral, SameSeedGivesIdenticalFrames)
{
    ASSERT_EQ(render_to("a", {"--seed", "5"}).status, 0);
    ASSERT_EQ(render_to("b", {"--seed", "5"}).status, 0);
    const std::vector<std::string> files = entries(dir / "a");
    ASSERT_EQ(files.size(), 12u);
    EXPECT_EQ(files.front(), "frame_00000.png");
    EXPECT_EQ(files.back(), "frame_00011.png");
    EXPECT_EQ(entries(dir / "b"), files);
    // Identical files would also come from an actor that draws nothing. This asks that at least
    // one frame differs from the first, which rules out a still picture.
    bool moving = false;
    for (const std::string& file : files) {
        EXPECT_TRUE(read_file(dir / "a" / file) == read_file(dir / "b" / file)) << file;
        moving = moving || read_file(dir / "a" / file) != read_file(dir / "a" / files.front());
    }
    EXPECT_TRUE(moving);
    const RgbImage frame = read_png(dir / "a" / files.back());
    EXPECT_EQ(frame.width, 96);
    EXPECT_EQ(frame.height, 64);
}

TEST_F(RenderTundral, EveryNthFrameIsNamedByItsIndexAndTheSheetIsWritten)
{
    // Of the frames 0 to 11 every fifth is kept, and each file carries its number in the render,
    // not a running count: 0, 5 and 10, not 0, 1 and 2.
    const RunResult result = render_to("frames", {"--every", "5", "--sheet",
                                                  (dir / "sheet.png").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(entries(dir / "frames"),
              (std::vector<std::string>{"frame_00000.png", "frame_00005.png", "frame_00010.png"}));
    // The 96-pixel frames are narrower than a full thumbnail and are not enlarged, so the sheet is
    // 4 + 4 × 100 = 404 pixels wide.
    EXPECT_EQ(read_png(dir / "sheet.png").width, 4 + 4 * (96 + 4));
}

TEST_F(RenderTundral, UsedFramesFolderIsRefusedUnlessOverwriteThenOnlyFramesAreReplaced)
{
    ASSERT_EQ(render_to("frames").status, 0);
    std::ofstream(dir / "frames" / "notes.txt") << "mine";
    // Looks like a frame file but has one digit where the real names have five, so it must be
    // neither counted in the message nor deleted.
    std::ofstream(dir / "frames" / "frame_1.png") << "not one of ours";
    const RunResult again = render_to("frames", {"--every", "4"});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("already holds 12 frame files (frame_00000.png ... "
                             "frame_00011.png); give --overwrite"),
              std::string::npos)
        << again.err;
    // The 12 frames and the two foreign files: the refused run has changed nothing.
    EXPECT_EQ(entries(dir / "frames").size(), 14u);

    // Frames 0, 4 and 8 are written anew, and the nine other old frames must go too; otherwise the
    // folder would mix pictures of two renders.
    ASSERT_EQ(render_to("frames", {"--every", "4", "--overwrite"}).status, 0);
    EXPECT_EQ(entries(dir / "frames"),
              (std::vector<std::string>{"frame_00000.png", "frame_00004.png", "frame_00008.png",
                                        "frame_1.png", "notes.txt"}));
}

TEST_F(RenderTundral, StopRequestEndsTheRenderCleanly)
{
    // The request is made before the run and still counts, so starting a render must not clear it.
    // It reaches the run because run_kaleon works in this same process.
    request_stop();
    const RunResult stopped = render_to("frames");
    // 128 plus 2, the number of SIGINT: the status a shell reports for a program stopped by
    // Ctrl-C.
    EXPECT_EQ(stopped.status, 130);
    EXPECT_NE(stopped.err.find("interrupted after 0 frames"), std::string::npos) << stopped.err;
    EXPECT_TRUE(entries(dir / "frames").empty());
    // The first run has used up the request. The folder it left is empty, so the second run is not
    // refused for finding old frames there.
    EXPECT_EQ(render_to("frames").status, 0);
}

TEST_F(RenderTundral, ActorsThatCannotRunAreSkippedOnlyWhenChosenThroughAll)
{
    // Tundral draws at 8 bits only.
    const RunResult named = render_to("named", {"--depth", "32"});
    EXPECT_EQ(named.status, 1);
    EXPECT_NE(named.err.find("actor 'tundral' cannot render at depth 32 (it offers: 8-bit)"),
              std::string::npos)
        << named.err;

    // The same depth with the actor brought in by "all" gives a warning in place of an error.
    // Whether the whole run succeeds depends on whether another built actor offers 32 bits, so
    // both outcomes are accepted below.
    const RunResult all = ActorRender::render_to("all", "all", {"--depth", "32"});
    EXPECT_NE(all.err.find("warning: actor 'tundral' cannot render at depth 32 (it offers: "
                           "8-bit); skipped"),
              std::string::npos)
        << all.err;
    if (all.status != 0) {
        EXPECT_NE(all.err.find("none of the actors could be rendered"), std::string::npos);
    }
}

TEST_F(RenderTundral, UnknownParameterIsAnErrorNamingIt)
{
    const RunResult result = render_to("frames", {"-p", "sparkle=3"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("unknown parameter 'sparkle'"), std::string::npos) << result.err;
    // The name is refused before the first frame is written.
    EXPECT_TRUE(entries(dir / "frames").empty());
}

class RenderZembra : public ActorRender {
protected:
    void SetUp() override
    {
        ActorRender::SetUp();
        // Tundral is required as well, because several of these tests render both actors in one
        // run.
        require({"zembra", "tundral"});
    }
};

TEST_F(RenderZembra, ParametersReachThePlugInDefaultsIncluded)
{
    ASSERT_EQ(render_to("default", "zembra").status, 0);
    ASSERT_EQ(render_to("off", "zembra", {"-p", "plasma_effect=false"}).status, 0);
    // Zembra's fields start at zero, so a missing default would look like the plasma switched off.
    EXPECT_TRUE(last_frame("default") != last_frame("off")) << "the parameter changed nothing";
    ASSERT_EQ(render_to("on", "zembra", {"-p", "plasma_effect=true"}).status, 0);
    EXPECT_TRUE(last_frame("default") == last_frame("on")) << "the default differs";
    // Given only to the actors that have it.
    const RunResult mixed = render_to("mixed", "zembra,tundral", {"-p", "plasma_effect=false"});
    EXPECT_EQ(mixed.status, 0) << mixed.err;
}

TEST_F(RenderZembra, ActorsSwitchOnTheBeatsHeardInTheMusic)
{
    // Reads the actors drawn from the first pair of brackets on standard error. The run is made
    // without -q because that text is what is examined.
    auto actors_drawn = [](const std::string& beats) {
        const RunResult result =
            run_kaleon({"render", "--demo", "-a", "tundral,zembra", "--switch-beats", beats,
                        "--start", "4", "--duration", "3", "--size", "64x48", "--null"});
        EXPECT_EQ(result.status, 0) << result.err;
        // Both brackets are kept, hence the + 1. If there is no opening bracket, substr throws and
        // the test fails.
        return result.err.substr(result.err.find('('), result.err.find(')') -
                                                        result.err.find('(') + 1);
    };
    EXPECT_EQ(actors_drawn("2"), "(tundral, zembra)"); // 120 beats per minute: 6 beats in 3 s
    // 100 beats are not reached within 3 s, so the second actor does not get a turn.
    EXPECT_EQ(actors_drawn("100"), "(tundral)");
}

// The pictures of two shows of the same actors, one with a transition and one cutting, at the
// given times; the switch to the second actor comes at 1 s.
std::vector<std::string> show_frames(const std::string& transition, std::vector<double> times)
{
    KN::System::init();
    // The two calls being compared must differ in the transition alone. The seed is therefore
    // reset on each call, and the clock is set by hand for each frame, so the speed of the machine
    // does not enter the pictures.
    kal_set_seed(3);
    kal_time_set_mode(KAL_TIME_MEDIA);
    ShowSettings settings;
    settings.width = 64;
    settings.height = 48;
    settings.transition = transition;
    std::ostringstream warnings;
    Show show({{"tundral", false}, {"zembra", false}}, settings, warnings);
    KN::Audio audio;
    const StereoTrack& track = demo_track();
    audio.set_rate(track.rate);
    std::vector<std::string> frames;
    for (int n = 0; n < 90; ++n) {
        const double now = n / 30.0;
        const std::size_t at = static_cast<std::size_t>(4 + now) * track.rate;
        // One frame's worth of sound, 44100 / 30 = 1470 samples per channel, is handed over before
        // each picture is drawn.
        audio.push(&track.left[at], &track.right[at], static_cast<std::size_t>(track.rate / 30));
        // Multiplied before it is divided, so that frame 1 is 33333 microseconds and not 0. The
        // largest product, for frame 89, is 89 million and fits an int.
        kal_time_set_media_usecs(n * 1000000 / 30);
        // Comes before draw, so frame 30 is already the first one of the switch.
        if (n == 30)
            show.switch_to(1, now);
        const KN::Video& picture = show.draw(audio, now);
        // The values in times are compared with the frame number, so 40 means frame 40, at 1.33 s,
        // and not 40 seconds. The pixels are copied into a string because the show, and the
        // picture with it, is gone when the caller compares them. Results come in frame order, not
        // in the order of times.
        if (std::find(times.begin(), times.end(), n) != times.end())
            frames.emplace_back(static_cast<const char*>(picture.get_pixels()),
                                picture.get_size());
    }
    return frames;
}

TEST_F(RenderZembra, TransitionMixesBothActorsForItsLengthThenShowsTheNewOne)
{
    // Frames 40 (a third into the one-second transition) and 75 (after it).
    const auto blended = show_frames("alphablend", {40, 75});
    const auto cut = show_frames(kNoTransition, {40, 75});
    // Fatal, because the pictures are taken by index below.
    ASSERT_EQ(blended.size(), 2u);
    // At frame 40 the cutting show already draws the new actor alone, so a difference means that
    // the old one is still mixed in.
    EXPECT_TRUE(blended[0] != cut[0]) << "no transition under way";
    // Frame 75 is at 2.5 s, half a second after the transition ends. Equal bytes also require that
    // the new actor is driven alike in both shows from the switch on.
    EXPECT_TRUE(blended[1] == cut[1]) << "the transition did not end on the new actor";
}

TEST_F(RenderZembra, RefusedValuesAreErrorsSayingWhy)
{
    struct Case {
        std::string param, reason;
    };
    for (const Case& c : {
             // The word nan is refused although common number parsers accept it. -1e39 is beyond
             // the 3.4e38 a float can hold, and 99999999999 is beyond the 2147483647 of a 32-bit
             // int. The limit of 0 or more belongs to the parameter, not to its type.
             Case{"rotation_speed=fast", "not a number"},
             Case{"rotation_speed=nan", "not a number"},
             Case{"rotation_speed=-1e39", "too large for a number"},
             Case{"plasma_effect=maybe", "expected true or false"},
             Case{"bass_sensitivity=-1", "out of range (0 or more)"},
             Case{"bass_sensitivity=1.5", "not an integer"},
             Case{"bass_sensitivity=99999999999", "too large for an integer"},
         }) {
        const RunResult result = render_to("frames", "zembra", {"-p", c.param});
        EXPECT_EQ(result.status, 1) << c.param;
        // Splits the case at its equals sign, so that the full message can be built from the same
        // text that was passed to the run.
        const std::string value = c.param.substr(c.param.find('=') + 1);
        const std::string name = c.param.substr(0, c.param.find('='));
        EXPECT_NE(result.err.find("invalid value '" + value + "' for parameter '" + name +
                                  "' of actor 'zembra': " + c.reason),
                  std::string::npos)
            << result.err;
    }
    // Checked once after the loop: none of the runs wrote a frame. That also kept the later ones
    // from being refused because of a used folder.
    EXPECT_TRUE(entries(dir / "frames").empty());
}

} // namespace
