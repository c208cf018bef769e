// The entries of the texture lists that load many pictures on the worker
// thread while a screen keeps running, and the list operations both loaders
// share: polling, cancelling and releasing. Main thread only; the worker
// touches an entry's system texture and size pair only while its job runs.
#pragma once

#include <vector>

#include "Common/DirectGraphics/Texture.h"
#include "Lib/app/File.h"
#include "win32/Win32Types.h"

// A video texture and its system-memory source with the picture's size.
struct STexturePair {
  CVTexture* video = nullptr;  // null until created
  CSTexture* system = nullptr;
  DWORD reserved[4] = {};
  UINT size[2] = {0, 0};  // picture width and height
};

// Deletes both textures of the pair (the video one through the graphics
// object) and clears it.
void ReleaseTexturePair(STexturePair* pair);

constexpr size_t kTextureLoadNameSize = MAX_PATH;  // 259 characters and the terminator

struct STextureLoadEntry {
  STexturePair pair;
  DWORD loaded = 0;
  DWORD job = 0xFFFFFFFFu;
  DWORD create = 0;  // make (or refresh) the video texture when the picture arrives
  INT imageIndex = -1;
  HANDLE file = INVALID_HANDLE_VALUE;
  char name[kTextureLoadNameSize] = {};  // archive or container name
  DWORD started = 0;
  CArchiveReader* reader = nullptr;
  char secondName[kTextureLoadNameSize] = {};  // member or image name
  HRESULT failure = S_OK;                      // the HRESULT of the entry's job when it failed
  // Whether that failure was the picture file's own (it could not be read, or
  // its reader refused it), as its job found: not its texture or memory.
  bool fileFailed = false;
};

// What the two loaders share: the status word and the entries in the order of
// adding.
class CTextureListLoader {
 public:
  CTextureListLoader() = default;
  virtual ~CTextureListLoader();
  CTextureListLoader(const CTextureListLoader&) = delete;
  CTextureListLoader& operator=(const CTextureListLoader&) = delete;

  void Init() { m_status = 0; }
  // Polls every queued job and finishes arrived pictures: 1 when no job
  // runs any more (the readers and handles are closed then), else 0.
  INT IsLoadingFinished();
  // Cancels every queued job, closes readers and handles; the entries stay.
  // The worker's pause state is left as it was.
  void CancelLoading();
  // CancelLoading, then deletes every entry with its textures.
  void Release();

  // The n-th entry in the order of adding, or null.
  STextureLoadEntry* GetTextureEntry(size_t n) const {
    return n < m_entries.size() ? m_entries[n] : nullptr;
  }
  size_t GetEntryCount() const { return m_entries.size(); }

 protected:
  // A fresh entry with its system texture, or null when out of memory.
  static STextureLoadEntry* NewEntry();
  static void DeleteEntry(STextureLoadEntry* entry);
  // Appends the entry to the list; without memory the entry is deleted and
  // E_OUTOFMEMORY returned.
  HRESULT AddEntry(STextureLoadEntry* entry);
  // The HRESULT of the thread's last error, E_FAIL when there is none.
  static HRESULT LastErrorResult();

  DWORD m_status = 0;
  std::vector<STextureLoadEntry*> m_entries;

 private:
  void FinishEntry(STextureLoadEntry* entry);
};

// Copies a name of at most 259 characters; false (nothing written) for a
// null or longer one.
bool CopyTextureLoadName(char* out, const char* name);
