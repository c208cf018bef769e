// The back-log screen's page jump: the switch action moves the list by a
// page, so that fourteen new history lines of 36 full-width characters
// (IPA Gothic, 24 pixels, glyph quality 6 with the shadow effect) are set
// into the line fields, their glyphs rendered, placed in the line atlases
// and uploaded, and the record buttons and the scroll bar rebuilt
// (CTWork_Record::Scroll on the OpenGL device). The reference, measured
// alternately in the same run, renders the same glyph images alone
// (CTextCharaImage::Render with the same font and style):
// ratio_vs_glyphs = glyph time / page-jump time (1.0: the jump costs no
// more than its glyphs).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Common/BackLogControl/BackLogLayout.h"
#include "Common/BackLogControl/Record.h"
#include "Common/BackLogControl/TextRecord.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/TextControl/FontTable.h"
#include "Common/TextControl/TextCharaImage.h"
#include "Common/UserInterface/GsUIF.h"
#include "Game/CdReader/Cd3Writer.h"
#include "Lib/app/DataFile.h"
#include "Lib/user/gaf004/Gaf004Keys.h"
#include "Lib/user/gaf004/Gaf004Writer.h"
#include "Lib/user/gaf004/PngWriter.h"
#include "bench/BenchDevice.h"
#include "bench/BenchSupport.h"
#include "tests/Common/BackLogControl/BackLogLayoutText.h"
#include "win32/Win32.h"

