#include "video_file.hpp"

#include "errors.hpp"
#include "render.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace kaleon_cli {
namespace fs = std::filesystem;

namespace {

constexpr int kVideoFd = 3; // the descriptors ffmpeg reads, as pipe:3 and pipe:4
constexpr int kAudioFd = 4;
// Pipes this large hold a frame's worth of sound many times over, so neither stream waits on
// the other while ffmpeg reads them in its own order.
constexpr int kPipeBytes = 1 << 20;
// An encoder that neither reads nor works for this long is taken for hung.
constexpr std::chrono::seconds kDefaultStallTimeout{30};
// How often a waiting writer looks at the encoder.
constexpr int kCheckMs = 200;

// The stall timeout: KALEON_ENCODER_TIMEOUT seconds when set to a positive number (tests use a
// short one), else the default.
std::chrono::milliseconds stall_timeout()
{
    if (const char* text = std::getenv("KALEON_ENCODER_TIMEOUT")) {
        char* end = nullptr;
        const double seconds = std::strtod(text, &end);
        if (end != text && *end == '\0' && seconds > 0 && seconds < 1e6)
            return std::chrono::milliseconds(std::llround(seconds * 1000));
    }
    return kDefaultStallTimeout;
}

// The processor time a process used so far, in clock ticks (user + system, all its threads),
// or -1 when it cannot be read.
long long cpu_ticks(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(file, text);
    // The name in parentheses may hold spaces; the fields after it are plain numbers.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::atoll(field.c_str());
        if (i == 15)
            stime = std::atoll(field.c_str());
    }
    return fields ? utime + stime : -1;
}

// H.264's bitrate ceiling without --bitrate, and the rate control's window (two seconds).
constexpr const char* kDefaultMaxRate = "12M";
constexpr const char* kDefaultBufferSize = "24M";

// At most this much raw video waits in ffmpeg's input queue (whole frames, 2 at the least).
constexpr int64_t kRawQueueBytes = int64_t{64} << 20;

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string quoted(const fs::path& path)
{
    std::string text(1, '\'');
    text += path.string();
    text += '\'';
    return text;
}

// A close-on-exec copy numbered above the descriptors the child is given, so dup2 in the child
// never meets a descriptor already in place.
int high_descriptor(int fd)
{
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    const int error = errno;
    ::close(fd);
    if (copy < 0)
        throw Error(std::string("cannot start ffmpeg: ") + std::strerror(error));
    return copy;
}

void close_fd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

const std::pair<const char*, VideoFormat> kFormats[] = {
    {"mp4", VideoFormat::mp4}, {"mkv", VideoFormat::mkv}, {"mov", VideoFormat::mov},
    {"webm", VideoFormat::webm}, {"gif", VideoFormat::gif}};

// MP4 and QuickTime put their index at the end; a stream cannot go back for it, so it is cut
// into fragments that each carry their own.
bool needs_index_at_start(VideoFormat format)
{
    return format == VideoFormat::mp4 || format == VideoFormat::mov;
}

bool takes_yuv420(VideoFormat format)
{
    return format != VideoFormat::gif;
}

// 4:2:0 video wants even sides; an odd one gets a black line.
int even(int side)
{
    return (side + 1) & ~1;
}

} // namespace

VideoFormat video_format_for(const fs::path& path)
{
    const std::string extension = lower(path.extension().string());
    // Compared past the dot in place of building "." + name, which GCC 12 warns about wrongly.
    for (const auto& [name, format] : kFormats)
        if (extension.size() > 1 && extension.compare(1, std::string::npos, name) == 0)
            return format;
    throw UsageError("--output: cannot tell the video format of " + quoted(path) +
                     "; give a name ending in .mp4, .mkv, .mov, .webm or .gif, or --container");
}

VideoFormat video_format_named(const std::string& name)
{
    for (const auto& [known, format] : kFormats)
        if (lower(name) == known)
            return format;
    throw UsageError("--container: unknown format '" + name + "'; use mp4, mkv, mov, webm or gif");
}

