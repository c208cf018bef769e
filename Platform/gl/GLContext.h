// OpenGL 3.3 core contexts for the device layer: on an SDL2 window when there is
// one, else EGL surfaceless (Mesa). GL entry points are loaded through the context's
// own loader (SDL_GL_GetProcAddress or eglGetProcAddress) into a function table.
#pragma once

#include <memory>
#include <string>

#include <GL/glcorearb.h>

struct SDL_Window;

namespace kpgl {

#define KPGL_FUNCTIONS(X)                                        \
  X(PFNGLGETSTRINGPROC, GetString)                               \
  X(PFNGLGETINTEGERVPROC, GetIntegerv)                           \
  X(PFNGLGETFLOATVPROC, GetFloatv)                               \
  X(PFNGLGETERRORPROC, GetError)                                 \
  X(PFNGLENABLEPROC, Enable)                                     \
  X(PFNGLDISABLEPROC, Disable)                                   \
  X(PFNGLBLENDFUNCSEPARATEPROC, BlendFuncSeparate)               \
  X(PFNGLBLENDEQUATIONSEPARATEPROC, BlendEquationSeparate)       \
  X(PFNGLBLENDCOLORPROC, BlendColor)                             \
  X(PFNGLDEPTHFUNCPROC, DepthFunc)                               \
  X(PFNGLDEPTHMASKPROC, DepthMask)                               \
  X(PFNGLDEPTHRANGEPROC, DepthRange)                             \
  X(PFNGLCULLFACEPROC, CullFace)                                 \
  X(PFNGLFRONTFACEPROC, FrontFace)                               \
  X(PFNGLPOLYGONMODEPROC, PolygonMode)                           \
  X(PFNGLCOLORMASKPROC, ColorMask)                               \
  X(PFNGLSTENCILFUNCSEPARATEPROC, StencilFuncSeparate)           \
  X(PFNGLSTENCILOPSEPARATEPROC, StencilOpSeparate)               \
  X(PFNGLSTENCILMASKPROC, StencilMask)                           \
  X(PFNGLSCISSORPROC, Scissor)                                   \
  X(PFNGLVIEWPORTPROC, Viewport)                                 \
  X(PFNGLCLEARCOLORPROC, ClearColor)                             \
  X(PFNGLCLEARDEPTHPROC, ClearDepth)                             \
  X(PFNGLCLEARSTENCILPROC, ClearStencil)                         \
  X(PFNGLCLEARPROC, Clear)                                       \
  X(PFNGLGENTEXTURESPROC, GenTextures)                           \
  X(PFNGLDELETETEXTURESPROC, DeleteTextures)                     \
  X(PFNGLBINDTEXTUREPROC, BindTexture)                           \
  X(PFNGLTEXIMAGE2DPROC, TexImage2D)                             \
  X(PFNGLTEXSUBIMAGE2DPROC, TexSubImage2D)                       \
  X(PFNGLTEXPARAMETERIPROC, TexParameteri)                       \
  X(PFNGLTEXPARAMETERIVPROC, TexParameteriv)                     \
  X(PFNGLPIXELSTOREIPROC, PixelStorei)                           \
  X(PFNGLREADPIXELSPROC, ReadPixels)                             \
  X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                       \
  X(PFNGLGENERATEMIPMAPPROC, GenerateMipmap)                     \
  X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                   \
  X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)             \
  X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                   \
  X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)         \
  X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer)   \
  X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)     \
  X(PFNGLBLITFRAMEBUFFERPROC, BlitFramebuffer)                   \
  X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers)                 \
  X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers)           \
  X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer)                 \
  X(PFNGLRENDERBUFFERSTORAGEPROC, RenderbufferStorage)           \
  X(PFNGLGENBUFFERSPROC, GenBuffers)                             \
  X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                       \
  X(PFNGLBINDBUFFERPROC, BindBuffer)                             \
  X(PFNGLBUFFERDATAPROC, BufferData)                             \
  X(PFNGLBUFFERSUBDATAPROC, BufferSubData)                       \
  X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                   \
  X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)             \
  X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                   \
  X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)           \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)   \
  X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, DisableVertexAttribArray) \
  X(PFNGLVERTEXATTRIB4FPROC, VertexAttrib4f)                     \
  X(PFNGLDRAWARRAYSPROC, DrawArrays)                             \
  X(PFNGLDRAWELEMENTSBASEVERTEXPROC, DrawElementsBaseVertex)     \
  X(PFNGLCREATESHADERPROC, CreateShader)                         \
  X(PFNGLSHADERSOURCEPROC, ShaderSource)                         \
  X(PFNGLCOMPILESHADERPROC, CompileShader)                       \
  X(PFNGLGETSHADERIVPROC, GetShaderiv)                           \
  X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                 \
  X(PFNGLCREATEPROGRAMPROC, CreateProgram)                       \
  X(PFNGLATTACHSHADERPROC, AttachShader)                         \
  X(PFNGLBINDATTRIBLOCATIONPROC, BindAttribLocation)             \
  X(PFNGLBINDFRAGDATALOCATIONPROC, BindFragDataLocation)         \
  X(PFNGLLINKPROGRAMPROC, LinkProgram)                           \
  X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                         \
  X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)               \
  X(PFNGLDELETESHADERPROC, DeleteShader)                         \
  X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                       \
  X(PFNGLUSEPROGRAMPROC, UseProgram)                             \
  X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)             \
  X(PFNGLUNIFORM1IPROC, Uniform1i)                               \
  X(PFNGLUNIFORM1FPROC, Uniform1f)                               \
  X(PFNGLUNIFORM4FPROC, Uniform4f)                               \
  X(PFNGLUNIFORM4FVPROC, Uniform4fv)                             \
  X(PFNGLUNIFORM1IVPROC, Uniform1iv)                             \
  X(PFNGLUNIFORMMATRIX4FVPROC, UniformMatrix4fv)                 \
  X(PFNGLGENSAMPLERSPROC, GenSamplers)                           \
  X(PFNGLDELETESAMPLERSPROC, DeleteSamplers)                     \
  X(PFNGLBINDSAMPLERPROC, BindSampler)                           \
  X(PFNGLSAMPLERPARAMETERIPROC, SamplerParameteri)               \
  X(PFNGLSAMPLERPARAMETERFPROC, SamplerParameterf)               \
  X(PFNGLSAMPLERPARAMETERFVPROC, SamplerParameterfv)             \
  X(PFNGLFINISHPROC, Finish)                                     \
  X(PFNGLFLUSHPROC, Flush)                                       \
  X(PFNGLPROVOKINGVERTEXPROC, ProvokingVertex)                   \
  X(PFNGLDRAWBUFFERPROC, DrawBuffer)                             \
  X(PFNGLREADBUFFERPROC, ReadBuffer)

