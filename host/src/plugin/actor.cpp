// Drives one actor through its lifecycle: load, init, size negotiation, frames, cleanup.
#include "plugin/loader.hpp"
#include "plugin/plugin_data.hpp"
#include "random/random_internal.hpp"
#include "video/video_internal.hpp"

#include <kaleon/gl_context.hpp>
#include <kaleon/kaleon.hpp>

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace KN {

namespace {

// Plug-ins that keep their engine state at module level: a second live instance would share
// the first one's state and free it under it, so the host allows one at a time.
constexpr std::string_view kSingleInstanceActors[] = {"quenzel", "swarmel", "astrelle"};

bool single_instance(std::string_view name)
{
    for (std::string_view n : kSingleInstanceActors)
        if (n == name)
            return true;
    return false;
}

// Names of the single-instance plug-ins that have a live instance (from init to cleanup).
// Never destroyed: an actor held by a static object of a program ends after this one would.
std::set<std::string, std::less<>>& live_single_instances()
{
    static auto* names = new std::set<std::string, std::less<>>;
    return *names;
}

} // namespace

struct Actor::Impl {
    std::unique_ptr<LoadedLibrary> library;
    std::unique_ptr<PluginData> plugin;
    bool realized = false;
    bool init_failed = false;           // not tried again: the handle holds what init left
    bool holds_single_instance = false; // this instance is its plug-in's one live instance
    VideoPtr target;
    // The surface the plug-in draws into when its size or depth differs from the target's.
    VideoPtr render_surface;
    // The render surface converted to the target depth before scaling (both differ).
    VideoPtr converted;
    KalVideoDepth render_depth = KAL_VIDEO_DEPTH_NONE;
    KalVideoDepth requested_depth = KAL_VIDEO_DEPTH_NONE; // the last depth asked for
    bool negotiated = false;
    bool resize_queued = false;
    int render_width = 0;
    int render_height = 0;
    Palette palette{256};
    bool has_palette = false;
    // An actor that declares GL depth gets its own context at realize, current in every
    // callback; its frames are read back into the 32-bit render surface (or the target).
    std::unique_ptr<GLContext> gl;

    const KalActorCallbacks& callbacks() const { return *library->info()->actor; }
    const char* name() const { return library->info()->plugin_name; }

    // The plug-in's cleanup, and the end of its live instance.
    void cleanup()
    {
        library->info()->cleanup(plugin.get());
        if (holds_single_instance)
            live_single_instances().erase(library->info()->plugin_name);
        holds_single_instance = false;
    }
};

namespace {

// The GL context current for one callback or frame, when the actor has one.
class GLScope {
public:
    explicit GLScope(GLContext* gl)
    {
        if (gl)
            m_current.emplace(*gl);
    }

private:
    std::optional<GLContext::Current> m_current;
};

// A GL-only actor is read back into 32 bits; the target's own depth serves when it is one.
KalVideoDepth surface_depth(KalVideoDepth render)
{
    return render == KAL_VIDEO_DEPTH_GL ? KAL_VIDEO_DEPTH_32BIT : render;
}

} // namespace

Actor::Actor() : m_impl(std::make_unique<Impl>()) {}

// cleanup runs only for an instance that init created; the library is closed after the
// host-side objects that may point into it (validators, the descriptor) are gone.
Actor::~Actor()
{
    if (m_impl->realized) {
        GLScope gl(m_impl->gl.get());
        m_impl->cleanup();
    }
    m_impl->gl.reset();
    m_impl->render_surface.reset();
    m_impl->converted.reset();
    m_impl->target.reset();
    m_impl->plugin.reset();
    m_impl->library.reset();
}

ActorPtr Actor::load(std::string_view name)
{
    std::string error;
    ActorPtr actor = load(name, &error);
    if (!actor)
        kal_log(KAL_LOG_CRITICAL, "%s", error.c_str());
    return actor;
}

// The plug-in handle exists from load on, so that requisition (allowed before init) receives
// a real handle; its random context is seeded at realize, in creation order.
ActorPtr Actor::load(std::string_view name, std::string* error)
{
    auto library = load_plugin_library(KAL_PLUGIN_KIND_ACTOR, name, error);
    if (!library)
        return nullptr;
    ActorPtr actor = ActorPtr::adopt(new Actor());
    actor->m_impl->plugin = std::make_unique<PluginData>(library->info());
    actor->m_impl->library = std::move(library);
    return actor;
}

bool Actor::realize()
{
    std::string error;
    if (realize(&error))
        return true;
    kal_log(KAL_LOG_WARNING, "%s", error.c_str());
    return false;
}

bool Actor::realize(std::string* error)
{
    Impl& d = *m_impl;
    if (d.realized)
        return true;
    const char* name = d.library->info()->plugin_name;
    auto fail = [&](std::string why) {
        if (error)
            *error = std::move(why);
        return false;
    };
    if (d.init_failed)
        return fail(std::string("actor '") + name + "' cannot run: its init failed");
    if (single_instance(name) && live_single_instances().contains(name))
        return fail(std::string("actor '") + name +
                    "' allows one live instance per process, and one is running already");
    d.plugin->rng.set_seed(random_next_instance_seed());
    if ((get_supported_depths() & KAL_VIDEO_DEPTH_GL) && !d.gl) {
        // Sized as negotiated when that came first; resize events give the real size anyway.
        int width = 640, height = 400;
        if (d.render_width > 0) {
            width = d.render_width;
            height = d.render_height;
        } else if (d.target) {
            width = d.target->get_width();
            height = d.target->get_height();
        }
        std::string why;
        d.gl = GLContext::create(width, height, &d.callbacks().video_options, &why);
        if (!d.gl)
            return fail(std::string("actor '") + name + "' cannot run: " + why);
    }
    if (single_instance(name)) {
        live_single_instances().insert(name);
        d.holds_single_instance = true;
    }
    GLScope gl(d.gl.get());
    if (d.library->info()->init(d.plugin.get()) == 0) {
        // init may have attached its record and more before failing; cleanup releases them.
        d.cleanup();
        d.init_failed = true;
        return fail(std::string("actor '") + name + "' cannot run: its init failed");
    }
    d.realized = true;
    return true;
}

int Actor::get_supported_depths() const
{
    return m_impl->callbacks().video_options.depth;
}

const KalPluginInfo& Actor::get_info() const
{
    return *m_impl->library->info();
}

const std::string& Actor::get_path() const
{
    return m_impl->library->path();
}

PluginData& Actor::get_plugin() const
{
    return *m_impl->plugin;
}

KalParamList* Actor::get_params() const
{
    return &m_impl->plugin->params;
}

KalEventQueue* Actor::get_event_queue() const
{
    return &m_impl->plugin->queue;
}

// A new target invalidates the negotiated surfaces; the next run negotiates again unless the
// caller does.
void Actor::set_video(VideoPtr video)
{
    m_impl->target = std::move(video);
    m_impl->negotiated = false;
}

VideoPtr Actor::get_video() const
{
    return m_impl->target;
}

void Actor::requisition(int& width, int& height) const
{
    m_impl->callbacks().requisition(m_impl->plugin.get(), &width, &height);
}

// The actor renders at `depth` when it supports it, else at the highest non-GL depth it does;
// GL when asked for GL or when it offers nothing else (read back into 32 bits). Unless forced, requisition picks the size. When size or depth differs from the target, the
// actor draws into its own surface and run() converts and scales (nearest) into the target.
bool Actor::video_negotiate(KalVideoDepth depth, bool noevent, bool forced)
{
    Impl& d = *m_impl;
    if (!d.target) {
        kal_log(KAL_LOG_WARNING, "actor '%s': video_negotiate without a target surface",
                get_info().plugin_name);
        return false;
    }
    const int supported = get_supported_depths();
    KalVideoDepth render = (supported & depth) && depth != KAL_VIDEO_DEPTH_GL
                               ? depth
                               : kal_video_depth_get_highest_nogl(supported);
    if ((supported & KAL_VIDEO_DEPTH_GL) &&
        (depth == KAL_VIDEO_DEPTH_GL || render == KAL_VIDEO_DEPTH_NONE))
        render = KAL_VIDEO_DEPTH_GL;
    if (render != KAL_VIDEO_DEPTH_GL && !video_depth_valid(render)) {
        kal_log(KAL_LOG_WARNING, "actor '%s' renders no depth this host can give it (depths 0x%x)",
                get_info().plugin_name, supported);
        return false;
    }
    int width = d.target->get_width();
    int height = d.target->get_height();
    if (!forced) {
        requisition(width, height);
        if (width <= 0 || height <= 0) {
            kal_log(KAL_LOG_WARNING, "actor '%s' asked for a %dx%d surface; using %dx%d",
                    get_info().plugin_name, width, height, d.target->get_width(),
                    d.target->get_height());
            width = d.target->get_width();
            height = d.target->get_height();
        }
    }
    if (render == KAL_VIDEO_DEPTH_GL && d.gl && !d.gl->resize(width, height)) {
        kal_log(KAL_LOG_WARNING, "actor '%s': OpenGL cannot draw a %dx%d frame",
                get_info().plugin_name, width, height);
        return false;
    }
    d.requested_depth = depth;
    d.render_depth = render;
    d.render_width = width;
    d.render_height = height;
    d.converted.reset();
    d.render_surface.reset();
    if (width != d.target->get_width() || height != d.target->get_height() ||
        surface_depth(render) != d.target->get_depth()) {
        d.render_surface = Video::create(width, height, surface_depth(render));
        if (!d.render_surface) {
            kal_log(KAL_LOG_WARNING, "actor '%s': cannot make a %dx%d surface",
                    get_info().plugin_name, width, height);
            return false;
        }
    }
    if (!noevent) {
        d.plugin->queue.add_resize(width, height);
        d.resize_queued = true;
    }
    d.negotiated = true;
    return true;
}

void Actor::run(Audio& audio)
{
    Impl& d = *m_impl;
    if (!d.realized || !d.target) {
        kal_log(KAL_LOG_WARNING, "actor '%s': run before realize or set_video",
                get_info().plugin_name);
        return;
    }
    if (!d.negotiated) {
        const KalVideoDepth depth = d.requested_depth != KAL_VIDEO_DEPTH_NONE ? d.requested_depth
                                                                            : d.target->get_depth();
        if (!video_negotiate(depth, false, false))
            return;
    }
    // The plug-ins learn their size only from resize events, so the first frame always has one.
    if (!d.resize_queued) {
        d.plugin->queue.add_resize(d.render_width, d.render_height);
        d.resize_queued = true;
    }
    const KalPluginInfo& info = get_info();
    Video& surface = d.render_surface ? *d.render_surface : *d.target;
    {
        GLScope gl(d.gl.get());
        d.plugin->queue.release_handed_out();
        info.events(d.plugin.get(), &d.plugin->queue);
        info.actor->render(d.plugin.get(), &surface, &audio);
        if (d.render_depth == KAL_VIDEO_DEPTH_GL && !d.gl->read_pixels(surface))
            return;
    }

    if (d.render_depth == KAL_VIDEO_DEPTH_8BIT && info.actor->palette) {
        if (Palette* pal = info.actor->palette(d.plugin.get())) {
            surface.set_palette(*pal);
            d.palette = *pal;
            d.has_palette = true;
        }
    }
    if (!d.render_surface)
        return;
    Video& target = *d.target;
    const Video& src = *d.render_surface;
    if (src.get_width() == target.get_width() && src.get_height() == target.get_height()) {
        video_convert_depth(target, src);
    } else if (src.get_depth() == target.get_depth()) {
        video_scale(target, src, KAL_VIDEO_SCALE_NEAREST);
    } else {
        if (!d.converted)
            d.converted = Video::create(src.get_width(), src.get_height(), target.get_depth());
        if (!d.converted)
            return;
        video_convert_depth(*d.converted, src);
        video_scale(target, *d.converted, KAL_VIDEO_SCALE_NEAREST);
    }
}

Palette* Actor::get_palette() const
{
    return m_impl->has_palette ? &m_impl->palette : nullptr;
}

void Actor::ref()
{
    ++m_refcount;
}

void Actor::unref()
{
    if (--m_refcount == 0)
        delete this;
}

} // namespace KN
