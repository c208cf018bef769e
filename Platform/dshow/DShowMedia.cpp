#include "dshow/DShowMedia.h"

#include <cerrno>
#include <cmath>
#include <cstdio>

#include "loader/LayerModule.h"

namespace kp::dshow {

namespace {

// Loaded once, from any thread (a graph opens its movie on the thread that
// renders it); null when it cannot be (logged once).
constinit loader::LayerModule g_module{KP_MOVIE_MODULE_FILE, KP_MOVIE_MODULE_ENTRY,
                                       "dshow: no movie can be played",
                                       &loader::TableOf<KpMovieTable>};

}  // namespace

HRESULT MediaFile::Open(const std::string& hostPath, std::unique_ptr<MediaFile>* out) {
  if (const auto* t = static_cast<const KpMovieTable*>(g_module.Load()))
    return t->open(hostPath, out);
  // Without the reader every movie is of a format it does not know; a
  // missing file stays missing.
  FILE* file = std::fopen(hostPath.c_str(), "rb");
  if (file == nullptr) return errno == ENOENT ? HRESULT_FROM_WIN32(2u) : VFW_E_NOT_FOUND;
  std::fclose(file);
  return VFW_E_INVALID_FILE_FORMAT;
}

REFERENCE_TIME MediaFile::FrameTime(LONGLONG frame) const {
  return static_cast<REFERENCE_TIME>(
      std::llround(static_cast<double>(frame) * kUnits / FramesPerSecond()));
}

ScopedMissingMovieModule::ScopedMissingMovieModule() { g_module.UseMissingFile(); }

ScopedMissingMovieModule::~ScopedMissingMovieModule() { g_module.UseRealFile(); }

}  // namespace kp::dshow
