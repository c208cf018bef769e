// Text-field layout: a page of 1000 characters already rendered in IPA
// Gothic at 24 pixels (kana, a newline every 40) is laid out again with the
// box width changed on every iteration (CTextField::Layout: breaking, placing,
// stacking), against a plain loop over the same advances and line breaks
// measured in the same run: ratio_vs_plain = plain time / layout time.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Common/TextControl/FontTable.h"
#include "Common/TextControl/TextField.h"

namespace {

constexpr DWORD kFace = 0x00000020;
constexpr int kChars = 1000;
constexpr int kWidths[] = {600, 640, 700, 760, 800, 900};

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

// 1000 characters: kana with a newline after every 40th.
std::string PageText() {
  std::string text;
  for (int i = 0; i < kChars; ++i) {
    if (i % 41 == 40) {
      text += '\n';
      continue;
    }
    const UINT code = 0x829F + static_cast<UINT>(i % 83);
    text += static_cast<char>(code >> 8);
    text += static_cast<char>(code & 0xFF);
  }
  return text;
}

// The same breaking as the layout over bare advances: the reference.
int PlainBreaks(const std::vector<int>& advances, const std::vector<bool>& newline, int width,
                std::vector<int>* x) {
  int lines = 1, pos = 0;
  for (size_t i = 0; i < advances.size(); ++i) {
    if (newline[i]) {
      pos = 0;
      ++lines;
      continue;
    }
    if (pos + advances[i] > width && pos != 0) {
      pos = 0;
      ++lines;
    }
    (*x)[i] = pos;
    pos += advances[i];
  }
  return lines;
}

void BM_TextFieldRelayout(benchmark::State& state) {
  if (!RegisterFace()) {
    state.SkipWithError("IPA Gothic is not installed");
    return;
  }
  CTextField field;
  field.SetSize(kWidths[0], 2000);
  STextCharStyle style{};
  style.colour = 0xFFFFFF;
  style.quality = 3;
  const std::string text = PageText();
  const STextFieldDesc desc{text.c_str(), kFace, 24, 400, style, TEXT_ALIGN_DEFAULT};
  if (FAILED(field.SetText(&desc)) || field.Chars().size() != kChars) {
    state.SkipWithError("the page did not render");
    return;
  }
  std::vector<int> advances;
  std::vector<bool> newline;
  for (const auto& c : field.Chars()) {
    advances.push_back(c->GetCellWidth());
    newline.push_back(c->GetCode() == 10);
  }
  std::vector<int> x(advances.size());

  // The reference, timed over as many rounds as the layout gets.
  const auto plain = [&](int rounds) {
    const double t0 = kpbench::NowSeconds();
    int lines = 0;
    for (int i = 0; i < rounds; ++i) {
      lines += PlainBreaks(advances, newline, kWidths[i % 6], &x);
      benchmark::DoNotOptimize(x.data());
    }
    benchmark::DoNotOptimize(lines);
    return kpbench::NowSeconds() - t0;
  };

  int round = 0;
  double layoutSeconds = 0;
  for (auto _ : state) {
    const double t0 = kpbench::NowSeconds();
    field.SetSize(kWidths[round++ % 6], 2000);
    field.Layout();
    benchmark::DoNotOptimize(field.GetLineCount());
    layoutSeconds += kpbench::NowSeconds() - t0;
  }
  const double plainSeconds = plain(round);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kChars);
  state.counters["chars_per_s"] = static_cast<double>(round) * kChars / layoutSeconds;
  state.counters["ratio_vs_plain"] = plainSeconds / layoutSeconds;
}
BENCHMARK(BM_TextFieldRelayout)->Unit(benchmark::kMicrosecond);

}  // namespace
