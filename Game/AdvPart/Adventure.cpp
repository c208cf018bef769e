#include "Game/AdvPart/Adventure.h"

#include <mutex>

#include "Common/BackLogControl/BackLogLayout.h"
#include "Common/DirectGraphics/Graphics.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/WindowControl/SystemTrayLayout.h"
#include "Game/AdvPart/AdvScriptContext.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace AdvPart {

bool IsAdventureWork(const void* pointer) { return IsAdventureHost(pointer); }

CTWork_Adventure::CTWork_Adventure() { RegisterAdventureHost(this); }

CTWork_Adventure::~CTWork_Adventure() {
  // The back-log's picture goes with the adventure that showed it.
  ReleaseBackLogResources();
  UnregisterAdventureHost(this);
  delete m_bootedSubPart;
  m_bootedSubPart = nullptr;
  EndTaskSlots();
  StopBackgroundStreams();
  ReleaseAll();
  AdvSound::g_SndManager.DeleteAllPresetSets();
  AdvSound::g_SndManager.DeleteAllObjects();
  m_storedSounds.DeleteAllPresetSets();
  m_storedSounds.DeleteAllObjects();
  SystemTrayReleaseResources();
}

void CTWork_Adventure::EndChoiceWindow() {
  EndTaskAndReleaseWork(m_taskSlots[ADV_SLOT_CHOICE]);
  m_taskSlots[ADV_SLOT_CHOICE] = nullptr;
}

// The tasks end and give up their hold on these slots: the work may go before
// they are released, and a task released later must not reach into it.
void CTWork_Adventure::EndTaskSlots() {
  EndChoiceWindow();
  for (CTaskInfo*& slot : m_taskSlots) {
    EndTask(slot);
    slot = nullptr;
  }
  EndTask(m_queryDialogTask);
  m_queryDialogTask = nullptr;
  EndTask(m_scenarioTask);
  m_scenarioTask = nullptr;
  EndTask(m_multiScreenTask);
  m_multiScreenTask = nullptr;
  for (CTaskInfo*& task : m_soundMgTasks) {
    EndTask(task);
    task = nullptr;
  }
}

void CTWork_Adventure::ReleaseAll() {
  // The wed object's animation state (its task belongs to the slot).
  m_wed.animationName[0] = 0;
  m_wed.animationFlag = 0;
  for (EAdvTaskSlot slot : {ADV_SLOT_EXTRA_EFFECT, ADV_SLOT_MOVIE_TEXTURE_1,
                            ADV_SLOT_MOVIE_TEXTURE_2, ADV_SLOT_MOVIE_MOSAIC}) {
    EndTask(m_taskSlots[slot]);
    m_taskSlots[slot] = nullptr;
  }
  for (CTaskInfo** slot : {&m_waitIconTask, &m_trayTask, &m_popupMenuTask, &m_messageWindow[0]}) {
    EndTask(*slot);
    *slot = nullptr;
  }
  m_waitIconWindow = -1;
  m_waitIconKind = kWaitIconHidden;
  AdvObject::g_AdvObjectManager.DeleteAllObjects();
  AdvObject::g_AdvObjectManager.DeleteAllPresetModuleSets();
  if (AdvObject::g_AdvObjectManager.GetSharedTexture() == &m_sceneImage)
    AdvObject::g_AdvObjectManager.SetSharedTexture(nullptr);
  if (m_menuTexture != nullptr) {
    g_Graphics.DeleteTexture(m_menuTexture);
    m_menuTexture = nullptr;
  }
  m_sceneImage.Release();
}

// Every stream is asked to stop first, then each is waited for and deleted.
void CTWork_Adventure::StopBackgroundStreams() {
  m_tstseStreams.StopAll();
  m_backgroundStreams.clear();
}

}  // namespace AdvPart
