// An OpenGL actor for the host's tests. Like the probe it reports every callback through the
// host log ("glprobe: ..."), here with whether an OpenGL context was current. Each frame it
// clears to grey (parameter "shade") and draws red in the top-left quarter, green in the
// top-right and blue in the bottom-left, in OpenGL's bottom-up coordinates through GLU, then
// reads its own top-left pixel back and reports it.
#include <kaleon/kaleon.h>

#include <GL/gl.h>
#include <GL/glu.h>

namespace {

struct GLProbePrivate {
    int shade;
    GLuint texture;
};

#define GLPROBE_LOG(...) kal_log(KAL_LOG_DEBUG, "glprobe: " __VA_ARGS__)

// glGetString answers null when no context is current.
int current()
{
    return glGetString(GL_VERSION) != nullptr;
}

int glprobe_init(KalPluginData* plugin)
{
    auto* priv = static_cast<GLProbePrivate*>(kal_mem_malloc0(sizeof(GLProbePrivate)));
    kal_plugin_set_private(plugin, priv);
    // The first texture name of a context of its own is 1; a shared context would give 2.
    glGenTextures(1, &priv->texture);
    GLPROBE_LOG("init current %d texture %u", current(), priv->texture);
    kal_param_list_add_many(kal_plugin_get_params(plugin),
                            kal_param_new("shade", "Grey of the background", KAL_PARAM_TYPE_INTEGER,
                                          KAL_PARAM_DEFAULT_INT(64),
                                          kal_param_in_range(KAL_PARAM_TYPE_INTEGER, 0, 255)),
                            nullptr);
    priv->shade = 64;
    return 1;
}

void glprobe_cleanup(KalPluginData* plugin)
{
    auto* priv = static_cast<GLProbePrivate*>(kal_plugin_get_private(plugin));
    GLPROBE_LOG("cleanup current %d", current());
    glDeleteTextures(1, &priv->texture);
    kal_mem_free(priv);
}

int glprobe_events(KalPluginData* plugin, KalEventQueue* events)
{
    auto* priv = static_cast<GLProbePrivate*>(kal_plugin_get_private(plugin));
    GLPROBE_LOG("events current %d", current());
    KalEvent ev;
    while (kal_event_queue_poll(events, &ev)) {
        if (ev.type == KAL_EVENT_RESIZE) {
            glViewport(0, 0, ev.event.resize.width, ev.event.resize.height);
            GLint viewport[4];
            glGetIntegerv(GL_VIEWPORT, viewport);
            GLPROBE_LOG("resize %dx%d viewport %dx%d", ev.event.resize.width,
                        ev.event.resize.height, viewport[2], viewport[3]);
        } else if (ev.type == KAL_EVENT_PARAM &&
                   kal_param_has_name(ev.event.param.param, "shade")) {
            priv->shade = kal_param_get_value_integer(ev.event.param.param);
        }
    }
    return 1;
}

// At least 32 each way, like the OpenGL actors.
void glprobe_requisition(KalPluginData*, int* width, int* height)
{
    if (*width < 32)
        *width = 32;
    if (*height < 32)
        *height = 32;
}

KalPalette* glprobe_palette(KalPluginData*)
{
    return nullptr;
}

void quad(float x0, float y0, float x1, float y1)
{
    glBegin(GL_QUADS);
    glVertex2f(x0, y0);
    glVertex2f(x1, y0);
    glVertex2f(x1, y1);
    glVertex2f(x0, y1);
    glEnd();
}

void glprobe_render(KalPluginData* plugin, KalVideo*, KalAudio*)
{
    auto* priv = static_cast<GLProbePrivate*>(kal_plugin_get_private(plugin));
    const float grey = static_cast<float>(priv->shade) / 255.0f;
    glClearColor(grey, grey, grey, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(0.0, 1.0, 0.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor3f(1.0f, 0.0f, 0.0f);
    quad(0.0f, 0.5f, 0.5f, 1.0f);
    glColor3f(0.0f, 1.0f, 0.0f);
    quad(0.5f, 0.5f, 1.0f, 1.0f);
    glColor3f(0.0f, 0.0f, 1.0f);
    quad(0.0f, 0.0f, 0.5f, 0.5f);

    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    GLubyte rgba[4] = {0, 0, 0, 0};
    glReadPixels(0, viewport[3] - 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    GLPROBE_LOG("render current %d top-left %d,%d,%d", current(), rgba[0], rgba[1], rgba[2]);
}

KalActorCallbacks glprobe_actor = {
    glprobe_requisition, glprobe_palette, glprobe_render, nullptr, {KAL_VIDEO_DEPTH_GL, {}},
};

const KalPluginInfo glprobe_info = {
    KAL_PLUGIN_KIND_ACTOR, "glprobe", "GL probe", "The kaleon developers", "0.5",
    "Draws known shapes with OpenGL", "An OpenGL actor for the host's own tests.",
    KAL_PLUGIN_LICENSE_GPL, nullptr, glprobe_init, glprobe_cleanup, glprobe_events, nullptr,
    {&glprobe_actor},
};

} // namespace

extern "C" KAL_PLUGIN_EXPORT const int __kn_plugin_kaleon_api_version = KAL_PLUGIN_API_VERSION;

// The attributes both OpenGL actors of this system ask for.
extern "C" KAL_PLUGIN_EXPORT const KalPluginInfo* get_plugin_info(void)
{
    KalVideoAttrOptions& options = glprobe_actor.video_options;
    KAL_VIDEO_ATTR_OPTIONS_GL_ENTRY(options, KAL_GL_ATTRIBUTE_RGBA, 1);
    KAL_VIDEO_ATTR_OPTIONS_GL_ENTRY(options, KAL_GL_ATTRIBUTE_DOUBLEBUFFER, 1);
    KAL_VIDEO_ATTR_OPTIONS_GL_ENTRY(options, KAL_GL_ATTRIBUTE_RED_SIZE, 5);
    KAL_VIDEO_ATTR_OPTIONS_GL_ENTRY(options, KAL_GL_ATTRIBUTE_GREEN_SIZE, 5);
    KAL_VIDEO_ATTR_OPTIONS_GL_ENTRY(options, KAL_GL_ATTRIBUTE_BLUE_SIZE, 5);
    KAL_VIDEO_ATTR_OPTIONS_GL_ENTRY(options, KAL_GL_ATTRIBUTE_DEPTH_SIZE, 16);
    return &glprobe_info;
}
