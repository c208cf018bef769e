// Images of a sound manager and the "AdvM" save chunk.
#include <cstring>
#include <new>

#include "Common/ErrorReport/ErrorHelpers.h"
#include "Common/SoundControl/SndManager.h"
#include "Lib/app/BufferCursor.h"
#include "Lib/app/Crc16.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "win32/Win32File.h"

namespace AdvSound {

namespace {

constexpr char kPresetTag[4] = {'A', 'd', 'P', 'r'};
constexpr char kObjectTag[4] = {'A', 'd', 'v', 'O'};
constexpr char kChunkTag[4] = {'A', 'd', 'v', 'M'};
// Four bytes of tag, four of count and two of CRC.
constexpr DWORD kHeaderSize = 10;

// The CRC covers tag and count and is stored high byte first, so 0x1234 becomes 12 34. A reader
// that runs the same CRC over all ten bytes then ends at zero, which is the test in LoadSection.
bool WriteHeader(BYTE** cursor, DWORD* remaining, const char* tag, DWORD count) {
  WORD crc = 0;
  if (!WriteToBuffer(cursor, remaining, tag, 4, &crc) ||
      !WriteToBuffer(cursor, remaining, &count, 4, &crc))
    return false;
  const BYTE stored[2] = {static_cast<BYTE>(crc >> 8), static_cast<BYTE>(crc)};
  return WriteToBuffer(cursor, remaining, stored, 2, nullptr);
}

// The record goes first because it holds the module count that ReadModules needs. WriteRecord
// returns 1 on success, so the result is brought back to S_OK here.
HRESULT WriteItem(CSndObject* item, BYTE** cursor, DWORD* remaining) {
  HRESULT hr = item->WriteRecord(cursor, remaining);
  if (SUCCEEDED(hr)) hr = item->WriteModules(cursor, remaining);
  if (FAILED(hr)) return LOG_HR(hr);
  return S_OK;
}

// Callers come here after a file call has failed, so the result must be a failure even when the
// last error maps to S_OK.
HRESULT LastErrorResult() {
  HRESULT hr = HResultFromLastError();
  if (hr == S_OK) hr = E_FAIL;
  return LOG_HR(hr);
}

}  // namespace

HRESULT CSndManager::SaveImage(std::vector<BYTE>* image) {
  KP_FAIL_IF(image == nullptr, E_INVALIDARG);
  // A stored manager has no items to walk; its image is handed on as it is, without a check.
  if (!IsInitialized()) {
    *image = m_image;
    return S_OK;
  }
  DWORD presets = 0;
  DWORD objects = 0;
  // Both headers are written even for empty sections, so an image of a live manager has at least
  // 20 bytes.
  DWORD length = 2 * kHeaderSize;
  for (PresetList::Node* n = m_presets.GetFirst(); n != m_presets.End(); n = n->GetNext()) {
    ++presets;
    length += n->GetValue()->GetSavedSize();
  }
  for (CSndObjectNode* n = m_objects.GetNext(); n != &m_objects; n = n->GetNext()) {
    // The writing pass below must use the same test, or the count in the header and the reserved
    // size would not fit the records.
    if (!n->GetValue()->IsSaved()) continue;
    ++objects;
    length += n->GetValue()->GetSavedSize();
  }
  // The part no record covers is zero, never bytes of an earlier image.
  image->assign(length, 0);
  BYTE* cursor = image->data();
  DWORD remaining = length;
  KP_FAIL_IF(!WriteHeader(&cursor, &remaining, kPresetTag, presets), E_FAIL);
  for (PresetList::Node* n = m_presets.GetFirst(); n != m_presets.End(); n = n->GetNext()) {
    const HRESULT hr = WriteItem(n->GetValue(), &cursor, &remaining);
    if (FAILED(hr)) return hr;
  }
  // The sections carry no directory: LoadImage expects the preset sets first and the objects
  // straight after them.
  KP_FAIL_IF(!WriteHeader(&cursor, &remaining, kObjectTag, objects), E_FAIL);
  for (CSndObjectNode* n = m_objects.GetNext(); n != &m_objects; n = n->GetNext()) {
    if (!n->GetValue()->IsSaved()) continue;
    const HRESULT hr = WriteItem(n->GetValue(), &cursor, &remaining);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// A stored manager just takes over the bytes and ignores the callback. A live one parses them into
// items, so a damaged image shows up as an error only there.
HRESULT CSndManager::LoadImage(const std::vector<BYTE>* image, SoundMergeCallback callback,
                               void* user) {
  KP_FAIL_IF(image == nullptr, E_INVALIDARG);
  // The iteration cursor could point at an object that the load is about to remove.
  ResetCursor();
  if (!IsInitialized()) {
    if (image != &m_image) m_image = *image;
    return S_OK;
  }
  KP_FAIL_IF(image->size() < kHeaderSize, 0x8007000D);
  const BYTE* cursor = image->data();
  DWORD remaining = static_cast<DWORD>(image->size());
  HRESULT hr = LoadPresetSets(&cursor, &remaining, callback, user);
  if (SUCCEEDED(hr)) hr = LoadObjects(&cursor, &remaining, callback, user);
  if (FAILED(hr)) return LOG_HR(hr);
  return S_OK;
}

HRESULT CSndManager::LoadPresetSets(const BYTE** cursor, DWORD* remaining,
                                    SoundMergeCallback callback, void* user) {
  return LoadSection(kPresetTag, 0, cursor, remaining, callback, user);
}

HRESULT CSndManager::LoadObjects(const BYTE** cursor, DWORD* remaining, SoundMergeCallback callback,
                                 void* user) {
  return LoadSection(kObjectTag, 1, cursor, remaining, callback, user);
}

// Shared loader for both kinds of item, working in three steps: check the header, read each record
// and settle it against a current item of the same id, then offer the current items that the image
// did not mention to the callback. Bit 0 of the merge mark carries the result of the second step
// to the third.
HRESULT CSndManager::LoadSection(const char* tag, DWORD kind, const BYTE** cursor, DWORD* remaining,
                                 SoundMergeCallback callback, void* user) {
  const bool objects = kind == 1;
  WORD crc = 0;
  char read[4];
  KP_FAIL_IF(!ReadFromBuffer(cursor, remaining, read, 4, &crc), E_FAIL);
  KP_FAIL_IF(std::memcmp(read, tag, 4) != 0, 0x8007049C);
  DWORD count = 0;
  BYTE stored[2];
  KP_FAIL_IF(!ReadFromBuffer(cursor, remaining, &count, 4, &crc) ||
                 !ReadFromBuffer(cursor, remaining, stored, 2, &crc),
             E_FAIL);
  // The stored CRC bytes were run through the CRC as well, so an intact header leaves zero.
  KP_FAIL_IF(crc != 0, 0x8007049C);

  // The items of this section, current ones.
  auto forEach = [&](auto&& visit) {
    if (objects) {
      // The next node is fetched before the visit because the visitor may remove the item and its
      // node with it.
      for (CSndObjectNode* n = m_objects.GetNext(); n != &m_objects;) {
        CSndObjectNode* next = n->GetNext();
        visit(n->GetValue());
        n = next;
      }
    } else {
      for (PresetList::Node* n = m_presets.GetFirst(); n != m_presets.End();) {
        PresetList::Node* next = n->GetNext();
        visit(n->GetValue());
        n = next;
      }
    }
  };
  auto find = [&](DWORD id) -> CSndObject* {
    return objects ? FindObject(id) : static_cast<CSndObject*>(FindPresetSet(id));
  };
  auto remove = [&](CSndObject* item) {
    if (objects) {
      DeleteObject(item);
    } else {
      DeletePresetSet(item->GetId());
    }
  };
  auto add = [&](CSndObject* item) -> HRESULT {
    if (objects) {
      const HRESULT hr = AddObject(item);
      // Loaded objects enter with their task suspended, so they do not advance while the rest of
      // the image is still being read.
      if (SUCCEEDED(hr) && item->GetTask() != nullptr) item->GetTask()->Suspend();
      return hr;
    }
    return AddPresetSet(static_cast<CPresetModuleSet*>(item));
  };
  // Current objects that survive a merge are suspended like the loaded ones, which leaves the
  // objects of both origins in the same state. Preset sets are left alone.
  auto freeze = [&](CSndObject* item) {
    if (objects && item->GetTask() != nullptr) item->GetTask()->Suspend();
  };

  if (callback != nullptr) {
    // Marks start out clear, otherwise an item marked earlier would be skipped in the last step.
    forEach([](CSndObject* item) { item->SetMergeMark(item->GetMergeMark() & ~1u); });
  } else if (objects) {
    // Without a callback nothing is merged: the image replaces the current contents.
    DeleteAllObjects();
  } else {
    DeleteAllPresetSets();
  }

  for (DWORD i = 0; i < count; ++i) {
    CSndObject* loaded = objects ? new (std::nothrow) CSndObject()
                                 : static_cast<CSndObject*>(new (std::nothrow) CPresetModuleSet());
    KP_FAIL_IF(loaded == nullptr, E_OUTOFMEMORY);
    DWORD modules = 0;
    HRESULT hr = loaded->ReadRecord(cursor, remaining, &modules);
    if (SUCCEEDED(hr)) {
      // ReadModules creates modules through the manager's factories, so the item borrows the
      // manager for that call. It is taken back because the item does not belong to the manager
      // until add succeeds.
      loaded->SetManager(this);
      hr = loaded->ReadModules(cursor, remaining, modules);
      loaded->SetManager(nullptr);
    }
    if (FAILED(hr)) {
      delete loaded;
      return LOG_HR(hr);
    }
    CSndObject* current = find(loaded->GetId());
    CSndObject* kept = nullptr;
    if (callback != nullptr) {
      CSndObject* result = callback(this, kind, current, loaded, user);
      // The callback decides by the pointer it returns. Whichever of the two items is not kept
      // must be disposed of here.
      if (result != nullptr && result == current) {
        delete loaded;
        kept = current;
        freeze(current);
      } else if (result != nullptr && result == loaded) {
        // The current item leaves first, so that two items with one id are never registered
        // together.
        if (current != nullptr) remove(current);
        hr = add(loaded);
        if (FAILED(hr)) {
          delete loaded;
          return LOG_HR(hr);
        }
        kept = loaded;
      } else {
        // Null, or a pointer that is neither of the two, drops both.
        delete loaded;
        if (current != nullptr) remove(current);
      }
    } else {
      // The section was emptied above, so a match here means that the image holds the same id
      // twice.
      if (current != nullptr) {
        delete loaded;
        LOG_ERROR_HERE();
        return 0x8007000D;
      }
      hr = add(loaded);
      if (FAILED(hr)) {
        delete loaded;
        return LOG_HR(hr);
      }
      kept = loaded;
    }
    // Marks the survivor, so the last step does not offer it to the callback again.
    if (kept != nullptr) kept->SetMergeMark(kept->GetMergeMark() | 1u);
  }

  if (callback != nullptr) {
    forEach([&](CSndObject* item) {
      if ((item->GetMergeMark() & 1u) == 0) {
        // The item has no counterpart in the image, hence the null for the loaded one. Any result
        // but null keeps it.
        if (callback(this, kind, item, nullptr, user) == nullptr) {
          remove(item);
          return;
        }
        freeze(item);
      }
    });
  }
  forEach([](CSndObject* item) { item->SetMergeMark(item->GetMergeMark() & ~1u); });
  ResetCursor();
  return S_OK;
}

// Writes a ten-byte header of tag, length and CRC, then the image and a second CRC. The length
// counts the image bytes alone, without the two CRC bytes behind them.
HRESULT CSndManager::SaveToFile(HANDLE file) {
  std::vector<BYTE> written;
  const std::vector<BYTE>* image = &m_image;
  if (IsInitialized()) {
    KP_RETURN_IF_FAILED(SaveImage(&written));
    image = &written;
  }
  const DWORD length = static_cast<DWORD>(image->size());
  WORD crc = 0;
  if (!WriteWithCrc(file, kChunkTag, 4, &crc) || !WriteWithCrc(file, &length, 4, &crc))
    return LastErrorResult();
  BYTE stored[2] = {static_cast<BYTE>(crc >> 8), static_cast<BYTE>(crc)};
  if (!WriteWithCrc(file, stored, 2, nullptr)) return LastErrorResult();
  crc = 0;
  // The second CRC starts from the tag, which is not written again. LoadFromFile has to seed its
  // CRC the same way.
  Crc16Update(kChunkTag, 4, &crc);
  if (!WriteWithCrc(file, image->data(), length, &crc)) return LastErrorResult();
  stored[0] = static_cast<BYTE>(crc >> 8);
  stored[1] = static_cast<BYTE>(crc);
  if (!WriteWithCrc(file, stored, 2, nullptr)) return LastErrorResult();
  return S_OK;
}

HRESULT CSndManager::LoadFromFile(HANDLE file, SoundMergeCallback callback, void* user) {
  DeleteAllObjects();
  DeleteAllPresetSets();
  // A stored manager keeps bytes and has no items to merge, so a callback makes no sense for it.
  KP_FAIL_IF(!IsInitialized() && callback != nullptr, E_FAIL);
  WORD crc = 0;
  char tag[4];
  DWORD length = 0;
  BYTE stored[2];
  if (!ReadWithCrc(file, tag, 4, &crc)) return LastErrorResult();
  KP_FAIL_IF(std::memcmp(tag, kChunkTag, 4) != 0, 0x8007049C);
  if (!ReadWithCrc(file, &length, 4, &crc) || !ReadWithCrc(file, stored, 2, &crc))
    return LastErrorResult();
  KP_FAIL_IF(crc != 0, 0x8007049C);
  // A length beyond the rest of the file is refused before anything is allocated.
  const DWORD position = SetFilePointer(file, 0, nullptr, FILE_CURRENT);
  const DWORD size = GetFileSize(file, nullptr);
  // The order of the tests keeps the unsigned subtractions from wrapping. With a size of 200 and a
  // position of 110, 90 bytes are left, two belong to the CRC, and a length up to 88 passes.
  KP_FAIL_IF(position == INVALID_SET_FILE_POINTER || size == INVALID_FILE_SIZE || position > size ||
                 size - position < 2 || length > size - position - 2,
             0x8007049C);
  std::vector<BYTE> temporary;
  std::vector<BYTE>* target = IsInitialized() ? &temporary : &m_image;
  std::vector<BYTE> image(length);
  crc = 0;
  Crc16Update(kChunkTag, 4, &crc);
  if (!ReadWithCrc(file, image.data(), length, &crc) || !ReadWithCrc(file, stored, 2, &crc))
    return LastErrorResult();
  KP_FAIL_IF(crc != 0, 0x8007049C);
  // The swap waits until the CRC has been checked, so a stored manager keeps its former image when
  // reading fails.
  target->swap(image);
  if (IsInitialized()) {
    KP_RETURN_IF_FAILED(LoadImage(target, callback, user));
  }
  return S_OK;
}

// At least one side must be stored. A live manager loads the image of a stored one; a stored
// manager takes the image of either kind through SaveImage.
HRESULT CSndManager::TransferState(CSndManager* other, SoundMergeCallback callback, void* user) {
  KP_FAIL_IF(other == nullptr || other == this, E_INVALIDARG);
  HRESULT hr;
  if (IsInitialized()) {
    // The state of a live manager is in its items and not in m_image, so there would be nothing
    // valid to load from it.
    KP_FAIL_IF(other->IsInitialized(), E_FAIL);
    hr = LoadImage(&other->m_image, callback, user);
  } else {
    KP_FAIL_IF(callback != nullptr, E_FAIL);
    hr = other->SaveImage(&m_image);
  }
  if (FAILED(hr)) return LOG_HR(hr);
  return S_OK;
}

}  // namespace AdvSound
