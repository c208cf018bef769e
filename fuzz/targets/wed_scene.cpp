// 3D scene files: opened as the renderer opens them, then every loader run
// over its chunk, and the loaded scripts stepped.
#include <string>

#include "Game/ovantaUtility/RenderObjectScene.h"
#include "support/FuzzSupport.h"
#include "win32/Win32.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::Begin();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  HANDLE file = kpfuzz::OpenRead(kpfuzz::WriteFile("s.wed", bytes));
  if (file == INVALID_HANDLE_VALUE) return 0;
  {
    CRenderObjectScene scene;
    if (scene.Open(file, static_cast<LONG>(size))) {
      char digest[33];
      for (DWORD slot = 0; slot < kSceneDigestSlots; ++slot) scene.GetDigest(slot, digest);
      if (scene.LoadScene(nullptr) && scene.LoadMap()) {
        for (int i = 0; i < 3; ++i) scene.UpdateScripts(0.05f * static_cast<float>(i));
      }
    }
  }
  CloseHandle(file);
  return 0;
}
