/*
 * Gives C callers access to one plug-in instance's private pointer, parameters, random context and
 * descriptor; getters return null for a null instance, and setting on null does nothing.
 */
#include "plugin/plugin_data.hpp"

extern "C" {

void* kal_plugin_get_private(KalPluginData* plugin)
{
    return plugin ? plugin->priv : nullptr;
}

void kal_plugin_set_private(KalPluginData* plugin, void* priv)
{
    if (plugin)
        plugin->priv = priv;
}

KalParamList* kal_plugin_get_params(KalPluginData* plugin)
{
    return plugin ? &plugin->params : nullptr;
}

KalRandomContext* kal_plugin_get_random_context(KalPluginData* plugin)
{
    return plugin ? &plugin->rng : nullptr;
}

const KalPluginInfo* kal_plugin_get_info(KalPluginData* plugin)
{
    return plugin ? plugin->info : nullptr;
}

} // extern "C"
