// One EGL context per GL actor instance, drawing into a pbuffer of the frame's size: a
// window-like default framebuffer whose 8-bit BGRA layout reads back at the speed of a memcpy
// (a framebuffer object stores RGBA in llvmpipe and reads back four times slower).
#include "gl/egl.hpp"

#include <kaleon/gl_context.hpp>

#include <atomic>
#include <cstring>
#include <vector>

namespace KN {

namespace {
// Raised in create() as soon as EGL hands over a context and lowered in the destructor; atomic, so
// contexts made and destroyed on different threads can share it.
std::atomic<int> contexts_alive{0};
} // namespace

int gl_contexts_alive()
{
    return contexts_alive.load();
}

// The configuration is fixed once create() has chosen it, and each later pbuffer is made from it
// so that the context can draw into it. A context of EGL_NO_CONTEXT means create() stopped early
// and there is nothing to free. Width and height describe the surface and change only after the
// context has moved onto it.
struct GLContext::Impl {
    const Egl* egl = nullptr;
    EGLConfig config = nullptr;
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;
    int width = 0;
    int height = 0;
    bool pack_invert = false;
    std::vector<uint32_t> flipped; // read-back rows, bottom first, when pack_invert is missing
};

namespace {

// Colour sizes are only tested against the 8-bit ceiling; depth and stencil go on to choose_config
// as minimums.
struct Request {
    int red = 0, green = 0, blue = 0, alpha = 0, depth = 0, stencil = 0;
};

// The descriptor's entries → what the framebuffer must hold; an entry no framebuffer object
// can honour is refused by name.
bool read_request(const KalVideoAttrOptions* options, Request& request, std::string* error)
{
    // Set ahead of the null test, so missing options and a list without a depth entry both give 16
    // bits; an explicit depth of 0 still replaces it.
    request.depth = 16;
    if (!options)
        return true;
    // Entries apply in order, so a repeated size attribute keeps its last value.
    for (const KalGLAttrEntry& entry : options->gl_attrs) {
        const int v = entry.value;
        switch (entry.attribute) {
        case KAL_GL_ATTRIBUTE_NONE:
        case KAL_GL_ATTRIBUTE_BUFFER_SIZE:
        case KAL_GL_ATTRIBUTE_DOUBLEBUFFER: // the frame is read back, never shown half-drawn
            break;
        case KAL_GL_ATTRIBUTE_RGBA:
            if (v == 0) {
                *error = "colour-index OpenGL (RGBA 0) is not offered";
                return false;
            }
            break;
        case KAL_GL_ATTRIBUTE_RED_SIZE: request.red = v; break;
        case KAL_GL_ATTRIBUTE_GREEN_SIZE: request.green = v; break;
        case KAL_GL_ATTRIBUTE_BLUE_SIZE: request.blue = v; break;
        case KAL_GL_ATTRIBUTE_ALPHA_SIZE: request.alpha = v; break;
        case KAL_GL_ATTRIBUTE_DEPTH_SIZE: request.depth = v; break;
        case KAL_GL_ATTRIBUTE_STENCIL_SIZE: request.stencil = v; break;
        default:
            // A value of 0 asks for nothing and passes, even for an attribute not listed above;
            // any other value is refused.
            if (v != 0) {
                *error = "OpenGL attribute " + std::to_string(entry.attribute) + " = " +
                         std::to_string(v) +
                         " (level, stereo, aux or accumulation buffers) is not offered";
                return false;
            }
            break;
        }
    }
    // Smaller requests need no handling, because choose_config asks for 8 bits a channel
    // regardless: 5-6-5 passes and gets 8-8-8-8, while 10 bits of red is refused here.
    if (request.red > 8 || request.green > 8 || request.blue > 8 || request.alpha > 8) {
        *error = "more than 8 bits a colour are not offered";
        return false;
    }
    return true;
}

EGLint config_value(const Egl& e, EGLConfig config, EGLint attribute)
{
    // Stays 0 when the query fails, which the callers treat as unsuitable: 0 is not 8 bits, and a
    // size limit of 0 makes resize() refuse.
    EGLint value = 0;
    e.GetConfigAttrib(e.display, config, attribute, &value);
    return value;
}

// A pbuffer configuration with the depth and stencil asked for and exactly 8 bits of blue,
// green, red and alpha, the layout that reads back without conversion. EGL sorts deeper
// colour first, so the list is searched; the first match is the smallest depth buffer that
// serves.
bool choose_config(const Egl& e, const Request& request, EGLConfig& chosen, std::string* error)
{
    // EGL reads these sizes as minimums, so deeper colour still gets through and the exact test
    // has to follow in the loop below.
    const EGLint want[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                           EGL_COLOR_BUFFER_TYPE, EGL_RGB_BUFFER, EGL_RED_SIZE, 8,
                           EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                           EGL_DEPTH_SIZE, request.depth, EGL_STENCIL_SIZE, request.stencil,
                           EGL_NONE};
    EGLint count = 0;
    // With a null array the call only counts. Finding no match is a success to EGL, so a count of
    // 0 needs its own test.
    if (!e.ChooseConfig(e.display, want, nullptr, 0, &count) || count == 0) {
        *error = "EGL (" + e.platform + ") has no 8-bit RGBA pbuffer configuration with depth " +
                 std::to_string(request.depth) + " and stencil " +
                 std::to_string(request.stencil);
        return false;
    }
    std::vector<EGLConfig> configs(static_cast<std::size_t>(count));
    e.ChooseConfig(e.display, want, configs.data(), count, &count);
    // Stays in use when no entry has exactly 8 bits in each channel.
    chosen = configs[0];
    for (EGLConfig config : configs) {
        if (config_value(e, config, EGL_RED_SIZE) == 8 &&
            config_value(e, config, EGL_GREEN_SIZE) == 8 &&
            config_value(e, config, EGL_BLUE_SIZE) == 8 &&
            config_value(e, config, EGL_ALPHA_SIZE) == 8) {
            chosen = config;
            break;
        }
    }
    return true;
}

// Needs a current context. An extension's name can be the beginning of another's, so a hit counts
// only when it is bounded by spaces or the ends of the list.
bool has_gl_extension(const Egl& e, const char* name)
{
    const auto* list = reinterpret_cast<const char*>(e.glGetString(GL_EXTENSIONS));
    if (!list)
        return false;
    const std::size_t n = std::strlen(name);
    // Looking for GL_EXT_texture in "GL_EXT_texture3D GL_EXT_texture", the first hit is followed
    // by 3 and rejected, the search resumes after it, and the second hit ends the string and is
    // accepted. The test for the list's start comes first so that p[-1] is not read there.
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n)
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0'))
            return true;
    return false;
}

} // namespace

