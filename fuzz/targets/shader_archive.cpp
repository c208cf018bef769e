// The pixel-shader archive "sh.bin" as start-up loads it into the recording
// device: the five table entries together, then the movie shaders one by one.
#include <string>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/PixelShader.h"
#include "Lib/app/DataFile.h"
#include "support/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::Begin();
  if (!kpfuzz::UseRecordingDevice()) kpfuzz::Fail("no recording device");
  kpfuzz::WriteFile(kShaderArchiveName, data, size);
  SetDataFolder(kpfuzz::Folder().c_str());
  IDirect3DDevice9* device = g_Graphics.GetDevice();
  if (SUCCEEDED(LoadPixelShaders(device))) {
    for (DWORD number = 0; number <= kPixelShaderCount + 1; ++number) {
      if (!GetPixelShader(number)) kpfuzz::Fail("a loaded shader table has a gap");
    }
  }
  ReleasePixelShaders();
  for (const char* member : {"texture_2_0.pso", "chromaNA_2_0.pso"}) {
    IDirect3DPixelShader9* shader = nullptr;
    if (SUCCEEDED(LoadPixelShader(device, &shader, member)) && shader) shader->Release();
  }
  SetDataFolder("");
  return 0;
}
