// The output stage of a render on its own thread: frames and sound for the video file are
// queued in order and handed to the encoder there, so the actors draw the next frame while the
// encoder takes in the last one.
//
// A frame is packed into the bytes the encoder takes (4:2:0 for H.264) on the caller's thread
// when it is queued, since the actors draw over their surface on the next call: that costs a
// conversion the encoder needs anyway, not a copy of the surface besides. At most `depth`
// frames wait, after which write() waits for the encoder. Everything reaches
// the target in the order given, on one thread. A failure there (the encoder stopped early) is
// thrown from the next write(), write_audio() or finish() on the caller's thread, and nothing
// more is handed over after it.
#ifndef KALEON_TOOLS_ENCODER_FEED_HPP
#define KALEON_TOOLS_ENCODER_FEED_HPP

#include <kaleon/kaleon.hpp>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kaleon_cli {

class VideoFileSink;

class EncoderFeed {
public:
    // pack runs on the caller's thread in write(), and must not touch what the others do; the
    // thread calls the others, in order: sound, packed frames, and finish at the end.
    struct Target {
        std::function<void(const float* left, const float* right, std::size_t frames)> audio;
        std::function<void(const KN::Video& picture, std::vector<uint8_t>& bytes)> pack;
        std::function<void(const std::vector<uint8_t>& bytes)> frame;
        std::function<void()> finish;
    };
    static Target target_for(VideoFileSink& sink);

    static constexpr std::size_t kDefaultDepth = 2;
    // Frames of frame_bytes each that fit in kQueueBytes, kDefaultDepth at the least: enough
    // for the actors to draw on while the encoder starts or takes a slow frame.
    static constexpr std::size_t kQueueBytes = std::size_t{32} << 20;
    static std::size_t depth_for(std::size_t frame_bytes);

    explicit EncoderFeed(Target target, std::size_t depth = kDefaultDepth);
    // Without finish(): drops what still waits and stops the thread once the call in progress
    // returns (a render that failed or was interrupted).
    ~EncoderFeed();
    EncoderFeed(const EncoderFeed&) = delete;
    EncoderFeed& operator=(const EncoderFeed&) = delete;

    void write_audio(const float* left, const float* right, std::size_t frames);
    void write(const KN::Video& picture);
    // Hands over everything queued, then calls the target's finish; throws what failed.
    void finish();

private:
    struct Job {
        std::vector<float> left, right; // sound, or
        std::vector<uint8_t> bytes;     // a packed frame
        bool frame = false;
    };

    void run();
    void push(Job job);
    void rethrow_failure(); // with m_mutex held

    Target m_target;
    std::size_t m_depth;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Job> m_jobs;
    std::vector<std::vector<uint8_t>> m_spare; // frame buffers handed back for reuse
    std::size_t m_frames_queued = 0;
    bool m_closing = false;  // finish(): no more jobs, hand over the rest
    bool m_stopping = false; // destructor: drop the rest
    bool m_finished = false; // the target's finish returned
    std::exception_ptr m_failure;
    std::thread m_thread;
};

} // namespace kaleon_cli

#endif
