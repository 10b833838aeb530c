#include "encoder_feed.hpp"

#include "video_file.hpp"

#include <cstring>

namespace kaleon_cli {

EncoderFeed::Target EncoderFeed::target_for(VideoFileSink& sink)
{
    return {[&sink](const float* left, const float* right, std::size_t frames) {
                sink.write_audio(left, right, frames);
            },
            [&sink](const KN::Video& picture) { sink.write(picture); },
            [&sink] { sink.finish(); }};
}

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
        rethrow_failure();
        if (job.picture)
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
    KN::VideoPtr copy;
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_failure || m_frames_queued < m_depth; });
        rethrow_failure();
        while (!m_spare.empty() && !copy) {
            copy = std::move(m_spare.back());
            m_spare.pop_back();
            if (copy->get_width() != picture.get_width() ||
                copy->get_height() != picture.get_height())
                copy.reset();
        }
    }
    if (!copy)
        copy = KN::Video::create(picture.get_width(), picture.get_height(),
                                 KAL_VIDEO_DEPTH_32BIT);
    const auto row = static_cast<std::size_t>(picture.get_width()) * 4;
    const auto* from = static_cast<const uint8_t*>(picture.get_pixels());
    auto* to = static_cast<uint8_t*>(copy->get_pixels());
    for (int y = 0; y < picture.get_height(); ++y)
        std::memcpy(to + static_cast<std::size_t>(y) * copy->get_pitch(),
                    from + static_cast<std::size_t>(y) * picture.get_pitch(), row);
    Job job;
    job.picture = std::move(copy);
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
            if (job.picture)
                m_target.frame(*job.picture);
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
        if (job.picture) {
            --m_frames_queued;
            m_spare.push_back(std::move(job.picture));
        }
        m_changed.notify_all();
    }
}

} // namespace kaleon_cli
