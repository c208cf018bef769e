// The adventure's share of a slot save: the "ADVs" chunk, the chunks of the
// subsystems whose state the adventure holds, in a fixed order, and the list
// of background sound streams.
#include <cstring>
#include <vector>

#include "Common/AdvObject/Manager.h"
#include "Common/BackLogControl/TextRecord.h"
#include "Common/DirectGraphics/MovieMosaicTask.h"
#include "Common/DirectGraphics/MovieTextureTask.h"
#include "Common/EffectControl/Effect/EffectCommands.h"
#include "Common/EffectControl/ScreenEffect/ScreenEffectParams.h"
#include "Common/SaveControl/LocalSceneParam.h"
#include "Common/SaveControl/SaveFileFrame.h"
#include "Common/SaveControl/SaveSync.h"
#include "Common/ScenarioControl/ScenarioTask.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/SoundControl/SndManager.h"
#include "Common/SoundControl/SoundStack.h"
#include "Common/SoundControl/SoundStartup.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/Tasks/MultiScreenTask.h"
#include "Common/TextControl/AdvTextInfoPack.h"
#include "Game/AdvPart/Adventure.h"
#include "Game/SpritePuy/SpritePuy.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace AdvPart {

namespace {

constexpr DWORD kAdvTag = MakeSaveTag('A', 'D', 'V', 's');
// The movie textures' slots are saved as one array.
static_assert(ADV_SLOT_MOVIE_TEXTURE_2 == ADV_SLOT_MOVIE_TEXTURE_1 + 1);
// Size of one stream-list entry: sound number, variable index.
constexpr DWORD kStreamEntrySize = 8;

HRESULT Damaged() { return kSaveErrorDamaged; }

// A section reader's damaged-data result is the scene data damaged.
HRESULT AsDamaged(HRESULT hr) {
  if (hr == kSaveErrorBroken) hr = Damaged();
  if (FAILED(hr)) return LOG_HR(hr);
  return S_OK;
}

CMultiScreenTask* AsMultiScreen(CTaskInfo* task) { return dynamic_cast<CMultiScreenTask*>(task); }

// An active effect's (or the wed object's) record chunk.
template <class Record, class Params>
HRESULT WriteEffectRecord(HANDLE file, const Record& record,
                          HRESULT (*write)(HANDLE, const Params*)) {
  if (!record.active) return S_OK;
  KP_RETURN_IF_FAILED(write(file, &record.params));
  return S_OK;
}

// Reads an active effect's record chunk; a chunk that is not what was
// written is the scene data damaged.
template <class Record, class Params>
HRESULT ReadEffectRecord(HANDLE file, Record& record, HRESULT (*read)(HANDLE, Params*)) {
  if (!record.active) return S_OK;
  return AsDamaged(read(file, &record.params));
}

}  // namespace

template <class Io>
void CTWork_Adventure::SyncAdvFields(Io& io) {
  io.U8(m_sceneResetRequest);
  io.U8(m_nonAdventureMode);
  io.U8(m_subAdventureMode);
  io.U8(m_spareFlag);
  io.I32(m_spriteSequenceMark);
  io.I32(m_extraEffectKind);
  io.U8(m_vibrate.active);
  io.I32(m_vibrate.drawPriority);
  io.U8(m_shake.active);
  io.I32(m_shake.drawPriority);
  io.U8(m_concentratedLine.active);
  io.I32(m_concentratedLine.drawPriority);
  io.U8(m_smooth.active);
  io.I32(m_smooth.drawPriority);
  io.U8(m_wed.active);
  io.I32(m_wed.drawPriority);
  io.Bytes(m_wed.name, kWedNameSize);
  io.U8(m_wed.shown);
  io.Bytes(m_wed.animationName, kWedNameSize);
  io.U8(m_wed.animationFlag);
}

HRESULT CTWork_Adventure::WriteAdvChunk(HANDLE file) {
  KP_FAIL_IF(!IsValidSaveHandle(file), E_INVALIDARG);
  CSaveWriteBuffer out;
  CSaveSyncWriter io(out);
  DWORD tag = kAdvTag;
  DWORD version = kAdvChunkVersion;
  m_spareFlag = 0;
  io.BeginSection();
  io.U32(tag);
  io.U32(version);
  SyncAdvFields(io);
  io.EndSection();
  KP_RETURN_IF_FAILED(out.WriteTo(file));
  return S_OK;
}

