/*
 * Turns a command line into a CommandLine record, carries it out and gives back the exit code. run
 * calls parse_command_line, which builds a CLI11 app whose options write straight into the record,
 * parses, and for render and play may parse a second time with the settings file merged in. Checks
 * that involve several options, and the turning of text into sizes, parameters and presets, follow
 * the parsing. run then calls the function for the chosen command. Errors travel up to run as
 * exceptions, where they become a message on the error stream and an exit code.
 */
#include "cli.hpp"

#include "config_file.hpp"
#include "errors.hpp"
#include "facts.hpp"
#include "params.hpp"
#include "video_file.hpp"

#include <kaleon/kaleon.hpp>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <type_traits>
#include <charconv>
#include <cstdio>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>

namespace kaleon_cli {
namespace {

constexpr int kMinSide = 32; // the smallest surface every actor draws at
// A picture at this limit takes 8192 x 8192 x 4 = 268435456 bytes at 32 bits per pixel, which
// still fits an int. parse_size accepts the two bounds themselves and refuses what lies outside
// them.
constexpr int kMaxSide = 8192;

const char* const kMainFooter = R"(
Examples:
  kaleon list
  kaleon info tundral
  kaleon render --demo -a all -o demo.mp4 --sheet demo.png
  kaleon render song.ogg -a quenzel -o song.mp4
  kaleon play song.flac
  kaleon play --capture

Run 'kaleon COMMAND --help' for the options of a command.
)";

const char* const kInfoFooter = R"(
Examples:
  kaleon info tundral
  kaleon info zembra
  kaleon info quenzel --json
)";

// The limits of 1000000 and 1000000000 are written out by hand here; kMaxSeconds, kMaxCount and
// the messages in number_check hold the same numbers, so a change has to reach all of them.
const char* const kRenderFooter = R"(
At least one output is needed: -o, --frames-dir, --sheet or --null. Video files are written
through the ffmpeg program (Debian package ffmpeg): .mp4, .mkv, .mov (H.264 + AAC), .webm (VP9 +
Opus) or .gif (no sound), with the input's sound; -o - with --container streams to standard
output. A stream on standard input ('-') is rendered until it
ends; several actors then take turns of 20 s unless --switch or --switch-beats says otherwise.
H.264 is capped at 12 Mbit/s unless --bitrate says otherwise (noisy actors fill any rate
given). ffmpeg is given at most 64 MB of raw frames to queue; an ffmpeg that takes nothing in and does
no work for 30 s (KALEON_ENCODER_TIMEOUT seconds when set) is stopped and the render fails.
SECONDS options are at most 1000000 and counts at most 1000000000.

Examples:
  kaleon render --demo -a all -o demo.mp4 --sheet demo.png
  kaleon render song.ogg -a zembra,moriv --switch 10 --transition alphablend -o song.webm
  kaleon render song.flac -a all --switch-beats 16 --size 1280x720 -o song.mp4
  kaleon render song.flac -a moriv --depth 32 --duration 30 --frames-dir out
  kaleon render song.wav -a zembra -p plasma_effect=false --seed 7 --every 5 --frames-dir out
  kaleon render -a tundral --duration 5 -o loop.gif
  kaleon render song.m4a -a moriv --quality 16 --bitrate 8M -o song.mkv
  kaleon render song.ogg -a zembra -o - --container mkv | mpv -
  ffmpeg -i song.m4a -f s16le -ar 44100 -ac 2 - | kaleon render - -a quenzel -o song.mp4
)";

const char* const kPresetFooter = R"(
Presets are kept in $XDG_CONFIG_HOME/kaleon/presets/ (~/.config/kaleon/presets/), one small text
file each; the player's 'w' key saves the look on screen as one.

Examples:
  kaleon preset save calm -a zembra -p plasma_effect=false -p rotation_speed=0.5
  kaleon preset list
  kaleon render song.ogg --preset calm -o song.mp4
  kaleon play song.flac --preset calm
  kaleon preset remove calm
)";

const char* const kPlayFooter = R"(
Examples:
  kaleon play song.flac
  kaleon play --demo -a quenzel,zembra --switch 15 --fullscreen
  kaleon play one.flac two.m4a three.ogg --switch-beats 32 --preset calm
  kaleon play song.flac --start 90
  kaleon play --capture                        # what the computer is playing
  kaleon play --list-devices
  kaleon play --capture --device "Built-in Audio Analog Stereo"
  mpv --ao=pcm --ao-pcm-file=/dev/stdout song.ogg | kaleon play - --format s16le
)";

// Accepts text only when the number takes up all of it: "640" passes, "640px" stops at the p and
// is refused, and so are empty text and a value too large for int. Unlike stream input, from_chars
// skips no leading blanks and takes no plus sign. value is to be used only when the result is
// true.
bool parse_int(std::string_view text, int& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// CLI11's own number checks print the whole range of a double; these say what is wanted.
// Seconds and counts are bounded so that every product with a rate or a frame rate still fits
// the integers it becomes (1e18 seconds would overflow a sample position).
constexpr double kMaxSeconds = 1e6;
// Below 2147483647, so a count that passed the check fits a 32-bit int.
constexpr double kMaxCount = 1e9;

// Makes a check for CLI11, where an empty returned string means that the text is accepted and any
// other string is the error message. number_check(false, true) takes "16" but refuses "0", "2.5"
// and "16x"; number_check(true, false) takes both "0" and "2.5".
CLI::Validator number_check(bool allow_zero, bool integer)
{
    const double most = integer ? kMaxCount : kMaxSeconds;
    const std::string wanted = std::string(integer ? "a whole number" : "a number") +
                               (allow_zero ? " of 0 or more" : " greater than 0");
    // The lambda copies what it uses from here, since CLI11 calls it during parsing, when this
    // function has long returned.
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            std::istringstream in(text);
            double value = 0;
            in >> value;
            // eof() holds only if the number ran to the end of the text: "5" reaches it, while
            // "5s" stops before the s and fails, and so does a trailing blank. The extraction
            // alone would take the 5 and ignore the rest.
            const bool valid = !in.fail() && in.eof() && std::isfinite(value) &&
                               (allow_zero ? value >= 0 : value > 0) &&
                               (!integer || value == std::floor(value));
            if (!valid)
                return "'" + text + "' is not " + wanted;
            if (value > most)
                return "'" + text + "' is too large: at most " +
                       (integer ? "1000000000" : "1000000 seconds");
            return std::string();
        },
        "", "");
}

