// The text form ("cd3 build") of a configuration-screen layout table
// "Config1.rcinfo.cd3". Every 32-bit value is the next number of a running
// count from 1, so a test can tell which value landed where; texts are "T<n>"
// with n the count before them.
#pragma once

#include <sstream>
#include <string>

namespace kptest {

struct Config1Text {
  int pieces[4] = {2, 1, 3, 2};  // upper, lower, fixed, basic-page background
  int radioOptions = 2;          // more than 3 makes a malformed table
  int records = 6;               // other counts make a malformed table
  bool reversed = false;         // lower and upper pieces' records swapped
  bool truncated = false;        // the description box loses its last value
  bool pastData = false;         // the last record points past the data block

  std::string str() const {
    m_next = 1;
    std::ostringstream t;
    const char* labels[] = {"frame", "upper", "lower", "fixed", "basicbg", "rest", "rest"};
    for (int i = 0; i < records; ++i) {
      int l = i % 7;
      if (reversed && (l == 1 || l == 2)) l = 3 - l;
      if (pastData && l == 5)
        t << "rec " << (i + 1) << " 0 0x7FFFFFF8\n";
      else
        t << "rec " << (i + 1) << " 0 @" << labels[l] << "\n";
    }
    t << "data {\n  @frame:\n";
    Ints(t, 41, "background frame");
    const char* lists[] = {"upper", "lower", "fixed", "basicbg"};
    for (int k = 0; k < 4; ++k) {
      t << "  @" << lists[k] << ":\n";
      for (int p = 0; p < pieces[k]; ++p) Ints(t, 6, "piece x y sourceX sourceY width height");
    }
    t << "  @rest:\n";
    Ints(t, 41, "cursor frame");
    Ints(t, 41, "tab highlight frame");
    for (int b = 0; b < 4; ++b) {
      Ints(t, 4, "button hot rectangle");
      for (int s = 0; s < 4; ++s) Ints(t, 6, "state piece x y sourceX sourceY (two dropped)");
      Text(t);
    }
    Ints(t, 4, "tab left, top, height, gap");
    for (int tab = 0; tab < 2; ++tab) {
      Ints(t, 24, "tab state pieces");
      Text(t);
    }
    Ints(t, 24, "track pieces");
    Ints(t, 24, "thumb pieces");
    t << "  u8 " << radioOptions << "  # radio options\n";
    for (int o = 0; o < radioOptions; ++o) Ints(t, 4 + 48, "option rectangle, eight pieces");
    for (int b = 0; b < 4; ++b) Ints(t, 60, "bar appearance");
    t << "  u8 1  # check overlay\n";
    Ints(t, 48, "check off and on pieces");
    for (int i = 0; i < 15; ++i) {
      Ints(t, 4, "item rectangle");
      Text(t);
    }
    Ints(t, 3, "voice x, y, pitch");
    for (int i = 0; i < 2; ++i) {
      Ints(t, 4, "voice row item rectangle");
      Text(t);
    }
    Ints(t, truncated ? 3 : 4, "description box");
    t << "}\n";
    return t.str();
  }

 private:
  void Ints(std::ostringstream& t, int count, const char* comment) const {
    t << "  u32";
    for (int i = 0; i < count; ++i) t << ' ' << m_next++;
    t << "  # " << comment << "\n";
  }
  void Text(std::ostringstream& t) const { t << "  lstr \"T" << m_next << "\"\n"; }
  mutable int m_next = 1;
};

}  // namespace kptest
