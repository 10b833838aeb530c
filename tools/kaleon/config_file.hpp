// The defaults people set once, in $XDG_CONFIG_HOME/kaleon/kaleon.conf (~/.config when unset):
//
//     # every command
//     size = 1280x720
//     actors = zembra,moriv
//     transition = alphablend
//     switch-beats = 16
//     agc = false
//     [play]
//     fps = 50
//     device = Monitor of Built-in Audio Analog Stereo
//     [render]
//     fps = 30
//
// Settings are named like the long options they stand for; a [render] or [play] section holds
// those of one command and wins over the lines above any section. An option given on the
// command line wins over both, and the two switch timings (switch, switch-beats) count as one.
#ifndef KALEON_TOOLS_CONFIG_FILE_HPP
#define KALEON_TOOLS_CONFIG_FILE_HPP

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kaleon_cli {

struct ConfigSetting {
    std::string section; // "" above any section, else "render" or "play"
    std::string key;
    std::string value;
    int line = 0;
};

// config_dir() / "kaleon.conf".
std::filesystem::path config_file_path();

// Reads the file; nothing when it does not exist. Throws Error naming the file and line for a
// line that is not "key = value" or "[section]", or names an unknown setting or section.
std::vector<ConfigSetting> read_config_file(const std::filesystem::path& path);

// The command-line arguments ("--size=1280x720", "--no-agc", ...) the settings add to command.
// has(option) tells whether the command has the long option; given(option) whether the command
// line already gave it. A setting that only the other command has is left out.
std::vector<std::string>
config_arguments(const std::vector<ConfigSetting>& settings, const std::string& command,
                 const std::function<bool(const std::string&)>& has,
                 const std::function<bool(const std::string&)>& given,
                 const std::filesystem::path& path);

} // namespace kaleon_cli

#endif