// "4M", "800k", "2.5M", "1000000".
CLI::Validator bitrate_check()
{
    return CLI::Validator(
        [](std::string& text) -> std::string {
            // Counts digits and points in one pass and allows a unit letter in the last place
            // only. "2.5M" gives two digits and one point and passes; ".5M" fails at the point, as
            // no digit came before it; "4MM" fails at the first M, which is not last.
            std::size_t digits = 0, dots = 0;
            for (std::size_t i = 0; i < text.size(); ++i) {
                const char c = text[i];
                if (c >= '0' && c <= '9')
                    ++digits;
                else if (c == '.' && digits > 0)
                    ++dots;
                else if (i + 1 != text.size() || (c != 'k' && c != 'K' && c != 'M'))
                    return "'" + text + "' is not a bitrate such as 4M or 800k";
            }
            // Catches what the loop lets through: no digit at all ("M" or empty text), two points
            // ("1.2.3") and a point at the end ("4."). digits > 0 has to come first, because
            // text.back() on an empty string is undefined.
            return digits > 0 && dots <= 1 && text.back() != '.'
                       ? std::string()
                       : "'" + text + "' is not a bitrate such as 4M or 800k";
        },
        "", "");
}

// Both the early test in parse_command_line and the help hint in run look names up here. A
// subcommand added to make_app but not to this list would be refused as unknown before CLI11 sees
// it.
const std::vector<std::string> kCommands{"list", "info", "render", "play", "preset"};

// What the command line gives as text before it is checked.
struct RawOptions {
    std::string size = "640x400";
    // Filled by -p of render, play and preset save alike. As exactly one command is accepted, the
    // entries belong to that one; parse_command_line splits them afterwards with parse_param.
    std::vector<std::string> params;
    std::string pcm_encoding = "s16le";
    bool no_agc = false;
    std::string preset;
};

// The input and the show: the same options for render and play.
// Input: one file for render, a list played in turn for play.
template <typename Input>
CLI::Option* add_show_options(CLI::App* command, CommandLine& cl, Input& input,
                              std::string& actors, ShowSettings& show, PcmFormat& pcm,
                              uint32_t& seed, RawOptions& raw)
{
    constexpr bool list = !std::is_same_v<Input, std::string>;
    CLI::Option* input_option =
        command
            ->add_option("input", input,
                         std::string(list ? "Audio files played in turn" : "Audio file") +
                             " (WAV, FLAC, OGG, MP3, M4A, OPUS, ...), or - for raw PCM on "
                             "standard input")
            ->type_name("FILE");
    command->add_flag("--demo", cl.demo, "Use the built-in demo music (default without a FILE)")
        ->excludes(input_option);
    command->add_option("--format", raw.pcm_encoding,
                        "Sample format of raw PCM on standard input: s16le, s32le, f32le or u8")
        ->type_name("FORMAT")
        ->capture_default_str();
    command->add_option("--rate", pcm.rate, "Sample rate of raw PCM on standard input")
        ->type_name("HZ")
        ->capture_default_str();
    command->add_option("--channels", pcm.channels, "Channels of raw PCM on standard input")
        ->type_name("N")
        ->capture_default_str();
    command
        ->add_option("-a,--actor", actors,
                     "A registered name, a comma-separated list shown in turn, or 'all'")
        ->type_name("NAME")
        ->capture_default_str();
    command
        ->add_option("--transition", show.transition,
                     "Transition between actors: slide_up, slide_down, slide_left, slide_right, "
                     "alphablend or none")
        ->type_name("NAME")
        ->capture_default_str();
    command->add_option("--transition-time", show.transition_seconds, "Length of a transition")
        ->check(number_check(false, false))
        ->type_name("SECONDS")
        ->capture_default_str();
    command->add_option("--size", raw.size, "Picture size")->type_name("WxH")->capture_default_str();
    command
        ->add_option("--depth", show.depth,
                     "Depth the actors draw at, 8 or 32 (default: the highest each offers)")
        ->check(CLI::IsMember({8, 32}).description(""))
        ->type_name("BITS");
    // Without allow_extra_args(false) a vector option goes on taking words: in "-p speed=2
    // song.ogg" the file name would be taken as a second parameter. Repeating -p still adds an
    // entry each time.
    command
        ->add_option("-p,--param", raw.params,
                     "Set a parameter on every chosen actor that has it (repeatable; see "
                     "'kaleon info NAME')")
        ->allow_extra_args(false)
        ->type_name("NAME=VALUE");
    command
        ->add_option("--preset", raw.preset,
                     "Use a saved look: its actor (unless -a says otherwise) and its parameters "
                     "(-p options win); see 'kaleon preset list'")
        ->type_name("NAME");
    command->add_option("--seed", seed, "Seed of the random numbers")
        ->type_name("N")
        ->capture_default_str();
    command->add_flag("--no-agc", raw.no_agc,
                      "Feed the actors the sound as it is, without the automatic gain that "
                      "makes quiet and loud recordings look alike");
    // Returned so that make_app can make --capture and the FILE of play exclude each other.
    return input_option;
}

