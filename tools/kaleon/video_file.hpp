// Video files through the ffmpeg program: frames are piped in as they are rendered (converted
// to 4:2:0 here for H.264 and VP9; no temporary pictures), the source audio beside them on a
// second pipe, and ffmpeg encodes and muxes. MP4, Matroska and QuickTime (H.264 + AAC), WebM (VP9 + Opus) or GIF (no sound), chosen
// by the file's extension or by name (--container, which "-o -" needs to stream to standard
// output). The quality (CRF) and a bitrate can be chosen; the defaults suit most music videos.
//
// ffmpeg writes a temporary file in the target's folder that is renamed over the target only
// when the encoder finished cleanly, so a failed or interrupted render leaves no half-written
// video.
#ifndef KALEON_TOOLS_VIDEO_FILE_HPP
#define KALEON_TOOLS_VIDEO_FILE_HPP

#include "output_file.hpp"
#include "yuv420.hpp"

#include <kaleon/kaleon.hpp>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kaleon_cli {

enum class VideoFormat { mp4, webm, gif, mkv, mov };

// The output "-": the video streams to standard output.
inline constexpr const char* kStandardOutput = "-";

// By extension, case-insensitively; throws UsageError naming the extensions known.
VideoFormat video_format_for(const std::filesystem::path& path);
// By name ("mp4", "mkv", "mov", "webm", "gif"); throws UsageError naming the names known.
VideoFormat video_format_named(const std::string& name);
bool video_has_sound(VideoFormat format);

// How the video is encoded; the defaults are what kaleon always did.
struct VideoEncoding {
    std::string container; // a format name; empty: by the file's extension
    int quality = -1;      // the encoder's CRF (lower is better); -1: the format's default
    std::string bitrate;   // "4M", "800k"; alone an average, with quality a ceiling
};

// The format a render writes: the container's when given, else the extension's. Throws
// UsageError when neither says, or for a quality or bitrate the format cannot use.
VideoFormat check_video_encoding(const std::string& output, const VideoEncoding& encoding);

// The first executable named name in the folders of $PATH, or nothing.
std::optional<std::filesystem::path> find_program(const std::string& name);

// The last `keep` characters ffmpeg wrote to the log file open at fd, trailing blanks trimmed:
// its last lines say what went wrong.
std::string ffmpeg_messages(int fd, std::size_t keep);

// The argument vector posix_spawn takes, pointing into args (which must outlive it).
std::vector<char*> spawn_argv(const std::vector<std::string>& args);

// What ffmpeg is told: frames at fps on fd 3 (yuv420p of the sides rounded up to even for
// H.264 and VP9, as yuv420.hpp makes them; width × height 32-bit pixels, bytes blue, green, red,
// alpha for GIF), and with audio_rate > 0
// interleaved stereo s16le at that rate on fd 4, encoded into output.
// output kStandardOutput: ffmpeg's own standard output.
std::vector<std::string> ffmpeg_arguments(VideoFormat format, int width, int height, int fps,
                                          int audio_rate, const std::string& output,
                                          const VideoEncoding& encoding = {});

class VideoFileSink {
public:
    // Checks that ffmpeg is installed and that path can be written, before anything is drawn;
    // throws Error saying what is missing. audio_rate 0: a video without sound. path
    // kStandardOutput streams to standard output (which must not be a terminal).
    VideoFileSink(std::filesystem::path path, int width, int height, int fps, int audio_rate,
                  const VideoEncoding& encoding = {});
    // Stops ffmpeg and removes its partial output unless finish() succeeded.
    ~VideoFileSink();
    VideoFileSink(const VideoFileSink&) = delete;
    VideoFileSink& operator=(const VideoFileSink&) = delete;

    // Starts ffmpeg.
    void begin();
    // Audio is given ahead of the frames it belongs to (a little ahead is best: see render.cpp).
    void write_audio(const float* left, const float* right, std::size_t frames);
    // A frame in two steps, for a caller that packs on one thread and writes on another: the
    // bytes ffmpeg takes for a 32-bit surface of the size given (4:2:0 for H.264 and VP9, the
    // pixels as they are for GIF; pack touches nothing else of the sink), then those bytes.
    void pack(const KN::Video& picture, std::vector<uint8_t>& bytes) const;
    void write_packed(const std::vector<uint8_t>& bytes);
    // The size of a packed frame.
    std::size_t frame_bytes() const;
    // Closes the pipes, waits for ffmpeg and puts the file in place; throws Error with
    // ffmpeg's own words when it failed.
    void finish();

    const std::filesystem::path& path() const { return m_path; }
    VideoFormat format() const { return m_format; }

private:
    void write_all(int& fd, const void* data, std::size_t size, const char* what);
    [[noreturn]] void fail(const std::string& what);
    // The encoder quit (killed, out of disk, ...): "ffmpeg stopped: " with its last lines.
    [[noreturn]] void fail_stopped();
    bool encoder_exited();
    // True once ffmpeg, alive, has neither taken input nor used processor time for the stall
    // timeout (stopped by a signal, or waiting on something that never comes).
    bool encoder_stalled();
    [[noreturn]] void fail_unresponsive();
    void stop_encoder();
    std::string encoder_messages();

    std::filesystem::path m_path;
    VideoEncoding m_encoding;
    VideoFormat m_format;
    bool m_to_stdout;
    int m_width, m_height, m_fps, m_audio_rate;
    std::filesystem::path m_ffmpeg;
    std::unique_ptr<AtomicFile> m_output;
    pid_t m_pid = -1;
    int m_exit_status = 0;
    int m_video_fd = -1;
    int m_audio_fd = -1;
    int m_log_fd = -1;
    std::vector<int16_t> m_pcm;
    std::chrono::milliseconds m_stall_timeout{0};
    std::chrono::steady_clock::time_point m_last_progress; // input taken or processor time used
    long long m_last_cpu_ticks = -1;
};

} // namespace kaleon_cli

#endif
