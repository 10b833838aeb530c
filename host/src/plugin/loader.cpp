/*
 * Turns a plug-in kind and name into an opened library whose version integer and descriptor have
 * been checked. A request goes through the name check, the directory search, dlopen, the version
 * check and the descriptor check in that order; the first failure ends it with a null result and a
 * reason. Once the library is open, a failure also closes it; on success the returned object owns
 * the handle.
 */
#include "plugin/loader.hpp"

#include "core/paths.hpp"

#include <kaleon/kaleon.hpp>

#include <dlfcn.h>
#include <filesystem>
#include <system_error>

namespace KN {

namespace {

// Registered names are single file-name parts: no path separators or dot-dot can reach a
// library outside the plug-in directories.
bool valid_name(std::string_view name)
{
    if (name.empty() || name.size() > 128)
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-'))
            return false;
    return true;
}

std::string join(const std::vector<std::string>& parts)
{
    // The separator depends on the text so far, so {"/a", "/b"} gives "/a:/b" and an empty list
    // gives an empty string.
    std::string s;
    for (const auto& p : parts)
        s += (s.empty() ? "" : ":") + p;
    return s;
}

// What is wrong with the descriptor, or empty when it is usable.
std::string check_descriptor(const KalPluginInfo* info, int kind, std::string_view name)
{
    // The order matters: each pointer is tested before a later check reads through it, and the
    // kind is settled before the actor or morph record is chosen.
    if (!info)
        return "get_plugin_info returned no descriptor";
    if (info->kind != kind)
        return "is a plug-in of kind " + std::to_string(info->kind) + ", not " +
               (kind == KAL_PLUGIN_KIND_ACTOR ? "an actor (0)" : "a morph (1)");
    if (!info->plugin_name)
        return "descriptor has no plugin_name";
    // The descriptor must carry the requested name, so a library file that was merely renamed is
    // refused.
    if (name != info->plugin_name)
        return std::string("registers as '") + info->plugin_name + "', not '" + std::string(name) + "'";
    if (!info->init)
        return "descriptor lacks init";
    if (!info->cleanup)
        return "descriptor lacks cleanup";
    if (!info->events)
        return "descriptor lacks events";
    if (kind == KAL_PLUGIN_KIND_ACTOR) {
        if (!info->actor)
            return "descriptor lacks the actor record";
        if (!info->actor->requisition)
            return "actor record lacks requisition";
        if (!info->actor->render)
            return "actor record lacks render";
    } else {
        if (!info->morph)
            return "descriptor lacks the morph record";
        if (!info->morph->apply)
            return "morph record lacks apply";
    }
    return {};
}

} // namespace

LoadedLibrary::~LoadedLibrary()
{
    // Pointers obtained through info() must not be used after this, since they may lead into the
    // unloaded library.
    if (m_handle)
        dlclose(m_handle);
}

std::unique_ptr<LoadedLibrary> load_plugin_library(int kind, std::string_view name,
                                                   std::string* error)
{
    const bool actor = kind == KAL_PLUGIN_KIND_ACTOR;
    const char* kind_name = actor ? "actor" : "morph";
    auto fail = [&](std::string why) -> std::unique_ptr<LoadedLibrary> {
        if (error)
            *error = std::move(why);
        return nullptr;
    };
    if (!valid_name(name))
        return fail(std::string("invalid ") + kind_name + " name '" + std::string(name) +
                    "': use letters, digits, '_' and '-' only");

    const std::string file = std::string("lib") + kind_name + "_" + std::string(name) + ".so";
    const auto dirs = actor ? actor_paths() : morph_paths();
    std::string path;
    for (const auto& dir : dirs) {
        // The error_code overload makes a missing or unreadable directory count as "not here"
        // instead of throwing.
        std::error_code ec;
        std::string candidate = dir + "/" + file;
        if (std::filesystem::is_regular_file(candidate, ec)) {
            path = candidate;
            // The first match is final: if that file later fails a check, the remaining
            // directories are not tried.
            break;
        }
    }
    if (path.empty())
        return fail(std::string("no ") + kind_name + " named '" + std::string(name) + "': " + file +
                    " is not in " + join(dirs));

    // Clears any earlier error, so the text read after a failed dlopen belongs to this call.
    dlerror();
    // RTLD_NOW makes unresolved functions fail here rather than at their first call; RTLD_LOCAL
    // keeps the equally named exports of different plug-ins apart.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        return fail(path + ": cannot be loaded: " + (why ? why : "unknown error"));
    }
    // The reason arrives as a std::string, so text copied from the descriptor outlives dlclose.
    auto close_and_fail = [&](const std::string& why) {
        dlclose(handle);
        return fail(path + ": " + why);
    };
    const auto* version = static_cast<const int*>(dlsym(handle, KAL_PLUGIN_VERSION_TAG));
    if (!version)
        return close_and_fail(std::string("missing symbol ") + KAL_PLUGIN_VERSION_TAG);
    // Compared before get_plugin_info is called, so no descriptor is read from a library with
    // another interface version.
    if (*version != KAL_PLUGIN_API_VERSION)
        return close_and_fail("built for plug-in interface " + std::to_string(*version) +
                              ", this host speaks " + std::to_string(KAL_PLUGIN_API_VERSION));
    auto get_info = reinterpret_cast<KalPluginGetInfoFunc>(dlsym(handle, "get_plugin_info"));
    if (!get_info)
        return close_and_fail("missing symbol get_plugin_info");
    const KalPluginInfo* info = get_info();
    std::string problem = check_descriptor(info, kind, name);
    if (!problem.empty())
        return close_and_fail(problem);
    return std::make_unique<LoadedLibrary>(handle, info, path);
}

} // namespace KN
