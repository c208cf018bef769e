#include "gl/GLContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <SDL2/SDL.h>

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace kpgl {

namespace {

constexpr GLenum kMaxAnisotropyEnum = 0x84FF;  // GL_MAX_TEXTURE_MAX_ANISOTROPY

// A context QueryOffscreenRenderer made on the display of SDL's off-screen
// windows (the first EGL device's), kept for the first such window to take
// as its own instead of making another: the driver's context is made once.
struct SpareContext {
  std::mutex mutex;
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
};
SpareContext& Spare() {
  static SpareContext spare;
  return spare;
}

// The spare context made current on the window's surface; null when there is
// none or it does not take the surface (it is then let go).
SDL_GLContext TakeSpareContext(SDL_Window* window) {
  SpareContext& spare = Spare();
  std::lock_guard<std::mutex> lock(spare.mutex);
  if (spare.context == EGL_NO_CONTEXT) return nullptr;
  EGLContext context = spare.context;
  EGLDisplay display = spare.display;
  spare.context = EGL_NO_CONTEXT;
  spare.display = EGL_NO_DISPLAY;
  // An SDL context of an EGL video driver is its EGL context.
  if (SDL_GL_MakeCurrent(window, static_cast<SDL_GLContext>(context)) == 0 &&
      eglGetCurrentContext() == context && eglGetCurrentDisplay() == display)
    return static_cast<SDL_GLContext>(context);
  eglDestroyContext(display, context);
  return nullptr;
}

void DropSpareContext() {
  SpareContext& spare = Spare();
  std::lock_guard<std::mutex> lock(spare.mutex);
  if (spare.context != EGL_NO_CONTEXT) eglDestroyContext(spare.display, spare.context);
  spare.context = EGL_NO_CONTEXT;
  spare.display = EGL_NO_DISPLAY;
}

void* SdlLoader(const char* name) { return SDL_GL_GetProcAddress(name); }
void* EglLoader(const char* name) { return reinterpret_cast<void*>(eglGetProcAddress(name)); }

class SdlContext final : public GLContext {
 public:
  ~SdlContext() override {
    if (context_) SDL_GL_DeleteContext(context_);
  }

  bool Init(SDL_Window* window, std::string* error) {
    window_ = window;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && std::strcmp(driver, "offscreen") == 0) context_ = TakeSpareContext(window);
    if (!context_) context_ = SDL_GL_CreateContext(window);
    if (!context_) {
      if (error) *error = std::string("SDL_GL_CreateContext: ") + SDL_GetError();
      return false;
    }
    if (SDL_GL_MakeCurrent(window_, context_) != 0) {
      if (error) *error = std::string("SDL_GL_MakeCurrent: ") + SDL_GetError();
      return false;
    }
    if (!LoadFunctions(&SdlLoader, error)) return false;
    FindCopyToWindow();
    return true;
  }

  bool MakeCurrent() override { return SDL_GL_MakeCurrent(window_, context_) == 0; }
  void EnsureCurrent() override {
    if (SDL_GL_GetCurrentContext() != context_) MakeCurrent();
  }
  bool HasWindow() const override { return true; }
  void GetDrawableSize(int* width, int* height) const override {
    SDL_GL_GetDrawableSize(window_, width, height);
  }
  void SwapBuffers() override { SDL_GL_SwapWindow(window_); }
  void SetSwapInterval(int interval) override {
    if (interval != swapInterval_) {
      SDL_GL_SetSwapInterval(interval);
      swapInterval_ = interval;
    }
  }
  bool CanCopyToWindow() const override { return copySubBuffer_ != nullptr; }
  bool CopyToWindow(int x, int y, int width, int height) override {
    if (!copySubBuffer_ || width <= 0 || height <= 0) return false;
    copySubBuffer_(glxDisplay_, glxDrawable_, x, y, width, height);
    return true;
  }

 private:
  // GLX's copy of a part of the back buffer to the window, when the context is
  // a GLX one whose server and driver offer it (Mesa's software rasteriser
  // does: the copy puts only that part's pixels to the X server).
  void FindCopyToWindow() {
    // Only the GL library SDL loaded for GLX is asked (an EGL context's loader
    // would hand out stubs for any name starting with "gl").
    void* library = dlopen("libGL.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (!library) return;
    using CurrentContextFn = void* (*)();
    using CurrentDisplayFn = void* (*)();
    using CurrentDrawableFn = unsigned long (*)();
    using QueryContextFn = int (*)(void*, void*, int, int*);
    using QueryExtensionsFn = const char* (*)(void*, int);
    using ProcAddressFn = void* (*)(const unsigned char*);
    constexpr int kGlxScreen = 0x800C;
    auto currentContext =
        reinterpret_cast<CurrentContextFn>(dlsym(library, "glXGetCurrentContext"));
    auto currentDisplay =
        reinterpret_cast<CurrentDisplayFn>(dlsym(library, "glXGetCurrentDisplay"));
    auto currentDrawable =
        reinterpret_cast<CurrentDrawableFn>(dlsym(library, "glXGetCurrentDrawable"));
    auto queryContext = reinterpret_cast<QueryContextFn>(dlsym(library, "glXQueryContext"));
    auto queryExtensions =
        reinterpret_cast<QueryExtensionsFn>(dlsym(library, "glXQueryExtensionsString"));
    auto procAddress = reinterpret_cast<ProcAddressFn>(dlsym(library, "glXGetProcAddressARB"));
    dlclose(library);  // SDL keeps it loaded
    if (!currentContext || !currentDisplay || !currentDrawable || !queryContext ||
        !queryExtensions || !procAddress)
      return;
    void* context = currentContext();
    void* display = currentDisplay();
    const unsigned long drawable = currentDrawable();
    int screen = 0;
    if (!context || !display || !drawable ||
        queryContext(display, context, kGlxScreen, &screen) != 0)
      return;
    const char* extensions = queryExtensions(display, screen);
    if (!extensions || !HasExtension(extensions, "GLX_MESA_copy_sub_buffer")) return;
    copySubBuffer_ = reinterpret_cast<CopySubBufferFn>(
        procAddress(reinterpret_cast<const unsigned char*>("glXCopySubBufferMESA")));
    glxDisplay_ = display;
    glxDrawable_ = drawable;
  }
  static bool HasExtension(const char* list, const char* name) {
    const size_t length = std::strlen(name);
    for (const char* at = list; (at = std::strstr(at, name)) != nullptr; at += length)
      if ((at == list || at[-1] == ' ') && (at[length] == ' ' || at[length] == '\0')) return true;
    return false;
  }

  using CopySubBufferFn = void (*)(void*, unsigned long, int, int, int, int);
  CopySubBufferFn copySubBuffer_ = nullptr;
  void* glxDisplay_ = nullptr;
  unsigned long glxDrawable_ = 0;
  SDL_Window* window_ = nullptr;
  SDL_GLContext context_ = nullptr;
  int swapInterval_ = -100;
};

class EglContext final : public GLContext {
 public:
  ~EglContext() override {
    if (display_ != EGL_NO_DISPLAY) {
      if (eglGetCurrentContext() == context_)
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
      // The display stays initialised: other contexts of the process may share it.
    }
  }

  // With onDevice, the display of the first EGL device that initialises (the
  // one SDL's off-screen video driver takes for its windows, so their
  // contexts find the driver's screen made), else the surfaceless one.
  bool Init(std::string* error, bool onDevice = false) {
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLint major = 0, minor = 0;
    if (onDevice && getPlatformDisplay) display_ = FirstDeviceDisplay(getPlatformDisplay);
    onDeviceDisplay_ = display_ != EGL_NO_DISPLAY;
    if (display_ == EGL_NO_DISPLAY && getPlatformDisplay)
      display_ = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, &major, &minor)) {
      display_ = eglGetDisplay(EGL_DEFAULT_DISPLAY);
      if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, &major, &minor)) {
        display_ = EGL_NO_DISPLAY;
        if (error) *error = "no EGL display";
        return false;
      }
    }
    if (!eglBindAPI(EGL_OPENGL_API)) {
      if (error) *error = "eglBindAPI(EGL_OPENGL_API) failed";
      return false;
    }
    const EGLint configAttribs[] = {EGL_SURFACE_TYPE,
                                    EGL_PBUFFER_BIT,
                                    EGL_RENDERABLE_TYPE,
                                    EGL_OPENGL_BIT,
                                    EGL_RED_SIZE,
                                    8,
                                    EGL_GREEN_SIZE,
                                    8,
                                    EGL_BLUE_SIZE,
                                    8,
                                    EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // A context for the windows' display is made without a config where the
    // display allows it, so that any window surface takes it.
    const char* extensions = eglQueryString(display_, EGL_EXTENSIONS);
    const bool anySurface = onDeviceDisplay_ && extensions &&
                            std::strstr(extensions, "EGL_KHR_no_config_context") != nullptr;
    if (anySurface || !eglChooseConfig(display_, configAttribs, &config, 1, &count) || count < 1)
      config = nullptr;  // EGL_KHR_no_config_context
    const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                                     3,
                                     EGL_CONTEXT_MINOR_VERSION,
                                     3,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_NONE};
    context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, contextAttribs);
    if (context_ == EGL_NO_CONTEXT) {
      if (error) *error = "eglCreateContext failed";
      return false;
    }
    if (!MakeCurrent()) {
      if (error) *error = "eglMakeCurrent (surfaceless) failed";
      return false;
    }
    return LoadFunctions(&EglLoader, error);
  }

  bool MakeCurrent() override {
    return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
  }

  // Whether the context is on the first EGL device's display (Init's onDevice).
  bool OnDeviceDisplay() const { return onDeviceDisplay_; }
  // Hands the context over as the spare (no longer current here, not
  // destroyed with this object).
  void KeepAsSpare() {
    if (eglGetCurrentContext() == context_)
      eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    DropSpareContext();
    SpareContext& spare = Spare();
    std::lock_guard<std::mutex> lock(spare.mutex);
    spare.display = display_;
    spare.context = context_;
    context_ = EGL_NO_CONTEXT;
  }

  // The initialised display of the first EGL device that initialises, or none.
  static EGLDisplay FirstDeviceDisplay(PFNEGLGETPLATFORMDISPLAYEXTPROC getPlatformDisplay) {
    auto queryDevices =
        reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    EGLDeviceEXT devices[8];
    EGLint count = 0;
    if (!queryDevices || !queryDevices(8, devices, &count)) return EGL_NO_DISPLAY;
    for (EGLint i = 0; i < count; ++i) {
      EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
      EGLint major = 0, minor = 0;
      if (display != EGL_NO_DISPLAY && eglInitialize(display, &major, &minor)) return display;
    }
    return EGL_NO_DISPLAY;
  }
  void EnsureCurrent() override {
    if (eglGetCurrentContext() != context_) MakeCurrent();
  }
  bool HasWindow() const override { return false; }
  void GetDrawableSize(int* width, int* height) const override {
    *width = 0;
    *height = 0;
  }
  void SwapBuffers() override {}
  void SetSwapInterval(int) override {}

 private:
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
  bool onDeviceDisplay_ = false;
};

}  // namespace

