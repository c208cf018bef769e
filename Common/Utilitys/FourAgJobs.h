// Worker-thread loading of one ".4ag" picture into a system-memory texture:
// the main thread queues a job that owns an open handle of the container, the
// worker decodes the picture (creating the texture first when asked), and the
// main thread polls the job handle every frame (PollJobResult) and may cancel
// it. The caller must not touch the texture until the job has finished.
#pragma once

#include <atomic>

#include "Common/DirectGraphics/Texture.h"
#include "Lib/app/ThreadWorker.h"
#include "win32/Win32Types.h"

class CThreadJob_Load4agForSTexture : public IThreadJob {
 public:
  CThreadJob_Load4agForSTexture();
  // Closes the handle when the job owns it.
  ~CThreadJob_Load4agForSTexture() override;
  CThreadJob_Load4agForSTexture(const CThreadJob_Load4agForSTexture&) = delete;
  CThreadJob_Load4agForSTexture& operator=(const CThreadJob_Load4agForSTexture&) = delete;

  // The picture and where it goes (see QueueLoad4agTexture).
  void SetPicture(CSTexture* texture, UINT* size, UINT index, bool create, INT x, INT y,
                  D3DFORMAT format);
  // The container's name or path, cut to 260 characters.
  void SetContainerName(const char* name);
  // The handle the GAF4 data is read from, at its position when the job runs.
  void AttachHandle(HANDLE file, bool owns);
  // A copy of the open key (at most 1024 bytes, else E_INVALIDARG); a null key
  // means the key derived from the container's name.
  HRESULT SetOpenKey(const BYTE* key, UINT length);

  const char* GetName() override { return "CThreadJob_Load4agForSTexture"; }
  // TWR_OK; TWR_CANCELLED with 0x800704C7 stored; TWR_JOB_FAILED with the
  // failure stored. A texture the job created is released again on failure;
  // a texture it did not (re)create is never released.
  DWORD Run(IThreadJobHandlerInterface* handler) override;
  void Cancel() override { m_cancel.store(1); }
  // "file=\"%s\", index=%u, handle=0x%08x".
  HRESULT Describe(char* buffer, size_t size) override;

 private:
  HRESULT Load(IThreadJobHandlerInterface* handler, bool* created);
  void CloseOwnedHandle();
  static UINT CancelProgress(void* data);

  CSTexture* m_texture;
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
  // Written by the main thread (Cancel), read by the worker's decode.
  std::atomic<BYTE> m_cancel;
};

// Queues a job on a duplicate of the caller's handle (which stays open and the
// caller's); the GAF4 data must begin at the handle's position and the caller
// leaves that position alone until the job has finished. Main thread only
// (0x80040202 otherwise). E_INVALIDARG for a null texture, name or job handle,
// an invalid handle or a key above 1024 bytes; E_FAIL when the worker refuses
// the job. Nothing is queued or left open on failure.
HRESULT QueueLoad4agTexture(CSTexture* texture, UINT* size, HANDLE file, UINT index, bool create,
                            INT x, INT y, D3DFORMAT format, const char* name, const BYTE* key,
                            UINT keyLength, DWORD* jobHandle, DWORD timeLimitMs);
// The same for the container `name` in the HD data folder, opened for reading;
// the job owns that handle.
HRESULT QueueLoad4agTextureFromFile(CSTexture* texture, UINT* size, const char* name, UINT index,
                                    bool create, INT x, INT y, D3DFORMAT format, const BYTE* key,
                                    UINT keyLength, DWORD* jobHandle, DWORD timeLimitMs);