// The options and callbacks hold references to cl and raw, so both must outlive the app and stay
// at their addresses. Values are written into those fields while CLI11 parses, and the final
// callbacks of the subcommands record which command was chosen.
std::unique_ptr<CLI::App> make_app(CommandLine& cl, RawOptions& raw)
{
    auto app = std::make_unique<CLI::App>(
        "kaleon: audio-driven animation actors, listed, described and rendered to pictures",
        "kaleon");
    // Exactly one command per run, which is what lets several subcommands share raw and cl.json
    // without mixing.
    app->require_subcommand(1);
    app->set_version_flag("--version", version_text(), "Print the version and the plug-in API "
                                                        "version, and stop");
    app->footer(kMainFooter);

    CLI::App* list =
        app->add_subcommand("list", "List the actors found, one per line, and the transitions");
    list->add_flag("--json", cl.json, "Print the actors' facts as JSON (for programs)");
    list->footer("\nExamples:\n  kaleon list\n  kaleon list --json\n");
    // Runs only when this subcommand was on the command line. Without it cl.command would keep its
    // default, and run would have no way to tell that the list was asked for.
    list->final_callback([&cl] { cl.command = CommandLine::Command::list; });

    CLI::App* info =
        app->add_subcommand("info", "Describe an actor: depths, parameters and their defaults");
    info->add_option("actor", cl.actor, "Registered name of the actor (see 'kaleon list')")
        ->type_name("NAME")
        ->required();
    info->add_flag("--json", cl.json, "Print the same facts as JSON (for programs)");
    info->footer(kInfoFooter);
    info->final_callback([&cl] { cl.command = CommandLine::Command::info; });

    RenderOptions& o = cl.render;
    CLI::App* render = app->add_subcommand(
        "render", "Render audio through actors into a video file, PNG frames or a contact sheet");
    render->footer(kRenderFooter);
    add_show_options(render, cl, o.input, o.actors, o.show, o.pcm, o.seed, raw);
    CLI::Option* switch_seconds =
        render
            ->add_option("--switch", o.switch_seconds,
                         "With several actors, switch every SECONDS (default: the render divided "
                         "evenly between them)")
            ->check(number_check(false, false))
            ->type_name("SECONDS");
    render
        ->add_option("--switch-beats", o.switch_beats,
                     "With several actors, switch after every N beats heard in the music")
        ->check(number_check(false, true))
        ->excludes(switch_seconds)
        ->type_name("N");
    render->add_option("--fps", o.fps, "Frames per second, 1 to 240")
        ->check(CLI::Range(1, 240).description(""))
        ->type_name("N")
        ->capture_default_str();
    CLI::Option* duration =
        render->add_option("--duration", o.duration, "Render at most SECONDS of audio")
            ->check(number_check(false, false))
            ->type_name("SECONDS");
    render->add_option("--frames", o.frames, "Render at most N frames")
        ->check(number_check(false, true))
        ->excludes(duration)
        ->type_name("N");
    render->add_option("--start", o.start, "Start SECONDS into the audio")
        ->check(number_check(true, false))
        ->type_name("SECONDS");
    render->add_option("-o,--output", o.output,
                       "Write a video file with the sound: .mp4, .mkv, .mov, .webm or .gif "
                       "(through ffmpeg); - streams it to standard output (with --container)")
        ->type_name("FILE");
    render->add_option("--container", o.encoding.container,
                       "Video format whatever the file's name: mp4, mkv, mov, webm or gif")
        ->type_name("FORMAT");
    render->add_option("--quality,--crf", o.encoding.quality,
                       "Picture quality as the encoder's CRF: lower is better and larger (H.264 "
                       "0-51, default 21; VP9 0-63, default 32)")
        ->check(CLI::Range(0, 63).description(""))
        ->type_name("CRF");
    render->add_option("--bitrate", o.encoding.bitrate,
                       "Video bitrate such as 4M or 800k: alone an average, with --quality a "
                       "ceiling")
        ->check(bitrate_check())
        ->type_name("RATE");
    render->add_option("--frames-dir", o.frames_dir,
                       "Write PNG frames frame_00000.png, frame_00001.png, ... into DIR (made "
                       "when missing)")
        ->type_name("DIR");
    render->add_option("--sheet", o.sheet,
                       "Write a contact sheet: 16 evenly spaced frames with their times")
        ->type_name("FILE.png");
    render->add_flag("--null", o.null_output,
                     "Draw the frames and throw them away (to measure the actors' speed)");
    render->add_option("--every", o.every,
                       "Write only every Nth frame into --frames-dir (files keep the frame's "
                       "number)")
        ->check(number_check(false, true))
        ->type_name("N")
        ->capture_default_str();
    render->add_flag("--overwrite", o.overwrite,
                     "Replace the frame files a --frames-dir used before holds (refused without)");
    render->add_flag("-q,--quiet", o.quiet, "Print no progress");
    render->final_callback([&cl] { cl.command = CommandLine::Command::render; });

    // There are two levels of subcommand here: the inner callbacks store preset_action, and the
    // outer one stores the command. They write different fields, so it does not matter which runs
    // first.
    CLI::App* preset = app->add_subcommand(
        "preset", "Save, list and remove looks: named parameters of one actor");
    // Refuses a bare "kaleon preset", which would otherwise leave preset_action unset and fall
    // through to the saving part of command_preset.
    preset->require_subcommand(1);
    preset->footer(kPresetFooter);
    CLI::App* save = preset->add_subcommand("save", "Save the parameters given as a preset");
    save->add_option("name", cl.preset.name, "Name of the preset")->type_name("NAME")->required();
    save->add_option("-a,--actor", cl.preset.actor, "The actor the look is for")
        ->type_name("ACTOR")
        ->required();
    save->add_option("-p,--param", raw.params, "A parameter of the look (repeatable)")
        ->allow_extra_args(false)
        ->type_name("NAME=VALUE");
    save->add_flag("--force", cl.force, "Replace a preset of that name");
    save->final_callback([&cl] { cl.preset_action = "save"; });
    CLI::App* list_presets =
        preset->add_subcommand("list", "List the saved presets with their actor and parameters");
    list_presets->final_callback([&cl] { cl.preset_action = "list"; });
    CLI::App* remove = preset->add_subcommand("remove", "Remove a saved preset");
    remove->add_option("name", cl.preset.name, "Name of the preset")->type_name("NAME")->required();
    remove->final_callback([&cl] { cl.preset_action = "remove"; });
    preset->final_callback([&cl] { cl.command = CommandLine::Command::preset; });

    PlayOptions& p = cl.play;
    CLI::App* play = app->add_subcommand(
        "play", "Show the actors live in a window while audio plays or is captured");
    play->footer(std::string("\nKeys:\n") + kPlayerKeys + kPlayFooter);
    CLI::Option* input =
        add_show_options(play, cl, p.inputs, p.actors, p.show, p.pcm, p.seed, raw);
    // add_show_options has to come first: it returns the input option to exclude, and
    // excludes("--demo") looks that flag up by name and throws if it is not there yet.
    CLI::Option* capture =
        play->add_flag("--capture", p.capture,
                       "Show live sound: by default what the computer plays (the monitor of "
                       "the default output), else the default input")
            ->excludes(input)
            ->excludes("--demo");
    play->add_option("--device", p.device, "Capture from this device (see --list-devices)")
        ->needs(capture)
        ->type_name("NAME");
    play->add_flag("--list-devices", p.list_devices, "List the audio devices and stop");
    play->add_option("--fps", p.fps, "At most N frames per second, 1 to 240")
        ->check(CLI::Range(1, 240).description(""))
        ->type_name("N")
        ->capture_default_str();
    CLI::Option* play_switch =
        play->add_option("--switch", p.switch_seconds, "Move to the next actor every SECONDS")
            ->check(number_check(false, false))
            ->type_name("SECONDS");
    play->add_option("--switch-beats", p.switch_beats,
                     "Move to the next actor after every N beats heard in the music")
        ->check(number_check(false, true))
        ->excludes(play_switch)
        ->type_name("N");
    play->add_option("--start", p.start, "Start SECONDS into the (first) file")
        ->check(number_check(true, false))
        ->excludes(capture)
        ->type_name("SECONDS");
    play->add_flag("--fullscreen", p.fullscreen, "Start in full screen");
    play->add_option("--screenshots", p.screenshot_dir, "Folder the screenshot key writes into")
        ->type_name("DIR")
        ->capture_default_str();
    play->add_option("--frames", p.frames, "Stop after N frames")
        ->check(number_check(false, true))
        ->type_name("N");
    play->add_option("--exit-after", p.exit_after, "Stop after SECONDS")
        ->check(number_check(false, false))
        ->type_name("SECONDS");
    play->add_flag("--stats", p.stats,
                   "At the end, print how long each stage of a frame took (mean and 95th "
                   "percentile, in ms): sound, draw (the actors), upload, present");
    play->add_flag("-q,--quiet", p.quiet, "Print nothing but errors");
    play->final_callback([&cl] { cl.command = CommandLine::Command::play; });
    return app;
}

