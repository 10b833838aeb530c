// Files that appear whole or not at all: the data goes to a temporary file in the target's own
// folder, which is renamed over the target only once everything was written.
#ifndef KALEON_TOOLS_OUTPUT_FILE_HPP
#define KALEON_TOOLS_OUTPUT_FILE_HPP

#include <cstdio>
#include <filesystem>

namespace kaleon_cli {

class AtomicFile {
public:
    // Creates the temporary file; throws Error naming the target when the folder refuses it.
    explicit AtomicFile(std::filesystem::path target);
    // Removes the temporary file unless commit() succeeded.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    std::FILE* stream() { return m_stream; }
    const std::filesystem::path& target() const { return m_target; }
    // Where the data goes until commit(): for writers that open the file by name themselves.
    const std::filesystem::path& temp_path() const { return m_temp; }
    // Closes the temporary file and renames it onto the target; throws Error on failure.
    void commit();

private:
    std::filesystem::path m_target;
    std::filesystem::path m_temp;
    std::FILE* m_stream = nullptr;
    bool m_committed = false;
};

// Makes sure files can be created in dir (creating the folder and its parents when create is
// true) by creating and removing a scratch file there; throws Error saying why not.
void check_output_folder(const std::filesystem::path& dir, bool create);

// Checks that path can be written as a file: its folder exists and accepts new files, and path
// is not a folder. Throws Error saying why not.
void check_output_file(const std::filesystem::path& path);

} // namespace kaleon_cli

#endif
