// Test fixtures shared by the settings and save-file tests: an application
// configuration with a chosen number of characters (written as the loose
// table of "kp7340.bin" in a temporary data folder and loaded as start-up
// does), the collected log lines, and a temporary save folder.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Common/GameRes/ApplicationConfig.h"
#include "Common/SaveControl/SaveFolder.h"
#include "Game/CdReader/Cd3Writer.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/Log.h"
#include "support/TempDir.h"

namespace settingstest {

inline void Put32(std::vector<BYTE>& b, DWORD v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
}

// The configuration values the settings take their defaults from.
struct Config {
  std::string scenario = "opening";
  DWORD channelFlags = 0x2F;
  DWORD volumes[7] = {100, 80, 60, 40, 20, 10, 0};  // percent
  WORD fade = 1200;
  DWORD characters = 5;
  // Colour of character i: 0x10000 * i + 0x0203 (24-bit).
  static DWORD ColorOf(DWORD i) { return (0x10000u * i + 0x0203u) & 0xFFFFFFu; }
};

inline std::vector<BYTE> BuildConfigTable(const Config& spec) {
  kp::cd3::Table table;
  std::vector<BYTE>& d = table.data;
  d.reserve(256);
  d.push_back(static_cast<BYTE>(spec.scenario.size()));
  d.insert(d.end(), spec.scenario.begin(), spec.scenario.end());
  Put32(d, spec.channelFlags);
  for (DWORD v : spec.volumes) Put32(d, v);
  d.push_back(static_cast<BYTE>(spec.fade));
  d.push_back(static_cast<BYTE>(spec.fade >> 8));
  d.push_back(0xE8);  // second fade value 1000
  d.push_back(0x03);
  Put32(d, 7);  // title music
  Put32(d, spec.characters);
  Put32(d, 6);  // voice rows
  const DWORD entries = static_cast<DWORD>(d.size()) + 38;
  for (DWORD i = 0; i <= spec.characters; ++i) {  // the default entry, then N
    for (int v = 0; v < 8; ++v) Put32(d, 0);
    d.push_back(1);
    d.push_back(1);
    d.push_back(1);
    const DWORD color = i == 0 ? 0 : Config::ColorOf(i - 1);
    d.push_back(static_cast<BYTE>(color));
    d.push_back(static_cast<BYTE>(color >> 8));
    d.push_back(static_cast<BYTE>(color >> 16));
  }
  const DWORD names = static_cast<DWORD>(d.size());
  for (DWORD i = 0; i <= spec.characters; ++i) {
    const std::string name = "chara" + std::to_string(i);
    d.push_back(static_cast<BYTE>(name.size()));
    d.insert(d.end(), name.begin(), name.end());
  }
  table.code.push_back({1, 0, entries});
  table.code.push_back({1, 0, names});
  std::vector<BYTE> bytes;
  std::string error;
  EXPECT_TRUE(kp::cd3::WriteTable(table, &bytes, &error)) << error;
  return bytes;
}

// Loads a configuration as start-up does: the settings record and the global
// save get their per-character arrays. Released when the object goes away.
class ScopedConfig {
 public:
  explicit ScopedConfig(const Config& spec = Config()) { Load(spec); }
  ~ScopedConfig() { ReleaseGameGlobal(); }
  ScopedConfig(const ScopedConfig&) = delete;
  ScopedConfig& operator=(const ScopedConfig&) = delete;

  // Replaces the configuration (and the per-character arrays).
  void Load(const Config& spec) {
    const std::vector<BYTE> table = BuildConfigTable(spec);
    m_data.write("kp7340/Application.Config.cd3",
                 std::string(reinterpret_cast<const char*>(table.data()), table.size()));
    ASSERT_TRUE(SetDataFolder(m_data.enginePath().c_str()));
    ReleaseGameGlobal();
    ASSERT_EQ(LoadApplicationConfig(), S_OK);
    ASSERT_EQ(GetApplicationConfig().characterCount, spec.characters);
  }

 private:
  kptest::TempDir m_data;
};

// Log lines of the running test.
inline std::vector<std::string>& Lines() {
  static std::vector<std::string> lines;
  return lines;
}
inline int CollectLine(DWORD, const char* text, uintptr_t) {
  Lines().push_back(text);
  return 0;
}
inline bool Logged(const std::string& text) {
  for (const std::string& line : Lines())
    if (line.find(text) != std::string::npos) return true;
  return false;
}
class ScopedLogCapture {
 public:
  ScopedLogCapture() {
    Lines().clear();
    SetLogLineHook(&CollectLine);
  }
  ~ScopedLogCapture() { SetLogLineHook(nullptr); }
};

// A temporary save folder made current; the previous one comes back after.
class ScopedSaveFolder {
 public:
  ScopedSaveFolder() : m_previous(GetSaveFolderPath()) {
    SetSaveFolderPath(m_dir.enginePath().c_str());
  }
  ~ScopedSaveFolder() { SetSaveFolderPath(m_previous.c_str()); }
  const kptest::TempDir& dir() const { return m_dir; }
  std::string Path(const std::string& name) const { return m_dir.enginePath() + name; }

 private:
  kptest::TempDir m_dir;
  std::string m_previous;
};

}  // namespace settingstest
