#include "cli.hpp"

#include "errors.hpp"
#include "params.hpp"

#include <kaleon/kaleon.hpp>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <sstream>

namespace kaleon_cli {
namespace {

constexpr int kMinSide = 32; // the smallest surface every actor draws at
constexpr int kMaxSide = 8192;

const char* const kMainFooter = R"(
Examples:
  kaleon list
  kaleon info tundral
  kaleon render --demo -a tundral --frames-dir out/frames --sheet out/sheet.png
  kaleon render song.ogg -a all --sheet sheet.png

Run 'kaleon COMMAND --help' for the options of a command.
)";

const char* const kInfoFooter = R"(
Examples:
  kaleon info tundral
  kaleon info zembra
)";

const char* const kRenderFooter = R"(
At least one output is needed: --frames-dir, --sheet or both.

Examples:
  kaleon render --demo -a tundral --frames 300 --frames-dir out/frames
  kaleon render song.ogg -a zembra,moriv --switch 10 --sheet sheet.png
  kaleon render song.flac -a moriv --depth 32 --size 1280x720 --duration 30 --frames-dir out
  kaleon render song.wav -a zembra -p plasma_effect=false --seed 7 --every 5 --frames-dir out
  kaleon render -a all --start 20 --duration 40 --sheet demo.png
)";

bool parse_int(std::string_view text, int& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// CLI11's own number checks print the whole range of a double; these say what is wanted.
CLI::Validator number_check(bool allow_zero, bool integer)
{
    const std::string wanted = std::string(integer ? "a whole number" : "a number") +
                               (allow_zero ? " of 0 or more" : " greater than 0");
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            std::istringstream in(text);
            double value = 0;
            in >> value;
            const bool valid = !in.fail() && in.eof() && std::isfinite(value) &&
                               (allow_zero ? value >= 0 : value > 0) &&
                               (!integer || value == std::floor(value));
            return valid ? std::string() : "'" + text + "' is not " + wanted;
        },
        "", "");
}

const std::vector<std::string> kCommands{"list", "info", "render"};

std::unique_ptr<CLI::App> make_app(CommandLine& cl, std::string& size,
                                   std::vector<std::string>& params)
{
    auto app = std::make_unique<CLI::App>(
        "kaleon: audio-driven animation actors, listed, described and rendered to pictures",
        "kaleon");
    app->require_subcommand(1);
    app->footer(kMainFooter);

    CLI::App* list = app->add_subcommand("list", "List the actors found, one per line");
    list->footer("\nExample:\n  kaleon list\n");
    list->final_callback([&cl] { cl.command = CommandLine::Command::list; });

    CLI::App* info =
        app->add_subcommand("info", "Describe an actor: depths, parameters and their defaults");
    info->add_option("actor", cl.actor, "Registered name of the actor (see 'kaleon list')")
        ->type_name("NAME")
        ->required();
    info->footer(kInfoFooter);
    info->final_callback([&cl] { cl.command = CommandLine::Command::info; });

    RenderOptions& o = cl.render;
    CLI::App* render = app->add_subcommand(
        "render", "Render audio through one or more actors into PNG frames and a contact sheet");
    render->footer(kRenderFooter);
    CLI::Option* input =
        render->add_option("input", o.input, "Audio file (WAV, FLAC, OGG, MP3, ...)")
            ->type_name("FILE");
    render->add_flag("--demo", cl.demo, "Use the built-in demo music (default without a FILE)")
        ->excludes(input);
    render
        ->add_option("-a,--actor", o.actors,
                     "A registered name, a comma-separated list shown in turn, or 'all'")
        ->type_name("NAME")
        ->capture_default_str();
    render
        ->add_option("--switch", o.switch_seconds,
                     "With several actors, switch every SECONDS (default: the render divided "
                     "evenly between them)")
        ->check(number_check(false, false))
        ->type_name("SECONDS");
    render->add_option("--size", size, "Picture size")->type_name("WxH")->capture_default_str();
    render->add_option("--fps", o.fps, "Frames per second, 1 to 240")
        ->check(CLI::Range(1, 240).description(""))
        ->type_name("N")
        ->capture_default_str();
    render
        ->add_option("--depth", o.depth,
                     "Depth the actors draw at, 8 or 32 (default: the highest each offers); "
                     "pictures are always written as RGB")
        ->check(CLI::IsMember({8, 32}).description(""))
        ->type_name("BITS");
    render
        ->add_option("-p,--param", params,
                     "Set a parameter on every chosen actor that has it (repeatable; see "
                     "'kaleon info NAME')")
        ->allow_extra_args(false)
        ->type_name("NAME=VALUE");
    render->add_option("--seed", o.seed, "Seed of the random numbers")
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
    render->add_option("--frames-dir", o.frames_dir,
                       "Write PNG frames frame_00000.png, frame_00001.png, ... into DIR (made "
                       "when missing)")
        ->type_name("DIR");
    render->add_option("--sheet", o.sheet,
                       "Write a contact sheet: 16 evenly spaced frames with their times")
        ->type_name("FILE.png");
    render->add_option("--every", o.every, "Write only every Nth frame into --frames-dir")
        ->check(number_check(false, true))
        ->type_name("N")
        ->capture_default_str();
    render->add_flag("-q,--quiet", o.quiet, "Print no progress");
    render->final_callback([&cl] { cl.command = CommandLine::Command::render; });
    return app;
}

std::string or_dash(const char* text) { return text && *text ? text : "-"; }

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
            if (c + 1 < row.size())
                line += std::string(widths[c] - row[c].size() + 2, ' ');
        }
        line.erase(line.find_last_not_of(' ') + 1);
        out << line << '\n';
    }
}

