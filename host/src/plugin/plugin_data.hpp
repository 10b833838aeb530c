// The host's plug-in object (KalPluginData): what one instance of a plug-in owns on the host
// side. The plug-in reaches it only through the kal_plugin_* calls.
#ifndef KALEON_HOST_PLUGIN_DATA_HPP
#define KALEON_HOST_PLUGIN_DATA_HPP

#include "event/event_queue.hpp"
#include "param/param.hpp"

#include <kaleon/kaleon.hpp>

namespace KN {

class PluginData {
public:
    explicit PluginData(const KalPluginInfo* info) : info(info) {}
    PluginData(const PluginData&) = delete;
    PluginData& operator=(const PluginData&) = delete;

    const KalPluginInfo* info;
    void* priv = nullptr;
    EventQueue queue;
    ParamList params{&queue}; // setting a value queues its event on this instance's queue
    RandomContext rng;
};

} // namespace KN

#endif
