// The adventure's command works: the state of a script command that lasts
// longer than one call of its handler. The scenario work owns the running
// command's work and deletes it when the command ends (ScenarioTaskNext, a
// jump, a call) or when the interpreter goes; a work that owns a task ends
// it with itself.
#pragma once

#include <memory>

#include "Common/ScenarioControl/ScriptCommandWork.h"
#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TextControl/TextFieldCharTexture.h"
#include "Common/TextControl/TextRubyInfoBuffer.h"
#include "Lib/user/KbtsStream.h"
#include "win32/Win32Types.h"

namespace AdvPart {

constexpr DWORD kChoiceCount = 6;
constexpr DWORD kChoiceTextSize = 225;
constexpr DWORD kBustupEntries = 10;
constexpr DWORD kChoiceGlyphBufferSize = 256;

class CKymWork_Text : public IScriptCommandWork {
 public:
  const char* GetName() const override { return "CKymWork_Text"; }
  // Count, flags, voice and text id 0; lines and ruby emptied.
  void Reset();
  DWORD paramCount = 0;
  DWORD flags = 0;
  DWORD voiceId = 0;
  DWORD textId = 0;
  CKbtsStream lines;
  CTextRubyInfoBuffer ruby;
};

class CKymWork_TextBreak : public IScriptCommandWork {
 public:
  const char* GetName() const override { return "CKymWork_TextBreak"; }
  DWORD window = 0;
  DWORD textId = 0;
};

class CKymWork_TextWndAnimWait : public IScriptCommandWork {
 public:
  const char* GetName() const override { return "CKymWork_TextWndAnimWait"; }
  DWORD window = 0;
  BYTE skippable = 0;
};

class CKymWork_Fade : public IScriptCommandWork {
 public:
  const char* GetName() const override { return "CKymWork_Fade"; }
  DWORD colour = 0;  // 0xRRGGBB
};

// One character picture of the set command.
struct SBustupEntry {
  static constexpr DWORD kShowFlag = 0x1;
  DWORD flags = 0;     // bit 0 show, bit 2 keep an existing object's settings
  DWORD buffer = 0;    // 1..100
  DWORD picture = 0;   // 0-based once checked
  DWORD priority = 0;  // with the active screen's base
  INT32 x = 0;
  INT32 y = 0;
  BYTE created = 0;
  BYTE keep = 0;
  BYTE deferred = 0;
  bool Show() const { return (flags & kShowFlag) != 0; }
};

class CKymWork_Bustup : public IScriptCommandWork {
 public:
  const char* GetName() const override { return "CKymWork_Bustup"; }
  DWORD paramCount = 0;
  SBustupEntry entries[kBustupEntries] = {};
  DWORD used = 0;
  DWORD fadeTime = 0;
};

class CKymWork_Button : public IScriptCommandWork {
 public:
  const char* GetName() const override { return ""; }
  BYTE skippable = 0;
};

// Ends its dialog task with itself.
class CKymWork_Dialog : public IScriptCommandWork {
 public:
  ~CKymWork_Dialog() override;
  const char* GetName() const override { return "CKymWork_Dialog"; }
  LONG answer = 0;
  LONG second = 0;
  CTaskInfo* dialogTask = nullptr;
};

// Ends its movie task with itself.
class CKymWork_Movie : public IScriptCommandWork {
 public:
  ~CKymWork_Movie() override;
  const char* GetName() const override { return "CKymWork_Movie"; }
  CTaskInfo* movieTask = nullptr;
};

struct SChoiceEntry {
  char text[kChoiceTextSize];
  DWORD usage;  // 0 can be picked, 1 shown only, 2 left out
};

class CKymDest_Values {
 public:
  DWORD paramCount = 0;
  DWORD reserved = 0;
  SChoiceEntry entries[kChoiceCount] = {};
  DWORD count = 0;
  LONG chosen = 0;
};

class CTWork_Adventure;

class CKymWork_Dest : public IScriptCommandWork, public CKymDest_Values {
 public:
  // A choice window still open borrows the glyph buffer: it is ended and its
  // work released before the buffer goes.
  ~CKymWork_Dest() override;
  const char* GetName() const override { return "CKymWork_Dest"; }
  // Remembers the open window, which the adventure holds in its choice slot.
  void SetWindow(CTWork_Adventure* adventure, CTaskInfo* window);
  // Ends the window (when the adventure still holds it) and forgets it.
  void EndWindow();
  CTextFieldCharTextureBuffer glyphs;

 private:
  CTWork_Adventure* m_adventure = nullptr;
  CTaskInfo* m_window = nullptr;
};

class CKymWork_Object3DSubAnimWait : public IScriptCommandWork {
 public:
  const char* GetName() const override { return "CKymWork_Object3DSubAnimWait"; }
  BYTE skippable = 0;
};

// The running command's work as T: a work of another class, or none, gives
// "error" and 0x80040204.
template <class T>
HRESULT GetCommandWorkAs(const IScriptCommandWork* work, T** out);

}  // namespace AdvPart
