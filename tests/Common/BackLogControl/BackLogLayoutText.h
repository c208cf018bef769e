// The text form ("cd3 build") of a back-log layout table
// "BackLog.rcinfo.cd3" for a 256-pixel picture: icons, frames of 8-pixel
// parts, sprites, the highlight colours and the single values the caller
// gives, then the decoration lists. Used by the tests and the benchmark
// (no test framework here).
#pragma once

#include <sstream>
#include <string>

#include "win32/Win32Types.h"

namespace kptest {

struct BackLogLayoutSpec {
  LONG values[66] = {};  // the single values by number (1..65)
  DWORD highlight[4] = {};
  int backDecorations = 1;
  int frontDecorations = 2;
};

// The single values of a screen of 1024 x 576 with a 256-pixel picture and
// 512-pixel line atlases; the caller sets the text and colours.
inline BackLogLayoutSpec DefaultBackLogLayout() {
  BackLogLayoutSpec s;
  LONG* v = s.values;
  v[1] = 256, v[2] = 512, v[5] = 1024, v[6] = 576, v[7] = 50, v[8] = 20, v[9] = 900, v[10] = 540,
  v[11] = 960, v[12] = 40, v[13] = 20, v[14] = 400, v[15] = 20, v[16] = 2, v[17] = 20, v[18] = 444,
  v[19] = 2, v[20] = 200, v[28] = v[29] = v[30] = v[31] = 1, v[32] = 900, v[33] = 500, v[34] = 40,
  v[35] = 20, v[36] = 2, v[37] = 4, v[38] = 100, v[39] = 60, v[44] = 30, v[45] = 700, v[46] = 24,
  v[48] = 400, v[50] = 720, v[52] = v[53] = 1, v[62] = 300;
  return s;
}

inline void BackLogFrameText(std::ostringstream& t) {
  t << "  u32 8 8 8 8 8 8";
  const int flags[9] = {0, 0, 0, 0, 0x01, 0x01, 0x10, 0x10, 0x11};
  for (int i = 0; i < 9; ++i) t << ' ' << (i % 3) * 8 << ' ' << (i / 3) * 8 << ' ' << flags[i];
  t << " -1 -1 -1 -1 0 0 0 0\n";
}

inline std::string BackLogLayoutText(const BackLogLayoutSpec& spec) {
  std::ostringstream t;
  t << "rec 101 0 @back\nrec 102 0 @front\nrec 900 0 @end\ndata {\n";
  for (int i = 0; i < 3; ++i) t << "  u32 -20 2 16 16 0 " << 200 + 16 * i << " 16 0 4 100\n";
  BackLogFrameText(t);
  BackLogFrameText(t);
  for (int s = 0; s < 4; ++s) t << "  u32 0 0 " << 40 + 20 * s << " 0 20 20\n";
  for (int s = 0; s < 4; ++s) t << "  u32 0 0 " << 40 + 20 * s << " 20 20 20\n";
  BackLogFrameText(t);
  t << "  u32 0 0 24 0 48 0 72 0\n";
  for (int s = 0; s < 4; ++s) t << "  u32 0 0 " << 40 * s << " 60 40 20\n";
  t << "  u32";
  for (DWORD c : spec.highlight) t << ' ' << c;
  t << "\n  u32";
  for (int i = 1; i <= 65; ++i) t << ' ' << spec.values[i];
  t << "\n  @back:\n";
  for (int i = 0; i < spec.backDecorations; ++i) t << "  u32 0 0 0 " << 100 + 16 * i << " 16 16\n";
  t << "  @front:\n";
  for (int i = 0; i < spec.frontDecorations; ++i)
    t << "  u32 " << 4 * (i + 1) << ' ' << 4 * (i + 1) << " 0 " << 120 + 20 * i << " 16 16\n";
  t << "  @end:\n}\n";
  return t.str();
}

}  // namespace kptest
