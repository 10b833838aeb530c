/*
 * Runs ffmpeg as a child process that writes the first audio stream to a WAV file in a fresh
 * temporary folder. The constructor blocks until the child ends, with its output collected in an
 * in-memory file; on failure that text is tidied into the exception's message. The folder lives as
 * long as the object, whose destructor removes it.
 */
#include "audio_decoder.hpp"

#include "errors.hpp"
#include "video_file.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace kaleon_cli {
namespace fs = std::filesystem;

namespace {

// ffmpeg's error lines as one sentence for a user: without the "[decoder @ 0x...]" tags, the
// repeat notes and the input's name (the message names the file already), each line once.
std::string tidy_messages(const std::string& said, const std::string& input)
{
    if (said.find("matches no streams") != std::string::npos)
        return "it holds no audio stream";
    std::string tidy;
    std::istringstream lines(said);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("Last message repeated") != std::string::npos)
            continue;
        const std::size_t tag_end = line.find("] ");
        // Only a leading tag with " @ " inside it is cut: "[aac @ 0x55] bad data" becomes "bad
        // data", while other bracketed text stays.
        if (line.rfind('[', 0) == 0 && tag_end != std::string::npos &&
            line.find(" @ ") < tag_end)
            line.erase(0, tag_end + 2);
        // Comes after the tag is cut, since the input's name is only matched at the start of the
        // line.
        if (line.rfind(input + ": ", 0) == 0)
            line.erase(0, input.size() + 2);
        // The search is for a substring, so a line contained in the text gathered so far is
        // dropped too.
        if (!line.empty() && tidy.find(line) == std::string::npos)
            tidy += (tidy.empty() ? "" : "; ") + line;
    }
    return tidy;
}

} // namespace

DecodedAudio::DecodedAudio(const fs::path& input)
{
    const auto ffmpeg = find_program("ffmpeg");
    if (!ffmpeg)
        throw Error("the ffmpeg program, which reads the formats libsndfile cannot, was not "
                    "found on PATH; install it (Debian package 'ffmpeg')");
    std::string pattern = (fs::temp_directory_path() / "kaleon-audio-XXXXXX").string();
    // mkdtemp replaces the X's in pattern itself, so pattern holds the real folder name
    // afterwards.
    if (!::mkdtemp(pattern.data()))
        throw Error("cannot make a temporary folder for the decoded audio in " +
                    fs::temp_directory_path().string() + ": " + std::strerror(errno));
    m_folder = pattern;
    m_path = m_folder / "audio.wav";

    const int log = ::memfd_create("ffmpeg-messages", MFD_CLOEXEC);
    if (log < 0)
        throw Error(std::string("cannot start ffmpeg: ") + std::strerror(errno));
    // The input is given as a file: protocol, so no name can read as an option or a URL.
    const std::string input_url = "file:" + fs::absolute(input).string();
    const std::vector<std::string> args{
        "ffmpeg", "-hide_banner", "-nostdin", "-nostats", "-loglevel", "error",
        "-i", input_url, "-map", "0:a:0", "-vn", "-sn", "-dn",
        "-map_metadata", "0", "-c:a", "pcm_s16le", "-f", "wav", m_path.string()};
    std::vector<char*> argv = spawn_argv(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, log, 1);
    // The duplicates on 1 and 2 stay open in ffmpeg, although log itself closes on exec.
    posix_spawn_file_actions_adddup2(&actions, log, 2);
    pid_t pid = -1;
    const int error =
        ::posix_spawn(&pid, ffmpeg->c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // A signal can interrupt the wait; without the retry, status would still be 0 and read as
    // success.
    if (error == 0)
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    const std::string said = tidy_messages(ffmpeg_messages(log, 400), input_url);
    ::close(log);
    // posix_spawn returns its error number instead of setting errno. The folder is removed here
    // because a constructor that throws never gets its destructor run.
    if (error != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fs::remove_all(m_folder);
        throw Error(error != 0 ? "cannot start " + ffmpeg->string() + ": " + std::strerror(error)
                               : "ffmpeg cannot decode it either" +
                                     (said.empty() ? std::string() : ": " + said));
    }
}

DecodedAudio::~DecodedAudio()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the program.
    std::error_code ec;
    fs::remove_all(m_folder, ec);
}

} // namespace kaleon_cli
