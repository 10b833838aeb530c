/*
 * Turns the settings file into command-line arguments, so that defaults take the same form as
 * typed options. read_config_file checks the syntax, section and key of each line and records its
 * line number; config_arguments then picks one setting per group, drops the groups the user
 * already gave, and spells out the rest as options. The second step relies on the first having
 * refused unknown keys. Both look keys up in kKnown, which ties a key to its option and group.
 */
#include "config_file.hpp"

#include "errors.hpp"
#include "presets.hpp"

#include <algorithm>
#include <fstream>
#include <map>

namespace kaleon_cli {
namespace fs = std::filesystem;

namespace {

// Keys that share a group compete for one place: switch and switch-beats have different options
// but exclude each other, while actors and actor are two spellings of one option.
struct Known {
    const char* key;
    const char* option; // the long option it stands for
    const char* group;  // settings of one group are skipped together when any is given
};

// "actors" reads better in a file; "actor" is the option's own name.
const Known kKnown[] = {
    {"size", "--size", "size"},
    {"fps", "--fps", "fps"},
    {"actors", "--actor", "actor"},
    {"actor", "--actor", "actor"},
    {"depth", "--depth", "depth"},
    {"transition", "--transition", "transition"},
    {"transition-time", "--transition-time", "transition-time"},
    {"switch", "--switch", "switch"},
    {"switch-beats", "--switch-beats", "switch"},
    {"agc", "--no-agc", "agc"},
    {"device", "--device", "device"},
    {"quality", "--quality", "quality"},
    {"bitrate", "--bitrate", "bitrate"},
};

const char* const kSections[] = {"render", "play"};

// Returns a pointer into the static table, or null for an unknown key; the match is exact,
// including case.
const Known* find_known(const std::string& key)
{
    for (const Known& known : kKnown)
        if (key == known.key)
            return &known;
    return nullptr;
}

std::string known_keys()
{
    std::string text;
    for (const Known& known : kKnown)
        text += (text.empty() ? "" : ", ") + std::string(known.key);
    return text;
}

std::string trimmed(const std::string& text)
{
    const std::size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos)
        return "";
    // find_last_not_of cannot fail here, since begin already found a character to keep.
    return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

// "yes"/"no" and the like, as the parameters read them.
bool read_bool(const std::string& text, bool& value)
{
    // Only these lower-case spellings match, so "True" is refused. The assignment doubles as the
    // return value: it sets value and reports success.
    for (const char* yes : {"true", "yes", "on", "1"})
        if (text == yes)
            return value = true;
    for (const char* no : {"false", "no", "off", "0"})
        if (text == no) {
            value = false;
            return true;
        }
    // On failure value keeps what the caller put in it.
    return false;
}

std::string where(const fs::path& path, int line)
{
    return path.string() + ", line " + std::to_string(line);
}

} // namespace

fs::path config_file_path()
{
    return config_dir() / "kaleon.conf";
}

std::vector<ConfigSetting> read_config_file(const fs::path& path)
{
    std::vector<ConfigSetting> settings;
    std::error_code ec;
    // With an error_code, exists() returns false instead of throwing, so a path that cannot be
    // examined counts as absent.
    if (!fs::exists(path, ec))
        return settings;
    std::ifstream in(path);
    if (!in)
        throw Error("cannot read the settings file '" + path.string() + "'");
    std::string section;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        // Blank and comment lines are counted too, so that the number in an error matches what an
        // editor shows.
        ++number;
        const std::string text = trimmed(line);
        if (text.empty() || text.front() == '#' || text.front() == ';')
            continue;
        // "[ play ]" is accepted as play, while "[]" gives an empty name and is refused as
        // unknown.
        if (text.front() == '[' && text.back() == ']') {
            section = trimmed(text.substr(1, text.size() - 2));
            if (std::find(std::begin(kSections), std::end(kSections), section) ==
                std::end(kSections))
                throw Error(where(path, number) + ": unknown section [" + section +
                            "]; sections: [render], [play]");
            continue;
        }
        // Only the first '=' separates, so a value may contain more of them: "device = a=b" gives
        // the value "a=b".
        const std::size_t equals = text.find('=');
        if (equals == std::string::npos)
            throw Error(where(path, number) + ": expected 'setting = value'");
        ConfigSetting setting{section, trimmed(text.substr(0, equals)),
                              trimmed(text.substr(equals + 1)), number};
        if (!find_known(setting.key))
            throw Error(where(path, number) + ": unknown setting '" + setting.key +
                        "'; settings: " + known_keys());
        // The parsed result is thrown away: this only rejects a bad value while the line number is
        // at hand. Other values are passed on unchecked.
        bool flag = false;
        if (setting.key == "agc" && !read_bool(setting.value, flag))
            throw Error(where(path, number) + ": agc: '" + setting.value +
                        "' is not true or false");
        settings.push_back(std::move(setting));
    }
    return settings;
}

std::vector<std::string>
config_arguments(const std::vector<ConfigSetting>& settings, const std::string& command,
                 const std::function<bool(const std::string&)>& has,
                 const std::function<bool(const std::string&)>& given, const fs::path& path)
{
    // The command's own section wins over the common lines: the last of a group is kept.
    std::map<std::string, const ConfigSetting*> chosen;
    // Common lines go first and the command's own section second, so a later assignment to the
    // same group replaces an earlier one. With fps = 50 above the sections and fps = 30 in
    // [render], render ends up with 30.
    for (const bool own : {false, true})
        for (const ConfigSetting& setting : settings) {
            if ((setting.section == command) != own || (!own && !setting.section.empty()))
                continue;
            const Known& known = *find_known(setting.key);
            // A common line may suit just one command and is skipped quietly, but in the command's
            // own section it is an error.
            if (!has(known.option)) {
                if (own)
                    throw Error(where(path, setting.line) + ": 'kaleon " + command +
                                "' has no setting '" + setting.key + "'");
                continue;
            }
            // Points into settings, which outlives this map.
            chosen[known.group] = &setting;
        }
    std::vector<std::string> args;
    for (const auto& [group, setting] : chosen) {
        bool taken = false;
        // Looks at every option of the group, not just the chosen one: --switch on the command
        // line also drops switch-beats = 16 from the file.
        for (const Known& known : kKnown)
            taken = taken || (known.group == group && has(known.option) && given(known.option));
        if (taken)
            continue;
        const Known& known = *find_known(setting->key);
        // The option is the negative of the setting, so only agc = false adds an argument; agc =
        // true adds none.
        if (setting->key == "agc") {
            bool on = true;
            read_bool(setting->value, on);
            if (!on)
                args.emplace_back(known.option);
            continue;
        }
        // --device only counts with --capture, which is a choice made on the command line.
        if (setting->key == "device" && !given("--capture"))
            continue;
        // Option and value stay in one argument, so spaces in a device name need no quoting.
        args.push_back(std::string(known.option) + "=" + setting->value);
    }
    return args;
}

} // namespace kaleon_cli