HRESULT CTWork_Adventure::ReadAdvChunk(HANDLE file, DWORD* version) {
  KP_FAIL_IF(!IsValidSaveHandle(file), E_INVALIDARG);
  BYTE bytes[kAdvChunkSize];
  KP_RETURN_IF_FAILED(ReadSaveBytes(file, bytes, sizeof bytes));
  CSaveReadCursor in(bytes, sizeof bytes);
  CSaveSyncReader io(in);
  DWORD tag = 0;
  DWORD read = 0;
  io.BeginSection();
  io.U32(tag);
  KP_FAIL_IF(tag != kAdvTag, Damaged());
  io.U32(read);
  if (version != nullptr) *version = read;
  KP_FAIL_IF_MSG(read != kAdvChunkVersion, Damaged(), "invalid format version : 0x%08x", read);
  // The fields are read in place; the previous values come back when the
  // chunk is not whole.
  struct SSaved {
    BYTE flags[4];
    LONG spriteMark, extraKind;
    SEffectRecord<SVibrateParams> vibrate;
    SEffectRecord<SShakeParams> shake;
    SEffectRecord<SFocusLineParams> lines;
    SEffectRecord<SSmoothParams> smooth;
    SWedObjectRecord wed;
  } saved{{m_sceneResetRequest, m_nonAdventureMode, m_subAdventureMode, m_spareFlag},
          m_spriteSequenceMark,
          m_extraEffectKind,
          m_vibrate,
          m_shake,
          m_concentratedLine,
          m_smooth,
          m_wed};
  SyncAdvFields(io);
  io.EndSection();
  if (!io.Ok()) {
    m_sceneResetRequest = saved.flags[0];
    m_nonAdventureMode = saved.flags[1];
    m_subAdventureMode = saved.flags[2];
    m_spareFlag = saved.flags[3];
    m_spriteSequenceMark = saved.spriteMark;
    m_extraEffectKind = saved.extraKind;
    m_vibrate = saved.vibrate;
    m_shake = saved.shake;
    m_concentratedLine = saved.lines;
    m_smooth = saved.smooth;
    m_wed = saved.wed;
    LOG_ERROR_HERE();
    return Damaged();
  }
  m_wed.name[kWedNameSize - 1] = 0;
  m_wed.animationName[kWedNameSize - 1] = 0;
  return S_OK;
}

HRESULT CTWork_Adventure::WriteStreamList(HANDLE file) {
  CSaveWriteBuffer out;
  out.BeginSection();
  out.PutU32(static_cast<DWORD>(m_backgroundStreams.size()));
  CScenarioVariable* locals = GetLocalScenarioVariables();
  for (const auto& [index, stream] : m_backgroundStreams) {
    // Only a stream that has never played keeps its number.
    DWORD number = stream.soundNumber;
    const DWORD handle =
        locals != nullptr && index < locals->GetCount() ? locals->GetValues()[index] : 0;
    if (COV* held = m_tstseStreams.Find(handle)) {
      DWORD state = 0;
      if (FAILED(held->GetThreadState(&state)) || state != 0) number = 0;
    }
    out.PutU32(number);
    out.PutU32(stream.variableIndex);
  }
  out.EndSection();
  KP_RETURN_IF_FAILED(out.WriteTo(file));
  return S_OK;
}

