// The configuration screen over the dialog fixture: a settings table loaded,
// the screen's stored sample layout and a picture in "wnd", the screen started
// up and a save folder of its own; the screen's work is run by hand.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "Common/GameRes/ApplicationConfig.h"
#include "Common/GameRes/SettingsTestConfig.h"
#include "Common/SoundControl/StaticSe.h"
#include "Common/SystemOption/ConfigMode/ConfigMode.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/WindowControl/DialogTestSupport.h"
#include "Common/main/MainLoop.h"

namespace configscreentest {

class ConfigScreenFixture : public dialogtest::DialogFixture {
 protected:
  void SetUp() override {
    dialogtest::DialogFixture::SetUp();
    if (HasFatalFailure()) return;
    UseConfig(StartConfig());
    if (HasFatalFailure()) return;
    dir.write("wnd/Config1.rcinfo.cd3", ReadSourceFile("fuzz/corpus/config_layout/sample"));
    pictest::SPictureSpec picture;
    picture.width = picture.height = 1024;
    auto container = pictest::Build4ag("Config1.4ag", {picture});
    dir.write("wnd/Config1.4ag", std::string(container.begin(), container.end()));
    ASSERT_EQ(ConfigModeStartup(), S_OK);
    SetRunFlags(RUN_FLAG_COLOR_DEPTH);
    PlayRequestedSystemSe();
  }
  void TearDown() override {
    // The work is run by hand, with no task of its own: a prompt still open
    // writes to the work's query slot when the task system deletes it, so
    // the prompt lets go of that slot before the work is deleted.
    if (m_work) EndTask(m_work->GetQueryTask());
    m_work.reset();
    ConfigModeShutdown();
    ClearConfigModeActive();
    ReleaseGameGlobal();
    dialogtest::DialogFixture::TearDown();
  }

  // The settings table SetUp loads.
  virtual settingstest::Config StartConfig() const { return {}; }
  // Loads the settings table of config; the settings at their defaults.
  void UseConfig(const settingstest::Config& config) {
    const auto table = settingstest::BuildConfigTable(config);
    dir.write("kp7340/Application.Config.cd3", std::string(table.begin(), table.end()));
    ReleaseGameGlobal();
    ASSERT_EQ(LoadApplicationConfig(), S_OK);
    g_GameSystemInf.ResetToDefaults();
  }
  // One step of the work with the action bits held and pressed in it.
  HRESULT Step(DWORD ms, DWORD held = 0, DWORD pressed = 0) {
    g_InputPlus.SetActionWords(held, pressed, pressed, 0);
    const HRESULT hr = m_work->RunState(ms);
    g_InputPlus.SetActionWords(0, 0, 0, 0);
    return hr;
  }
  // Steps until the state is reached (at most 20 steps).
  void StepTo(DWORD state, DWORD ms = 16) {
    for (int i = 0; i < 20 && m_work->GetState() != state; ++i) ASSERT_EQ(Step(ms), S_OK);
    ASSERT_EQ(m_work->GetState(), state);
  }

  settingstest::ScopedSaveFolder m_saves;
  std::unique_ptr<CTWork_ConfigMode> m_work;

 private:
  static std::string ReadSourceFile(const std::string& relative) {
    std::ifstream in(std::filesystem::path(KP_TEST_SOURCE_DIR) / relative, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
};

}  // namespace configscreentest