// Gives "-" for null as well as for empty text; building a std::string from a null pointer would
// be undefined.
std::string or_dash(const char* text) { return text && *text ? text : "-"; }

// Goes over the rows twice, first to find the widest cell of each column and then to print. Rows
// may differ in length, as in command_list, where an actor that cannot be loaded has two cells and
// the others have four; widths grows to the longest row.
void print_table(std::ostream& out, const std::vector<std::vector<std::string>>& rows,
                 const std::string& indent)
{
    std::vector<std::size_t> widths;
    for (const auto& row : rows)
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (widths.size() <= c)
                widths.push_back(0);
            widths[c] = std::max(widths[c], row[c].size());
        }
    for (const auto& row : rows) {
        std::string line = indent;
        for (std::size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            // Pads to two blanks past the widest cell: in a column of width 7, "abc" gets 7 - 3 +
            // 2 = 6 blanks. The last cell of a row gets none.
            if (c + 1 < row.size())
                line += std::string(widths[c] - row[c].size() + 2, ' ');
        }
        // Removes the blanks left before empty last cells. For a line of blanks only,
        // find_last_not_of gives npos, and npos + 1 is 0, so the whole line is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        out << line << '\n';
    }
}

// Prints line after indent, broken between words before 100 columns; an indented line (a list
// item) continues two columns further in.
void print_wrapped(std::ostream& out, const std::string& line, const std::string& indent)
{
    constexpr std::size_t kWidth = 100;
    // For an empty or blank line the search gives npos, which min turns into the length; substr
    // would throw on npos as a start. Such a line is printed empty.
    const std::size_t lead = std::min(line.find_first_not_of(' '), line.size());
    const std::string first = indent + line.substr(0, lead);
    // With an indent of two blanks, "  - item" starts after 4 blanks and its further lines after
    // 6, while a plain paragraph keeps the indent of 2 throughout.
    const std::string next = first + (lead ? "  " : "");
    std::istringstream words(line.substr(lead));
    std::string text = first;
    bool empty = true;
    for (std::string word; words >> word;) {
        // The 1 is for the blank before the word, so a line may fill exactly 100 columns. empty
        // prevents a break before the first word: a word longer than the line is printed whole on
        // a line of its own.
        if (!empty && text.size() + 1 + word.size() > kWidth) {
            out << text << '\n';
            text = next;
            empty = true;
        }
        text += (empty ? "" : " ") + word;
        empty = false;
    }
    out << (empty ? std::string() : text) << '\n';
}

