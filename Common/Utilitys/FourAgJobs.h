// Worker-thread loading of one ".4ag" picture into a system-memory texture
// (or surface): the main thread queues a job that owns an open handle of the
// container, the worker decodes the picture (creating the texture first when
// asked), and the main thread polls the job handle every frame
// (PollJobResult) and may cancel it. The caller must not touch the texture
// until the job has finished.
#pragma once

#include <atomic>

#include "Common/DirectGraphics/Surface.h"
#include "Common/DirectGraphics/Texture.h"
#include "Lib/app/ThreadWorker.h"
#include "win32/Win32Types.h"

// What the two jobs share: the container, the picture, where it goes, the
// open key and the cancel flag; the load itself, with the picture's target
// (a texture or a surface) reached through the hooks below.
class C4agPictureJob : public IThreadJob {
 public:
  C4agPictureJob();
  // Closes the handle when the job owns it.
  ~C4agPictureJob() override;
  C4agPictureJob(const C4agPictureJob&) = delete;
  C4agPictureJob& operator=(const C4agPictureJob&) = delete;

  // The container's name or path, cut to 260 characters.
  void SetContainerName(const char* name);
  // The handle the GAF4 data is read from, at its position when the job runs.
  void AttachHandle(HANDLE file, bool owns);
  // A copy of the open key (at most 1024 bytes, else E_INVALIDARG); a null key
  // means the key derived from the container's name.
  HRESULT SetOpenKey(const BYTE* key, UINT length);
  // Optional: set when the job ends to whether it failed for the container's
  // own bytes (they could not be read, or the reader refused them), as
  // opposed to the target or memory. Written on the worker while the job runs.
  void SetFileFailedOut(bool* fileFailed) { m_fileFailed = fileFailed; }

  // TWR_OK; TWR_CANCELLED with 0x800704C7 stored; TWR_JOB_FAILED with the
  // failure stored. A target the job created is released again on failure;
  // a target it did not (re)create is never released.
  DWORD Run(IThreadJobHandlerInterface* handler) override;
  void Cancel() override { m_cancel.store(1); }
  // "file=\"%s\", index=%u, handle=0x%08x".
  HRESULT Describe(char* buffer, size_t size) override;

 protected:
  void SetPlace(UINT* size, UINT index, bool create, INT x, INT y, D3DFORMAT format);

  // The target's part of a load.
  virtual bool HasTarget() const = 0;
  // Makes the target for a picture of that size in the format (0: the
  // device's); its format after.
  virtual HRESULT CreateTarget(UINT width, UINT height, D3DFORMAT format, D3DFORMAT* made) = 0;
  virtual HRESULT GetTargetDesc(D3DSURFACE_DESC* desc) = 0;
  virtual HRESULT LockTarget(const RECT& rect, void** bits, INT* pitch) = 0;
  virtual void UnlockTarget() = 0;
  virtual void ReleaseTarget() = 0;

 private:
  // fileFailed: the failure is the container's (its bytes could not be read
  // or were refused), not the target's or memory's.
  HRESULT Load(IThreadJobHandlerInterface* handler, bool* created, bool* fileFailed);
  void CloseOwnedHandle();
  static UINT CancelProgress(void* data);

  UINT* m_size;
  HANDLE m_file;
  UINT m_index;
  bool m_create;
  INT m_x;
  INT m_y;
  D3DFORMAT m_format;
  char m_name[MAX_PATH + 1];
  BYTE m_key[1024];
  UINT m_keyLength;
  bool m_ownsHandle;
  bool* m_fileFailed = nullptr;
  // Written by the main thread (Cancel), read by the worker's decode.
  std::atomic<BYTE> m_cancel;
};

// One picture into a system-memory texture, made square with a power-of-two
// edge when the job creates it.
class CThreadJob_Load4agForSTexture : public C4agPictureJob {
 public:
  // The picture and where it goes (see QueueLoad4agTexture).
  void SetPicture(CSTexture* texture, UINT* size, UINT index, bool create, INT x, INT y,
                  D3DFORMAT format);
  const char* GetName() override { return "CThreadJob_Load4agForSTexture"; }

 private:
  bool HasTarget() const override { return m_texture != nullptr; }
  HRESULT CreateTarget(UINT width, UINT height, D3DFORMAT format, D3DFORMAT* made) override;
  HRESULT GetTargetDesc(D3DSURFACE_DESC* desc) override;
  HRESULT LockTarget(const RECT& rect, void** bits, INT* pitch) override;
  void UnlockTarget() override;
  void ReleaseTarget() override;

  CSTexture* m_texture = nullptr;
};

// One picture into a system-memory surface of the picture's own size when the
// job creates it. Nothing in the game queues one; it is run as the texture
// job is.
class CThreadJob_Load4agForSSurface : public C4agPictureJob {
 public:
  void SetPicture(CSSurface* surface, UINT* size, UINT index, bool create, INT x, INT y,
                  D3DFORMAT format);
  const char* GetName() override { return "CThreadJob_Load4agForSSurface"; }

 private:
  bool HasTarget() const override { return m_surface != nullptr; }
  HRESULT CreateTarget(UINT width, UINT height, D3DFORMAT format, D3DFORMAT* made) override;
  HRESULT GetTargetDesc(D3DSURFACE_DESC* desc) override;
  HRESULT LockTarget(const RECT& rect, void** bits, INT* pitch) override;
  void UnlockTarget() override;
  void ReleaseTarget() override;

  CSSurface* m_surface = nullptr;
};

// Queues a job on a duplicate of the caller's handle (which stays open and the
// caller's); the GAF4 data must begin at the handle's position and the caller
// leaves that position alone until the job has finished. Main thread only
// (0x80040202 otherwise). E_INVALIDARG for a null texture, name or job handle,
// an invalid handle or a key above 1024 bytes; E_FAIL when the worker refuses
// the job. Nothing is queued or left open on failure. fileFailed (optional)
// is set when the job ends to whether its failure was the container's bytes'
// (SetFileFailedOut).
HRESULT QueueLoad4agTexture(CSTexture* texture, UINT* size, HANDLE file, UINT index, bool create,
                            INT x, INT y, D3DFORMAT format, const char* name, const BYTE* key,
                            UINT keyLength, DWORD* jobHandle, DWORD timeLimitMs,
                            bool* fileFailed = nullptr);
// The same for the container `name` in the HD data folder, opened for reading;
// the job owns that handle.
HRESULT QueueLoad4agTextureFromFile(CSTexture* texture, UINT* size, const char* name, UINT index,
                                    bool create, INT x, INT y, D3DFORMAT format, const BYTE* key,
                                    UINT keyLength, DWORD* jobHandle, DWORD timeLimitMs);
