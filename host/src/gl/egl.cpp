/*
 * Opens EGL at run time and picks a display that can make desktop OpenGL contexts without a window
 * system. The first call to egl() loads the library, resolves its functions, tries the GPU devices
 * and falls back to Mesa's surfaceless platform. The result is one table of function pointers plus
 * a display, shared by the whole process; on failure callers get null and a message saying what
 * was missing.
 */
#include "gl/egl.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace KN {
namespace {

constexpr const char* kPackages = "Debian: libegl1 libegl-mesa0 libgl1-mesa-dri";

bool has_extension(const char* list, const char* name)
{
    if (!list)
        return false;
    const std::size_t n = std::strlen(name);
    // Matches whole space-separated words, since one extension name can begin another:
    // "EGL_EXT_device_drm_render_node" does not count as "EGL_EXT_device_drm", because an
    // underscore follows the match.
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n)
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0'))
            return true;
    return false;
}

std::string hex(EGLint code)
{
    // Sixteen characters are enough for "0x", the eight digits of a 32-bit code and the NUL; code
    // 12291 reads "0x3003".
    char text[16];
    std::snprintf(text, sizeof text, "0x%04x", static_cast<unsigned>(code));
    return text;
}

template <typename F>
bool resolve(void* library, F& fn, const char* name)
{
    fn = reinterpret_cast<F>(dlsym(library, name));
    return fn != nullptr;
}

template <typename F>
bool resolve_proc(const Egl& e, F& fn, const char* name)
{
    fn = reinterpret_cast<F>(e.GetProcAddress(name));
    return fn != nullptr;
}

// A context made and dropped at once: a display that initialises may still lack desktop GL.
bool can_make_context(const Egl& e, EGLDisplay display)
{
    // Asks for pbuffer support because rendering here has no window to draw to.
    const EGLint want[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                           EGL_NONE};
    EGLConfig config;
    EGLint count = 0;
    // eglChooseConfig can succeed with no match, so config may be read only once count is known to
    // be above 0. eglBindAPI acts on the calling thread alone; another thread has to bind OpenGL
    // itself before it creates a context.
    if (!e.BindAPI(EGL_OPENGL_API) || !e.ChooseConfig(display, want, &config, 1, &count) ||
        count == 0)
        return false;
    EGLContext context = e.CreateContext(display, config, EGL_NO_CONTEXT, nullptr);
    if (context == EGL_NO_CONTEXT)
        return false;
    e.DestroyContext(display, context);
    return true;
}