// Loads each actor found, so the list also shows which ones do not work. A failed load does not
// stop the listing: that actor's entry carries the error, and the exit code becomes 1 at the end,
// in JSON mode too.
int command_list(Console& console, bool json)
{
    KN::System::init();
    const std::vector<std::string> names = KN::list_actors();
    if (names.empty()) {
        std::string paths;
        for (const std::string& path : KN::actor_paths())
            paths += (paths.empty() ? "" : ", ") + path;
        throw Error("no actors found (searched: " + paths + ")");
    }
    std::vector<ListedActor> actors;
    int failures = 0;
    for (const std::string& name : names) {
        ListedActor& listed = actors.emplace_back(ListedActor{name, nullptr, {}});
        listed.actor = KN::Actor::load(name, &listed.error);
        failures += !listed.actor;
    }
    if (json) {
        console.out << list_json(actors, KN::Morph::list());
        return failures ? 1 : 0;
    }
    std::vector<std::vector<std::string>> rows;
    for (const ListedActor& listed : actors) {
        if (!listed.actor) {
            rows.push_back({listed.name, "(cannot load: " + listed.error + ")"});
            continue;
        }
        const KalPluginInfo& info = listed.actor->get_info();
        rows.push_back({listed.name, or_dash(info.display_name),
                        depth_names(listed.actor->get_supported_depths()),
                        or_dash(info.short_description)});
    }
    print_table(console.out, rows, "");
    std::string transitions;
    for (const std::string& name : KN::Morph::list())
        transitions += (transitions.empty() ? "" : ", ") + name;
    console.out << "\ntransitions (--transition): "
                << (transitions.empty() ? std::string("none found") : transitions) << '\n';
    return failures ? 1 : 0;
}

int command_info(const std::string& name, Console& console, bool json)
{
    if (name.find(',') != std::string::npos || name == "all")
        throw UsageError("info: give one actor name, not '" + name + "'");
    KN::System::init();
    resolve_actor_names(name, KN::list_actors());
    std::string error;
    KN::ActorPtr actor = KN::Actor::load(name, &error);
    if (!actor)
        throw Error("cannot load actor '" + name + "': " + error);
    // The parameters are known only after realize, so on this path the actor is started before
    // anything is printed; a failure then leaves no half-written JSON on the output.
    if (json) {
        if (!actor->realize())
            throw Error("actor '" + name + "' failed to start, so its parameters are unknown");
        console.out << info_json(name, *actor);
        return 0;
    }
    const KalPluginInfo& info = actor->get_info();
    std::ostream& out = console.out;
    out << name << ": " << or_dash(info.display_name) << ' ' << or_dash(info.version) << '\n'
        << "  " << or_dash(info.short_description) << '\n';
    if (info.long_description && *info.long_description) {
        std::istringstream lines(info.long_description);
        for (std::string line; std::getline(lines, line);)
            print_wrapped(out, line, "  ");
    }
    out << "author: " << or_dash(info.author) << "\n"
        << "licence: " << or_dash(info.license) << "\n"
        << "depths: " << depth_names(actor->get_supported_depths()) << '\n'
        << "file: " << actor->get_path() << '\n'
        // The loader accepts no other interface version.
        << "plug-in API: " << KAL_PLUGIN_API_VERSION << '\n';

    // Parameters are declared when the actor starts.
    if (actor->get_supported_depths() == KAL_VIDEO_DEPTH_GL)
        require_gl(name);
    if (!actor->realize())
        throw Error("actor '" + name + "' failed to start, so its parameters are unknown");
    KalParamList* params = actor->get_params();
    const int count = kal_param_list_count(params);
    if (count == 0) {
        out << "parameters: none\n";
        return 0;
    }
    out << "parameters:\n";
    std::vector<std::vector<std::string>> rows{{"NAME", "TYPE", "DEFAULT", "RANGE", "DESCRIPTION"}};
    // Starts with one empty entry for the header row, so that choices[n] belongs to rows[n] in the
    // loop further down.
    std::vector<std::vector<std::string>> choices(1);
    for (int i = 0; i < count; ++i) {
        const KalParam* param = kal_param_list_get_nth(params, i);
        std::string range = param_range_text(param);
        choices.push_back(param_choices(param));
        if (!choices.back().empty())
            range = "one of " + std::to_string(choices.back().size());
        rows.push_back({or_dash(kal_param_get_name(param)),
                        param_type_name(kal_param_get_type(param)), param_default_text(param),
                        range.empty() ? "-" : range, or_dash(kal_param_get_description(param))});
    }
    // The choices follow their parameter's row, wrapped, so long lists keep the table narrow.
    std::ostringstream table;
    // Printed into a string first, because print_table needs the whole table to align it, and then
    // read back line by line to put the choices in between. This relies on each row being exactly
    // one line of text.
    print_table(table, rows, "  ");
    std::istringstream lines(table.str());
    std::string line;
    for (std::size_t row = 0; std::getline(lines, line); ++row) {
        out << line << '\n';
        if (row < choices.size() && !choices[row].empty()) {
            std::string list;
            for (const std::string& choice : choices[row])
                list += (list.empty() ? "" : ", ") + choice;
            print_wrapped(out, "choices: " + list, "      ");
        }
    }

    // An actor that exports its whole look as one string shows the one its defaults give, ready
    // to be copied into render -p config_string=...
    if (KalParam* config = kal_param_list_get(params, "config_string")) {
        // The string is read only after the actor has run once with its parameters queued, on a
        // 64x64 picture and with an Audio that was given no sound. The picture is set and the
        // depth negotiated before that run.
        kal_param_list_queue_all(params);
        KN::VideoPtr video = KN::Video::create(64, 64, KAL_VIDEO_DEPTH_32BIT);
        actor->set_video(video);
        actor->video_negotiate(kal_video_depth_get_highest_nogl(actor->get_supported_depths()),
                               false, false);
        KN::Audio silence;
        actor->run(silence);
        const char* text = kal_param_get_value_string(config);
        out << "config string: " << (text ? text : "") << '\n';
    }
    return 0;
}