HRESULT CTWork_Adventure::ReadStreamList(HANDLE file) {
  CScenarioVariable* locals = GetLocalScenarioVariables();
  const DWORD localCount = locals ? locals->GetCount() : 0;
  BYTE head[4];
  KP_RETURN_IF_FAILED(ReadSaveBytes(file, head, sizeof head));
  CSaveReadCursor countCursor(head, sizeof head);
  DWORD count = 0;
  countCursor.GetU32(&count);
  KP_FAIL_IF_MSG(count > localCount, Damaged(), "error : stream count=%u", count);
  KP_RETURN_IF_FAILED(CheckSaveRecordsLeft(file, count, kStreamEntrySize));
  // The whole list and its CRC are checked before any variable is written.
  std::vector<BYTE> bytes(sizeof head + static_cast<size_t>(count) * kStreamEntrySize + 2);
  std::memcpy(bytes.data(), head, sizeof head);
  KP_RETURN_IF_FAILED(
      ReadSaveBytes(file, bytes.data() + sizeof head, static_cast<DWORD>(bytes.size() - 4)));
  CSaveReadCursor in(bytes.data(), bytes.size());
  in.BeginSection();
  in.GetU32(&count);
  std::vector<SBackgroundStream> entries(count);
  for (SBackgroundStream& entry : entries) {
    in.GetU32(&entry.soundNumber);
    in.GetU32(&entry.variableIndex);
  }
  if (!in.CheckCrc()) {
    m_backgroundStreams.clear();
    LOG_ERROR_HERE();
    return kSaveErrorBroken;
  }
  for (const SBackgroundStream& entry : entries) {
    KP_FAIL_IF_MSG(entry.variableIndex >= localCount, Damaged(), "error : stream variable=%u",
                   entry.variableIndex);
  }
  StopBackgroundStreams();
  for (const SBackgroundStream& entry : entries) {
    const LONG n = static_cast<LONG>(entry.soundNumber);
    DWORD handle = 0;
    if (SoundAvailable && n > 0) {
      HRESULT opened = S_OK;
      handle = m_tstseStreams.Open(n, &opened);
      if (handle == 0) LOG_ERROR("error : param=0x%08X, (0n%d)", static_cast<DWORD>(opened), n);
    }
    locals->GetValues()[entry.variableIndex] = static_cast<LONG>(handle);
    m_backgroundStreams[entry.variableIndex] =
        SBackgroundStream{entry.variableIndex, entry.soundNumber, 0, 0};
  }
  return S_OK;
}

HRESULT CTWork_Adventure::SaveState(HANDLE file) {
  KP_FAIL_IF(!IsValidSaveHandle(file), E_INVALIDARG);
  // A wave or an animation ended without its kind cleared (an end or halt
  // keeps the kind) has no state to save: it is saved, and kept, as no effect.
  if (ExtraEffectHasSection(m_extraEffectKind) && !IsTaskActive(m_taskSlots[ADV_SLOT_EXTRA_EFFECT]))
    m_extraEffectKind = 0;
  // The wed object's live parameters (camera, fog, fade as its keys left them).
  if (m_wed.active && IsTaskActive(m_taskSlots[ADV_SLOT_WED_OBJECT]))
    KP_RETURN_IF_FAILED(WedObject_GetParams(m_taskSlots[ADV_SLOT_WED_OBJECT], &m_wed.params));
  KP_RETURN_IF_FAILED(WriteAdvChunk(file));
  KP_RETURN_IF_FAILED(g_LocalSceneParam.WriteChunks(file));
  KP_RETURN_IF_FAILED(WriteMultiScreenSection(AsMultiScreen(m_multiScreenTask), file));
  KP_RETURN_IF_FAILED(g_AdvTextInfoPacks[0].Save(file));
  DWORD size = 0;
  KP_RETURN_IF_FAILED(GetLocalScenarioVariables()->WriteChunk(file, &size));
  KP_RETURN_IF_FAILED(ScenarioTaskSaveState(m_scenarioTask, file));
  KP_RETURN_IF_FAILED(GetTextHistory().Save(file));
  KP_RETURN_IF_FAILED(AdvObject::g_AdvObjectManager.WriteChunk(file));
  KP_RETURN_IF_FAILED(AdvSound::g_SndManager.SaveToFile(file));
  KP_RETURN_IF_FAILED(AdvSound::g_SoundStack.SaveToFile(file));
  // The sprites while the mark is negative. The movie textures of both slots
  // and the mosaic's source follow; the extra effect's kind writes its state
  // (the wave and the animation have one), the endless screen effects their
  // records and the wed object, while active, its parameters.
  if (m_spriteSequenceMark < 0)
    KP_RETURN_IF_FAILED(WriteSpriteSection(m_taskSlots[ADV_SLOT_SPRITE_SEQUENCE], file));
  CTaskInfo** movies = &m_taskSlots[ADV_SLOT_MOVIE_TEXTURE_1];
  KP_RETURN_IF_FAILED(SaveMovieTextureSection(movies, kMovieTextureSlotCount, file));
  KP_RETURN_IF_FAILED(SaveMovieMosaicSection(m_taskSlots[ADV_SLOT_MOVIE_MOSAIC], movies,
                                             kMovieTextureSlotCount, file));
  KP_RETURN_IF_FAILED(
      SaveExtraEffectState(file, m_extraEffectKind, m_taskSlots[ADV_SLOT_EXTRA_EFFECT]));
  KP_RETURN_IF_FAILED(WriteEffectRecord(file, m_vibrate, &WriteVibrateChunk));
  KP_RETURN_IF_FAILED(WriteEffectRecord(file, m_shake, &WriteShakeChunk));
  KP_RETURN_IF_FAILED(WriteEffectRecord(file, m_concentratedLine, &WriteFocusLineChunk));
  KP_RETURN_IF_FAILED(WriteEffectRecord(file, m_smooth, &WriteSmoothChunk));
  KP_RETURN_IF_FAILED(WriteEffectRecord(file, m_wed, &WriteWedObjectParams));
  KP_RETURN_IF_FAILED(WriteStreamList(file));
  return S_OK;
}

