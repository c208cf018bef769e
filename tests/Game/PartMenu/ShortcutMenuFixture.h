// The text form ("cd3 build") of a pop-up menu layout table
// "ShortcutMenu.rcinfo.cd3", and loading it as the start-up hook does: from a
// loose file of "kp7340.bin" or, built by the tools, from the archive.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Game/CdReader/Cd3Writer.h"
#include "Lib/app/DataFile.h"
#include "support/TempDir.h"

namespace kptest {

struct PartMenuEntryText {
  long id;
  long x;
  long y;
  long sub;
  int check;
};

// The menu's own values are 1..73 in reading order, the part-menu header
// values 101..121.
struct ShortcutMenuText {
  std::vector<PartMenuEntryText> tables[4];
  int decorations = 2;
  int records = 6;  // other counts make a malformed table

  std::string str() const {
    std::ostringstream t;
    const char* labels[] = {"t1", "t2", "t3", "t4", "deco", "end", "end"};
    for (int i = 0; i < records; ++i) t << "rec " << (i + 1) << " 0 @" << labels[i % 7] << "\n";
    t << "data {\n  u32";
    for (int v = 1; v <= 73; ++v) t << ' ' << v;
    t << "\n  u32";
    for (int v = 101; v <= 121; ++v) t << ' ' << v;
    t << "\n";
    for (int n = 0; n < 4; ++n) {
      t << "  @t" << (n + 1) << ":\n";
      for (const PartMenuEntryText& e : tables[n])
        t << "  u32 " << e.id << ' ' << e.x << ' ' << e.y << ' ' << e.sub << " u8 " << e.check
          << "\n";
    }
    t << "  @deco:\n";
    for (int d = 0; d < decorations; ++d) {
      t << "  u32";
      for (int v = 0; v < 6; ++v) t << ' ' << (1000 + 10 * d + v);
      t << "\n";
    }
    t << "  @end:\n}\n";
    return t.str();
  }
};

// Compiles the text and writes the table as a loose file of the archive in a
// data folder that becomes the current one.
class LayoutFolder {
 public:
  void WriteLoose(const std::string& archiveFolder, const std::string& name,
                  const std::string& text) {
    kp::cd3::Table table;
    std::string error;
    ASSERT_TRUE(kp::cd3::CompileText(text, &table, &error)) << error;
    std::vector<BYTE> bytes;
    ASSERT_TRUE(kp::cd3::WriteTable(table, &bytes, &error)) << error;
    m_dir.write(archiveFolder + "/" + name, std::string(bytes.begin(), bytes.end()));
    Use();
  }
  void Use() { ASSERT_TRUE(SetDataFolder(m_dir.enginePath().c_str())); }
  const TempDir& dir() const { return m_dir; }

 private:
  TempDir m_dir;
};

}  // namespace kptest