std::string seconds_text(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

// "2.4x real time": seconds of music per second of rendering.
std::string speed_text(const RenderResult& result, int fps)
{
    char text[48];
    // 720 frames at 30 a second are 24 s of music; rendered in 10 s they give "2.40x real time". A
    // result with no measured time prints 0.00x instead of dividing by zero.
    const double music = static_cast<double>(result.frames) / fps;
    std::snprintf(text, sizeof text, "%.2fx real time", result.seconds > 0 ? music / result.seconds : 0.0);
    return text;
}

int command_render(const RenderOptions& options, Console& console)
{
    const RenderResult result = render(options, console);
    if (options.quiet)
        return 0;
    std::string actors;
    for (const std::string& name : result.actors)
        actors += (actors.empty() ? "" : ", ") + name;
    // The summary goes to the error stream, because with -o - standard output carries the video
    // and any text there would end up inside it.
    console.err << "kaleon: rendered " << result.frames << " frames (" << actors << ") in "
                << seconds_text(result.seconds) << ", " << speed_text(result, options.fps);
    if (!options.output.empty())
        console.err << "; video " << options.output;
    if (!options.frames_dir.empty())
        console.err << "; " << result.files << " in " << options.frames_dir;
    if (!options.sheet.empty())
        console.err << "; contact sheet " << options.sheet;
    console.err << '\n';
    return 0;
}

// Values this long (Quenzel's configuration string) are cut in the list.
constexpr std::size_t kListedValueLength = 40;

// Three actions share this function: list and remove return from branches of their own, and
// whatever is left is taken as save. An action added later needs its own branch before that point,
// or it would save a preset.
int command_preset(const CommandLine& cl, Console& console)
{
    if (cl.preset_action == "list") {
        std::vector<std::string> warnings;
        const std::vector<Preset> presets = list_presets(&warnings);
        for (const std::string& warning : warnings)
            console.err << "kaleon: warning: " << warning << '\n';
        if (presets.empty()) {
            console.out << "no presets in " << presets_dir().string()
                        << "; save one with 'kaleon preset save NAME -a ACTOR -p NAME=VALUE'\n";
            return 0;
        }
        std::vector<std::vector<std::string>> rows{{"NAME", "ACTOR", "PARAMETERS"}};
        for (const Preset& preset : presets) {
            std::string params;
            for (const auto& [name, value] : preset.params) {
                std::string shown = value;
                if (shown.size() > kListedValueLength)
                    shown = shown.substr(0, kListedValueLength) + "...";
                params += (params.empty() ? "" : " ") + name + "=" + shown;
            }
            rows.push_back({preset.name, preset.actor, params.empty() ? "-" : params});
        }
        print_table(console.out, rows, "");
        return 0;
    }
    if (cl.preset_action == "remove") {
        const Preset preset = load_preset(cl.preset.name); // names the presets there are
        const std::filesystem::path path = presets_dir() / (preset.name + ".preset");
        std::error_code ec;
        if (!std::filesystem::remove(path, ec))
            throw Error("cannot remove " + path.string() + ": " + ec.message());
        console.out << "removed preset '" << preset.name << "'\n";
        return 0;
    }
    // The actor checks the values now, not the first render that uses them.
    KN::System::init();
    resolve_actor_names(cl.preset.actor, KN::list_actors());
    ShowSettings check;
    check.width = check.height = 64;
    check.transition = kNoTransition;
    check.preset = cl.preset.name;
    check.preset_actor = cl.preset.actor;
    check.preset_params = cl.preset.params;
    // This show is never drawn: building it is the whole check. It comes before save_preset, so an
    // exception here means that no preset is written.
    Show show({{cl.preset.actor, false}}, check, console.err);
    const std::filesystem::path path = save_preset(cl.preset, cl.force);
    console.out << "saved preset '" << cl.preset.name << "' (" << cl.preset.actor << ") as "
                << path.string() << '\n';
    return 0;
}

} // namespace

