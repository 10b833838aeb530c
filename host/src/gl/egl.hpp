// The EGL library, opened at run time, the display the GL contexts live on, and the OpenGL
// entry points the host itself calls. libkaleon does not link libEGL or libGL: a machine
// without them runs every CPU actor and says what is missing only when a GL actor starts.
#ifndef KALEON_HOST_GL_EGL_HPP
#define KALEON_HOST_GL_EGL_HPP

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <string>

namespace KN {

struct Egl {
    EGLDisplay display = EGL_NO_DISPLAY;
    std::string platform; // "surfaceless" or "device <file>", for messages

    PFNEGLGETPROCADDRESSPROC GetProcAddress = nullptr;
    PFNEGLGETERRORPROC GetError = nullptr;
    PFNEGLBINDAPIPROC BindAPI = nullptr;
    PFNEGLCHOOSECONFIGPROC ChooseConfig = nullptr;
    PFNEGLGETCONFIGATTRIBPROC GetConfigAttrib = nullptr;
    PFNEGLCREATEPBUFFERSURFACEPROC CreatePbufferSurface = nullptr;
    PFNEGLDESTROYSURFACEPROC DestroySurface = nullptr;
    PFNEGLCREATECONTEXTPROC CreateContext = nullptr;
    PFNEGLDESTROYCONTEXTPROC DestroyContext = nullptr;
    PFNEGLMAKECURRENTPROC MakeCurrent = nullptr;
    PFNEGLGETCURRENTCONTEXTPROC GetCurrentContext = nullptr;
    PFNEGLGETCURRENTDISPLAYPROC GetCurrentDisplay = nullptr;
    PFNEGLGETCURRENTSURFACEPROC GetCurrentSurface = nullptr;

    decltype(&::glGetError) glGetError = nullptr;
    decltype(&::glGetString) glGetString = nullptr;
    decltype(&::glGetIntegerv) glGetIntegerv = nullptr;
    decltype(&::glReadPixels) glReadPixels = nullptr;
    decltype(&::glPixelStorei) glPixelStorei = nullptr;
    decltype(&::glPushClientAttrib) glPushClientAttrib = nullptr;
    decltype(&::glPopClientAttrib) glPopClientAttrib = nullptr;
};

// The process-wide EGL state, set up at the first call: a GPU's EGL device when one works,
// else Mesa's surfaceless platform. Null, with *error naming what is missing, when neither.
const Egl* egl(std::string* error);

// EGL contexts made by GLContext and not yet destroyed, for the tests.
int gl_contexts_alive();

} // namespace KN

#endif
