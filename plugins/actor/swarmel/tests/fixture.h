// Small fixtures for Swarmel's tests: a headless OpenGL context (EGL on Mesa's surfaceless
// platform, a compatibility context drawing into a framebuffer object of the frame's size
// with a depth buffer), the engine back at its start, and the host's log captured.
// Module state carries over between tests, as it does in the plug-in; each test sets what it
// relies on.
#pragma once

#include "beatdetector.h"
#include "etoile.h"

#include <kaleon/kaleon.h>
#include <kaleon/kaleon.hpp>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace swarmel::test {

// One context for the whole test program: the plug-in's texture lives in it.
class HeadlessGL {
    // Framebuffer objects are beyond OpenGL 1.1: their entry points come from EGL.
    PFNGLGENFRAMEBUFFERSPROC glGenFramebuffers = nullptr;
    PFNGLBINDFRAMEBUFFERPROC glBindFramebuffer = nullptr;
    PFNGLGENRENDERBUFFERSPROC glGenRenderbuffers = nullptr;
    PFNGLBINDRENDERBUFFERPROC glBindRenderbuffer = nullptr;
    PFNGLRENDERBUFFERSTORAGEPROC glRenderbufferStorage = nullptr;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC glFramebufferRenderbuffer = nullptr;

    template <typename F>
    static void entry(F& f, const char* name)
    {
        f = reinterpret_cast<F>(eglGetProcAddress(name));
    }

public:
    static HeadlessGL& get()
    {
        static HeadlessGL gl;
        return gl;
    }

    bool ok() const { return context_ != EGL_NO_CONTEXT; }
    const std::string& error() const { return error_; }

    // Makes the framebuffer width x height and binds it.
    void resize(int width, int height)
    {
        if (width == width_ && height == height_)
            return;
        width_ = width;
        height_ = height;
        glBindRenderbuffer(GL_RENDERBUFFER, colour_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        glBindRenderbuffer(GL_RENDERBUFFER, depth_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glViewport(0, 0, width, height);
    }

    // The frame as RGBA bytes, bottom row first.
    std::vector<uint8_t> pixels() const
    {
        std::vector<uint8_t> out(size_t(width_) * height_ * 4);
        glFinish();
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        return out;
    }

    int width() const { return width_; }
    int height() const { return height_; }

private:
    HeadlessGL()
    {
        auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!get_display) {
            error_ = "no eglGetPlatformDisplayEXT";
            return;
        }
        display_ = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, nullptr, nullptr)) {
            error_ = "no surfaceless EGL display";
            return;
        }
        eglBindAPI(EGL_OPENGL_API);
        // The frame goes to a framebuffer object, so the context needs no surface at all.
        const EGLint config_attrs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                       EGL_OPENGL_BIT, EGL_NONE};
        EGLConfig config = EGL_NO_CONFIG_KHR;
        EGLint count = 0;
        if (!eglChooseConfig(display_, config_attrs, &config, 1, &count) || count < 1)
            config = EGL_NO_CONFIG_KHR;
        const EGLint context_attrs[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
        context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, context_attrs);
        if (context_ == EGL_NO_CONTEXT ||
            !eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_)) {
            context_ = EGL_NO_CONTEXT;
            error_ = "no OpenGL compatibility context";
            return;
        }
        entry(glGenFramebuffers, "glGenFramebuffers");
        entry(glBindFramebuffer, "glBindFramebuffer");
        entry(glGenRenderbuffers, "glGenRenderbuffers");
        entry(glBindRenderbuffer, "glBindRenderbuffer");
        entry(glRenderbufferStorage, "glRenderbufferStorage");
        entry(glFramebufferRenderbuffer, "glFramebufferRenderbuffer");
        if (!glGenFramebuffers || !glBindFramebuffer || !glGenRenderbuffers ||
            !glBindRenderbuffer || !glRenderbufferStorage || !glFramebufferRenderbuffer) {
            context_ = EGL_NO_CONTEXT;
            error_ = "no framebuffer objects";
            return;
        }
        glGenFramebuffers(1, &fbo_);
        glGenRenderbuffers(1, &colour_);
        glGenRenderbuffers(1, &depth_);
        resize(640, 480);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
    }

    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLContext context_ = EGL_NO_CONTEXT;
    GLuint fbo_ = 0, colour_ = 0, depth_ = 0;
    int width_ = 0, height_ = 0;
    std::string error_;
};

// Collects the host's log lines while alive.
class LogCapture {
public:
    struct Line {
        int severity;
        std::string text;
    };
    LogCapture() { kal_log_set_handler(&LogCapture::handle, this); }
    ~LogCapture() { kal_log_set_handler(nullptr, nullptr); }
    std::vector<Line> lines;

    bool has(const std::string& text) const
    {
        for (const Line& l : lines)
            if (l.text == text)
                return true;
        return false;
    }

private:
    static void handle(int severity, const char*, int, const char*, const char* message, void* self)
    {
        static_cast<LogCapture*>(self)->lines.push_back({severity, message});
    }
};

// The engine as a fresh process has it, with the particle arrays allocated and the square-root
// table built; random numbers from a fixed seed.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kal_set_seed(1234);
        build_fast_sqrt_table();
        reset_engine();
        allocParts();
    }
    void TearDown() override { reset_engine(); }

    // Reads effects from text; false with the reason logged when rejected.
    bool load(const std::string& text) { return load_parameters_text(text.data(), text.size()); }
};

} // namespace swarmel::test
