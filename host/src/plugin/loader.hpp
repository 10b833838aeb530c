// Finding, opening and checking plug-in libraries.
#ifndef KALEON_HOST_PLUGIN_LOADER_HPP
#define KALEON_HOST_PLUGIN_LOADER_HPP

#include <kaleon/kaleon.h>

#include <memory>
#include <string>
#include <string_view>

namespace KN {

// An opened plug-in library; closed when destroyed.
class LoadedLibrary {
public:
    LoadedLibrary(void* handle, const KalPluginInfo* info, std::string path)
        : m_handle(handle), m_info(info), m_path(std::move(path)) {}
    ~LoadedLibrary();
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    const KalPluginInfo* info() const { return m_info; }
    const std::string& path() const { return m_path; }

private:
    void* m_handle;
    const KalPluginInfo* m_info;
    std::string m_path;
};

// Opens lib<actor|morph>_<name>.so from the first search directory that has it and checks the
// version integer and the descriptor. On failure returns null and puts the reason, naming the
// file, in *error.
std::unique_ptr<LoadedLibrary> load_plugin_library(int kind, std::string_view name,
                                                   std::string* error);

} // namespace KN

#endif