GLContext::GLContext() : m_impl(std::make_unique<Impl>()) {}

// Makes no context, so create() can still fail after this returns true.
bool GLContext::available(std::string* error)
{
    return egl(error) != nullptr;
}

// The steps depend on each other: the configuration serves both context and pbuffer, and the
// extension list can be read only once the context is current. On success the new context stays
// current on the calling thread.
std::unique_ptr<GLContext> GLContext::create(int width, int height,
                                             const KalVideoAttrOptions* options,
                                             std::string* error)
{
    // Stands in for a null error, so the steps below can write the message without testing the
    // pointer.
    std::string unused;
    if (!error)
        error = &unused;
    const Egl* e = egl(error);
    if (!e)
        return nullptr;
    if (width <= 0 || height <= 0) {
        *error = "an OpenGL frame of " + std::to_string(width) + "x" + std::to_string(height) +
                 " is empty";
        return nullptr;
    }
    Request request;
    if (!read_request(options, request, error))
        return nullptr;

    // Owned from here on: an early return below runs the destructor, which frees whatever has been
    // made so far.
    std::unique_ptr<GLContext> gl(new GLContext());
    Impl& d = *gl->m_impl;
    d.egl = e;
    if (!choose_config(*e, request, d.config, error))
        return nullptr;
    // Without this, EGL would create the context for its default API, OpenGL ES.
    e->BindAPI(EGL_OPENGL_API); // per thread
    const EGLint attrs[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                            EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    d.context = e->CreateContext(e->display, d.config, EGL_NO_CONTEXT, attrs);
    // Counted before the later steps, because the destructor lowers the count even when one of
    // them fails.
    if (d.context != EGL_NO_CONTEXT)
        ++contexts_alive;
    if (d.context == EGL_NO_CONTEXT) {
        *error = "EGL (" + e->platform + ") cannot make an OpenGL compatibility context (error " +
                 std::to_string(e->GetError()) + ")";
        return nullptr;
    }
    // Makes the first pbuffer. Its guard gives the thread back to any other context that was
    // current, hence the separate make_current() after it.
    if (!gl->resize(width, height)) {
        *error = "EGL (" + e->platform + ") cannot make a " + std::to_string(width) + "x" +
                 std::to_string(height) + " OpenGL frame";
        return nullptr;
    }
    if (!gl->make_current()) {
        *error = "EGL (" + e->platform + ") cannot make its OpenGL context current";
        return nullptr;
    }
    d.pack_invert = has_gl_extension(*e, "GL_MESA_pack_invert");
    return gl;
}

GLContext::~GLContext()
{
    Impl& d = *m_impl;
    if (d.context == EGL_NO_CONTEXT)
        return;
    const Egl& e = *d.egl;
    // Current nowhere any more: destroying frees it now rather than at the next switch.
    if (e.GetCurrentContext() == d.context)
        e.MakeCurrent(e.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    e.DestroyContext(e.display, d.context);
    --contexts_alive;
    // Absent when create() failed while making the first pbuffer.
    if (d.surface != EGL_NO_SURFACE)
        e.DestroySurface(e.display, d.surface);
}

bool GLContext::make_current()
{
    Impl& d = *m_impl;
    // The surface is compared as well as the context: resize() swaps the pbuffer under a context
    // that may already be current, and testing the context alone would leave it on the old one.
    if (d.egl->GetCurrentContext() == d.context &&
        d.egl->GetCurrentSurface(EGL_DRAW) == d.surface)
        return true;
    return d.egl->MakeCurrent(d.egl->display, d.surface, d.surface, d.context);
}

// Another context is remembered for the destructor to put back. When none was current, or this one
// already was, there is nothing to restore and this context stays current after the guard ends.
GLContext::Current::Current(GLContext& gl)
{
    const Egl& e = *gl.m_impl->egl;
    EGLContext before = e.GetCurrentContext();
    if (before != EGL_NO_CONTEXT && before != gl.m_impl->context) {
        // Must be read before make_current() below replaces the thread's binding.
        m_display = e.GetCurrentDisplay();
        m_context = before;
        m_draw = e.GetCurrentSurface(EGL_DRAW);
        m_read = e.GetCurrentSurface(EGL_READ);
    }
    m_ok = gl.make_current();
}

GLContext::Current::~Current()
{
    if (!m_context)
        return;
    // A destructor has no way to report an error, so the message is dropped.
    std::string unused;
    if (const Egl* e = egl(&unused))
        e->MakeCurrent(m_display, m_draw, m_read, m_context);
}

// A pbuffer has a fixed size: a new one replaces it, and the context moves onto it.
bool GLContext::resize(int width, int height)
{
    Impl& d = *m_impl;
    const Egl& e = *d.egl;
    if (width <= 0 || height <= 0)
        return false;
    // The same size keeps the pbuffer and what is drawn in it.
    if (d.surface != EGL_NO_SURFACE && width == d.width && height == d.height)
        return true;
    if (width > config_value(e, d.config, EGL_MAX_PBUFFER_WIDTH) ||
        height > config_value(e, d.config, EGL_MAX_PBUFFER_HEIGHT))
        return false;
    const EGLint attrs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    EGLSurface surface = e.CreatePbufferSurface(e.display, d.config, attrs);
    if (surface == EGL_NO_SURFACE)
        return false;
    // make_current() binds whatever d.surface holds, so the new pbuffer goes in first and the old
    // one is kept for going back.
    EGLSurface old = d.surface;
    d.surface = surface;
    {
        Current current(*this);
        // Puts the old pbuffer back; width and height have not been touched yet, so the object
        // still describes the surface it holds.
        if (!current) {
            d.surface = old;
            e.DestroySurface(e.display, surface);
            return false;
        }
    }
    // Destroyed only after the context has left it; the first call, from create(), has none.
    if (old != EGL_NO_SURFACE)
        e.DestroySurface(e.display, old);
    d.width = width;
    d.height = height;
    return true;
}

int GLContext::get_width() const
{
    return m_impl->width;
}

int GLContext::get_height() const
{
    return m_impl->height;
}

std::string GLContext::get_renderer() const
{
    // glGetString needs a current context. Binding it alters the thread's state rather than this
    // object's, hence the cast.
    Current current(const_cast<GLContext&>(*this));
    const auto* name = reinterpret_cast<const char*>(m_impl->egl->glGetString(GL_RENDERER));
    return name ? name : "";
}

// GL_BGRA with GL_UNSIGNED_INT_8_8_8_8_REV is 0xAARRGGBB in host order on any machine.
bool GLContext::read_pixels(Video& dest)
{
    Impl& d = *m_impl;
    const Egl& e = *d.egl;
    // The pitch must be whole pixels because GL_PACK_ROW_LENGTH counts pixels, not bytes: a pitch
    // of 2560 becomes 640.
    if (dest.get_depth() != KAL_VIDEO_DEPTH_32BIT || dest.get_width() != d.width ||
        dest.get_height() != d.height || dest.get_pitch() % 4 != 0) {
        kal_log(KAL_LOG_WARNING, "OpenGL read-back: a %dx%d frame into a %dx%d surface of depth %d",
                d.width, d.height, dest.get_width(), dest.get_height(), dest.get_depth());
        return false;
    }
    Current current(*this);
    if (!current)
        return false;
    // Errors the actor left behind are its own; only the read-back's count here.
    for (int i = 0; i < 16 && e.glGetError() != GL_NO_ERROR; ++i) {
    }
    // The pixel-store settings belong to the actor, so they are saved here, set to known values
    // for the read-back and popped afterwards.
    e.glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    e.glPixelStorei(GL_PACK_ALIGNMENT, 4);
    e.glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    e.glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    e.glPixelStorei(GL_PACK_SWAP_BYTES, GL_FALSE);
    auto* top = static_cast<uint8_t*>(dest.get_pixels());
    const std::size_t row_bytes = static_cast<std::size_t>(d.width) * 4;
    // OpenGL's row 0 is the bottom one, while dest starts at the top. With the extension the
    // driver flips the rows as it writes them straight into dest.
    if (d.pack_invert) {
        e.glPixelStorei(GL_PACK_ROW_LENGTH, dest.get_pitch() / 4);
        e.glPixelStorei(GL_PACK_INVERT_MESA, GL_TRUE);
        e.glReadPixels(0, 0, d.width, d.height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, top);
    } else {
        // Holds rows without padding and is kept between frames, so a steady size does not
        // allocate again.
        d.flipped.resize(static_cast<std::size_t>(d.width) * d.height);
        e.glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        e.glReadPixels(0, 0, d.width, d.height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                       d.flipped.data());
        // For a height of 480, row 0 comes from row 479 and row 479 from row 0. Only the pixels
        // are copied, so padding at the end of dest's rows is left as it was.
        for (int y = 0; y < d.height; ++y)
            std::memcpy(top + static_cast<std::size_t>(y) * dest.get_pitch(),
                        d.flipped.data() + static_cast<std::size_t>(d.height - 1 - y) * d.width,
                        row_bytes);
    }
    // Popped before the error test, so a failed read-back restores the actor's settings too.
    e.glPopClientAttrib();
    const GLenum status = e.glGetError();
    if (status != GL_NO_ERROR) {
        kal_log(KAL_LOG_WARNING, "OpenGL read-back failed (error 0x%04x)", status);
        return false;
    }
    return true;
}

} // namespace KN