VideoFormat check_video_encoding(const std::string& output, const VideoEncoding& encoding)
{
    if (output == kStandardOutput && encoding.container.empty())
        throw UsageError("-o -: give the format to stream with --container (mp4, mkv, mov, webm "
                         "or gif)");
    const VideoFormat format = encoding.container.empty() ? video_format_for(output)
                                                          : video_format_named(encoding.container);
    if (format == VideoFormat::gif && (encoding.quality >= 0 || !encoding.bitrate.empty()))
        throw UsageError("--quality and --bitrate do not apply to GIF");
    const int best = format == VideoFormat::webm ? 63 : 51; // VP9's CRF scale, else H.264's
    if (encoding.quality > best)
        throw UsageError("--quality: " + std::to_string(encoding.quality) + " is out of bounds: " +
                         "0 (best) to " + std::to_string(best) + " for this format");
    return format;
}

bool video_has_sound(VideoFormat format)
{
    return format != VideoFormat::gif;
}

std::optional<fs::path> find_program(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    std::size_t begin = 0;
    while (begin <= folders.size()) {
        std::size_t end = folders.find(':', begin);
        if (end == std::string::npos)
            end = folders.size();
        const fs::path folder = end > begin ? fs::path(folders.substr(begin, end - begin)) : ".";
        const fs::path candidate = folder / name;
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        begin = end + 1;
    }
    return std::nullopt;
}

std::vector<std::string> ffmpeg_arguments(VideoFormat format, int width, int height, int fps,
                                          int audio_rate, const std::string& output,
                                          const VideoEncoding& encoding)
{
    const bool stream = output == kStandardOutput;
    std::vector<std::string> args{"ffmpeg", "-hide_banner", "-nostdin", "-nostats", "-loglevel",
                                  "error", "-y"};
    // Raw inputs are described in full, so ffmpeg need not read ahead to probe them: it opens
    // its inputs one after the other, and a read-ahead on one would wait for data that kaleon
    // can only give after the other's.
    const std::vector<std::string> no_probe{"-probesize", "32", "-analyzeduration", "0"};
    args.insert(args.end(), no_probe.begin(), no_probe.end());
    // H.264 and VP9 take 4:2:0 frames, made by kaleon (even sides); GIF takes the pixels as
    // they are, for its palette.
    const bool yuv = takes_yuv420(format);
    const int frame_width = yuv ? even(width) : width, frame_height = yuv ? even(height) : height;
    args.insert(args.end(), {"-f", "rawvideo", "-pixel_format", yuv ? "yuv420p" : "bgra",
                             "-video_size",
                             std::to_string(frame_width) + "x" + std::to_string(frame_height)});
    // ffmpeg queues whole raw frames: 64 of them at 4K are 2 GB, so the queue is bounded by bytes.
    const auto frame_bytes = static_cast<int64_t>(frame_width) * frame_height * (yuv ? 3 : 8) / 2;
    const auto queue =
        std::clamp<int64_t>(kRawQueueBytes / std::max<int64_t>(1, frame_bytes), 2, 64);
    args.insert(args.end(), {"-framerate", std::to_string(fps), "-thread_queue_size",
                             std::to_string(queue),
                             "-i", "pipe:" + std::to_string(kVideoFd)});
    const bool sound = audio_rate > 0 && video_has_sound(format);
    if (sound)
        args.insert(args.end(), no_probe.begin(), no_probe.end());
    if (sound)
        args.insert(args.end(), {"-f", "s16le", "-ar", std::to_string(audio_rate), "-ac", "2",
                                 "-thread_queue_size", "1024", "-i",
                                 "pipe:" + std::to_string(kAudioFd)});
    if (format != VideoFormat::gif)
        args.insert(args.end(), {"-map", "0:v"});
    if (sound)
        args.insert(args.end(), {"-map", "1:a"});
    // The frames' colours as kaleon converted them, so that players need not guess; chroma sits
    // between the luma samples it was filtered from (yuv420.hpp), not H.264's default left.
    const std::vector<std::string> colours{"-colorspace", "smpte170m", "-color_range", "tv",
                                           "-chroma_sample_location", "center"};
    const bool bitrate = !encoding.bitrate.empty();
    const auto crf = [&](int fallback) {
        return std::to_string(encoding.quality >= 0 ? encoding.quality : fallback);
    };
    switch (format) {
    case VideoFormat::mp4:
    case VideoFormat::mkv:
    case VideoFormat::mov:
        // Chosen by measurement at 1080p (tools/kaleon/bench/measure_video_encoding.sh): the
        // fastest preset with the tools that pay for themselves (CABAC, the deblocking filter,
        // adaptive quantisation, 8 × 8 intra blocks) encodes at about half superfast's cost;
        // the ceiling is higher than superfast's 10M so that quality is no lower. 4 × 4 intra
        // blocks are left out: they cost a tenth of the encoder's time for about 0.1 dB at most.
        args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-x264-params",
                                 "cabac=1:deblock=1:aq-mode=1:partitions=i8x8:8x8dct=1"});
        if (bitrate && encoding.quality < 0) {
            args.insert(args.end(), {"-b:v", encoding.bitrate});
        } else {
            // A bitrate ceiling keeps grainy actors (noise does not compress) to a sane size.
            const std::string ceiling = bitrate ? encoding.bitrate : kDefaultMaxRate;
            args.insert(args.end(), {"-crf", crf(21), "-maxrate", ceiling, "-bufsize",
                                     bitrate ? encoding.bitrate : kDefaultBufferSize});
        }
        args.insert(args.end(), colours.begin(), colours.end());
        if (sound)
            args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k"});
        if (needs_index_at_start(format))
            args.insert(args.end(), {"-movflags", stream ? "frag_keyframe+empty_moov+default_base_moof"
                                                         : "+faststart"});
        args.insert(args.end(), {"-f", format == VideoFormat::mp4   ? "mp4"
                                       : format == VideoFormat::mov ? "mov"
                                                                    : "matroska"});
        break;
    case VideoFormat::webm:
        args.insert(args.end(), {"-c:v", "libvpx-vp9", "-deadline", "realtime",
                                 "-cpu-used", "8", "-row-mt", "1"});
        // VP9 with a CRF and a bitrate is constrained quality; a bitrate alone an average.
        if (bitrate && encoding.quality < 0)
            args.insert(args.end(), {"-b:v", encoding.bitrate});
        else
            args.insert(args.end(), {"-b:v", bitrate ? encoding.bitrate : "0", "-crf", crf(32)});
        args.insert(args.end(), colours.begin(), colours.end());
        // Opus encodes at 48 kHz only.
        if (sound)
            args.insert(args.end(), {"-c:a", "libopus", "-b:a", "160k", "-ar", "48000"});
        args.insert(args.end(), {"-f", "webm"});
        break;
    case VideoFormat::gif:
        args.insert(args.end(), {"-filter_complex",
                                 "[0:v]split[a][b];[a]palettegen=stats_mode=diff[p];"
                                 "[b][p]paletteuse=dither=bayer:bayer_scale=3",
                                 "-loop", "0", "-f", "gif"});
        break;
    }
    if (stream) {
        args.push_back("pipe:1");
        return args;
    }
    args.push_back(output);
    return args;
}

