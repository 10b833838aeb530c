#include "core/paths.hpp"

#include <kaleon/kaleon.hpp>

#include <algorithm>
#include <dlfcn.h>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr const char kApiDir[] = "kaleon-0.5";

bool is_dir(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

std::vector<std::string> split_colons(const char* text)
{
    std::vector<std::string> parts;
    if (!text)
        return parts;
    std::string s(text);
    size_t start = 0;
    while (start <= s.size()) {
        size_t end = s.find(':', start);
        if (end == std::string::npos)
            end = s.size();
        if (end > start)
            parts.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

} // namespace

namespace KN {

// $XDG_DATA_HOME/kaleon-0.5, else ~/.local/share/kaleon-0.5 (the XDG rule: a relative
// XDG_DATA_HOME is ignored); empty without either.
std::string user_data_dir()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/')
        return std::string(xdg) + "/" + kApiDir;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.local/share/" + kApiDir;
    return {};
}

// dladdr on a function of this library gives its file, wherever it was loaded from; the build
// tree and an install both keep plug-ins and data relative to it.
std::string host_library_dir()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&host_library_dir), &info) == 0 || !info.dli_fname)
        return {};
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::path(info.dli_fname), ec);
    if (ec)
        p = fs::path(info.dli_fname);
    return p.parent_path().string();
}

std::vector<std::string> plugin_search_dirs(const char* kind, const char* env_var)
{
    std::vector<std::string> dirs = split_colons(std::getenv(env_var));
    // A plug-in author installs here without root and without setting a variable.
    const std::string user = user_data_dir();
    if (!user.empty())
        dirs.push_back(user + "/" + kind);
    std::string libdir = host_library_dir();
    if (!libdir.empty())
        dirs.push_back(libdir + "/" + kApiDir + "/" + kind);
    dirs.push_back(std::string(KALEON_INSTALL_PREFIX) + "/" + KALEON_INSTALL_LIBDIR + "/" +
                   kApiDir + "/" + kind);
    std::vector<std::string> unique;
    for (auto& d : dirs)
        if (std::find(unique.begin(), unique.end(), d) == unique.end())
            unique.push_back(d);
    return unique;
}

std::vector<std::string> plugin_list(const char* kind, const char* env_var)
{
    std::string prefix = std::string("lib") + kind + "_";
    std::vector<std::string> names;
    for (const auto& dir : plugin_search_dirs(kind, env_var)) {
        std::error_code ec;
        fs::directory_iterator it(dir, ec);
        if (ec)
            continue;
        for (const auto& entry : it) {
            std::string file = entry.path().filename().string();
            if (file.size() > prefix.size() + 3 && file.compare(0, prefix.size(), prefix) == 0 &&
                file.compare(file.size() - 3, 3, ".so") == 0)
                names.push_back(file.substr(prefix.size(), file.size() - prefix.size() - 3));
        }
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::vector<std::string> list_actors()
{
    return plugin_list("actor", "KALEON_ACTOR_PATH");
}

std::vector<std::string> actor_paths()
{
    return plugin_search_dirs("actor", "KALEON_ACTOR_PATH");
}

std::vector<std::string> morph_paths()
{
    return plugin_search_dirs("morph", "KALEON_MORPH_PATH");
}

} // namespace KN

// Data of an actor: $KALEON_DATA_DIR, else the user's folder when it holds the actor's data,
// else <dir of libkaleon>/../share/kaleon-0.5 when that exists (build tree or relocated
// install), else the configured install prefix.
extern "C" const char* kal_get_actor_data_dir(const char* actor_name)
{
    thread_local std::string result;
    std::string base;
    const char* env = std::getenv("KALEON_DATA_DIR");
    const std::string user = KN::user_data_dir();
    if (env && *env) {
        base = env;
    } else if (!user.empty() && actor_name &&
               is_dir(user + "/actor/actor_" + actor_name)) {
        // An actor installed into the user's folder keeps its data beside it.
        base = user;
    } else {
        std::string libdir = KN::host_library_dir();
        std::string beside = libdir.empty() ? std::string() : libdir + "/../share/" + kApiDir;
        if (is_dir(beside)) {
            std::error_code ec;
            fs::path p = fs::weakly_canonical(beside, ec);
            base = ec ? beside : p.string();
        } else {
            base = std::string(KALEON_INSTALL_PREFIX) + "/share/" + kApiDir;
        }
    }
    result = base + "/actor/actor_" + (actor_name ? actor_name : "");
    return result.c_str();
}
