// One EGL context per GL actor instance, drawing into a framebuffer object of the frame's size
// (a surfaceless context has no window to draw into).
#include "gl/egl.hpp"

#include <kaleon/gl_context.hpp>

#include <cstring>
#include <vector>

namespace KN {

struct GLContext::Impl {
    const Egl* egl = nullptr;
    EGLContext context = EGL_NO_CONTEXT;
    GLuint framebuffer = 0;
    GLuint color = 0;
    GLuint depth = 0;
    GLenum color_format = GL_RGBA8;
    GLenum depth_format = GL_DEPTH_COMPONENT24;
    GLenum depth_attachment = GL_DEPTH_ATTACHMENT;
    int width = 0;
    int height = 0;
    bool pack_invert = false;
    std::vector<uint32_t> flipped; // read-back rows, bottom first, when pack_invert is missing
};

namespace {

struct Request {
    int red = 0, green = 0, blue = 0, alpha = 0, depth = 0, stencil = 0;
};

// The descriptor's entries → what the framebuffer must hold; an entry no framebuffer object
// can honour is refused by name.
bool read_request(const KalVideoAttrOptions* options, Request& request, std::string* error)
{
    request.depth = 16;
    if (!options)
        return true;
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
            if (v != 0) {
                *error = "OpenGL attribute " + std::to_string(entry.attribute) + " = " +
                         std::to_string(v) +
                         " (level, stereo, aux or accumulation buffers) is not offered";
                return false;
            }
            break;
        }
    }
    if (request.red > 8 || request.green > 8 || request.blue > 8 || request.alpha > 8 ||
        request.depth > 32 || request.stencil > 8) {
        *error = "more than 8 bits a colour, 32 depth or 8 stencil bits are not offered";
        return false;
    }
    return true;
}

bool has_gl_extension(const Egl& e, const char* name)
{
    const auto* list = reinterpret_cast<const char*>(e.glGetString(GL_EXTENSIONS));
    if (!list)
        return false;
    const std::size_t n = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n)
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0'))
            return true;
    return false;
}

} // namespace

GLContext::GLContext() : m_impl(std::make_unique<Impl>()) {}

bool GLContext::available(std::string* error)
{
    return egl(error) != nullptr;
}

