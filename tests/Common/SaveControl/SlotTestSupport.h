// What the slot-file tests share: a frame harness (graphics object on the
// recording device, task controller) whose root task writes a test body when
// asked to save (request message 13 with the open file), a temporary save
// folder in game mode 1, slot surfaces, raw file access and a slot file
// assembled from its parts with its checksums recomputed.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Common/GameRes/GameGlobal.h"
#include "Common/GameRes/SettingsTestConfig.h"
#include "Common/SaveControl/SafeSaveFile.h"
#include "Common/SaveControl/SlotFileFormat.h"
#include "Common/SaveControl/SlotFiles.h"
#include "Common/main/MainLoopTestSupport.h"
#include "Lib/app/Crc16.h"
#include "Lib/app/MD5.h"
#include "win32/Win32.h"

namespace slottest {

using Bytes = std::string;

// The body the root task writes, and whether it fails instead.
inline Bytes& Body() {
  static Bytes body;
  return body;
}
inline HRESULT& BodyResult() {
  static HRESULT result = S_OK;
  return result;
}

inline INT_PTR RootSaves(CTaskInfo*, DWORD code, INT_PTR argument) {
  if (code != TASK_NOTIFY_REQUEST) return 0;
  const STaskRequest* record = reinterpret_cast<const STaskRequest*>(argument);
  HANDLE file = reinterpret_cast<HANDLE>(record->value);
  DWORD written = 0;
  if (!Body().empty() &&
      !WriteFile(file, Body().data(), static_cast<DWORD>(Body().size()), &written, nullptr))
    return E_FAIL;
  return BodyResult();
}

// A 64 KB body of varied bytes.
inline Bytes MakeBody(size_t size = 64 * 1024) {
  Bytes body(size, '\0');
  for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 131 + (i >> 8)) & 0xFF);
  return body;
}

inline DWORD Le32(const Bytes& b, size_t at) {
  return static_cast<DWORD>(static_cast<BYTE>(b[at])) |
         static_cast<DWORD>(static_cast<BYTE>(b[at + 1])) << 8 |
         static_cast<DWORD>(static_cast<BYTE>(b[at + 2])) << 16 |
         static_cast<DWORD>(static_cast<BYTE>(b[at + 3])) << 24;
}
inline void PutLe32(Bytes& b, size_t at, DWORD v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}
inline WORD Crc(const Bytes& b, size_t from, size_t to) {
  WORD crc = 0;
  Crc16Update(b.data() + from, to - from, &crc);
  return crc;
}
inline WORD StoredCrc(const Bytes& b, size_t at) {
  return static_cast<WORD>(static_cast<BYTE>(b[at]) << 8 | static_cast<BYTE>(b[at + 1]));
}
inline void StoreCrc(Bytes& b, size_t at, size_t from) {
  const WORD crc = Crc(b, from, at);
  b[at] = static_cast<char>(crc >> 8);
  b[at + 1] = static_cast<char>(crc);
}
inline Bytes Md5Of(const Bytes& b, size_t length) {
  CMD5 md5;
  md5.Init();
  md5.Update(b.data(), static_cast<DWORD>(length));
  BYTE digest[16];
  md5.GetDigest(digest);
  return Bytes(reinterpret_cast<const char*>(digest), 16);
}

// A slot file from its parts: the first 173 bytes taken from a sound file,
// P, CRC 1, the body pointer, CRC 3 and the digest recomputed. pointerDelta
// moves the body pointer away from P + 6; pDelta moves P.
inline Bytes Assemble(const Bytes& sound, const Bytes& small, const Bytes& large, const Bytes& body,
                      int pointerDelta = 0, int pDelta = 0) {
  Bytes out = sound.substr(0, 173);
  Bytes length(4, '\0');
  PutLe32(length, 0, static_cast<DWORD>(small.size()));
  out += length + small;
  PutLe32(length, 0, static_cast<DWORD>(large.size()));
  out += length + large;
  const DWORD p = static_cast<DWORD>(out.size()) + pDelta;
  PutLe32(out, 28, p);
  StoreCrc(out, 32, 16);
  Bytes pointer(6, '\0');
  PutLe32(pointer, 0, static_cast<DWORD>(out.size()) + 6 + pointerDelta);
  StoreCrc(pointer, 4, 0);
  out += pointer + body;
  out += Md5Of(out, out.size());
  return out;
}

// The digest of a changed file made right again.
inline void Reseal(Bytes& file) {
  file.replace(file.size() - 16, 16, Md5Of(file, file.size() - 16));
}