VideoFileSink::VideoFileSink(fs::path path, int width, int height, int fps, int audio_rate,
                             const VideoEncoding& encoding)
    : m_path(std::move(path)), m_encoding(encoding),
      m_format(check_video_encoding(m_path.string(), encoding)),
      m_to_stdout(m_path == kStandardOutput), m_width(width), m_height(height), m_fps(fps),
      m_audio_rate(video_has_sound(m_format) ? audio_rate : 0)
{
    const std::optional<fs::path> ffmpeg = find_program("ffmpeg");
    if (!ffmpeg)
        throw Error("cannot write " + quoted(m_path) +
                    ": the ffmpeg program was not found on PATH; install it (Debian package "
                    "'ffmpeg': apt-get install ffmpeg)");
    m_ffmpeg = *ffmpeg;
    if (!m_to_stdout)
        check_output_file(m_path);
    else if (::isatty(STDOUT_FILENO))
        throw Error("-o -: standard output is a terminal; pipe it into a program or a file");
}

VideoFileSink::~VideoFileSink()
{
    stop_encoder();
    close_fd(m_log_fd);
}

void VideoFileSink::stop_encoder()
{
    close_fd(m_video_fd);
    close_fd(m_audio_fd);
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
    }
    m_output.reset(); // removes the partial file
}

std::vector<char*> spawn_argv(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return argv;
}

std::string ffmpeg_messages(int fd, std::size_t keep)
{
    std::string text;
    char chunk[4096];
    off_t offset = 0;
    for (ssize_t got; (got = ::pread(fd, chunk, sizeof chunk, offset)) > 0; offset += got)
        text.append(chunk, static_cast<std::size_t>(got));
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    if (text.size() > keep)
        text = "..." + text.substr(text.size() - keep);
    return text;
}

std::string VideoFileSink::encoder_messages()
{
    return m_log_fd < 0 ? std::string() : ffmpeg_messages(m_log_fd, 600);
}