struct GLFunctions {
#define KPGL_DECLARE(type, name) type name = nullptr;
  KPGL_FUNCTIONS(KPGL_DECLARE)
#undef KPGL_DECLARE
};

class GLContext {
 public:
  // A context on the window (made with SDL_WINDOW_OPENGL) when one is given, else
  // an EGL surfaceless context. Null with a reason when neither can be made.
  static std::unique_ptr<GLContext> Create(SDL_Window* window, std::string* error);
  virtual ~GLContext() = default;

  virtual bool MakeCurrent() = 0;
  // Makes the context current on this thread when another one is.
  virtual void EnsureCurrent() = 0;
  virtual bool HasWindow() const = 0;
  // The window's drawable size; 0 x 0 off screen.
  virtual void GetDrawableSize(int* width, int* height) const = 0;
  virtual void SwapBuffers() = 0;
  virtual void SetSwapInterval(int interval) = 0;
  // Whether CopyToWindow can show part of the back buffer.
  virtual bool CanCopyToWindow() const { return false; }
  // Shows a rectangle of the back buffer in the window (GL window coordinates,
  // the origin at the bottom left) without a swap: the back buffer keeps its
  // contents. False when the window system cannot.
  virtual bool CopyToWindow(int, int, int, int) { return false; }

  const GLFunctions& Functions() const { return functions_; }
  const std::string& Renderer() const { return renderer_; }
  const std::string& Vendor() const { return vendor_; }
  const std::string& Version() const { return version_; }
  float MaxAnisotropy() const { return maxAnisotropy_; }

 protected:
  // Loads the table with the given loader; false when a function is missing.
  bool LoadFunctions(void* (*loader)(const char* name), std::string* error);

  GLFunctions functions_;
  std::string renderer_, vendor_, version_;
  float maxAnisotropy_ = 1.0f;
};

// Keeps the renderer, vendor and version strings of a context the process
// made (a device's): QueryOffscreenRenderer answers with them from then on
// without a context of its own.
void NoteRenderer(const GLContext& context);

// The renderer, vendor and version strings of the GL that an off-screen context
// reports (cached after the first call), or those of a context noted before.
// False when no context can be made.
bool QueryOffscreenRenderer(std::string* renderer, std::string* vendor, std::string* version);

// Under the address sanitizer: every library loaded so far stays mapped to
// the end of the process. A leak report names a library only while it is
// mapped, and the driver's libraries are unloaded with their display or at
// exit, before the leak check. Does nothing in other builds.
void KeepLoadedLibrariesForLeakCheck();

}  // namespace kpgl