std::unique_ptr<GLContext> GLContext::create(int width, int height,
                                             const KalVideoAttrOptions* options,
                                             std::string* error)
{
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

    std::unique_ptr<GLContext> gl(new GLContext());
    Impl& d = *gl->m_impl;
    d.egl = e;
    // A framebuffer without alpha reads back opaque, as a window shows it.
    d.color_format = request.alpha > 0 ? GL_RGBA8 : GL_RGB8;
    if (request.stencil > 0) {
        d.depth_format = GL_DEPTH24_STENCIL8;
        d.depth_attachment = GL_DEPTH_STENCIL_ATTACHMENT;
    } else {
        d.depth_format = request.depth > 24 ? GL_DEPTH_COMPONENT32 : GL_DEPTH_COMPONENT24;
    }

    e->BindAPI(EGL_OPENGL_API); // per thread
    EGLConfig config = EGL_NO_CONFIG_KHR;
    if (!e->no_config_context) {
        const EGLint want[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
        EGLint count = 0;
        if (!e->ChooseConfig(e->display, want, &config, 1, &count) || count == 0) {
            *error = "EGL (" + e->platform + ") has no configuration for desktop OpenGL";
            return nullptr;
        }
    }
    const EGLint attrs[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                            EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    d.context = e->CreateContext(e->display, config, EGL_NO_CONTEXT, attrs);
    if (d.context == EGL_NO_CONTEXT) {
        *error = "EGL (" + e->platform + ") cannot make an OpenGL compatibility context (error " +
                 std::to_string(e->GetError()) + ")";
        return nullptr;
    }
    if (!gl->make_current()) {
        *error = "EGL (" + e->platform + ") cannot make its OpenGL context current";
        return nullptr;
    }
    d.pack_invert = has_gl_extension(*e, "GL_MESA_pack_invert");
    e->glGenFramebuffers(1, &d.framebuffer);
    e->glGenRenderbuffers(1, &d.color);
    e->glGenRenderbuffers(1, &d.depth);
    e->glBindFramebuffer(GL_FRAMEBUFFER, d.framebuffer);
    if (!gl->resize(width, height)) {
        *error = "OpenGL cannot make a " + std::to_string(width) + "x" + std::to_string(height) +
                 " framebuffer";
        return nullptr;
    }
    e->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, d.color);
    e->glFramebufferRenderbuffer(GL_FRAMEBUFFER, d.depth_attachment, GL_RENDERBUFFER, d.depth);
    if (e->glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        *error = "OpenGL framebuffer incomplete";
        return nullptr;
    }
    // Like a new window: the whole frame is the viewport until the actor says otherwise.
    e->glViewport(0, 0, width, height);
    return gl;
}

GLContext::~GLContext()
{
    Impl& d = *m_impl;
    if (d.context == EGL_NO_CONTEXT)
        return;
    const Egl& e = *d.egl;
    {
        Current current(*this);
        if (current) {
            const GLuint buffers[] = {d.color, d.depth};
            e.glDeleteRenderbuffers(2, buffers);
            e.glDeleteFramebuffers(1, &d.framebuffer);
        }
    }
    // Current nowhere any more: destroying frees it now rather than at the next switch.
    if (e.GetCurrentContext() == d.context)
        e.MakeCurrent(e.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    e.DestroyContext(e.display, d.context);
}

bool GLContext::make_current()
{
    Impl& d = *m_impl;
    if (d.egl->GetCurrentContext() == d.context)
        return true;
    return d.egl->MakeCurrent(d.egl->display, EGL_NO_SURFACE, EGL_NO_SURFACE, d.context);
}

GLContext::Current::Current(GLContext& gl)
{
    const Egl& e = *gl.m_impl->egl;
    EGLContext before = e.GetCurrentContext();
    if (before != EGL_NO_CONTEXT && before != gl.m_impl->context) {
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
    std::string unused;
    if (const Egl* e = egl(&unused))
        e->MakeCurrent(m_display, m_draw, m_read, m_context);
}

bool GLContext::resize(int width, int height)
{
    Impl& d = *m_impl;
    const Egl& e = *d.egl;
    Current current(*this);
    if (!current || width <= 0 || height <= 0)
        return false;
    GLint largest = 0;
    e.glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &largest);
    if (width > largest || height > largest)
        return false;
    while (e.glGetError() != GL_NO_ERROR) {
    }
    e.glBindRenderbuffer(GL_RENDERBUFFER, d.color);
    e.glRenderbufferStorage(GL_RENDERBUFFER, d.color_format, width, height);
    e.glBindRenderbuffer(GL_RENDERBUFFER, d.depth);
    e.glRenderbufferStorage(GL_RENDERBUFFER, d.depth_format, width, height);
    e.glBindRenderbuffer(GL_RENDERBUFFER, 0);
    if (e.glGetError() != GL_NO_ERROR)
        return false;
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
    Current current(const_cast<GLContext&>(*this));
    const auto* name = reinterpret_cast<const char*>(m_impl->egl->glGetString(GL_RENDERER));
    return name ? name : "";
}

// GL_BGRA with GL_UNSIGNED_INT_8_8_8_8_REV is 0xAARRGGBB in host order on any machine.
bool GLContext::read_pixels(Video& dest)
{
    Impl& d = *m_impl;
    const Egl& e = *d.egl;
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
    e.glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    e.glPixelStorei(GL_PACK_ALIGNMENT, 4);
    e.glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    e.glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    e.glPixelStorei(GL_PACK_SWAP_BYTES, GL_FALSE);
    auto* top = static_cast<uint8_t*>(dest.get_pixels());
    const std::size_t row_bytes = static_cast<std::size_t>(d.width) * 4;
    if (d.pack_invert) {
        e.glPixelStorei(GL_PACK_ROW_LENGTH, dest.get_pitch() / 4);
        e.glPixelStorei(GL_PACK_INVERT_MESA, GL_TRUE);
        e.glReadPixels(0, 0, d.width, d.height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, top);
    } else {
        d.flipped.resize(static_cast<std::size_t>(d.width) * d.height);
        e.glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        e.glReadPixels(0, 0, d.width, d.height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                       d.flipped.data());
        for (int y = 0; y < d.height; ++y)
            std::memcpy(top + static_cast<std::size_t>(y) * dest.get_pitch(),
                        d.flipped.data() + static_cast<std::size_t>(d.height - 1 - y) * d.width,
                        row_bytes);
    }
    e.glPopClientAttrib();
    const GLenum status = e.glGetError();
    if (status != GL_NO_ERROR) {
        kal_log(KAL_LOG_WARNING, "OpenGL read-back failed (error 0x%04x)", status);
        return false;
    }
    return true;
}

} // namespace KN