void VideoFileSink::fail(const std::string& what)
{
    close_fd(m_video_fd);
    close_fd(m_audio_fd);
    int status = 0;
    if (m_pid > 0) {
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
    }
    const std::string messages = encoder_messages();
    stop_encoder();
    throw Error("cannot write " + quoted(m_path) + ": " + what +
                (messages.empty() ? std::string() : "; ffmpeg said: " + messages));
}

void VideoFileSink::begin()
{
    ::signal(SIGPIPE, SIG_IGN); // a dead encoder shows as EPIPE, reported with its messages
    if (!m_to_stdout)
        m_output = std::make_unique<AtomicFile>(m_path);
    m_log_fd = ::memfd_create("ffmpeg-messages", MFD_CLOEXEC);
    if (m_log_fd < 0)
        throw Error(std::string("cannot start ffmpeg: ") + std::strerror(errno));

    int video[2], audio[2] = {-1, -1};
    if (::pipe2(video, O_CLOEXEC) != 0 || (m_audio_rate > 0 && ::pipe2(audio, O_CLOEXEC) != 0))
        throw Error(std::string("cannot start ffmpeg: ") + std::strerror(errno));
    const int video_read = high_descriptor(video[0]);
    m_video_fd = high_descriptor(video[1]);
    const int audio_read = m_audio_rate > 0 ? high_descriptor(audio[0]) : -1;
    if (m_audio_rate > 0)
        m_audio_fd = high_descriptor(audio[1]);
    for (int fd : {m_video_fd, m_audio_fd})
        if (fd >= 0) {
            ::fcntl(fd, F_SETPIPE_SZ, kPipeBytes); // a smaller pipe still works, only slower
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        }

    const std::vector<std::string> args = ffmpeg_arguments(
        m_format, m_width, m_height, m_fps, m_audio_rate,
        m_to_stdout ? std::string(kStandardOutput) : m_output->temp_path().string(), m_encoding);
    std::vector<char*> argv = spawn_argv(args);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!m_to_stdout)
        posix_spawn_file_actions_adddup2(&actions, m_log_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, m_log_fd, 2);
    posix_spawn_file_actions_adddup2(&actions, video_read, kVideoFd);
    if (audio_read >= 0)
        posix_spawn_file_actions_adddup2(&actions, audio_read, kAudioFd);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group: Ctrl-C reaches kaleon, which then stops ffmpeg and cleans up.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    const int error = ::posix_spawn(&m_pid, m_ffmpeg.c_str(), &actions, &attributes, argv.data(),
                                    environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(video_read);
    if (audio_read >= 0)
        ::close(audio_read);
    if (error != 0) {
        m_pid = -1;
        stop_encoder();
        throw Error("cannot start " + quoted(m_ffmpeg) + ": " + std::strerror(error));
    }
    m_stall_timeout = stall_timeout();
    m_last_progress = std::chrono::steady_clock::now();
    m_last_cpu_ticks = -1;
}

void VideoFileSink::write_all(int& fd, const void* data, std::size_t size, const char* what)
{
    // The pipe is non-blocking and waited on with the child: a stop signal, an encoder that
    // died or one that hangs ends the wait instead of leaving kaleon blocked in write() for ever.
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        if (stop_pending())
            return; // the render loop takes the request and cleans up
        const ssize_t done = ::write(fd, bytes, size);
        if (done < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                pollfd wait{fd, POLLOUT, 0};
                ::poll(&wait, 1, kCheckMs);
                if (encoder_exited())
                    fail_stopped();
                if (encoder_stalled())
                    fail_unresponsive();
                continue;
            }
            if (errno == EPIPE)
                fail_stopped();
            fail(std::string("cannot pass the ") + what + " to ffmpeg: " + std::strerror(errno));
        }
        bytes += done;
        size -= static_cast<std::size_t>(done);
        m_last_progress = std::chrono::steady_clock::now();
    }
}

bool VideoFileSink::encoder_stalled()
{
    const auto now = std::chrono::steady_clock::now();
    const long long ticks = m_pid > 0 ? cpu_ticks(m_pid) : -1;
    if (ticks != m_last_cpu_ticks) {
        m_last_cpu_ticks = ticks;
        m_last_progress = now;
    }
    return now - m_last_progress >= m_stall_timeout;
}