bool GLContext::LoadFunctions(void* (*loader)(const char* name), std::string* error) {
#define KPGL_LOAD(type, name)                                   \
  functions_.name = reinterpret_cast<type>(loader("gl" #name)); \
  if (!functions_.name) {                                       \
    if (error) *error = "missing GL function gl" #name;         \
    return false;                                               \
  }
  KPGL_FUNCTIONS(KPGL_LOAD)
#undef KPGL_LOAD
  auto text = [this](GLenum name) {
    const GLubyte* s = functions_.GetString(name);
    return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
  };
  renderer_ = text(GL_RENDERER);
  vendor_ = text(GL_VENDOR);
  version_ = text(GL_VERSION);
  GLint major = 0, minor = 0;
  functions_.GetIntegerv(GL_MAJOR_VERSION, &major);
  functions_.GetIntegerv(GL_MINOR_VERSION, &minor);
  if (major < 3 || (major == 3 && minor < 3)) {
    if (error) *error = "OpenGL 3.3 is not available (" + version_ + ")";
    return false;
  }
  float aniso = 0.0f;
  functions_.GetFloatv(kMaxAnisotropyEnum, &aniso);
  if (functions_.GetError() == GL_NO_ERROR && aniso >= 1.0f) maxAnisotropy_ = aniso;
  while (functions_.GetError() != GL_NO_ERROR) {
  }
  KeepLoadedLibrariesForLeakCheck();  // the driver is loaded by now
  return true;
}

std::unique_ptr<GLContext> GLContext::Create(SDL_Window* window, std::string* error) {
  if (window) {
    auto context = std::make_unique<SdlContext>();
    if (context->Init(window, error)) return context;
    return nullptr;
  }
  auto context = std::make_unique<EglContext>();
  if (context->Init(error)) return context;
  return nullptr;
}

namespace {
// The renderer's names once known: from a device's context, else from an
// off-screen context of QueryOffscreenRenderer's own.
struct RendererNames {
  std::mutex mutex;
  bool tried = false;
  bool ok = false;
  std::string renderer, vendor, version;
};
RendererNames& KnownRenderer() {
  static RendererNames names;
  return names;
}
}  // namespace

void NoteRenderer(const GLContext& context) {
  DropSpareContext();  // a device has its context: no window takes the spare now
  RendererNames& known = KnownRenderer();
  std::lock_guard<std::mutex> lock(known.mutex);
  known.tried = true;
  known.ok = true;
  known.renderer = context.Renderer();
  known.vendor = context.Vendor();
  known.version = context.Version();
}

bool QueryOffscreenRenderer(std::string* renderer, std::string* vendor, std::string* version) {
  RendererNames& known = KnownRenderer();
  std::lock_guard<std::mutex> lock(known.mutex);
  bool& tried = known.tried;
  bool& ok = known.ok;
  std::string& cachedRenderer = known.renderer;
  std::string& cachedVendor = known.vendor;
  std::string& cachedVersion = known.version;
  if (!tried) {
    tried = true;
    // A context of our own, made current here and released again; keep whatever
    // context the caller's thread had.
    EGLDisplay prevDisplay = eglGetCurrentDisplay();
    EGLContext prevContext = eglGetCurrentContext();
    EGLSurface prevDraw = eglGetCurrentSurface(EGL_DRAW);
    EGLSurface prevRead = eglGetCurrentSurface(EGL_READ);
    EGLenum prevApi = eglQueryAPI();
    {
      std::string error;
      auto context = std::make_unique<EglContext>();
      if (!context->Init(&error, true)) context.reset();
      if (context) {
        ok = true;
        cachedRenderer = context->Renderer();
        cachedVendor = context->Vendor();
        cachedVersion = context->Version();
        // Made where SDL's off-screen windows are: the first of them takes it.
        if (context->OnDeviceDisplay()) context->KeepAsSpare();
      }
    }
    if (prevContext != EGL_NO_CONTEXT) {
      eglBindAPI(prevApi);
      eglMakeCurrent(prevDisplay, prevDraw, prevRead, prevContext);
    }
  }
  if (renderer) *renderer = cachedRenderer;
  if (vendor) *vendor = cachedVendor;
  if (version) *version = cachedVersion;
  return ok;
}

void KeepLoadedLibrariesForLeakCheck() {
#if defined(__SANITIZE_ADDRESS__)
  std::vector<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) {
        if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0')
          static_cast<std::vector<std::string>*>(out)->emplace_back(info->dlpi_name);
        return 0;
      },
      &names);
  for (const std::string& name : names)
    dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
#endif
}

}  // namespace kpgl
