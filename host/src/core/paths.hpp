// Where the host looks for plug-ins and data.
#ifndef KALEON_HOST_CORE_PATHS_HPP
#define KALEON_HOST_CORE_PATHS_HPP

#include <string>
#include <vector>

namespace KN {

// The directory that holds libkaleon itself (empty when it cannot be found).
std::string host_library_dir();
// The user's own kaleon folder: $XDG_DATA_HOME/kaleon-0.5 or ~/.local/share/kaleon-0.5.
std::string user_data_dir();
// Directories searched for plug-ins of a kind ("actor" or "morph"), in order: the entries of
// env_var (colon-separated), <user data dir>/<kind>, <dir of libkaleon>/kaleon-0.5/<kind>, then
// the install location.
std::vector<std::string> plugin_search_dirs(const char* kind, const char* env_var);
// Registered names of the lib<kind>_<name>.so files in those directories, sorted, unique.
std::vector<std::string> plugin_list(const char* kind, const char* env_var);

} // namespace KN

#endif