void VideoFileSink::fail_unresponsive()
{
    const auto waited = std::chrono::duration_cast<std::chrono::seconds>(m_stall_timeout).count();
    const std::string messages = encoder_messages();
    stop_encoder(); // kills it even when it was stopped by a signal, and removes the partial file
    throw Error("cannot write " + quoted(m_path) + ": ffmpeg stopped responding (nothing taken " +
                "in and no work done for " + std::to_string(std::max<long long>(1, waited)) +
                " s)" + (messages.empty() ? std::string() : "; ffmpeg said: " + messages));
}

bool VideoFileSink::encoder_exited()
{
    if (m_pid <= 0)
        return true;
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) != m_pid)
        return false;
    m_pid = -1;
    m_exit_status = status;
    return true;
}

void VideoFileSink::fail_stopped()
{
    close_fd(m_video_fd);
    close_fd(m_audio_fd);
    if (m_pid > 0) {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
        m_exit_status = status;
    }
    std::string messages = encoder_messages();
    if (messages.empty())
        messages = WIFSIGNALED(m_exit_status)
                       ? "killed by signal " + std::to_string(WTERMSIG(m_exit_status))
                       : "exit status " + std::to_string(WEXITSTATUS(m_exit_status));
    stop_encoder();
    throw Error("cannot write " + quoted(m_path) + ": ffmpeg stopped: " + messages);
}

void VideoFileSink::write_audio(const float* left, const float* right, std::size_t frames)
{
    if (m_audio_fd < 0 || frames == 0)
        return;
    m_pcm.resize(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        m_pcm[2 * i] = static_cast<int16_t>(std::lround(std::clamp(left[i], -1.0f, 1.0f) * 32767));
        m_pcm[2 * i + 1] =
            static_cast<int16_t>(std::lround(std::clamp(right[i], -1.0f, 1.0f) * 32767));
    }
    write_all(m_audio_fd, m_pcm.data(), m_pcm.size() * sizeof(int16_t), "sound");
}

void VideoFileSink::pack(const KN::Video& picture, std::vector<uint8_t>& bytes) const
{
    const auto* pixels = static_cast<const uint8_t*>(picture.get_pixels());
    if (takes_yuv420(m_format)) {
        Yuv420Frame frame;
        frame.data.swap(bytes); // keeps the buffer's memory from one frame to the next
        yuv420_from_bgra(pixels, picture.get_pitch(), m_width, m_height, frame);
        bytes.swap(frame.data);
        return;
    }
    const auto row = static_cast<std::size_t>(m_width) * 4;
    bytes.resize(row * static_cast<std::size_t>(m_height));
    for (int y = 0; y < m_height; ++y)
        std::memcpy(bytes.data() + row * static_cast<std::size_t>(y),
                    pixels + static_cast<std::size_t>(y) * picture.get_pitch(), row);
}

std::size_t VideoFileSink::frame_bytes() const
{
    if (takes_yuv420(m_format))
        return static_cast<std::size_t>(even(m_width)) * even(m_height) * 3 / 2;
    return static_cast<std::size_t>(m_width) * m_height * 4;
}

void VideoFileSink::write_packed(const std::vector<uint8_t>& bytes)
{
    if (m_video_fd >= 0)
        write_all(m_video_fd, bytes.data(), bytes.size(), "frames");
}

void VideoFileSink::finish()
{
    if (m_pid <= 0)
        return;
    close_fd(m_video_fd);
    close_fd(m_audio_fd);
    // ffmpeg now encodes what it holds and closes the file; it is waited for the same way as a
    // write is, so that a hung encoder or the user's stop ends the wait.
    int status = 0;
    m_last_progress = std::chrono::steady_clock::now();
    for (;;) {
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid)
            break;
        if (done < 0 && errno != EINTR)
            fail(std::string("cannot wait for ffmpeg: ") + std::strerror(errno));
        if (take_stop_request()) {
            stop_encoder();
            throw Interrupted("interrupted while ffmpeg finished the file");
        }
        if (encoder_stalled())
            fail_unresponsive();
        ::poll(nullptr, 0, kCheckMs);
    }
    m_pid = -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail(WIFSIGNALED(status) ? "ffmpeg was stopped by signal " +
                                       std::to_string(WTERMSIG(status))
                                 : "ffmpeg failed with status " +
                                       std::to_string(WEXITSTATUS(status)));
    if (m_output) {
        // An encoder that succeeds without writing anything has still failed.
        std::error_code error;
        if (fs::file_size(m_output->temp_path(), error) == 0 || error)
            fail("ffmpeg wrote nothing");
        m_output->commit();
    }
    m_output.reset();
}

} // namespace kaleon_cli
