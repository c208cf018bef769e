// The scenario sound stack: ten stored sound managers holding pushed images
// of the live manager. A pop merges the top image back into the live
// manager, keeping, fading in or fading out music and effects by flags, and
// drops every other sound. Saved with the game as chunk "ASSk".
#pragma once

#include "Common/SoundControl/SndManager.h"
#include "win32/Win32Types.h"

namespace AdvSound {

enum : DWORD {
  SOUND_POP_BGM = 0x1,
  SOUND_POP_SE = 0x2,
  SOUND_POP_BOTH = 0x4,
  SOUND_POP_KEEP_BGM = 0x10,
  SOUND_POP_KEEP_SE = 0x20,
  SOUND_POP_KEEP_BOTH = 0x40,
};

// The user data of a pop's merge.
struct SSoundPopData {
  DWORD flags;
  DWORD fadeTime;
};

CSndObject* SoundPopMerge(CSndManager* manager, DWORD kind, CSndObject* current, CSndObject* loaded,
                          void* user);
CSndObject* ChooseMergedSound(CSndManager* manager, CSndObject* current, CSndObject* loaded,
                              bool keep, DWORD fadeTime);

class CSoundStack {
 public:
  static constexpr DWORD kSlots = 10;

  CSoundStack() = default;
  ~CSoundStack() { ReleaseAll(); }
  CSoundStack(const CSoundStack&) = delete;
  CSoundStack& operator=(const CSoundStack&) = delete;

  HRESULT Initialize(CSndManager* live);
  bool IsFull() const { return m_depth > 9; }
  bool IsEmpty() const { return m_depth == 0; }
  DWORD GetDepth() const { return m_depth; }
  CSndManager& GetSlot(DWORD i) { return m_slots[i]; }

  HRESULT Push();
  HRESULT Pop(DWORD flags, DWORD fadeTime);
  void ClearAll();
  void Clear() { ClearAll(); }
  void ReleaseAll();

  HRESULT SaveToFile(HANDLE file);
  HRESULT LoadFromFile(HANDLE file);

 private:
  CSndManager m_slots[kSlots];
  DWORD m_depth = 0;
  CSndManager* m_live = nullptr;
};

extern CSoundStack g_SoundStack;

}  // namespace AdvSound