std::string version_text()
{
    return std::string("kaleon ") + KALEON_VERSION + " (plug-in API " +
           std::to_string(KAL_PLUGIN_API_VERSION) + ")";
}

// Splits at the first x or X: "640x400" gives 640 and 400. "640x400x2" is refused because
// parse_int does not accept "400x2", and "640x" because its second half is empty.
std::pair<int, int> parse_size(const std::string& text)
{
    const std::size_t x = text.find_first_of("xX");
    int width = 0, height = 0;
    // The npos test has to come first: without an x, x + 1 would wrap to 0 and the second half
    // would be the whole text.
    if (x == std::string::npos || !parse_int(std::string_view(text).substr(0, x), width) ||
        !parse_int(std::string_view(text).substr(x + 1), height))
        throw UsageError("--size: '" + text + "' is not WIDTHxHEIGHT, e.g. 640x400");
    // Also catches negative numbers, which parse_int accepts.
    if (width < kMinSide || height < kMinSide || width > kMaxSide || height > kMaxSide)
        throw UsageError("--size: " + text + " is out of bounds: width and height must be " +
                         std::to_string(kMinSide) + " to " + std::to_string(kMaxSide));
    return {width, height};
}

// Splits at the first '=', so a value may itself contain one: "config=a=b" gives "config" and
// "a=b". "name=" is accepted with an empty value, while "=x" is refused because it has no name.
// Whether an actor has such a parameter is not tested here.
std::pair<std::string, std::string> parse_param(const std::string& text)
{
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0)
        throw UsageError("--param: '" + text + "' is not name=value");
    return {text.substr(0, equals), text.substr(equals + 1)};
}

namespace {

// Parses args into the app made for cl and raw; false when help or the version was printed.
bool parse_into(CLI::App& app, const std::vector<std::string>& args, std::ostream& out)
{
    // The first entry stands for the program's name, which CLI11 does not parse as an argument.
    // The other pointers lead into the strings of args, which therefore must stay unchanged during
    // the parse.
    std::vector<const char*> argv{"kaleon"};
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    // CLI11 reports a request for help or the version by exception as well. Those handlers must
    // stand before the one for ParseError, their base class; otherwise --help would end as a usage
    // error with exit code 2.
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return false;
    } catch (const CLI::CallForVersion& e) {
        out << e.what() << '\n';
        return false;
    } catch (const CLI::CallForAllHelp&) {
        out << app.help("", CLI::AppFormatMode::All);
        return false;
    } catch (const CLI::ParseError& e) {
        throw UsageError(e.what());
    }
    return true;
}

// args with what the settings file adds for the chosen command put right after the command's
// name, so that the command line still wins; args itself when the file adds nothing.
std::vector<std::string> with_settings(const std::vector<std::string>& args, CLI::App& app,
                                       const RawOptions& raw, std::filesystem::path& file)
{
    const std::vector<CLI::App*> chosen = app.get_subcommands();
    if (chosen.empty())
        return args;
    CLI::App& command = *chosen.front();
    // Handed back through the parameter so that an error in the second parse can name the file.
    file = config_file_path();
    const std::vector<ConfigSetting> settings = read_config_file(file);
    if (settings.empty())
        return args;
    const auto has = [&](const std::string& name) {
        return command.get_option_no_throw(name) != nullptr;
    };
    // A preset brings its own actor.
    const auto given = [&](const std::string& name) {
        // count() is 0 for an option that only has its default value, so this tells what the user
        // typed. --actor also counts as given when there is a preset, because parse_command_line
        // puts in the preset's actor only while --actor was not used; one added from the settings
        // would block that.
        const CLI::Option* option = command.get_option_no_throw(name);
        return (option && option->count() > 0) || (name == "--actor" && !raw.preset.empty());
    };
    const std::vector<std::string> extra =
        config_arguments(settings, command.get_name(), has, given, file);
    std::vector<std::string> merged = args;
    // The search cannot fail, because the command was parsed from these same arguments. With
    // {"render", "song.ogg"} the additions go between the two.
    const auto at = std::find(merged.begin(), merged.end(), command.get_name());
    merged.insert(at + 1, extra.begin(), extra.end());
    return merged;
}

} // namespace

