// A texture list whose pictures are images of ".4ag" containers, each loaded
// by a worker job. With an archive path set every container is a member of
// that archive; without one the containers are loose files in the HD data
// folder. Use as CVpakMulTextureLoader. Main thread only.
#pragma once

#include "Game/hobotanutility/TextureLoadEntry.h"

class CHob4agMTTextureLoader : public CTextureListLoader {
 public:
  CHob4agMTTextureLoader() = default;
  ~CHob4agMTTextureLoader() override = default;

  // Resets the status word and empties the archive path.
  void Init();
  // Called after Init and before adding; false (path unchanged) for a null
  // name or one of 260 characters or more.
  bool SetArchivePath(const char* archiveName);
  const char* GetArchivePath() const { return m_archivePath; }

  // 0, E_OUTOFMEMORY, or E_INVALIDARG for a missing name or a name (with the
  // data folder in front in loose-file mode) of 260 characters or more.
  HRESULT AddTexture(const char* containerName, INT imageIndex, DWORD create);
  // The image found by its name (file name and extension, case ignored): in
  // archive mode when loading starts (no match: image 0), in loose-file mode
  // at once (no match: logged and returned, nothing added).
  HRESULT AddTextureByName(const char* containerName, const char* imageName, DWORD create);
  HRESULT StartLoading();
  // The first entry of that container (completed as when added) with the
  // index, or with the image name (byte for byte); null when none.
  STextureLoadEntry* FindTexture(const char* containerName, INT imageIndex) const;
  STextureLoadEntry* FindTextureByName(const char* containerName, const char* imageName) const;
  // Why an entry's picture did not arrive (TextureEntryFailure): the failure
  // of its job, with the file it read noted unless memory ran out; otherwise
  // (no entry, or a job that did not fail) `otherwise`, nothing noted.
  HRESULT EntryFailure(const STextureLoadEntry* entry, HRESULT otherwise) const;

 private:
  // The entry name: the container name in archive mode, else the HD data
  // folder followed by it; false when it does not fit.
  bool MakeEntryName(char* out, const char* containerName) const;
  HRESULT Append(const char* containerName, const char* imageName, INT imageIndex, DWORD create);
  HRESULT StartEntry(STextureLoadEntry* entry);
  // Notes the entry's container (or archive member) as the file that failed
  // with hr, logs it and returns hr.
  HRESULT NamedFailure(const STextureLoadEntry* entry, HRESULT hr) const;

  char m_archivePath[kTextureLoadNameSize] = {};
};