namespace {

using kpbench::NowSeconds;

constexpr DWORD kFace = 0x00000021;
constexpr int kSize = 24;
constexpr int kWeight = 400;
constexpr int kLineChars = 36;
constexpr int kLines = 14 * 8;

bool RegisterFace() {
  static const bool ok = [] {
    SFontTableRow row{};
    row.id = kFace;
    std::strcpy(row.face, "IPAGothic");
    row.charSet = SHIFTJIS_CHARSET;
    return SUCCEEDED(g_FontTable.RegisterFont(&row, nullptr));
  }();
  return ok;
}

// Kanji in code page 932, each line its own.
std::vector<std::string> KanjiLines() {
  std::vector<std::string> lines;
  std::string line;
  for (UINT code = 0x889F; lines.size() < static_cast<size_t>(kLines); ++code) {
    const UINT trail = code & 0xFF;
    if (trail < 0x40 || trail == 0x7F || trail > 0xFC) continue;
    line += static_cast<char>(code >> 8);
    line += static_cast<char>(trail);
    if (line.size() == 2 * kLineChars) {
      lines.push_back(line);
      line.clear();
    }
  }
  return lines;
}

// The screen's layout: 24-pixel text on lines of 30, 512-pixel line atlases.
std::string LayoutText() {
  kptest::BackLogLayoutSpec spec = kptest::DefaultBackLogLayout();
  LONG* v = spec.values;
  v[42] = kSize, v[45] = 900, v[46] = 28, v[48] = kWeight, v[50] = 900, v[52] = v[53] = 2,
  v[54] = 0xFFFFFF, v[55] = 0x80FFFF, v[56] = 0xFFFF80, v[58] = kFace, v[59] = 10, v[60] = kWeight;
  spec.backDecorations = spec.frontDecorations = 0;
  return kptest::BackLogLayoutText(spec);
}

UINT AppendTo(const void* data, UINT length, UINT, void* user) {
  static_cast<std::string*>(user)->append(static_cast<const char*>(data), length);
  return 0;
}
UINT NoFlush(void*) { return 0; }
void GreyPixel(SEncodePixel* p, void*) {
  p->pixel[0] = p->pixel[1] = p->pixel[2] = static_cast<BYTE>(p->x ^ p->y);
  p->pixel[3] = 255;
}

bool WriteFile(const std::string& path, const void* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

// "wnd/BackLog.rcinfo.cd3" and "wnd/Log.4ag" in a new data folder.
bool WriteData(std::string* folder) {
  char pattern[] = "/tmp/kp_bench_backlog.XXXXXX";
  if (mkdtemp(pattern) == nullptr) return false;
  *folder = pattern;
  if (std::system(("mkdir -p '" + *folder + "/wnd'").c_str()) != 0) return false;
  kp::cd3::Table table;
  std::string error;
  std::vector<BYTE> bytes;
  if (!kp::cd3::CompileText(LayoutText(), &table, &error) ||
      !kp::cd3::WriteTable(table, &bytes, &error) ||
      !WriteFile(*folder + "/wnd/BackLog.rcinfo.cd3", bytes.data(), bytes.size()))
    return false;
  std::string png;
  CPngWriter png_writer;
  png_writer.Setup(AppendTo, NoFlush, 0, 0, &png);
  RECT rect = {0, 0, 256, 256};
  if (png_writer.Write(&rect, GreyPixel, nullptr, 6) != IMAGE_OK) return false;
  CGaf004Writer writer;
  writer.SetContentId(k4agGenericContentId);
  SGaf4PictureSource& picture = writer.AddPicture();
  picture.chunks.push_back(MakeGaf4StreamChunk(
      kGaf4TagPicture, kGaf4CodingPng, reinterpret_cast<const BYTE*>(png.data()), png.size()));
  writer.SetKeysFor4ag("Log.4ag");
  bytes.clear();
  return writer.Build(&bytes) == IMAGE_OK &&
         WriteFile(*folder + "/wnd/Log.4ag", bytes.data(), bytes.size());
}

void BM_BackLogPageJump(benchmark::State& state) {
  if (!RegisterFace()) {
    state.SkipWithError("IPA Gothic is not installed");
    return;
  }
  kpbench::GLBenchDevice device;
  std::string folder;
  if (!device.ok() || !WriteData(&folder) || !SetDataFolder(folder.c_str()) ||
      FAILED(LoadBackLogResources()) || !g_UIControl.Create()) {
    state.SkipWithError("the back-log screen could not be set up");
    return;
  }
  const std::vector<std::string> lines = KanjiLines();
  CTextRecord history;
  history.SetCapacity(500);
  history.SetMaxLineBytes(72);
  for (const std::string& text : lines) {
    std::string record(4, '\0');
    const DWORD length = static_cast<DWORD>(text.size());
    std::memcpy(record.data(), &length, 4);
    record += text;
    history.AddText(reinterpret_cast<const BYTE*>(record.data()), 1, 0, 0, kFace, kFace, false,
                    nullptr, 0, 0);
  }
  CTaskInfo* slot = nullptr;
  CTaskInfo* task = CreateTask(KP_HERE, &slot, "backlog");
  auto work = std::make_unique<CTWork_Record>();
  if (history.GetLineCount() != static_cast<DWORD>(kLines) || task == nullptr ||
      FAILED(work->Init(task, &history, true))) {
    state.SkipWithError("the back-log screen did not open");
    return;
  }

  // The reference: the glyph images of the page the jump shows.
  HFONT font = GetFont(kFace, kSize, false, kWeight);
  HDC dc = GetDC(nullptr);
  HGDIOBJ previous = SelectObject(dc, font);
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  SelectObject(dc, previous);
  ReleaseDC(nullptr, dc);
  STextCharStyle style{};
  style.colour = 0xFFFFFF;
  style.effects = TEXT_EFFECT_SHADOW;
  style.quality = kBackLogGlyphQuality;
  style.shadowX = style.shadowY = 2;
  style.shadowAlpha = 256;
  std::vector<std::unique_ptr<CTextCharaImage>> images;
  for (int i = 0; i < 14 * kLineChars; ++i) images.push_back(std::make_unique<CTextCharaImage>());
  const auto glyphs = [&](LONG top) {
    const double t0 = NowSeconds();
    int n = 0;
    for (LONG line = top; line < top + 14; ++line) {
      const std::string& text = lines[static_cast<size_t>(line)];
      for (size_t c = 0; c < text.size(); c += 2) {
        const UINT code = static_cast<BYTE>(text[c]) << 8 | static_cast<BYTE>(text[c + 1]);
        images[static_cast<size_t>(n++)]->Render(code, font, &metrics, style);
      }
    }
    return NowSeconds() - t0;
  };

  // Jumps alternate between two pages, so that every jump sets new lines.
  double jumpSeconds = 0, glyphSeconds = 0;
  bool back = true;
  for (auto _ : state) {
    const double t0 = NowSeconds();
    work->Scroll(back ? -14 : 14, false);
    jumpSeconds += NowSeconds() - t0;
    glyphSeconds += glyphs(work->GetTopLine());
    back = !back;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["jump_ms"] = jumpSeconds / n * 1e3;
  state.counters["glyphs_ms"] = glyphSeconds / n * 1e3;
  state.counters["ratio_vs_glyphs"] = glyphSeconds / jumpSeconds;
  DeleteObject(font);
  work.reset();
  ReleaseTask(task, __FILE__, __LINE__);
  g_UIControl.Destroy();
  ReleaseBackLogResources();
  SetDataFolder("");
  std::system(("rm -rf '" + folder + "'").c_str());
}
BENCHMARK(BM_BackLogPageJump)->Unit(benchmark::kMillisecond)->Iterations(40)->Repetitions(3);

}  // namespace
