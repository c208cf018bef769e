// Window skin definitions ("skin"): the first byte picks the form of the
// rest: odd, the compiled form ("DTFA"); even, the text form, which is also
// compiled, and whose compiled form must then load with the same result and
// the same skins. What loaded is walked as the windows read it.
#include <string>
#include <vector>

#include "Common/WindowControl/SkinDatabase.h"
#include "support/DefInput.h"
#include "support/FuzzSupport.h"
#include "win32/Win32.h"

namespace {

using namespace AdvWindow;

HRESULT Load(CSkinDatabase& db, std::string_view bytes, bool compiled) {
  HANDLE file = kpfuzz::OpenRead(kpfuzz::WriteFile(compiled ? "skin.bin" : "skin.def", bytes));
  const HRESULT hr = db.Load(file, static_cast<DWORD>(bytes.size()), compiled);
  CloseHandle(file);
  return hr;
}

// A short account of the skins: names, picture sets, layers, icons.
std::string Walk(const CSkinDatabase& db) {
  std::string out;
  for (DWORD i = 0; i < db.GetSkinCount(); ++i) {
    const CSkinDatabase::CSkinData copy(*db.GetSkin(i));  // a deep copy
    out += copy.GetName();
    out += '|';
    out += copy.GetImageSetName();
    for (const CWindowSkinInfo* window : {copy.GetMessageWindow(), copy.GetNameWindow()}) {
      SIZE size{};
      window->GetDefaultSize(&size);
      out += ' ' + std::to_string(size.cx) + 'x' + std::to_string(size.cy);
      for (DWORD l = 0; l < window->GetLayerCount(); ++l) {
        const SSkinLayer* layer = window->GetLayer(l);
        if (layer->kind == kSkinLayerVariable) {
          const auto* v = static_cast<const SSkinVariableLayer*>(layer);
          out += " v" + std::to_string(ResolveSkinAnchor(0, 1024, v->left)) + ',' +
                 std::to_string(v->frameLeft) + ',' + std::to_string(v->parts[8].flags);
        } else {
          const auto* f = static_cast<const SSkinFixedLayer*>(layer);
          out += " f" + std::to_string(ResolveSkinAnchor(0, 576, f->y)) + ',' +
                 std::to_string(f->width);
        }
      }
      out += " t" + std::to_string(window->Text().textFontSize);
    }
    for (bool hidden : {false, true}) {
      for (DWORD mode = 0; mode < kSkinWaitModeCount; ++mode) {
        SSkinWaitIcon icon{};
        copy.GetWaitIcon(hidden, mode, &icon);
        out += ' ' + std::to_string(icon.frameCount) + '/' + std::to_string(icon.options);
      }
    }
    out += '\n';
  }
  for (DWORD i = 0; i < db.GetImageSetCount(); ++i) {
    const char* name = db.GetImageSetName(i);
    if (db.FindImageSet(name) != static_cast<INT>(i)) kpfuzz::Fail("picture set lookup");
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::Begin();
  if (size < 1) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  CSkinDatabase db;
  if (data[0] & 1) {
    Load(db, bytes, true);
    Walk(db);
    return 0;
  }
  const HRESULT textResult = Load(db, bytes, false);
  const std::string textSkins = Walk(db);

  std::vector<BYTE> compiled;
  if (!kpfuzz::CompileDefText(bytes, &compiled)) return 0;
  CSkinDatabase fromCompiled;
  const HRESULT compiledResult = Load(fromCompiled, kpfuzz::AsText(compiled), true);
  if (compiledResult != textResult) kpfuzz::Fail("the compiled form loads with another result");
  if (Walk(fromCompiled) != textSkins) kpfuzz::Fail("the compiled form gives other skins");
  return 0;
}