// A GPU's EGL device (one with a DRM node that is not Mesa's software device), initialised.
EGLDisplay gpu_display(const Egl& e, const char* client_extensions, std::string* platform)
{
    if (!has_extension(client_extensions, "EGL_EXT_device_enumeration") ||
        !has_extension(client_extensions, "EGL_EXT_platform_device"))
        return EGL_NO_DISPLAY;
    PFNEGLQUERYDEVICESEXTPROC query_devices = nullptr;
    PFNEGLQUERYDEVICESTRINGEXTPROC device_string = nullptr;
    PFNEGLGETPLATFORMDISPLAYEXTPROC platform_display = nullptr;
    if (!resolve_proc(e, query_devices, "eglQueryDevicesEXT") ||
        !resolve_proc(e, device_string, "eglQueryDeviceStringEXT") ||
        !resolve_proc(e, platform_display, "eglGetPlatformDisplayEXT"))
        return EGL_NO_DISPLAY;
    // At most 16 devices are considered; the first that passes every test below wins.
    EGLDeviceEXT devices[16];
    EGLint count = 0;
    if (!query_devices(16, devices, &count))
        return EGL_NO_DISPLAY;
    // Used without a null check because open_egl() has already resolved the same name before it
    // calls this function.
    auto initialize = reinterpret_cast<PFNEGLINITIALIZEPROC>(e.GetProcAddress("eglInitialize"));
    for (EGLint i = 0; i < count; ++i) {
        const char* extensions = device_string(devices[i], EGL_EXTENSIONS);
        if (!has_extension(extensions, "EGL_EXT_device_drm") ||
            has_extension(extensions, "EGL_MESA_device_software"))
            continue;
        EGLDisplay display = platform_display(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
        EGLint major = 0, minor = 0;
        // The order matters: a display has to be initialised before a context can be tried on it.
        // A device that fails any step is passed over, not reported as an error.
        if (display == EGL_NO_DISPLAY || !initialize(display, &major, &minor) ||
            !can_make_context(e, display))
            continue;
        const char* file = device_string(devices[i], EGL_DRM_DEVICE_FILE_EXT);
        *platform = std::string("device ") + (file ? file : "?");
        return display;
    }
    return EGL_NO_DISPLAY;
}

// Never closed or terminated: contexts of other instances may live until the process ends.
Egl open_egl(std::string& error)
{
    Egl e;
    // RTLD_NOW binds every symbol at load, so an unresolved one fails here with a message and not
    // in the middle of a later call.
    int flags = RTLD_NOW | RTLD_GLOBAL;
#ifdef KALEON_KEEP_MODULES_LOADED
    flags |= RTLD_NODELETE;
    // Mesa unloads its driver with each display; held, what it keeps stays nameable.
    for (const char* driver : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
                               "/usr/lib/aarch64-linux-gnu/dri/swrast_dri.so"})
        dlopen(driver, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
#endif
    void* library = dlopen("libEGL.so.1", flags);
    if (!library) {
        error = std::string("libEGL.so.1 cannot be opened (") + dlerror() +
                "); install EGL and Mesa's drivers (" + kPackages + ")";
        return e;
    }
    // The only function looked up with dlsym; all the others are then asked of eglGetProcAddress.
    if (!resolve(library, e.GetProcAddress, "eglGetProcAddress")) {
        error = "libEGL.so.1 lacks eglGetProcAddress";
        return e;
    }
    auto query = reinterpret_cast<PFNEGLQUERYSTRINGPROC>(e.GetProcAddress("eglQueryString"));
    auto initialize = reinterpret_cast<PFNEGLINITIALIZEPROC>(e.GetProcAddress("eglInitialize"));
    if (!query || !initialize || !resolve_proc(e, e.GetError, "eglGetError") ||
        !resolve_proc(e, e.BindAPI, "eglBindAPI") ||
        !resolve_proc(e, e.ChooseConfig, "eglChooseConfig") ||
        !resolve_proc(e, e.GetConfigAttrib, "eglGetConfigAttrib") ||
        !resolve_proc(e, e.CreatePbufferSurface, "eglCreatePbufferSurface") ||
        !resolve_proc(e, e.DestroySurface, "eglDestroySurface") ||
        !resolve_proc(e, e.CreateContext, "eglCreateContext") ||
        !resolve_proc(e, e.DestroyContext, "eglDestroyContext") ||
        !resolve_proc(e, e.MakeCurrent, "eglMakeCurrent") ||
        !resolve_proc(e, e.GetCurrentContext, "eglGetCurrentContext") ||
        !resolve_proc(e, e.GetCurrentDisplay, "eglGetCurrentDisplay") ||
        !resolve_proc(e, e.GetCurrentSurface, "eglGetCurrentSurface")) {
        error = "libEGL.so.1 lacks the EGL 1.4 functions";
        return e;
    }

    // Without a display this returns the client extensions, or null where EGL cannot list them.
    // has_extension() takes null as an empty list, so that case ends in the "no surfaceless
    // platform" error below.
    const char* client = query(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    EGLDisplay display = gpu_display(e, client, &e.platform);
    if (display == EGL_NO_DISPLAY) {
        PFNEGLGETPLATFORMDISPLAYEXTPROC platform_display = nullptr;
        if (!has_extension(client, "EGL_MESA_platform_surfaceless") ||
            !resolve_proc(e, platform_display, "eglGetPlatformDisplayEXT")) {
            error = std::string("EGL offers no GPU device and no surfaceless platform "
                                "(EGL_MESA_platform_surfaceless); install Mesa's EGL (") +
                    kPackages + ")";
            return e;
        }
        display = platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0, minor = 0;
        if (display == EGL_NO_DISPLAY || !initialize(display, &major, &minor)) {
            error = "EGL cannot start Mesa's surfaceless platform (error " + hex(e.GetError()) +
                    "); install Mesa's drivers (" + kPackages + ")";
            return e;
        }
        e.platform = "surfaceless";
    }
    // A GPU display has passed this test in gpu_display() already; for the surfaceless one it is
    // the first proof that desktop GL works.
    if (!can_make_context(e, display)) {
        error = "EGL (" + e.platform + ") cannot make a desktop OpenGL context (error " +
                hex(e.GetError()) + ")";
        return e;
    }
    if (!resolve_proc(e, e.glGetError, "glGetError") ||
        !resolve_proc(e, e.glGetString, "glGetString") ||
        !resolve_proc(e, e.glGetIntegerv, "glGetIntegerv") ||
        !resolve_proc(e, e.glReadPixels, "glReadPixels") ||
        !resolve_proc(e, e.glPixelStorei, "glPixelStorei") ||
        !resolve_proc(e, e.glPushClientAttrib, "glPushClientAttrib") ||
        !resolve_proc(e, e.glPopClientAttrib, "glPopClientAttrib")) {
        error = "EGL (" + e.platform + ") gives no OpenGL 1.1 functions";
        return e;
    }
    // Stored last, because egl() recognises failure by EGL_NO_DISPLAY: a table with some functions
    // missing must not carry a display.
    e.display = display;
    return e;
}

} // namespace

const Egl* egl(std::string* error)
{
    static std::once_flag once;
    static Egl state;
    static std::string failure;
    // Concurrent first callers wait here until the one attempt is finished. A failure is kept as
    // well: later calls return the same message and do not try again, even if drivers have been
    // installed meanwhile.
    std::call_once(once, [] { state = open_egl(failure); });
    if (state.display == EGL_NO_DISPLAY) {
        if (error)
            *error = failure;
        return nullptr;
    }
    return &state;
}

} // namespace KN
