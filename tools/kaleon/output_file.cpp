/*
 * Writes files through a temporary in the target's folder and renames it into place. AtomicFile's
 * constructor creates the temporary, the caller fills it, and commit() closes and renames it;
 * without a successful commit() the destructor deletes it. The two check functions use the same
 * class as a probe that is not committed, so they test the folder with the steps a real write
 * takes.
 */
#include "output_file.hpp"

#include "errors.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <system_error>
#include <unistd.h>

namespace kaleon_cli {
namespace fs = std::filesystem;

namespace {

// Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) about "literal" + std::string.
std::string quoted(const fs::path& path)
{
    std::string text(1, '\'');
    text += path.string();
    text += '\'';
    return text;
}

std::string errno_text(int error) { return std::strerror(error); }

fs::path folder_of(const fs::path& path)
{
    // A bare name such as out.png has an empty parent path, which means the current folder.
    const fs::path parent = path.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

} // namespace

AtomicFile::AtomicFile(fs::path target) : m_target(std::move(target))
{
    const fs::path folder = folder_of(m_target);
    std::string stem(1, '.');
    stem += m_target.filename().string();
    stem += '.';
    stem += std::to_string(getpid());
    // O_EXCL with a counter: a stale temporary from a crashed run is never reused or clobbered.
    for (int attempt = 0;; ++attempt) {
        fs::path candidate = folder / (stem + "." + std::to_string(attempt) + ".tmp");
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            // A taken name is tried again with the next counter, .0.tmp up to .100.tmp; any other
            // error ends the search at once.
            if (errno == EEXIST && attempt < 100)
                continue;
            throw Error("cannot write " + quoted(m_target) + ": " + errno_text(errno));
        }
        m_stream = ::fdopen(fd, "wb");
        if (!m_stream) {
            // errno is saved first because close and unlink may change it. The cleanup is done by
            // hand, as no destructor runs when a constructor throws.
            const int error = errno;
            ::close(fd);
            ::unlink(candidate.c_str());
            throw Error("cannot write " + quoted(m_target) + ": " + errno_text(error));
        }
        m_temp = std::move(candidate);
        return;
    }
}

AtomicFile::~AtomicFile()
{
    if (m_stream)
        std::fclose(m_stream);
    if (!m_committed)
        ::unlink(m_temp.c_str());
}

void AtomicFile::commit()
{
    // The error flag has to be read before fclose ends the stream. m_stream is then cleared ahead
    // of any throw, so the destructor does not close it a second time.
    const bool write_failed = std::ferror(m_stream) != 0;
    const bool close_failed = std::fclose(m_stream) != 0;
    const int error = errno;
    m_stream = nullptr;
    if (write_failed || close_failed)
        throw Error("cannot write " + quoted(m_target) + ": " +
                    (close_failed ? errno_text(error) : std::string("write error")));
    // Both names lie in one folder, so the rename replaces an existing target in a single step.
    if (::rename(m_temp.c_str(), m_target.c_str()) != 0)
        throw Error("cannot write " + quoted(m_target) + ": " + errno_text(errno));
    m_committed = true;
}

void check_output_folder(const fs::path& dir, bool create)
{
    std::error_code ec;
    if (create && !fs::exists(dir, ec)) {
        fs::create_directories(dir, ec);
        if (ec)
            throw Error("cannot create folder " + quoted(dir) + ": " + ec.message());
    }
    if (!fs::is_directory(dir, ec))
        throw Error(quoted(dir) + (fs::exists(dir, ec) ? " is not a folder" : " does not exist"));
    AtomicFile probe(dir / "probe");
}

void check_output_file(const fs::path& path)
{
    std::error_code ec;
    if (fs::is_directory(path, ec))
        throw Error("cannot write " + quoted(path) + ": it is a folder");
    const fs::path folder = folder_of(path);
    if (!fs::is_directory(folder, ec))
        throw Error("cannot write " + quoted(path) + ": folder " + quoted(folder) +
                    " does not exist");
    // The probe is removed on return; a file already at path is not touched.
    AtomicFile probe(path);
}

} // namespace kaleon_cli
