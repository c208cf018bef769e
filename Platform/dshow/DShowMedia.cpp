#include "dshow/DShowMedia.h"

#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "loader/LayerModule.h"

namespace kp::dshow {

namespace {

// Loaded once, from any thread (a graph opens its movie on the thread that
// renders it); null when it cannot be (logged once).
constinit loader::LayerModule g_module{KP_MOVIE_MODULE_FILE, KP_MOVIE_MODULE_ENTRY,
                                       "dshow: no movie can be played",
                                       &loader::TableOf<KpMovieTable>};

// The files open through the module keep it loaded. When none has been open
// for a while (a player watches no movie most of the time), a thread of its
// own unloads it, and with it FFmpeg's libraries, which the system would
// otherwise keep mapped and resident for the rest of the program: the next
// movie loads it again. The delay spares a game that opens movie after
// movie a reload at each.
class ModuleUse {
 public:
  ~ModuleUse() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stopping = true;
    }
    m_changed.notify_all();
    if (m_unloader.joinable()) m_unloader.join();
  }

  HRESULT Open(const std::string& hostPath, std::unique_ptr<MediaFile>* out);
  // A file made by the module is gone (after its own code has run).
  void Closed() {
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_open;
    ++m_uses;
    StartUnloader();
  }
  void SetIdleDelay(std::chrono::milliseconds delay) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_idleDelay = delay;
      ++m_uses;
    }
    m_changed.notify_all();
  }

 private:
  // Caller holds m_mutex.
  void StartUnloader() {
    if (m_open != 0 || m_unloaderRunning || m_stopping || !g_module.Loaded()) return;
    if (m_unloader.joinable()) m_unloader.join();  // ended: it cleared the flag
    m_unloaderRunning = true;
    m_unloader = std::thread([this] { UnloadWhenIdle(); });
  }

  void UnloadWhenIdle() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      const uint64_t uses = m_uses;
      m_changed.wait_for(lock, m_idleDelay, [&] { return m_stopping || m_uses != uses; });
      if (m_stopping || m_open != 0) break;
      if (m_uses != uses) continue;  // used meanwhile: idle from now on
      g_module.Unload();
      break;
    }
    m_unloaderRunning = false;
  }

  std::mutex m_mutex;  // also held while the module opens a file
  std::condition_variable m_changed;
  std::thread m_unloader;
  bool m_unloaderRunning = false;
  bool m_stopping = false;
  size_t m_open = 0;    // files the module made that are still alive
  uint64_t m_uses = 0;  // opens and closes so far
  std::chrono::milliseconds m_idleDelay{5000};
};

ModuleUse g_use;

// A file of the module, whose end is told once the module's own code for it
// has returned.
class ModuleFile final : public MediaFile {
 public:
  explicit ModuleFile(std::unique_ptr<MediaFile> file) : m_file(std::move(file)) {}
  ~ModuleFile() override {
    m_file.reset();
    g_use.Closed();
  }
  bool HasVideo() const override { return m_file->HasVideo(); }
  bool HasAudio() const override { return m_file->HasAudio(); }
  LONG Width() const override { return m_file->Width(); }
  LONG Height() const override { return m_file->Height(); }
  double FramesPerSecond() const override { return m_file->FramesPerSecond(); }
  LONGLONG DurationFrames() const override { return m_file->DurationFrames(); }
  void Seek(LONGLONG frame) override { m_file->Seek(frame); }
  bool NextVideoFrame(LONGLONG* index) override { return m_file->NextVideoFrame(index); }
  bool PictureToRows(bool topDown, std::vector<BYTE>* rows) override {
    return m_file->PictureToRows(topDown, rows);
  }
  bool PictureToBgra(BYTE* bits, INT pitch, LONG width, LONG height) override {
    return m_file->PictureToBgra(bits, pitch, width, height);
  }
  bool NextAudio(std::vector<int16_t>* pcm, size_t maxFrames) override {
    return m_file->NextAudio(pcm, maxFrames);
  }

 private:
  std::unique_ptr<MediaFile> m_file;
};

HRESULT ModuleUse::Open(const std::string& hostPath, std::unique_ptr<MediaFile>* out) {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_uses;
  const auto* t = static_cast<const KpMovieTable*>(g_module.Load());
  if (!t) {
    // Without the reader every movie is of a format it does not know; a
    // missing file stays missing.
    FILE* file = std::fopen(hostPath.c_str(), "rb");
    if (file == nullptr) return errno == ENOENT ? HRESULT_FROM_WIN32(2u) : VFW_E_NOT_FOUND;
    std::fclose(file);
    return VFW_E_INVALID_FILE_FORMAT;
  }
  std::unique_ptr<MediaFile> file;
  const HRESULT hr = t->open(hostPath, &file);
  if (file) {
    ++m_open;
    *out = std::make_unique<ModuleFile>(std::move(file));
  } else {
    StartUnloader();
  }
  return hr;
}

}  // namespace

HRESULT MediaFile::Open(const std::string& hostPath, std::unique_ptr<MediaFile>* out) {
  return g_use.Open(hostPath, out);
}

void SetMovieModuleIdleDelay(unsigned milliseconds) {
  g_use.SetIdleDelay(std::chrono::milliseconds(milliseconds));
}

bool MovieModuleLoaded() { return g_module.Loaded() != nullptr; }

REFERENCE_TIME MediaFile::FrameTime(LONGLONG frame) const {
  return static_cast<REFERENCE_TIME>(
      std::llround(static_cast<double>(frame) * kUnits / FramesPerSecond()));
}

ScopedMissingMovieModule::ScopedMissingMovieModule() { g_module.UseMissingFile(); }

ScopedMissingMovieModule::~ScopedMissingMovieModule() { g_module.UseRealFile(); }

}  // namespace kp::dshow
