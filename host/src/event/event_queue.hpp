// The per-instance event queue handed to a plug-in's events callback.
#ifndef KALEON_HOST_EVENT_QUEUE_HPP
#define KALEON_HOST_EVENT_QUEUE_HPP

#include <kaleon/kaleon.h>

#include <deque>
#include <memory>
#include <vector>

namespace KN {

class EventQueue {
public:
    EventQueue();
    ~EventQueue();
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    void add(const KalEvent& event);
    void add_resize(int width, int height);
    void add_param(Param* param);
    // Queues a copy of songinfo that stays valid until release_handed_out().
    void add_newsong(const SongInfo* songinfo);
    bool poll(KalEvent& event);
    int count() const { return static_cast<int>(m_events.size()); }
    // Frees the song copies of events already handed out (called before the next events call).
    void release_handed_out();

private:
    struct Pending {
        KalEvent event;
        std::unique_ptr<SongInfo> song; // owned copy for new-song events
    };
    std::deque<Pending> m_events;
    std::vector<std::unique_ptr<SongInfo>> m_handed_out;
};

} // namespace KN

#endif
