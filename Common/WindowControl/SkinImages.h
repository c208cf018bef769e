// The window skins as the game loads them: once per run a worker job reads the
// skin definition file into the global skin database and loads every picture
// set it names (a 4ag container in "wnd.arc") into system-memory textures.
// Windows then make video textures from those pictures (CSkinVTextureList).
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "Common/DebugHierarchy/DebugHierarchy.h"
#include "Common/WindowControl/SkinDatabase.h"
#include "Lib/app/ThreadWorker.h"
#include "Lib/user/gaf004/ImageLoader.h"
#include "win32/Win32Types.h"

class CGraphics;
class CSTexture;
class CVTexture;
class IGaf004Loader;

namespace AdvWindow {

// The pictures of one picture set, one system-memory texture each, in
// container order; counts as loaded once the device is stored.
class CSkinImageList : public virtual CDebugHierarchy {
 public:
  CSkinImageList();
  ~CSkinImageList() override;
  CSkinImageList(const CSkinImageList&) = delete;
  CSkinImageList& operator=(const CSkinImageList&) = delete;

  // Loads every picture of the container at the handle's position (the key
  // derived from the content name). A null loader means a local 4ag loader.
  // cancel(argument) is polled by the decoder; non-zero stops the load with
  // 0x800704C7. A container without pictures, of an unknown kind, or holding
  // a picture larger than the device's largest texture gives 0x8007049C.
  HRESULT Load(CGraphics* device, IGaf004Loader* loader, HANDLE file, const char* contentName,
               ImageProgressFunc cancel, void* argument);
  // E_INVALIDARG for a null out pointer or an index past the count;
  // 0x80040202 when nothing is loaded.
  HRESULT GetTexture(UINT index, CSTexture** out);
  UINT GetCount() const { return m_count; }
  bool IsLoaded() const { return m_device != nullptr; }
  void Release();

 private:
  HRESULT LoadPicture(CGraphics* device, IGaf004Loader* loader, UINT index, UINT edge,
                      ImageProgressFunc cancel, void* argument);

  std::unique_ptr<CSTexture[]> m_textures;
  UINT m_count;
  CGraphics* m_device;
};

// Video textures a window fills from a picture set; main thread only.
class CSkinVTextureList : public virtual CDebugHierarchy {
 public:
  CSkinVTextureList();
  ~CSkinVTextureList() override;
  CSkinVTextureList(const CSkinVTextureList&) = delete;
  CSkinVTextureList& operator=(const CSkinVTextureList&) = delete;

  // count textures, texture i of edge edges[i] (one level, the device's format).
  HRESULT Create(CGraphics* device, UINT count, const UINT* edges);
  // Texture i gets picture i as its source; E_INVALIDARG when the list holds
  // more pictures than there are textures.
  HRESULT SetSources(CSkinImageList* pictures);
  HRESULT DetachSources();
  HRESULT Update(bool all);
  HRESULT RequestRelease();
  HRESULT RestoreReleased();
  // E_INVALIDARG for a null out pointer, 0x80040203 without textures,
  // 0x80070103 for an index past the count, E_FAIL for a missing texture.
  HRESULT GetTexture(UINT index, CVTexture** out) const;
  UINT GetCount() const { return static_cast<UINT>(m_textures.size()); }
  void Release();

 private:
  template <class F>
  HRESULT ForEach(F f);

  std::vector<CVTexture*> m_textures;  // made and deleted through the device
  CGraphics* m_device;
};

}  // namespace AdvWindow

// Reads the skins and loads their picture sets on the worker thread.
class CThreadJob_WindowSkinInit : public IThreadJob {
 public:
  CThreadJob_WindowSkinInit() : m_cancel(0) {}
  const char* GetName() override { return "CThreadJob_WindowSkinInit"; }
  // TWR_OK, TWR_CANCELLED, or TWR_JOB_FAILED with the failure stored.
  DWORD Run(IThreadJobHandlerInterface* handler) override;
  void Cancel() override { m_cancel.store(1); }

 private:
  HRESULT LoadImageSet(DWORD index);
  static UINT CancelProgress(void* data);

  std::atomic<BYTE> m_cancel;
};

// The skins of the game.
extern AdvWindow::CSkinDatabase g_SkinDatabase;

// Queues the skin job (1000 ms time limit) unless the skins are loaded (0,
// handle untouched). E_INVALIDARG for a null handle pointer; E_FAIL when the
// worker refuses the job.
HRESULT StartWindowSkinJob(DWORD* jobHandle);
bool IsWindowSkinLoaded();
// Empties the database, deletes the picture lists and clears the loaded flag.
void ReleaseWindowSkins();
// The picture list of a picture set (case ignored); null with "error" when it
// is not registered or nothing is loaded.
AdvWindow::CSkinImageList* GetSkinImageList(const char* name);
// -1 / null with "error" when the skin is not defined.
INT FindSkinIndex(const char* name);
AdvWindow::CSkinDatabase::CSkinData* FindSkinData(const char* name);