CommandLine parse_command_line(const std::vector<std::string>& args, std::ostream& out)
{
    // Tested before CLI11 sees the arguments, so that a mistyped command gets a message listing
    // the commands. An empty command line and words starting with '-' go on to the parser.
    if (!args.empty() && !args.front().starts_with("-") &&
        std::find(kCommands.begin(), kCommands.end(), args.front()) == kCommands.end())
        throw UsageError("unknown command '" + args.front() + "'; the commands are list, info, "
                         "render, play and preset");
    CommandLine cl;
    RawOptions raw;
    auto app = make_app(cl, raw);
    if (!parse_into(*app, args, out))
        return CommandLine{};
    // with_settings reads what the first parse left in the app and in raw, so that parse is needed
    // even when its values are then thrown away.
    if (cl.command == CommandLine::Command::render || cl.command == CommandLine::Command::play) {
        std::filesystem::path file;
        const std::vector<std::string> merged = with_settings(args, *app, raw, file);
        if (merged != args) {
            // Both are reset in place, so the second parse starts from the defaults and not from
            // what the first one stored. This has to precede make_app, which captures the current
            // values as the defaults shown in the help.
            cl = CommandLine{};
            raw = RawOptions{};
            app = make_app(cl, raw);
            try {
                parse_into(*app, merged, out);
            } catch (const UsageError& e) {
                // The second parse includes arguments that the user did not type, so the message
                // adds the file they came from; the typed ones alone had already passed the first
                // parse.
                throw UsageError(std::string(e.what()) + " (with the settings of " +
                                 file.string() + ")");
            }
        }
    }
    // The three are set together in the render and play branches and stay null for the other
    // commands, which is why the block at the end tests show alone.
    ShowSettings* show = nullptr;
    PcmFormat* pcm = nullptr;
    std::string* actors = nullptr;
    if (cl.command == CommandLine::Command::render) {
        const RenderOptions& o = cl.render;
        show = &cl.render.show;
        pcm = &cl.render.pcm;
        actors = &cl.render.actors;
        cl.render.agc = !raw.no_agc;
        if (o.output.empty() && o.frames_dir.empty() && o.sheet.empty() && !o.null_output)
            throw UsageError("render: nothing to write; give -o FILE, --frames-dir DIR, --sheet "
                             "FILE or --null");
        // A quality of 0 is a real setting, so the branch below takes only a negative value as
        // "not given"; a test for non-zero would let --quality 0 without -o pass unnoticed.
        if (!o.output.empty())
            check_video_encoding(o.output, o.encoding);
        else if (!o.encoding.container.empty() || o.encoding.quality >= 0 ||
                 !o.encoding.bitrate.empty())
            throw UsageError("--container, --quality and --bitrate are for a video file: give "
                             "-o FILE");
        // The sheet is written as PNG only; another name would hide PNG data under it.
        if (!o.sheet.empty()) {
            // A name without an extension is accepted as it is, and "demo.PNG" passes because the
            // extension is put into lower case first. The lambda takes unsigned char because
            // tolower is undefined for the negative values a plain char can have.
            std::string extension = std::filesystem::path(o.sheet).extension().string();
            std::transform(extension.begin(), extension.end(), extension.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            if (!extension.empty() && extension != ".png")
                throw UsageError("--sheet " + o.sheet +
                                 ": a contact sheet is written as PNG; give a name ending in .png");
        }
    } else if (cl.command == CommandLine::Command::play) {
        show = &cl.play.show;
        pcm = &cl.play.pcm;
        actors = &cl.play.actors;
        cl.play.agc = !raw.no_agc;
        const auto& inputs = cl.play.inputs;
        if (inputs.size() > 1 &&
            std::find(inputs.begin(), inputs.end(), kStandardInput) != inputs.end())
            throw UsageError("play: standard input ('-') cannot be part of a list of files");
    } else if (cl.command == CommandLine::Command::preset) {
        if (cl.preset_action != "list")
            check_preset_name(cl.preset.name);
        // Only save fills in the actor; for list and remove it is empty and passes.
        if (cl.preset.actor.find(',') != std::string::npos || cl.preset.actor == "all")
            throw UsageError("preset save: a preset is the look of one actor, not '" +
                             cl.preset.actor + "'");
        for (const std::string& param : raw.params)
            cl.preset.params.push_back(parse_param(param));
    }
    if (show) {
        std::tie(show->width, show->height) = parse_size(raw.size);
        for (const std::string& param : raw.params)
            show->params.push_back(parse_param(param));
        pcm->encoding = parse_pcm_encoding(raw.pcm_encoding);
        // The preset's parameters go into a list of their own instead of being mixed with those of
        // -p, so the two stay distinguishable when the show is set up.
        if (!raw.preset.empty()) {
            const Preset preset = load_preset(raw.preset);
            show->preset = preset.name;
            show->preset_actor = preset.actor;
            show->preset_params = preset.params;
            const CLI::App* command = app->get_subcommands().front();
            // app is the one from the last parse, which may include settings. When --preset was
            // typed, with_settings reports --actor as given, so the file is not asked for an actor
            // and the preset's own replaces the default. An -a on the command line makes the count
            // positive and is kept.
            if (command->get_option("--actor")->count() == 0)
                *actors = preset.actor;
        }
    }
    return cl;
}

// Exit codes are 0 for success, 1 for a failure, 2 for a mistake in the command line and 130 for
// an interruption, the value shells use for Ctrl+C (128 + signal 2). Handlers are tried in order,
// so the general std::exception comes last.
int run(const std::vector<std::string>& args, Console& console)
{
    try {
        const CommandLine cl = parse_command_line(args, console.out);
        switch (cl.command) {
        case CommandLine::Command::help:
            return 0;
        case CommandLine::Command::list:
            return command_list(console, cl.json);
        case CommandLine::Command::info:
            return command_info(cl.actor, console, cl.json);
        case CommandLine::Command::render:
            return command_render(cl.render, console);
        case CommandLine::Command::play:
            return play(cl.play, console);
        case CommandLine::Command::preset:
            return command_preset(cl, console);
        }
    } catch (const UsageError& e) {
        // With "render" as the first argument the hint reads "kaleon render --help"; when the
        // first word is no command it is "kaleon --help".
        const bool command = !args.empty() && std::find(kCommands.begin(), kCommands.end(),
                                                        args.front()) != kCommands.end();
        console.err << "kaleon: " << e.what() << "\nRun 'kaleon "
                    << (command ? args.front() + " " : "") << "--help' for more information.\n";
        return 2;
    } catch (const Interrupted& e) {
        console.err << "kaleon: " << e.what() << '\n';
        return 130;
    } catch (const std::exception& e) {
        console.err << "kaleon: " << e.what() << '\n';
        return 1;
    }
    // Reached only if cl.command matches none of the cases.
    return 1;
}

} // namespace kaleon_cli
