// Looks that people save and reuse: a preset is a named set of parameters for one actor, kept
// as a small text file $XDG_CONFIG_HOME/kaleon/presets/NAME.preset (~/.config when the
// variable is unset):
//
//     # kaleon preset
//     actor = zembra
//     param plasma_effect = false
//     param rotation_speed = 2.5
//
// Everything after "=" is the value (Quenzel's whole configuration string included), so a
// look travels as it is.
#ifndef KALEON_TOOLS_PRESETS_HPP
#define KALEON_TOOLS_PRESETS_HPP

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace kaleon_cli {

struct Preset {
    std::string name;
    std::string actor;
    std::vector<std::pair<std::string, std::string>> params; // in the order they are applied
};

// $XDG_CONFIG_HOME/kaleon, else $HOME/.config/kaleon; throws Error when neither is set.
std::filesystem::path config_dir();
std::filesystem::path presets_dir();

// Names become file names: letters, digits, '_', '-' and '.', not starting with '.', at most 64
// characters. Throws UsageError saying what is allowed otherwise.
void check_preset_name(const std::string& name);

// Reads the preset called name; throws Error naming it (and the presets there are) when it is
// missing, or naming the file and line when it cannot be read.
Preset load_preset(const std::string& name);
// Reads a preset file; the name is the file's stem.
Preset read_preset_file(const std::filesystem::path& path);
// Writes preset whole or not at all (the presets folder is made when missing). An existing
// preset of that name is replaced only with replace; throws Error otherwise.
std::filesystem::path save_preset(const Preset& preset, bool replace);
// Every readable preset, by name; files that cannot be read are named in warnings.
std::vector<Preset> list_presets(std::vector<std::string>* warnings = nullptr);
// The first free name "base-1", "base-2", ...
std::string unused_preset_name(const std::string& base);

} // namespace kaleon_cli

#endif