HRESULT CTWork_Adventure::LoadState(HANDLE file) {
  KP_FAIL_IF(!IsValidSaveHandle(file), E_INVALIDARG);
  KP_RETURN_IF_FAILED(ReadAdvChunk(file, nullptr));
  // Every extra effect kind has a row the set-up makes again; a kind past
  // them is damaged data.
  KP_FAIL_IF_MSG(m_extraEffectKind != 0 && GetEffectKindRow(m_extraEffectKind) == nullptr,
                 Damaged(), "error : extra effect kind=%d", m_extraEffectKind);
  KP_RETURN_IF_FAILED(g_LocalSceneParam.ReadChunks(file));
  KP_RETURN_IF_FAILED(ReadMultiScreenSection(AsMultiScreen(m_multiScreenTask), file));
  KP_RETURN_IF_FAILED(g_AdvTextInfoPacks[0].Load(file));
  DWORD size = 0;
  KP_RETURN_IF_FAILED(GetLocalScenarioVariables()->ReadChunk(file, &size));
  KP_RETURN_IF_FAILED(ScenarioTaskLoadState(m_scenarioTask, file));
  KP_RETURN_IF_FAILED(GetTextHistory().Load(file));
  KP_RETURN_IF_FAILED(m_storedObjects.ReadChunk(file));
  KP_RETURN_IF_FAILED(m_storedSounds.LoadFromFile(file, nullptr, nullptr));
  KP_RETURN_IF_FAILED(AdvSound::g_SoundStack.LoadFromFile(file));
  if (m_spriteSequenceMark < 0) KP_RETURN_IF_FAILED(ReadSpriteSection(file));
  // The movie records wait in the global works for the set-up; one left by
  // an earlier read is not this save's.
  delete EraseGlobalWork(CGW_MovieTexture::kKey);
  delete EraseGlobalWork(CGW_MovieMosaic::kKey);
  KP_RETURN_IF_FAILED(AsDamaged(LoadMovieTextureSection(kMovieTextureSlotCount, file)));
  KP_RETURN_IF_FAILED(AsDamaged(LoadMovieMosaicSection(kMovieTextureSlotCount, file)));
  HRESULT hr = LoadExtraEffectState(file, m_extraEffectKind);
  if (FAILED(hr)) {
    LOG_ERROR("error : param=0x%08X, (0n%d)", static_cast<DWORD>(hr), m_extraEffectKind);
    return hr == kSaveErrorBroken ? Damaged() : hr;
  }
  KP_RETURN_IF_FAILED(ReadEffectRecord(file, m_vibrate, &ReadVibrateChunk));
  KP_RETURN_IF_FAILED(ReadEffectRecord(file, m_shake, &ReadShakeChunk));
  KP_RETURN_IF_FAILED(ReadEffectRecord(file, m_concentratedLine, &ReadFocusLineChunk));
  KP_RETURN_IF_FAILED(ReadEffectRecord(file, m_smooth, &ReadSmoothChunk));
  KP_RETURN_IF_FAILED(ReadEffectRecord(file, m_wed, &ReadWedObjectParams));
  KP_RETURN_IF_FAILED(ReadStreamList(file));
  return S_OK;
}

}  // namespace AdvPart

HRESULT SaveAdventureState(CTaskInfo* adventureTask, HANDLE file) {
  AdvPart::CTWork_Adventure* adventure = nullptr;
  KP_RETURN_IF_FAILED(GetTaskWork(adventureTask, &adventure));
  CTWork_Scenario* scenario = nullptr;
  KP_RETURN_IF_FAILED(GetTaskWork(adventure->GetScenarioTask(), &scenario));
  KP_RETURN_IF_FAILED(adventure->SaveState(file));
  return S_OK;
}
