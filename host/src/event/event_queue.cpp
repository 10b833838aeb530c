/*
 * Holds events in arrival order until a plug-in polls them, and manages the lifetime of the song
 * information some of them point to. A new-song event carries a raw pointer to a copy owned by its
 * queue entry; polling moves that ownership to a second list, which release_handed_out() empties.
 * That call must therefore wait until the plug-in has finished with the events it polled.
 */
#include "event/event_queue.hpp"

#include "songinfo/songinfo.hpp"

#include <cstring>

namespace KN {

EventQueue::EventQueue() = default;
EventQueue::~EventQueue() = default;

void EventQueue::add(const KalEvent& event)
{
    // No song copy is attached here, so pointers inside the event remain the caller's to keep
    // valid.
    m_events.push_back(Pending{event, nullptr});
}

void EventQueue::add_resize(int width, int height)
{
    KalEvent e;
    std::memset(&e, 0, sizeof e);
    e.type = KAL_EVENT_RESIZE;
    e.event.resize.width = width;
    e.event.resize.height = height;
    add(e);
}

void EventQueue::add_param(Param* param)
{
    KalEvent e;
    std::memset(&e, 0, sizeof e);
    e.type = KAL_EVENT_PARAM;
    // Only the pointer is queued; the parameter must still exist when the event is handled.
    e.event.param.param = param;
    add(e);
}

void EventQueue::add_newsong(const SongInfo* songinfo)
{
    KalEvent e;
    std::memset(&e, 0, sizeof e);
    e.type = KAL_EVENT_NEWSONG;
    // A null songinfo is queued as a default-constructed SongInfo, so the event's pointer is never
    // null.
    auto copy = std::make_unique<SongInfo>(songinfo ? *songinfo : SongInfo());
    e.event.newsong.songinfo = copy.get();
    m_events.push_back(Pending{e, std::move(copy)});
}

bool EventQueue::poll(KalEvent& event)
{
    if (m_events.empty())
        return false;
    Pending& front = m_events.front();
    event = front.event;
    // Must come before pop_front(), which would otherwise destroy the copy that the returned event
    // points to.
    if (front.song)
        m_handed_out.push_back(std::move(front.song));
    m_events.pop_front();
    return true;
}

void EventQueue::release_handed_out()
{
    m_handed_out.clear();
}

} // namespace KN

extern "C" {

int kal_event_queue_poll(KalEventQueue* queue, KalEvent* event)
{
    if (!queue || !event)
        return 0;
    return queue->poll(*event) ? 1 : 0;
}

KalEventQueue* kal_event_queue_new(void)
{
    return new KN::EventQueue();
}

void kal_event_queue_free(KalEventQueue* queue)
{
    delete queue;
}

int kal_event_queue_add(KalEventQueue* queue, const KalEvent* event)
{
    if (!queue || !event)
        return KAL_ERROR_NULL;
    queue->add(*event);
    return KAL_OK;
}

int kal_event_queue_add_resize(KalEventQueue* queue, int width, int height)
{
    if (!queue)
        return KAL_ERROR_NULL;
    queue->add_resize(width, height);
    return KAL_OK;
}

int kal_event_queue_add_param(KalEventQueue* queue, KalParam* param)
{
    if (!queue || !param)
        return KAL_ERROR_NULL;
    queue->add_param(param);
    return KAL_OK;
}

// The queue keeps its own copy of the song information, so the caller may free or change its
// object at once; the copy lives until the events call after the one that received it.
int kal_event_queue_add_newsong(KalEventQueue* queue, KalSongInfo* songinfo)
{
    if (!queue || !songinfo)
        return KAL_ERROR_NULL;
    queue->add_newsong(songinfo);
    return KAL_OK;
}

int kal_event_queue_count(const KalEventQueue* queue)
{
    return queue ? queue->count() : 0;
}

} // extern "C"
