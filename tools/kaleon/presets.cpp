/*
 * Turns named presets into small text files and back. Saving and loading check the name first,
 * then map it to a path under the presets folder, which is worked out from the environment on each
 * call. One parser serves both loading by name and listing, so the two accept the same files. It
 * throws on the first bad line; a load passes that error on, while a listing skips the file and
 * can report it as a warning. Saving refuses values that the parser would not give back unchanged.
 */
#include "presets.hpp"

#include "errors.hpp"
#include "output_file.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace kaleon_cli {
namespace fs = std::filesystem;

namespace {

constexpr const char* kExtension = ".preset";
constexpr std::size_t kMaxNameLength = 64;

// Also strips '\r', so a file with Windows line endings reads the same as one without.
std::string trimmed(const std::string& text)
{
    const std::size_t begin = text.find_first_not_of(" \t\r");
    // Text of blanks alone must return here: substr() throws when its start is npos.
    if (begin == std::string::npos)
        return "";
    return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

fs::path preset_path(const std::string& name)
{
    // The extension is appended as text, so dots in a name survive: "a.b" becomes "a.b.preset".
    return presets_dir() / (name + kExtension);
}

} // namespace

fs::path config_dir()
{
    // An empty or relative XDG_CONFIG_HOME is passed over and HOME is tried next.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        return fs::path(xdg) / "kaleon";
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".config" / "kaleon";
    throw Error("cannot tell where settings are kept: neither XDG_CONFIG_HOME nor HOME is set");
}

fs::path presets_dir()
{
    return config_dir() / "presets";
}

void check_preset_name(const std::string& name)
{
    // With '/' refused, a name cannot lead out of the presets folder; refusing a leading '.' rules
    // out ".." and names that list_presets() would skip. The characters are taken as unsigned
    // because isalnum() is undefined for negative values.
    const bool allowed =
        !name.empty() && name.size() <= kMaxNameLength && name.front() != '.' &&
        std::all_of(name.begin(), name.end(), [](unsigned char c) {
            return std::isalnum(c) || c == '_' || c == '-' || c == '.';
        });
    if (!allowed)
        throw UsageError("preset name '" + name + "': use letters, digits, '_', '-' and '.' (not "
                         "first), at most " + std::to_string(kMaxNameLength) + " characters");
}

Preset read_preset_file(const fs::path& path)
{
    std::ifstream in(path);
    if (!in)
        throw Error("cannot read the preset '" + path.string() + "'");
    Preset preset;
    preset.name = path.stem().string();
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        const std::string text = trimmed(line);
        if (text.empty() || text.front() == '#')
            continue;
        // Only the first '=' splits the line: "param x = a=b" gives the key "param x" and the
        // value "a=b".
        const std::size_t equals = text.find('=');
        const std::string key = equals == std::string::npos ? text : trimmed(text.substr(0, equals));
        const std::string value = equals == std::string::npos ? "" : trimmed(text.substr(equals + 1));
        const auto where = [&] { return path.string() + ", line " + std::to_string(number); };
        if (equals == std::string::npos)
            throw Error(where() + ": expected 'actor = NAME' or 'param NAME = VALUE'");
        if (key == "actor") {
            preset.actor = value;
        } else if (key.starts_with("param ") && !trimmed(key.substr(6)).empty()) {
            // 6 is the length of "param ". Repeated names all stay, in file order, whereas a
            // repeated actor line replaces the one before.
            preset.params.emplace_back(trimmed(key.substr(6)), value);
        } else {
            throw Error(where() + ": unknown setting '" + key +
                        "'; a preset holds 'actor = NAME' and 'param NAME = VALUE' lines");
        }
    }
    // Catches an empty "actor =" as well as a missing line, since both leave the field empty.
    if (preset.actor.empty())
        throw Error("the preset '" + path.string() + "' names no actor ('actor = NAME')");
    return preset;
}

Preset load_preset(const std::string& name)
{
    check_preset_name(name);
    const fs::path path = preset_path(name);
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        std::string known;
        // Gathered only for the error message; files that fail to parse are left out without a
        // word.
        for (const Preset& preset : list_presets())
            known += (known.empty() ? "" : ", ") + preset.name;
        throw Error("no preset '" + name + "' in " + presets_dir().string() + "; " +
                    (known.empty() ? std::string("none saved yet (kaleon preset save NAME -a "
                                                 "ACTOR -p NAME=VALUE ...)")
                                   : "presets: " + known));
    }
    return read_preset_file(path);
}

fs::path save_preset(const Preset& preset, bool replace)
{
    check_preset_name(preset.name);
    // The parser reads line by line and trims what follows '=', so " 2.5" would come back as "2.5"
    // and a line break would cut the value short.
    for (const auto& [name, value] : preset.params)
        if (value.find('\n') != std::string::npos || trimmed(value) != value)
            throw Error("parameter '" + name + "' cannot be kept in a preset: its value has a "
                        "line break or spaces at an end");
    const fs::path folder = presets_dir();
    check_output_folder(folder, true);
    const fs::path path = preset_path(preset.name);
    std::error_code ec;
    if (!replace && fs::exists(path, ec))
        throw Error("a preset '" + preset.name + "' exists already (" + path.string() +
                    "); give --force to replace it");
    AtomicFile file(path);
    std::string text = "# kaleon preset\nactor = " + preset.actor + "\n";
    for (const auto& [name, value] : preset.params)
        text += "param " + name + " = " + value + "\n";
    // A short write throws before commit(), so a truncated text never becomes the preset.
    if (std::fwrite(text.data(), 1, text.size(), file.stream()) != text.size())
        throw Error("cannot write " + path.string());
    file.commit();
    return path;
}

std::vector<Preset> list_presets(std::vector<std::string>* warnings)
{
    std::vector<Preset> presets;
    std::error_code ec;
    // With ec passed, a folder that does not exist yet gives no entries instead of an exception,
    // so the list is simply empty.
    for (const auto& entry : fs::directory_iterator(presets_dir(), ec)) {
        const fs::path& path = entry.path();
        if (path.extension() != kExtension || path.filename().string().front() == '.')
            continue;
        try {
            presets.push_back(read_preset_file(path));
        } catch (const Error& e) {
            if (warnings)
                warnings->push_back(e.what());
        }
    }
    std::sort(presets.begin(), presets.end(),
              [](const Preset& a, const Preset& b) { return a.name < b.name; });
    return presets;
}

std::string unused_preset_name(const std::string& base)
{
    // With "look-1" and "look-2" present, "look" gives "look-3". Nothing reserves the name; it is
    // free only as of this check.
    for (int number = 1;; ++number) {
        const std::string name = base + "-" + std::to_string(number);
        std::error_code ec;
        if (!fs::exists(preset_path(name), ec))
            return name;
    }
}

} // namespace kaleon_cli
