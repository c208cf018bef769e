// Sound modules: small objects attached to a scenario sound object under a
// key and updated by the object's task every frame. The volume fade (kind
// 100) is the one the game uses; the no-op module (kind 0) and the preset
// module (kind 1) complete the family. Modules are made and destroyed only
// through their kind's factory registered in the sound manager, and saved as
// a "Modl" record after their object's "OMod" header.
#pragma once

#include "win32/Win32Types.h"

namespace AdvSound {

class CSndModule;
class CSndObject;
class CPresetModuleSet;

// Given null: a new module of its kind (null when out of memory). Given a
// module: destroys it; the result is not used.
typedef CSndModule* (*SoundModuleFactory)(CSndModule* module);

enum : DWORD {
  SND_MODULE_FINISHED = 0x10,
  SND_MODULE_KIND_NULL = 0,
  SND_MODULE_KIND_PRESET = 1,
  SND_MODULE_KIND_FADE = 100,
  SND_MODULE_KEY_FADE = 1,
};

class CSndModule {
 public:
  CSndModule() = default;
  virtual ~CSndModule() {}
  CSndModule(const CSndModule&) = delete;
  CSndModule& operator=(const CSndModule&) = delete;

  // Size hint of the state in an image (used to size an image in advance).
  virtual DWORD GetStateSize() const = 0;
  virtual HRESULT ReadState(const BYTE** cursor, DWORD* remaining, WORD* crc) = 0;
  virtual HRESULT WriteState(BYTE** cursor, DWORD* remaining, WORD* crc) = 0;
  // Applies the state to the owner from the start.
  virtual HRESULT Restart() = 0;
  virtual bool Describe(char* text, DWORD size) = 0;
  virtual BYTE GetKind() const = 0;
  virtual const char* GetName() const = 0;
  virtual bool StopsSoundAtEnd() const = 0;
  virtual bool IsRunning() const = 0;
  virtual bool Update(DWORD elapsed);

  // Hands the module back to the factory that made it; nothing without one.
  void Destroy();
  // "Modl", key, order and the state, then the CRC high byte first.
  HRESULT Write(BYTE** cursor, DWORD* remaining);
  HRESULT Read(const BYTE** cursor, DWORD* remaining);

  DWORD GetFlags() const { return m_flags; }
  bool IsFinished() const { return (m_flags & SND_MODULE_FINISHED) != 0; }
  DWORD GetKey() const { return m_key; }
  void SetKey(DWORD key) { m_key = key; }
  DWORD GetOrder() const { return m_order; }
  void SetOrder(DWORD order) { m_order = order; }
  SoundModuleFactory GetFactory() const { return m_factory; }
  void SetFactory(SoundModuleFactory factory) { m_factory = factory; }
  CSndObject* GetOwner() const { return m_owner; }
  void SetOwner(CSndObject* owner) { m_owner = owner; }

 protected:
  DWORD m_flags = 0;
  DWORD m_key = 0;
  DWORD m_order = 0;
  SoundModuleFactory m_factory = nullptr;
  CSndObject* m_owner = nullptr;
};

// The volume fade: from begin to end over time milliseconds; flags bit 0
// stops the sound when the fade ends.
class CSndModule_FX_Fade : public CSndModule {
 public:
  DWORD GetStateSize() const override { return 12; }
  HRESULT ReadState(const BYTE** cursor, DWORD* remaining, WORD* crc) override;
  HRESULT WriteState(BYTE** cursor, DWORD* remaining, WORD* crc) override;
  HRESULT Restart() override;
  bool Describe(char* text, DWORD size) override;
  BYTE GetKind() const override { return SND_MODULE_KIND_FADE; }
  const char* GetName() const override { return "FX_Fade"; }
  bool StopsSoundAtEnd() const override { return (m_fadeFlags & 1) != 0; }
  bool IsRunning() const override { return m_progress < m_time; }
  bool Update(DWORD elapsed) override;

  INT32 GetBegin() const { return m_begin; }
  INT32 GetEnd() const { return m_end; }
  DWORD GetTime() const { return m_time; }
  DWORD GetProgress() const { return m_progress; }

 private:
  INT32 m_begin = 0;
  INT32 m_end = 0;
  DWORD m_time = 0;
  DWORD m_fadeFlags = 0;
  DWORD m_progress = 0;
};

class CSndModule_Null : public CSndModule {
 public:
  DWORD GetStateSize() const override { return 0; }
  HRESULT ReadState(const BYTE**, DWORD*, WORD*) override { return S_OK; }
  HRESULT WriteState(BYTE**, DWORD*, WORD*) override { return S_OK; }
  HRESULT Restart() override { return S_OK; }
  bool Describe(char*, DWORD) override { return true; }
  BYTE GetKind() const override { return SND_MODULE_KIND_NULL; }
  const char* GetName() const override { return "null"; }
  bool StopsSoundAtEnd() const override { return false; }
  bool IsRunning() const override { return false; }
  bool Update(DWORD) override { return true; }
};

// Refers to a preset module set of the owner's manager by id.
class CSndModule_Preset : public CSndModule {
 public:
  DWORD GetStateSize() const override { return 4; }
  HRESULT ReadState(const BYTE** cursor, DWORD* remaining, WORD* crc) override;
  HRESULT WriteState(BYTE** cursor, DWORD* remaining, WORD* crc) override;
  HRESULT Restart() override;
  bool Describe(char* text, DWORD size) override;
  BYTE GetKind() const override { return SND_MODULE_KIND_PRESET; }
  const char* GetName() const override { return "PresetModule"; }
  bool StopsSoundAtEnd() const override { return false; }
  bool IsRunning() const override { return false; }
  bool Update(DWORD elapsed) override;

 private:
  DWORD m_presetId = 0;
  CPresetModuleSet* m_preset = nullptr;
};

CSndModule* CreateNullModule(CSndModule* module);
CSndModule* CreateFadeModule(CSndModule* module);

}  // namespace AdvSound
