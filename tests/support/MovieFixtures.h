// Movies written by movgen for the movie tests, made once per test program
// in a temporary folder, and a video renderer that keeps what it is handed.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "dshow/DShow.h"
#include "support/TempDir.h"
#include "tools/movgen/MovieFrames.h"
#include "win32/Win32Time.h"

namespace movietest {

// The four kinds movgen writes.
inline const std::vector<std::string>& Codecs() {
  static const std::vector<std::string> codecs = {"mpeg1", "mpeg4", "theora", "vp8"};
  return codecs;
}

// A movie of the arguments (movgen create ... ARGS), made on first use; its host path.
inline std::filesystem::path Movie(const std::string& name, const std::string& args) {
  static kptest::TempDir* dir = new kptest::TempDir();  // kept for the whole program
  static std::mutex lock;
  static std::map<std::string, std::filesystem::path> made;
  std::lock_guard<std::mutex> guard(lock);
  auto it = made.find(name);
  if (it != made.end()) return it->second;
  const std::filesystem::path path = dir->path() / name;
  const int status =
      kptest::RunTool("movgen create " + kptest::QuotePath(path) + " " + args + " >/dev/null 2>&1");
  EXPECT_EQ(status, 0) << "movgen create " << name << " " << args;
  made[name] = path;
  return path;
}

// 30 frames of 320x180 at 30 fps, without sound.
inline std::filesystem::path Silent(const std::string& codec) {
  return Movie(codec + ".bin", "--codec " + codec + " --frames 30");
}

// 30 frames of 64x36 at 30 fps whose one second of tone (a burst at its
// start) begins delayMs after the pictures.
inline std::filesystem::path LateSound(int delayMs) {
  return Movie("late" + std::to_string(delayMs) + ".bin",
               "--codec vp8 --size 64x36 --audio tone --audio-delay " + std::to_string(delayMs));
}

inline std::u16string Wide(const std::string& text) {
  return std::u16string(text.begin(), text.end());
}

// An engine path (backslashes) of a host path.
inline std::string EnginePath(const std::filesystem::path& host) {
  std::string path = host.string();
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// Keeps every frame's index (read from its pixels) and the last frame's rows.
class CapturingRenderer : public CBaseVideoRenderer {
 public:
  explicit CapturingRenderer(bool acceptBottomUp = true)
      : CBaseVideoRenderer(CLSID_FilterGraph, "capture", nullptr, &created),
        acceptBottomUp_(acceptBottomUp) {}

  HRESULT CheckMediaType(const CMediaType* type) override {
    if (!IsEqualGUID(type->subtype, MEDIASUBTYPE_RGB24)) return E_FAIL;
    auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
    if (info->bmiHeader.biHeight > 0 && !acceptBottomUp_) return E_FAIL;
    return S_OK;
  }
  HRESULT SetMediaType(const CMediaType* type) override {
    auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
    width = info->bmiHeader.biWidth;
    height = info->bmiHeader.biHeight;
    return S_OK;
  }
  HRESULT DoRenderSample(IMediaSample* sample) override {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const LONG h = height < 0 ? -height : height;
    const LONG stride = (width * 3 + 3) & ~3;
    const bool topDown = height < 0;
    const int index = movgen::ReadIndexFrame(width, h, [&](int x, int y) {
      const LONG row = topDown ? y : h - 1 - y;
      const BYTE* p = data + static_cast<size_t>(row) * stride + static_cast<size_t>(x) * 3;
      return (p[0] + p[1] + p[2]) / 3;
    });
    std::lock_guard<std::mutex> guard(mutex);
    indexes.push_back(index);
    lengths.push_back(sample->GetActualDataLength());
    if (onFrame) onFrame(index);
    return S_OK;
  }
  std::vector<int> Indexes() {
    std::lock_guard<std::mutex> guard(mutex);
    return indexes;
  }

  HRESULT created = E_FAIL;
  LONG width = 0;
  LONG height = 0;
  std::mutex mutex;
  std::vector<int> indexes;
  std::vector<LONG> lengths;
  std::function<void(int)> onFrame;

 private:
  bool acceptBottomUp_;
};

// Waits (up to 5 s) until pred holds.
template <class Pred>
bool WaitFor(Pred pred, int timeoutMs = 5000) {
  for (int waited = 0; waited < timeoutMs; waited += 2) {
    if (pred()) return true;
    Sleep(2);
  }
  return pred();
}

}  // namespace movietest
