// The kaleon command: list, info, render and play, parsed with CLI11.
//
//     kaleon list
//     kaleon info tundral
//     kaleon render song.ogg -a all -o song.mp4 --sheet sheet.png
//     kaleon play song.flac
//
// run() is the whole program behind main(): it parses, carries the command out and returns the
// exit status (0 success, 1 failure, 2 unusable command line), writing every message to the
// console it is given.
#ifndef KALEON_TOOLS_CLI_HPP
#define KALEON_TOOLS_CLI_HPP

#include "player.hpp"
#include "presets.hpp"
#include "render.hpp"

#include <string>
#include <utility>
#include <vector>

namespace kaleon_cli {

struct CommandLine {
    enum class Command { help, list, info, render, play, preset };
    Command command = Command::help; // help: the help or version text was already printed
    std::string actor;               // info
    bool json = false;               // list, info: JSON instead of text
    bool demo = false;               // --demo, the same as giving no input
    std::string preset_action;       // preset: "save", "list" or "remove"
    Preset preset;                   // preset save and remove
    bool force = false;              // preset save: replace one of that name
    RenderOptions render;
    PlayOptions play;
};

// Parses the arguments after the program name. Prints the help text to out for --help. For
// render and play the settings file (config_file.hpp) fills in what the arguments leave out,
// and --preset is read. Throws UsageError with a message naming the option and what was wrong.
CommandLine parse_command_line(const std::vector<std::string>& args, std::ostream& out);

// "640x400" → {640, 400}; throws UsageError for anything else or a size out of bounds.
std::pair<int, int> parse_size(const std::string& text);
// "name=value" → {name, value}; throws UsageError without a name or '='.
std::pair<std::string, std::string> parse_param(const std::string& text);

// "kaleon 0.5.0 (plug-in API 3005)": what --version prints.
std::string version_text();

int run(const std::vector<std::string>& args, Console& console);

} // namespace kaleon_cli

#endif
