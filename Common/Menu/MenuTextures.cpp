/*
 * Decodes the menu picture into a system texture and links a video texture to it as its source.
 * The system object is reused from load to load, while the video texture is created and deleted
 * through g_Graphics. A load that fails half-way leaves what it made until the next release or
 * load.
 */
#include "Common/Menu/MenuTextures.h"

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/Utilitys/PngTexture.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/File.h"
#include "Lib/app/Guard.h"

namespace {

constexpr char kPictureArchive[] = "wnd.arc";
constexpr char kPictureContent[] = "MenuBase.png";

CVTexture* g_menuTexture = nullptr;
CSTexture& MenuBase() {
  // Constructed on first use, so it does not depend on the initialisation order of globals
  // elsewhere.
  static CSTexture texture;
  return texture;
}

}  // namespace

HRESULT LoadMenuTextures() {
  ReleaseMenuTextures();
  KP_RETURN_IF_FAILED(
      g_Graphics.CreateTexture(&g_menuTexture, kMenuTextureEdge, 1, D3DFMT_UNKNOWN, false, ""));
  KP_RETURN_IF_FAILED(MenuBase().Create(&g_Graphics, kMenuTextureEdge, D3DFMT_UNKNOWN));
  // A picture that could not be read names the member it came from; a
  // texture that could not be made names none.
  KP_RETURN_IF_FAILED(LoadDataMember(
      kPictureArchive, kPictureContent, [](CArchiveReader* reader, bool* fileFailed) {
        return LoadPngTexture(&MenuBase(), nullptr, reader->GetHandle(), kPictureContent,
                              D3DFMT_UNKNOWN, false, nullptr, nullptr, fileFailed);
      }));
  KP_RETURN_IF_FAILED(g_menuTexture->SetSource(&MenuBase()));
  return S_OK;
}

void ReleaseMenuTextures() {
  if (g_menuTexture) g_Graphics.DeleteTexture(g_menuTexture);
  // Cleared so that a repeated release does not delete the texture twice.
  g_menuTexture = nullptr;
  MenuBase().Release();
}

CVTexture* GetMenuTexture() { return g_menuTexture; }
CSTexture* GetMenuBaseTexture() { return &MenuBase(); }
