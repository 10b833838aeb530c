// Transition plug-ins: draw src1 → src2 at a progress into the destination surface.
#include "core/paths.hpp"
#include "plugin/loader.hpp"
#include "plugin/plugin_data.hpp"
#include "random/random_internal.hpp"
#include "video/video_internal.hpp"

#include <kaleon/kaleon.hpp>

#include <algorithm>

namespace KN {

// The library must outlive the plug-in data, because the descriptor and the callbacks used with
// that data come from it.
struct Morph::Impl {
    std::unique_ptr<LoadedLibrary> library;
    std::unique_ptr<PluginData> plugin;
    bool realized = false;
    VideoPtr dest;
    float progress = 0.0f;
    // Sources brought to the destination's size and depth when they differ.
    VideoPtr fitted[2];
    Palette palette{256};
};

Morph::Morph() : m_impl(std::make_unique<Impl>()) {}

Morph::~Morph()
{
    // Only a successful realize leaves cleanup to the destructor; after a failed init, realize has
    // already called it. It has to run first, while the plug-in data and the library's code still
    // exist.
    if (m_impl->realized)
        m_impl->library->info()->cleanup(m_impl->plugin.get());
    m_impl->fitted[0].reset();
    m_impl->fitted[1].reset();
    m_impl->dest.reset();
    m_impl->plugin.reset();
    m_impl->library.reset();
}

MorphPtr Morph::load(std::string_view name)
{
    // Convenience form that logs the reason; the overload taking an error pointer leaves reporting
    // to its caller.
    std::string error;
    MorphPtr morph = load(name, &error);
    if (!morph)
        kal_log(KAL_LOG_CRITICAL, "%s", error.c_str());
    return morph;
}

MorphPtr Morph::load(std::string_view name, std::string* error)
{
    auto library = load_plugin_library(KAL_PLUGIN_KIND_MORPH, name, error);
    if (!library)
        return nullptr;
    MorphPtr morph = MorphPtr::adopt(new Morph());
    // The descriptor pointer is taken before the library is moved. Moving the unique_ptr does not
    // relocate the LoadedLibrary, so the pointer stays valid. The plug-in's init is not called
    // until realize.
    morph->m_impl->plugin = std::make_unique<PluginData>(library->info());
    morph->m_impl->library = std::move(library);
    return morph;
}

std::vector<std::string> Morph::list()
{
    return plugin_list("morph", "KALEON_MORPH_PATH");
}

bool Morph::realize()
{
    Impl& d = *m_impl;
    // A repeated call after success neither reseeds nor runs init again.
    if (d.realized)
        return true;
    // Seeding comes before init so that random draws made there already use this instance's seed.
    // A retry after a failed init takes the next seed in the sequence.
    d.plugin->rng.set_seed(random_next_instance_seed());
    if (d.library->info()->init(d.plugin.get()) == 0) {
        kal_log(KAL_LOG_WARNING, "morph '%s' cannot run: its init failed",
                d.library->info()->plugin_name);
        // init may have attached its record before failing; cleanup releases it.
        d.library->info()->cleanup(d.plugin.get());
        return false;
    }
    d.realized = true;
    return true;
}

const KalPluginInfo& Morph::get_info() const
{
    return *m_impl->library->info();
}

void Morph::set_video(VideoPtr dest)
{
    m_impl->dest = std::move(dest);
}

void Morph::set_progress(float progress)
{
    // For example, 1.7 is stored as 1.0 and -0.2 as 0.
    m_impl->progress = progress >= 0.0f ? std::min(progress, 1.0f) : 0.0f; // NaN → 0
}

float Morph::get_progress() const
{
    return m_impl->progress;
}

// The plug-in is promised three surfaces of one size and depth; sources that differ are
// scaled and converted into surfaces kept for the next frame.
void Morph::run(Audio& audio, VideoPtr src1, VideoPtr src2)
{
    Impl& d = *m_impl;
    if (!d.realized || !d.dest || !src1 || !src2) {
        kal_log(KAL_LOG_WARNING, "morph '%s': run before realize, set_video or without sources",
                get_info().plugin_name);
        return;
    }
    Video& dest = *d.dest;
    VideoPtr sources[2] = {src1, src2};
    for (int i = 0; i < 2; ++i) {
        Video& s = *sources[i];
        if (s.get_width() == dest.get_width() && s.get_height() == dest.get_height() &&
            s.get_depth() == dest.get_depth())
            continue;
        // The surface is reallocated only when the destination's size or depth has changed, but
        // its pixels are refreshed on every run because the source may hold a new frame.
        VideoPtr& f = d.fitted[i];
        if (!f || f->get_width() != dest.get_width() || f->get_height() != dest.get_height() ||
            f->get_depth() != dest.get_depth())
            f = Video::create(dest.get_width(), dest.get_height(), dest.get_depth());
        // On failure the frame is dropped before any plug-in callback runs, and the destination is
        // left as it was.
        if (!f || video_scale(*f, s, KAL_VIDEO_SCALE_NEAREST) != KAL_OK)
            return;
        sources[i] = f;
    }
    const KalPluginInfo& info = get_info();
    d.plugin->queue.release_handed_out();
    // Events are delivered before drawing, so changes the plug-in makes in response can affect
    // this same frame.
    info.events(d.plugin.get(), &d.plugin->queue);
    // The palette callback is optional and matters only for 8-bit output. It fills the instance's
    // palette, which is put on the destination before apply draws the indices.
    if (dest.get_depth() == KAL_VIDEO_DEPTH_8BIT && info.morph->palette) {
        info.morph->palette(d.plugin.get(), d.progress, &audio, &d.palette, sources[0].get(),
                            sources[1].get());
        dest.set_palette(d.palette);
    }
    info.morph->apply(d.plugin.get(), d.progress, &audio, &dest, sources[0].get(), sources[1].get());
}

void Morph::ref()
{
    ++m_refcount;
}

void Morph::unref()
{
    // Dropping the last reference destroys the object, so it must come from new, as in load, and
    // the caller must not touch it afterwards.
    if (--m_refcount == 0)
        delete this;
}

} // namespace KN
