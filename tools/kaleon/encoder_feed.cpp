/*
 * Passes jobs from the caller to one worker thread through a queue guarded by m_mutex. write() and
 * write_audio() build a job and push() it; run() takes jobs from the front and calls the target
 * with the mutex released. One condition variable serves both directions, so each wait tests its
 * own condition and every change of state notifies all. An exception in the worker is stored and
 * ends the thread.
 */
#include "encoder_feed.hpp"

#include "video_file.hpp"

#include <algorithm>

namespace kaleon_cli {

EncoderFeed::Target EncoderFeed::target_for(VideoFileSink& sink)
{
    // The callbacks hold the sink by reference, so it must outlive the feed that uses them.
    return {[&sink](const float* left, const float* right, std::size_t frames) {
                sink.write_audio(left, right, frames);
            },
            [&sink](const KN::Video& picture, std::vector<uint8_t>& bytes) {
                sink.pack(picture, bytes);
            },
            [&sink](const std::vector<uint8_t>& bytes) { sink.write_packed(bytes); },
            [&sink] { sink.finish(); }};
}

std::size_t EncoderFeed::depth_for(std::size_t frame_bytes)
{
    // A 1920 × 1080 frame in 4:2:0 takes 3,110,400 bytes, so ten fit in 32 MiB; at 3840 × 2160
    // only two do.
    return std::max(kDefaultDepth, kQueueBytes / std::max<std::size_t>(1, frame_bytes));
}

// A depth of 0 would make write() wait forever. m_thread is declared last, so everything run()
// uses exists before the thread starts.
EncoderFeed::EncoderFeed(Target target, std::size_t depth)
    : m_target(std::move(target)), m_depth(depth < 1 ? 1 : depth), m_thread([this] { run(); })
{
}

EncoderFeed::~EncoderFeed()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void EncoderFeed::rethrow_failure()
{
    if (m_failure)
        std::rethrow_exception(m_failure);
}

void EncoderFeed::push(Job job)
{
    {
        std::lock_guard lock(m_mutex);
        // Checked again here because the worker may fail while write() is packing without the
        // lock.
        rethrow_failure();
        if (job.frame)
            ++m_frames_queued;
        m_jobs.push_back(std::move(job));
    }
    m_changed.notify_all();
}

void EncoderFeed::write_audio(const float* left, const float* right, std::size_t frames)
{
    if (frames == 0)
        return;
    Job job;
    job.left.assign(left, left + frames);
    job.right.assign(right, right + frames);
    push(std::move(job));
}

void EncoderFeed::write(const KN::Video& picture)
{
    Job job;
    job.frame = true;
    {
        std::unique_lock lock(m_mutex);
        // Only frames are limited; sound is queued without waiting. The failure test wakes a
        // caller whose slot will never come free.
        m_changed.wait(lock, [this] { return m_failure || m_frames_queued < m_depth; });
        rethrow_failure();
        if (!m_spare.empty()) {
            job.bytes = std::move(m_spare.back());
            m_spare.pop_back();
        }
    }
    m_target.pack(picture, job.bytes);
    push(std::move(job));
}

void EncoderFeed::finish()
{
    std::unique_lock lock(m_mutex);
    m_closing = true;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_failure || m_finished; });
    rethrow_failure();
}

void EncoderFeed::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stopping || m_closing || !m_jobs.empty(); });
        if (m_stopping || m_failure)
            return;
        // The wait ended with no job and no stop, so m_closing must be set.
        if (m_jobs.empty()) { // closing, and everything is handed over
            lock.unlock();
            try {
                m_target.finish();
            } catch (...) {
                lock.lock();
                m_failure = std::current_exception();
                m_changed.notify_all();
                return;
            }
            lock.lock();
            m_finished = true;
            m_changed.notify_all();
            return;
        }
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        try {
            if (job.frame)
                m_target.frame(job.bytes);
            else
                m_target.audio(job.left.data(), job.right.data(), job.left.size());
        } catch (...) {
            lock.lock();
            m_failure = std::current_exception();
            m_jobs.clear();
            m_changed.notify_all();
            return;
        }
        lock.lock();
        if (job.frame) {
            // Counted down only after the call returns, so the frame being encoded still takes up
            // one of the m_depth places.
            --m_frames_queued;
            m_spare.push_back(std::move(job.bytes));
        }
        m_changed.notify_all();
    }
}

} // namespace kaleon_cli