// Prints line after indent, broken between words before 100 columns; an indented line (a list
// item) continues two columns further in.
void print_wrapped(std::ostream& out, const std::string& line, const std::string& indent)
{
    constexpr std::size_t kWidth = 100;
    const std::size_t lead = std::min(line.find_first_not_of(' '), line.size());
    const std::string first = indent + line.substr(0, lead);
    const std::string next = first + (lead ? "  " : "");
    std::istringstream words(line.substr(lead));
    std::string text = first;
    bool empty = true;
    for (std::string word; words >> word;) {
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

int command_list(Console& console)
{
    KN::System::init();
    const std::vector<std::string> names = KN::list_actors();
    if (names.empty()) {
        std::string paths;
        for (const std::string& path : KN::actor_paths())
            paths += (paths.empty() ? "" : ", ") + path;
        throw Error("no actors found (searched: " + paths + ")");
    }
    std::vector<std::vector<std::string>> rows;
    int failures = 0;
    for (const std::string& name : names) {
        std::string error;
        KN::ActorPtr actor = KN::Actor::load(name, &error);
        if (!actor) {
            rows.push_back({name, "(cannot load: " + error + ")"});
            ++failures;
            continue;
        }
        const KalPluginInfo& info = actor->get_info();
        rows.push_back({name, or_dash(info.display_name), or_dash(info.short_description)});
    }
    print_table(console.out, rows, "");
    return failures ? 1 : 0;
}

int command_info(const std::string& name, Console& console)
{
    if (name.find(',') != std::string::npos || name == "all")
        throw UsageError("info: give one actor name, not '" + name + "'");
    KN::System::init();
    resolve_actor_names(name, KN::list_actors());
    std::string error;
    KN::ActorPtr actor = KN::Actor::load(name, &error);
    if (!actor)
        throw Error("cannot load actor '" + name + "': " + error);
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
        << "depths: " << depth_names(actor->get_supported_depths()) << '\n';

    // Parameters are declared when the actor starts.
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
    for (int i = 0; i < count; ++i) {
        const KalParam* param = kal_param_list_get_nth(params, i);
        const std::string range = param_range_text(param);
        rows.push_back({or_dash(kal_param_get_name(param)),
                        param_type_name(kal_param_get_type(param)), param_default_text(param),
                        range.empty() ? "-" : range, or_dash(kal_param_get_description(param))});
    }
    print_table(out, rows, "  ");
    return 0;
}

int command_render(const RenderOptions& options, Console& console)
{
    const RenderResult result = render(options, console);
    if (options.quiet)
        return 0;
    std::string actors;
    for (const std::string& name : result.actors)
        actors += (actors.empty() ? "" : ", ") + name;
    console.err << "kaleon: rendered " << result.frames << " frames (" << actors << ")";
    if (!options.frames_dir.empty())
        console.err << "; " << result.files << " in " << options.frames_dir;
    if (!options.sheet.empty())
        console.err << "; contact sheet " << options.sheet;
    console.err << '\n';
    return 0;
}

} // namespace

std::pair<int, int> parse_size(const std::string& text)
{
    const std::size_t x = text.find_first_of("xX");
    int width = 0, height = 0;
    if (x == std::string::npos || !parse_int(std::string_view(text).substr(0, x), width) ||
        !parse_int(std::string_view(text).substr(x + 1), height))
        throw UsageError("--size: '" + text + "' is not WIDTHxHEIGHT, e.g. 640x400");
    if (width < kMinSide || height < kMinSide || width > kMaxSide || height > kMaxSide)
        throw UsageError("--size: " + text + " is out of bounds: width and height must be " +
                         std::to_string(kMinSide) + " to " + std::to_string(kMaxSide));
    return {width, height};
}

std::pair<std::string, std::string> parse_param(const std::string& text)
{
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0)
        throw UsageError("--param: '" + text + "' is not name=value");
    return {text.substr(0, equals), text.substr(equals + 1)};
}

CommandLine parse_command_line(const std::vector<std::string>& args, std::ostream& out)
{
    CommandLine cl;
    std::string size = "640x400";
    std::vector<std::string> params;
    auto app = make_app(cl, size, params);
    if (!args.empty() && !args.front().starts_with("-") &&
        std::find(kCommands.begin(), kCommands.end(), args.front()) == kCommands.end())
        throw UsageError("unknown command '" + args.front() + "'; the commands are list, info "
                         "and render");
    std::vector<const char*> argv{"kaleon"};
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    try {
        app->parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::CallForHelp&) {
        out << app->help();
        return CommandLine{};
    } catch (const CLI::CallForAllHelp&) {
        out << app->help("", CLI::AppFormatMode::All);
        return CommandLine{};
    } catch (const CLI::ParseError& e) {
        throw UsageError(e.what());
    }
    if (cl.command == CommandLine::Command::render) {
        RenderOptions& o = cl.render;
        std::tie(o.width, o.height) = parse_size(size);
        for (const std::string& param : params)
            o.params.push_back(parse_param(param));
        if (o.frames_dir.empty() && o.sheet.empty())
            throw UsageError("render: nothing to write; give --frames-dir DIR, --sheet FILE or "
                             "both");
    }
    return cl;
}

int run(const std::vector<std::string>& args, Console& console)
{
    try {
        const CommandLine cl = parse_command_line(args, console.out);
        switch (cl.command) {
        case CommandLine::Command::help:
            return 0;
        case CommandLine::Command::list:
            return command_list(console);
        case CommandLine::Command::info:
            return command_info(cl.actor, console);
        case CommandLine::Command::render:
            return command_render(cl.render, console);
        }
    } catch (const UsageError& e) {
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
    return 1;
}

} // namespace kaleon_cli
