// A headless OpenGL compatibility context (EGL on Mesa's surfaceless platform, llvmpipe where
// there is no GPU) drawing into a framebuffer object of the frame's size with a depth buffer.
// Made current on construction; the frame is read back as RGBA rows, bottom row first.
#ifndef ASTRELLE_TESTS_GL_CONTEXT_H
#define ASTRELLE_TESTS_GL_CONTEXT_H

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <string>
#include <vector>

// Owns one EGL context and one framebuffer object with a colour and a depth renderbuffer.
// Construction either runs to the end and sets m_ok, or stops at the first failing step with the
// reason in m_error. Callers must test ok() before drawing, since no exception is thrown. The
// framebuffer stays bound after construction, so ordinary GL drawing and read_pixels() both reach
// it without further set-up.
class GlContext {
public:
    GlContext(int width, int height) : m_width(width), m_height(height)
    {
        // This entry point belongs to an EGL extension, so it is looked up at run time and may
        // come back null.
        auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!get_display)
            { fail("no eglGetPlatformDisplayEXT"); return; }
        m_display = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (m_display == EGL_NO_DISPLAY || !eglInitialize(m_display, nullptr, nullptr))
            { fail("cannot open the surfaceless EGL display"); return; }
        // EGL creates OpenGL ES contexts unless told otherwise, so desktop OpenGL must be bound
        // before eglCreateContext.
        if (!eglBindAPI(EGL_OPENGL_API))
            { fail("no desktop OpenGL through EGL"); return; }
        // No surface type is asked for, so EGL applies its default of window surfaces; a platform
        // without them may match nothing, and the null configuration below covers that case.
        const EGLint config_attrs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
        EGLConfig config = nullptr;
        EGLint count = 0;
        if (!eglChooseConfig(m_display, config_attrs, &config, 1, &count) || count < 1)
            config = nullptr; // surfaceless contexts may do without a configuration
        // The compatibility profile keeps fixed-function calls such as glBegin and the matrix
        // stacks, which a core profile drops.
        const EGLint context_attrs[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
        m_context = eglCreateContext(m_display, config, EGL_NO_CONTEXT, context_attrs);
        if (m_context == EGL_NO_CONTEXT)
            { fail("cannot create a compatibility context"); return; }
        // Neither a draw nor a read surface is given, so there is no default framebuffer to draw
        // into; the framebuffer object made below takes its place.
        if (!eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context))
            { fail("cannot make the context current"); return; }
        gen_framebuffers = reinterpret_cast<PFNGLGENFRAMEBUFFERSPROC>(eglGetProcAddress("glGenFramebuffers"));
        bind_framebuffer = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(eglGetProcAddress("glBindFramebuffer"));
        gen_renderbuffers = reinterpret_cast<PFNGLGENRENDERBUFFERSPROC>(eglGetProcAddress("glGenRenderbuffers"));
        bind_renderbuffer = reinterpret_cast<PFNGLBINDRENDERBUFFERPROC>(eglGetProcAddress("glBindRenderbuffer"));
        renderbuffer_storage = reinterpret_cast<PFNGLRENDERBUFFERSTORAGEPROC>(eglGetProcAddress("glRenderbufferStorage"));
        framebuffer_renderbuffer = reinterpret_cast<PFNGLFRAMEBUFFERRENDERBUFFERPROC>(eglGetProcAddress("glFramebufferRenderbuffer"));
        check_status = reinterpret_cast<PFNGLCHECKFRAMEBUFFERSTATUSPROC>(eglGetProcAddress("glCheckFramebufferStatus"));
        delete_framebuffers = reinterpret_cast<PFNGLDELETEFRAMEBUFFERSPROC>(eglGetProcAddress("glDeleteFramebuffers"));
        delete_renderbuffers = reinterpret_cast<PFNGLDELETERENDERBUFFERSPROC>(eglGetProcAddress("glDeleteRenderbuffers"));
        // The two delete functions are not required here; the destructor tests them itself before
        // use.
        if (!gen_framebuffers || !bind_framebuffer || !gen_renderbuffers || !bind_renderbuffer ||
            !renderbuffer_storage || !framebuffer_renderbuffer || !check_status)
            { fail("no framebuffer objects"); return; }
        gen_framebuffers(1, &m_fbo);
        bind_framebuffer(GL_FRAMEBUFFER, m_fbo);
        gen_renderbuffers(2, m_rbo);
        bind_renderbuffer(GL_RENDERBUFFER, m_rbo[0]);
        // Both renderbuffers take the same width and height, so the whole frame has colour as well
        // as depth.
        renderbuffer_storage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        framebuffer_renderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_rbo[0]);
        bind_renderbuffer(GL_RENDERBUFFER, m_rbo[1]);
        renderbuffer_storage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
        framebuffer_renderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_rbo[1]);
        if (check_status(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            { fail("incomplete framebuffer"); return; }
        // Without a surface there is no size from which GL could set an initial viewport, so it is
        // set to the whole frame here.
        glViewport(0, 0, width, height);
        m_ok = true;
    }

    ~GlContext()
    {
        // A constructor that failed before eglCreateContext succeeded leaves nothing to release.
        // One that failed later may still have m_fbo at 0, in which case only the context goes.
        if (m_context != EGL_NO_CONTEXT) {
            if (m_fbo && delete_framebuffers && delete_renderbuffers) {
                delete_framebuffers(1, &m_fbo);
                delete_renderbuffers(2, m_rbo);
            }
            // EGL puts off destroying a context while it is current, so it is released from the
            // thread first.
            eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext(m_display, m_context);
        }
    }

    // A copy would delete the same framebuffer and context a second time.
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    bool ok() const { return m_ok; }
    const std::string& error() const { return m_error; }
    int width() const { return m_width; }
    int height() const { return m_height; }

    // Reads from the framebuffer bound at the time of the call, so this context must be current
    // with m_fbo bound. The result holds four bytes a pixel: a 4x3 frame gives 48 bytes, and its
    // first 16 are the bottom row.
    std::vector<uint8_t> read_pixels() const
    {
        std::vector<uint8_t> pixels(static_cast<size_t>(m_width) * static_cast<size_t>(m_height) * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

private:
    // Only records the reason; each caller must return right after it so that m_ok stays false.
    void fail(const char* why) { m_error = why; }

    int m_width, m_height;
    bool m_ok = false;
    std::string m_error;
    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLContext m_context = EGL_NO_CONTEXT;
    GLuint m_fbo = 0;
    GLuint m_rbo[2] = {0, 0};
    PFNGLGENFRAMEBUFFERSPROC gen_framebuffers = nullptr;
    PFNGLBINDFRAMEBUFFERPROC bind_framebuffer = nullptr;
    PFNGLGENRENDERBUFFERSPROC gen_renderbuffers = nullptr;
    PFNGLBINDRENDERBUFFERPROC bind_renderbuffer = nullptr;
    PFNGLRENDERBUFFERSTORAGEPROC renderbuffer_storage = nullptr;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC framebuffer_renderbuffer = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC check_status = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC delete_framebuffers = nullptr;
    PFNGLDELETERENDERBUFFERSPROC delete_renderbuffers = nullptr;
};

#endif
