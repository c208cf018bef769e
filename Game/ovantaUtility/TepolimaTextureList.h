// The textures of one 3D scene: pictures of the scene's 4ag container,
// decoded into system-memory textures at once or by worker jobs, then
// uploaded into one video-memory texture each.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Game/ovantaUtility/RenderObjectScene.h"
#include "win32/Win32Types.h"

class CSTexture;
class CVTexture;

class CTepolimaTextureList {
 public:
  struct STexture {
    INT imageIndex = -1;  // -1: empty
    char name[128] = {};
    DWORD job = static_cast<DWORD>(-1);
    HANDLE file = INVALID_HANDLE_VALUE;  // kept open for the queued job
    CSTexture* system = nullptr;
    CVTexture* video = nullptr;
    UINT size[2] = {0, 0};
    // Set by the entry's job when it ends: whether it failed for the
    // container's own bytes.
    bool fileFailed = false;
  };

  CTepolimaTextureList();
  ~CTepolimaTextureList();
  CTepolimaTextureList(const CTepolimaTextureList&) = delete;
  CTepolimaTextureList& operator=(const CTepolimaTextureList&) = delete;

  HRESULT Startup(DWORD count);
  // One entry per name, in name order, with the name's image index.
  HRESULT Setup(const std::map<std::string, STextureName>* names);
  HRESULT SetTextureParam(DWORD index, INT imageIndex, const char* name);
  // On the calling thread: from the container (a member of the archive, or a
  // file), the entries first .. first + count - 1 not yet loaded (count 0: all).
  HRESULT LoadTexture(const char* archivePath, const char* containerPath, DWORD first, DWORD count);
  // The same from an open container. A container whose bytes fail is named:
  // the member containerName of archiveName (relative to the data folder; the
  // opener's fromArchive), else the file at loosePath; neither: none.
  HRESULT LoadTextureCommon(HANDLE file, const char* containerName, DWORD first, DWORD count,
                            const char* archiveName = nullptr, DWORD fromArchive = 1,
                            const char* loosePath = nullptr);
  // Through worker jobs: every entry not yet loaded.
  HRESULT LoadTextureAS(const char* archivePath, const char* containerPath);
  HRESULT LoadTextureASCommon(DWORD index, HANDLE file, const char* containerName);
  bool IsLoadingFinished(HRESULT* error);
  HRESULT UpdateTexture(DWORD index);
  HRESULT UpdateAll();
  HRESULT BindTextures(CRenderObjectScene* scene);
  void RequestRelease();
  void Cleanup();

  DWORD GetCount() const { return static_cast<DWORD>(m_entries.size()); }
  const STexture& GetEntry(DWORD index) const { return m_entries[index]; }
  static bool IsLoaded(const STexture& entry);

 private:
  // Where a container was opened from, to name it when its bytes fail: the
  // member container of archive (fromArchive as the opener gave it), else the
  // file at loosePath; neither: none.
  struct SContainerSource {
    std::string archive;
    std::string container;
    DWORD fromArchive = 1;
    std::string loosePath;
  };
  static void NoteContainerFailure(const SContainerSource& source, HRESULT hr);
  DWORD FindFirstPending() const;

  const std::map<std::string, STextureName>* m_names;
  std::vector<STexture> m_entries;
  SContainerSource m_workerSource;  // of the jobs LoadTextureAS queued
};
