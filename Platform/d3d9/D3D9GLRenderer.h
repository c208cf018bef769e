// The OpenGL backend of the device: GL objects of images and buffers, fixed-function
// programs generated from the device state, draws, copies and presents. Every
// member runs on the device thread with the device's context current, except
// Forget, which queues GL objects for deletion from any thread.
#pragma once

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "d3d9/D3D9Internal.h"
#include "d3d9/D3D9PresentLog.h"
#include "gl/GLContext.h"

struct SDL_Window;
union SDL_Event;

namespace kpd3d {

class GLRenderer final : public Backend {
 public:
  static std::unique_ptr<GLRenderer> Create(Device* device, SDL_Window* window, std::string* error);
  ~GLRenderer() override;

  // Backend
  UINT MaxTextureSize() const override { return maxTextureSize_; }
  bool HoldsImages(D3DPOOL pool) const override {
    return pool != D3DPOOL_SYSTEMMEM && pool != D3DPOOL_SCRATCH;
  }
  void GetWindowSize(HWND window, int* width, int* height) override;
  void ApplyWindowMode(HWND window, const D3DPRESENT_PARAMETERS& params) override;
  HRESULT Enter() override;
  void Upload(Image* image, UINT level, const RECT& rect, const BYTE* source, UINT pitch) override;
  HRESULT Read(Image* image, UINT level, const RECT& rect, BYTE* dest, UINT pitch) override;
  void Fill(Image* image, UINT level, const RECT& rect, D3DCOLOR color) override;
  HRESULT Blit(Surface* source, const RECT& sourceRect, Surface* dest, const RECT& destRect,
               bool linear) override;
  void Clear(const DeviceState& state, Surface* target, Surface* depth,
             const ClearArgs& args) override;
  HRESULT Draw(const DeviceState& state, UINT* dirty, Surface* target, Surface* depth,
               const DrawCall& call) override;
  void Present(Image* backBuffer, const RECT* sourceRect, const RECT* destRect,
               UINT interval) override;
  bool RepeatPresent(UINT interval, DWORD* waitMs) override;
  bool PresentArea(Image* backBuffer, const RECT* sourceRect, const RECT* destRect,
                   const RECT& area, UINT interval, DWORD* waitMs) override;
  void Flush() override;
  void DropIdleCaches() override;
  void Forget(Image* image) override;
  void Forget(BufferData* buffer) override;

  kpgl::GLContext& context() { return *context_; }
  const kpgl::GLFunctions& functions() const { return f_; }
  UINT maxTextureSize() const { return maxTextureSize_; }
  float maxAnisotropy() const { return context_->MaxAnisotropy(); }
  bool hasWindow() const { return context_->HasWindow(); }

  void ProcessDeletes();
  // Creates the GL object of an image and uploads levels whose CPU copy is newer.
  static constexpr UINT kNoLevel = 0xFFFFFFFFu;
  // Gives the image its GL storage and uploads CPU levels the GPU lacks.
  // Fresh storage starts as zeroes, except overwrittenLevel, which the caller
  // writes whole next.
  bool Prepare(Image* image, UINT overwrittenLevel = kNoLevel);
  // At least size zero bytes (null when they cannot be had: the storage is
  // then left to the driver).
  const BYTE* Zeroes(size_t size);
  // Reads a rectangle of a level (in the image's format) into dest.
  bool ReadRect(Image* image, UINT level, const RECT& rect, BYTE* dest, UINT pitch);
  // Writes a rectangle of a level from bytes in the image's format.
  void UploadRect(Image* image, UINT level, const RECT& rect, const BYTE* source, UINT pitch);
  // Marks a level as written by GL.
  static void MarkGpuWritten(Image* image, UINT level);

