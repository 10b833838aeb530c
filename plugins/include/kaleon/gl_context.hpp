// gl_context.hpp — the headless OpenGL context the host gives an OpenGL actor.
//
// The host makes one context per OpenGL actor instance and keeps it current during init,
// events, render and cleanup; each frame is then read back into a 32-bit surface (0xAARRGGBB
// in host order, rows top to bottom), so everything downstream treats the actor like a
// 32-bit one. The context is a compatibility-profile OpenGL context (OpenGL 1.1 calls and GLU
// work) drawing into an off-screen framebuffer of the negotiated size, made through EGL: on
// an EGL device with a GPU when there is one, else on Mesa's surfaceless platform (llvmpipe).
// libEGL is opened at run time, so a machine without it still runs every CPU actor.
//
// An actor's own test executable uses it to draw without the host's lifecycle:
//
//     std::string error;
//     auto gl = KN::GLContext::create(128, 96, nullptr, &error);
//     if (!gl) GTEST_SKIP() << error;   // or fail: error names what is missing
//     gl->make_current();
//     ... OpenGL calls, drawing into a 128x96 frame ...
//     KN::VideoPtr frame = KN::Video::create(128, 96, KAL_VIDEO_DEPTH_32BIT);
//     gl->read_pixels(*frame);          // top row first, like any 32-bit surface
//
// llvmpipe draws with one thread per core; LP_NUM_THREADS=n in the environment caps that.
#ifndef KALEON_GL_CONTEXT_HPP
#define KALEON_GL_CONTEXT_HPP

#include <kaleon/kaleon.hpp>

#include <memory>
#include <string>

namespace KN {

class GLContext {
public:
    // [host thread] A context with at least the attributes options->gl_attrs asks for (null:
    // RGBA 8 bits, depth 16) and a width × height framebuffer, current on the calling thread.
    // Null, with *error naming what is missing (no libEGL, no driver, an attribute no
    // framebuffer can give), when none can be made.
    static std::unique_ptr<GLContext> create(int width, int height,
                                             const KalVideoAttrOptions* options,
                                             std::string* error);
    // Whether contexts can be made on this machine; *error says why not. Cheap after the
    // first call.
    static bool available(std::string* error);

    // Makes the context current on the calling thread (a no-op when it already is).
    bool make_current();
    // Makes the context current for a scope, then puts back the EGL context that was current
    // before (a window's, another actor's); when none was, this one stays current.
    class Current {
    public:
        explicit Current(GLContext& context);
        ~Current();
        explicit operator bool() const { return m_ok; }
        Current(const Current&) = delete;
        Current& operator=(const Current&) = delete;

    private:
        void* m_display = nullptr; // the EGL handles current before
        void* m_context = nullptr;
        void* m_draw = nullptr;
        void* m_read = nullptr;
        bool m_ok = false;
    };

    // Gives the framebuffer a new size; its contents are undefined until drawn again.
    bool resize(int width, int height);
    int get_width() const;
    int get_height() const;
    // Copies the frame into dest, a 32-bit surface of the context's size. False, with a
    // logged reason, when sizes or depth differ or OpenGL reports an error.
    bool read_pixels(Video& dest);
    // "llvmpipe (LLVM 15.0.6, 256 bits)" or the GPU's name.
    std::string get_renderer() const;

    // Releases the context; it must not be current on another thread.
    ~GLContext();
    GLContext(const GLContext&) = delete;
    GLContext& operator=(const GLContext&) = delete;

private:
    GLContext();
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace KN

#endif