class SlotFixture : public frametest::FrameFixture {
 protected:
  void SetUp() override {
    frametest::FrameFixture::SetUp();
    if (HasFatalFailure()) return;
    SetGameMode(GAME_MODE_MAIN);
    SetSlotFileBaseName("kp7365");
    controller.GetRoot()->SetNotifyHandler(&RootSaves);
    Body() = MakeBody(256);
    BodyResult() = S_OK;
    kp::platform::UseScriptedMessageBoxes(IDNO);
  }
  void TearDown() override {
    SetSafeSaveFaultHook(nullptr);
    SetSlotFileSleepHook(nullptr);
    kp::platform::ClearMessageBoxAnswers();
    kp::platform::UseInteractiveMessageBoxes();
    SetGameMode(GAME_MODE_NONE);
    frametest::FrameFixture::TearDown();
  }

  std::string PathOf(DWORD index) {
    char path[MAX_PATH];
    EXPECT_TRUE(MakeSaveFilePath(path, index));
    return path;
  }
  std::string HostPath(const std::string& enginePath) {
    char host[MAX_PATH];
    EXPECT_TRUE(kp::platform::HostPathFromEnginePath(enginePath.c_str(), host, sizeof host));
    return host;
  }
  Bytes Read(const std::string& enginePath) {
    Bytes out;
    if (FILE* f = std::fopen(HostPath(enginePath).c_str(), "rb")) {
      char buffer[65536];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
      std::fclose(f);
    }
    return out;
  }
  void Write(const std::string& enginePath, const Bytes& bytes) {
    FILE* f = std::fopen(HostPath(enginePath).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  bool Exists(const std::string& enginePath) {
    return GetFileAttributesA(enginePath.c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  void MakeReadOnly(const std::string& enginePath) {
    ASSERT_EQ(chmod(HostPath(enginePath).c_str(), 0444), 0);
  }
  bool Logged(const std::string& part) {
    for (const std::string& line : frametest::LogLines())
      if (line.find(part) != std::string::npos) return true;
    return false;
  }

  // Surfaces of the thumbnail sizes in the back-buffer format, filled with
  // a pattern of their own.
  void MakeThumbnails() {
    ASSERT_EQ(
        small.Create(&g_Graphics, kSmallThumbnailWidth, kSmallThumbnailHeight, D3DFMT_X8R8G8B8),
        S_OK);
    ASSERT_EQ(
        large.Create(&g_Graphics, kLargeThumbnailWidth, kLargeThumbnailHeight, D3DFMT_X8R8G8B8),
        S_OK);
    for (CSSurface* s : {&small, &large}) {
      void* bits = nullptr;
      INT pitch = 0;
      ASSERT_EQ(s->LockRect(nullptr, 0, &bits, &pitch), S_OK);
      for (UINT y = 0; y < s->GsGetFifthField(); ++y)
        for (UINT x = 0; x < s->GsGetWidth(); ++x)
          reinterpret_cast<DWORD*>(static_cast<BYTE*>(bits) + y * pitch)[x] =
              Pattern(s == &small, x, y);
      s->UnlockRect();
    }
  }
  static DWORD Pattern(bool smallOne, UINT x, UINT y) {
    return 0xFF000000u | ((x * 5 + (smallOne ? 0 : 77)) & 0xFF) << 16 | ((y * 9) & 0xFF) << 8 |
           ((x ^ y) & 0xFF);
  }
  static DWORD PixelAt(CSSurface* s, UINT x, UINT y) {
    void* bits = nullptr;
    INT pitch = 0;
    if (FAILED(s->LockRect(nullptr, 0, &bits, &pitch))) return 0;
    const DWORD v = reinterpret_cast<DWORD*>(static_cast<BYTE*>(bits) + y * pitch)[x];
    s->UnlockRect();
    return v;
  }

  // A header unlike zero in every field; a title of exactly 36 bytes.
  static SSlotHeader SampleHeader() {
    SSlotHeader h{};
    for (int i = 0; i < 8; ++i) h.reserved[i] = static_cast<BYTE>(i + 1);
    h.saveTime = {0x89ABCDEFu, 0x01D9F0F0u};
    h.playTime = 0x123456789ull;
    h.difficulty = 2;
    h.clearCount = 999;
    std::memcpy(h.saveTitle, "0123456789abcdefghijklmnopqrstuvwxyz", 36);
    std::strcpy(h.comment, "a comment");
    h.labelColor = 0x00A0B0C0;
    return h;
  }

  CSSurface small;
  CSSurface large;
  settingstest::ScopedSaveFolder folder;
};

}  // namespace slottest