 private:
  struct Program;
  struct ProgramKey;
  struct ProgramKeyHash {
    size_t operator()(const std::string& key) const;
  };
  GLRenderer(Device* device, SDL_Window* window, std::unique_ptr<kpgl::GLContext> context);
  // Window events that need the picture presented again.
  static int WatchWindow(void* renderer, SDL_Event* event);
  bool Init(std::string* error);
  unsigned FramebufferFor(Image* color, UINT level, Image* depth);
  void ForgetFramebuffers(unsigned texture, unsigned renderbuffer);
  void BindDrawFramebuffer(unsigned fbo);
  void ApplyTarget(Surface* target, Surface* depth);
  Program* ProgramFor(const DeviceState& state, bool rhw);
  void ApplyFixedStates(const DeviceState& state, UINT dirty);
  void ApplyUniforms(const DeviceState& state, Program* program, bool rhw);
  void ApplyTextures(const DeviceState& state, UINT dirty);
  bool SetupVertexArrays(const DeviceState& state, const DrawCall& call);
  void SetScissorBox(int x, int y, int width, int height, bool enable);
  void MarkTargetWritten(Surface* target);
  void GenerateMips(Image* image);
  void RestoreFixedStateAfterCopy();
  // Sleeps (or stores in waitMs) until one display refresh after the last present.
  void PaceAsSwap(UINT interval, DWORD* waitMs);
  // Puts the back buffer into the window's back buffer, within `box` (GL window
  // coordinates) when given.
  void CopyToWindowBack(Image* backBuffer, const RECT& sr, const RECT& dr, int winW, int winH,
                        const RECT* box);
  // Whether the image holds one colour, that of its last whole clear, with
  // nothing written since; its colour then.
  bool HoldsClearColour(const Image* image, D3DCOLOR* colour) const;
  void QueueDelete(unsigned texture, unsigned renderbuffer, unsigned buffer);

  Device* device_;
  SDL_Window* window_;
  std::unique_ptr<kpgl::GLContext> context_;
  // The window was shown again or resized since the last present.
  std::atomic<bool> exposed_{true};
  bool watching_ = false;
  int presentedWidth_ = 0, presentedHeight_ = 0;
  uint64_t presentedAt_ = 0;  // performance-counter time after the last present
  PresentLog presentLog_;
  // The window's back buffer holds the last presented frame whole (it is not
  // swapped away when only a part is shown).
  bool windowBackHolds_ = false;
  // The last whole colour clear of an 8-bit-per-channel image: the image, its
  // version before the clear (the clear bumps it once) and the colour.
  uint64_t clearedImage_ = 0;
  uint64_t clearedVersion_ = 0;
  D3DCOLOR clearedColour_ = 0;
  // GL objects of released images and buffers, deleted on the device thread.
  std::mutex deleteMutex_;
  std::vector<unsigned> deleteTextures_, deleteRenderbuffers_, deleteBuffers_;
  std::atomic<bool> deletePending_{false};
  kpgl::GLFunctions f_;
  UINT maxTextureSize_ = 4096;

  unsigned vao_ = 0;
  unsigned streamVbo_ = 0;
  unsigned streamIbo_ = 0;
  size_t streamVboSize_ = 0;
  size_t streamVboUsed_ = 0;
  size_t streamIboSize_ = 0;
  size_t streamIboUsed_ = 0;
  unsigned samplers_[KP_D3D_SAMPLERS] = {};
  unsigned copyFbo_[2] = {0, 0};

  struct FboKey {
    unsigned color;
    UINT level;
    unsigned depth;
    bool operator==(const FboKey& o) const {
      return color == o.color && level == o.level && depth == o.depth;
    }
  };
  struct FboKeyHash {
    size_t operator()(const FboKey& k) const {
      return (size_t(k.color) * 1315423911u) ^ (size_t(k.level) << 20) ^ k.depth;
    }
  };
  std::unordered_map<FboKey, unsigned, FboKeyHash> fbos_;
  std::unordered_map<std::string, std::unique_ptr<Program>, ProgramKeyHash> programs_;

  // Current GL bindings and modes.
  unsigned boundFbo_ = 0xFFFFFFFFu;
  int targetWidth_ = 0, targetHeight_ = 0;
  Surface* lastTarget_ = nullptr;
  Surface* lastDepth_ = nullptr;
  Program* currentProgram_ = nullptr;
  std::string lastKey_;
  // Presents so far, by which a program's last use is dated.
  uint64_t frames_ = 0;
  bool lastRhw_ = false;
  bool haveLastRhw_ = false;
  unsigned boundTextures_[KP_D3D_SAMPLERS] = {};
  // The contents of fresh texture storage: one zeroed buffer for all.
  struct FreeBytes {
    void operator()(BYTE* p) const { std::free(p); }
  };
  std::unique_ptr<BYTE, FreeBytes> zeroes_;
  size_t zeroesSize_ = 0;
  // Vertex layout of the last draw.
  DWORD layoutFvf_ = 0xFFFFFFFFu;
  UINT layoutStride_ = 0;
  unsigned layoutBuffer_ = 0;
  size_t layoutOffset_ = 0;
  bool depthAttached_ = false;
  UINT samplerDirty_ = 0xFFFFFFFFu;  // one bit per sampler whose GL parameters are stale
};

}  // namespace kpd3d
