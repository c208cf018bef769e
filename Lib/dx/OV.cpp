/*
 * Plays Ogg Vorbis sound through a DirectSound buffer, from one entry of a bank file or from a
 * whole file. Open and OpenFile set up a window on the file; OpenStream then opens the decoder on
 * it, chooses the buffer layout and fills the buffer, and only after that can Play run. A sound
 * under two seconds is decoded in full, while a longer one goes round a ring of kSegments segments
 * that a thread refills at each notification. The thread releases the sound when playback stops,
 * so another Play needs a new open.
 */
#include "Lib/dx/OV.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Lib/app/DataFileFailure.h"
#include "Lib/app/Log.h"
#include "Lib/dx/DirectSound.h"
#include "win32/Win32Com.h"
#include "win32/Win32File.h"

namespace {

constexpr HRESULT kFileNotFound = MAKE_HRESULT_VALUE(0x80070002);
constexpr HRESULT kNotReady = MAKE_HRESULT_VALUE(0x80070015);
constexpr LONG kDecodeRequest = 4096;
constexpr size_t kBankEntrySize = 16;
constexpr DWORD kFirstEntryEnd = 4 + kBankEntrySize;  // the smallest offset of entry 0's stream

COV::ThreadStarter g_threadStarter = nullptr;

HANDLE StartThread(LPTHREAD_START_ROUTINE start, LPVOID parameter) {
  if (g_threadStarter) return g_threadStarter(start, parameter);
  return CreateThread(nullptr, 0, start, parameter, 0, nullptr);
}

FILE* OpenRead(const char* enginePath) {
  char host[4096];
  if (!enginePath || !kp::platform::HostPathFromEnginePath(enginePath, host, sizeof host))
    return nullptr;
  return std::fopen(host, "rb");
}

DWORD LittleU32(const BYTE* p) {
  return DWORD{p[0]} | (DWORD{p[1]} << 8) | (DWORD{p[2]} << 16) | (DWORD{p[3]} << 24);
}

// Sound memory the DirectSound layer can hold: 16-bit PCM of 1 or 2 channels.
bool IsPlayableFormat(int channels, long rate) {
  return (channels == 1 || channels == 2) && rate >= static_cast<long>(DSBFREQUENCY_MIN) &&
         rate <= static_cast<long>(DSBFREQUENCY_MAX);
}

}  // namespace

COV::COV() { std::memset(&m_vf, 0, sizeof m_vf); }

// The thread works on this object, so it must be stopped and waited for before the members go. If
// it has already released the sound, Release finds the pointers cleared.
COV::~COV() {
  if (IsThreadRunning()) {
    Stop();
    WaitThread(INFINITE);
  }
  COV::Release();
}

void COV::SetThreadStarterForTest(ThreadStarter starter) { g_threadStarter = starter; }

// --- decoder callbacks over the file window ------------------------------------------

size_t COV::OvRead(void* buffer, size_t size, size_t count, void* source) {
  auto* window = static_cast<SOvFileWindow*>(source);
  const long position = std::ftell(window->file) - window->start;
  const long left = std::max<long>(0, window->length - position);
  if (size == 0) return 0;
  // Ends the stream at the window's end, so the decoder does not run into the next bank entry:
  // with 100 bytes left, a request for 4096 single bytes reads 100. The size test above keeps the
  // division valid.
  count = std::min<size_t>(count, static_cast<size_t>(left) / size);
  return std::fread(buffer, size, count, window->file);
}

int COV::OvSeek(void* source, ogg_int64_t offset, int whence) {
  auto* window = static_cast<SOvFileWindow*>(source);
  const auto low = static_cast<long>(static_cast<int32_t>(offset));
  switch (whence) {
    case SEEK_SET: return std::fseek(window->file, window->start + low, SEEK_SET);
    case SEEK_CUR: return std::fseek(window->file, low, SEEK_CUR);
    // The window's end need not be the file's end, so the target is counted from the file's start:
    // start 1000, length 500 and offset -100 give 1400.
    case SEEK_END: return std::fseek(window->file, window->start + window->length + low, SEEK_SET);
    default: return -1;
  }
}

int COV::OvClose(void* source) {
  auto* window = static_cast<SOvFileWindow*>(source);
  const int result = window->file ? std::fclose(window->file) : 0;
  window->file = nullptr;
  return result;
}

long COV::OvTell(void* source) {
  auto* window = static_cast<SOvFileWindow*>(source);
  return std::ftell(window->file) - window->start;
}

// --- opening ------------------------------------------------------------------------------

int COV::Open(const char* bankPath, DWORD index) {
  m_window = SOvFileWindow{};
  m_path = bankPath ? bankPath : "";
  m_window.file = OpenRead(bankPath);
  if (!m_window.file) {
    LogHResult(kFileNotFound, KP_HERE, LOG_LEVEL_ERROR, "error : file=\"%s\"",
               DisplayPath(m_path.c_str()).c_str());
    return -1;
  }
  if (FAILED(ReadBankEntry(index))) {
    std::fclose(m_window.file);
    m_window = SOvFileWindow{};
    return -1;
  }
  return OpenStream();
}

// A bank is a 4-byte value 1, then 16-byte entries of stream length, stream offset, loop start and
// sample count, each little-endian. The window is filled only once the entry has passed its
// checks; on failure Open closes the file.
HRESULT COV::ReadBankEntry(DWORD index) {
  FILE* file = m_window.file;
  BYTE magic[4];
  BYTE first[kBankEntrySize];
  if (std::fread(magic, 1, sizeof magic, file) != sizeof magic || LittleU32(magic) != 1 ||
      std::fread(first, 1, sizeof first, file) != sizeof first)
    return LogHResult(KP_E_BROKEN_DATA, KP_HERE, LOG_LEVEL_ERROR, "error : file=\"%s\"",
                      DisplayPath(m_path.c_str()).c_str());
  // Entry 0's stream begins right after the index, which says how many entries there are.
  const DWORD firstOffset = LittleU32(first + 4);
  // An offset of 52 for entry 0 means (52 - 4) / 16 = 3 entries, so indices 0 to 2 pass. This also
  // keeps the seek to 4 + 16 * index within the index.
  if (firstOffset < kFirstEntryEnd || index >= (firstOffset - 4) / kBankEntrySize)
    return LogHResult(KP_E_BROKEN_DATA, KP_HERE, LOG_LEVEL_ERROR, "error : file=\"%s\"",
                      DisplayPath(m_path.c_str()).c_str());
  BYTE entry[kBankEntrySize];
  if (std::fseek(file, static_cast<long>(4 + kBankEntrySize * index), SEEK_SET) != 0 ||
      std::fread(entry, 1, sizeof entry, file) != sizeof entry ||
      std::fseek(file, 0, SEEK_END) != 0)
    return LogHResult(KP_E_BROKEN_DATA, KP_HERE, LOG_LEVEL_ERROR, "error : file=\"%s\"",
                      DisplayPath(m_path.c_str()).c_str());
  const long fileSize = std::ftell(file);
  const DWORD length = LittleU32(entry);
  const DWORD offset = LittleU32(entry + 4);
  // The sum is taken in 64 bits because two DWORDs could wrap to a small number and pass. Both
  // values then fit a long, since the file size does.
  if (fileSize < 0 || int64_t{offset} + length > fileSize)  // the stream must lie inside the file
    return LogHResult(KP_E_BROKEN_DATA, KP_HERE, LOG_LEVEL_ERROR, "error : file=\"%s\"",
                      DisplayPath(m_path.c_str()).c_str());
  m_window.length = static_cast<long>(length);
  m_window.start = static_cast<long>(offset);
  m_window.loopStart = LittleU32(entry + 8);
  m_window.sampleCount = LittleU32(entry + 12);
  return S_OK;
}

int COV::OpenFile(const char* path, DWORD loopStart, DWORD sampleCount) {
  m_window = SOvFileWindow{};
  m_path = path ? path : "";
  m_window.file = OpenRead(path);
  if (!m_window.file) {
    LogHResult(kFileNotFound, KP_HERE, LOG_LEVEL_ERROR, "error : file=\"%s\"",
               DisplayPath(m_path.c_str()).c_str());
    return -1;
  }
  std::fseek(m_window.file, 0, SEEK_END);
  m_window.length = std::max<long>(0, std::ftell(m_window.file));
  m_window.loopStart = loopStart;
  m_window.sampleCount = sampleCount;
  return OpenStream();
}

int COV::OpenStream() {
  // ReadBankEntry and OpenFile leave the file at its end, while the decoder reads from the current
  // position.
  std::fseek(m_window.file, m_window.start, SEEK_SET);
  const ov_callbacks callbacks{&COV::OvRead, &COV::OvSeek, &COV::OvClose, &COV::OvTell};
  if (ov_open_callbacks(&m_window, &m_vf, nullptr, 0, callbacks) != 0) {
    // A failed ov_open_callbacks does not call OvClose, so the file is still open here.
    std::fclose(m_window.file);
    m_window.file = nullptr;
    LogHResult(E_FAIL, KP_HERE, LOG_LEVEL_ERROR, "error : file=\"%s\"",
               DisplayPath(m_path.c_str()).c_str());
    return -1;
  }
  m_vfOpen = true;
  WAVEFORMATEX format{};
  if (FAILED(SetupFormat(&format, m_loopRequest))) {
    Release();
    LogHResult(E_FAIL, KP_HERE, LOG_LEVEL_ERROR, "error : file=\"%s\"",
               DisplayPath(m_path.c_str()).c_str());
    return -1;
  }
  if (!CreateBuffer(&format, true)) {
    Release();
    LogHResult(E_FAIL, KP_HERE, LOG_LEVEL_ERROR, "error : file=\"%s\"",
               DisplayPath(m_path.c_str()).c_str());
    return -1;
  }
  if (Prefill() < 0) {
    Release();
    LogHResult(E_FAIL, KP_HERE, LOG_LEVEL_ERROR, "error : file=\"%s\"",
               DisplayPath(m_path.c_str()).c_str());
    return -1;
  }
  return 0;
}

HRESULT COV::SetupFormat(WAVEFORMATEX* format, DWORD loop) {
  const vorbis_info* info = ov_info(&m_vf, -1);
  if (!info || !IsPlayableFormat(info->channels, info->rate))
    return LogHResult(E_FAIL, KP_HERE, LOG_LEVEL_ERROR, "error : file=\"%s\"",
                      DisplayPath(m_path.c_str()).c_str());
  const auto channels = static_cast<WORD>(info->channels);
  const auto rate = static_cast<DWORD>(info->rate);
  *format = MakePcm16Format(channels, rate);

  m_loop = loop;
  m_segmentsPlayed = 0;
  m_segmentsFilled = 0;
  m_silence = 0;
  m_writeCursor = 0;

  // A fifth of a second, whole sample frames.
  m_segmentLength = (2 * format->nAvgBytesPerSec) / kSegments;
  // Part of a sample frame at a segment's end would put the samples after it out of step; with
  // 4-byte stereo frames, 17642 would become 17640.
  m_segmentLength -= m_segmentLength % format->nBlockAlign;

  const int64_t frames =
      m_window.sampleCount ? int64_t{m_window.sampleCount} : ov_pcm_total(&m_vf, -1);
  // At 44100 Hz, 88199 frames still get a whole buffer and 88200 are streamed. A nonzero sample
  // count in the window takes precedence over the decoder's total, which is negative on error and
  // is then clamped to 0.
  m_wholeBuffer = frames < 2 * int64_t{rate};
  if (m_wholeBuffer) {
    m_bufferSize = static_cast<LONG>(std::max<int64_t>(frames, 0) * channels * 2);
    m_segmentCount = 0;
  } else {
    m_bufferSize = static_cast<LONG>(kSegments * m_segmentLength);
    m_segmentCount = kSegments;
  }
  m_decodeBuffer = new (std::nothrow) BYTE[m_segmentLength + kDecodeRequest];
  if (!m_decodeBuffer)
    return LogHResult(E_OUTOFMEMORY, KP_HERE, LOG_LEVEL_ERROR, "error : file=\"%s\"",
                      DisplayPath(m_path.c_str()).c_str());
  return S_OK;
}

// --- decoding and writing -------------------------------------------------------------------

int COV::DecodeSegment() {
  const auto length = static_cast<LONG>(m_segmentLength);
  m_decoded = 0;
  int errors = 0;
  bool restarted = false;  // nothing decoded since the last jump to the loop start
  for (;;) {
    const int want = static_cast<int>(std::min(length - m_decoded, kDecodeRequest));
    int section = 0;
    const long got = ov_read(&m_vf, reinterpret_cast<char*>(m_decodeBuffer + m_decoded), want, 0, 2,
                             1, &section);
    if (got > 0) {
      m_decoded += static_cast<LONG>(got);
      errors = 0;
      restarted = false;
      if (m_decoded >= length) return 0;
    } else if (got == 0) {
      // A loop start that gives no sound (at or past the end) ends the stream.
      if (!m_loop || m_wholeBuffer || restarted ||
          ov_pcm_seek(&m_vf, static_cast<ogg_int64_t>(m_window.loopStart)) != 0)
        break;
      restarted = true;
    } else {
      LogHResult(E_FAIL, KP_HERE, LOG_LEVEL_ERROR, "error : file=\"%s\"",
                 DisplayPath(m_path.c_str()).c_str());
      if (++errors >= kMaxDecodeErrors) break;  // a damaged stream ends here
    }
  }
  std::memset(m_decodeBuffer + m_decoded, m_silence, static_cast<size_t>(length - m_decoded));
  return 1;
}

// Writes at m_writeCursor; Lock gives two ranges when the piece crosses the buffer's end. In a
// buffer of 1000 with the cursor at 900, 300 bytes split into 100 and 200 and the cursor becomes
// 200. One subtraction is enough as long as length does not exceed the buffer. A length of 0
// counts as success.
int COV::WriteSegment(const BYTE* data, LONG length) {
  if (length <= 0) return 0;
  EnterLock();
  void* first = nullptr;
  void* second = nullptr;
  DWORD firstBytes = 0, secondBytes = 0;
  const HRESULT hr = m_lpdsb ? m_lpdsb->Lock(m_writeCursor, static_cast<DWORD>(length), &first,
                                             &firstBytes, &second, &secondBytes, 0)
                             : DSERR_UNINITIALIZED;
  if (FAILED(hr)) {
    LeaveLock();
    LOG_DS_ERROR(hr);
    LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error");
    return -1;
  }
  std::memcpy(first, data, firstBytes);
  if (second) std::memcpy(second, data + firstBytes, secondBytes);
  m_lpdsb->Unlock(first, firstBytes, second, secondBytes);
  LeaveLock();
  m_writeCursor += static_cast<DWORD>(length);
  if (m_writeCursor >= static_cast<DWORD>(m_bufferSize))
    m_writeCursor -= static_cast<DWORD>(m_bufferSize);
  return 0;
}

// Counts in m_segmentsFilled the segments that hold sound, which StreamThread uses to find the
// end. Passes round up: a whole buffer of 88200 bytes with segments of 35280 takes 3, the last
// writing 17640. A streamed sound that ends early has its remaining segments filled with silence.
int COV::Prefill() {
  m_endOfStream = false;
  const auto length = static_cast<LONG>(m_segmentLength);
  // A whole-buffer sound takes as many passes as its buffer needs.
  const LONG passes =
      m_wholeBuffer ? (m_bufferSize + length - 1) / length : static_cast<LONG>(kSegments);
  LONG written = 0;
  for (LONG pass = 0; pass < passes; ++pass) {
    LONG bytes = length;
    if (m_endOfStream) {
      std::memset(m_decodeBuffer, m_silence, static_cast<size_t>(length));
    } else if (DecodeSegment() == 0) {
      ++m_segmentsFilled;
    } else {
      m_endOfStream = true;
      if (m_decoded > 0) ++m_segmentsFilled;
      if (m_wholeBuffer) bytes = m_decoded;
    }
    // A sample count below the decoder's own ends a whole-buffer sound there.
    if (m_wholeBuffer) bytes = std::min(bytes, m_bufferSize - written);
    if (WriteSegment(m_decodeBuffer, bytes) < 0) return -1;
    written += bytes;
    if (m_wholeBuffer && (m_endOfStream || written >= m_bufferSize)) break;
  }
  return 0;
}

// --- playing ----------------------------------------------------------------------------------

int COV::Play() {
  if (!m_lpdsb || !m_lpdsn) {
    LogHResult(kNotReady, KP_HERE, LOG_LEVEL_ERROR, "error");
    return -1;
  }
  DSBPOSITIONNOTIFY positions[kSegments + 1];
  DWORD count = 0;
  DWORD flags = 0;
  HANDLE stopEvent = nullptr;
  if (!m_wholeBuffer) {
    m_events[0] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    m_events[1] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // A mark at the start of segment k fires when segment k - 1 has been played. The last
    // segment's mark sits on the buffer's last byte, because an offset equal to the buffer size
    // would lie outside it.
    for (DWORD k = 1; k < kSegments; ++k) positions[count++] = {m_segmentLength * k, m_events[0]};
    positions[count++] = {kSegments * m_segmentLength - 1, m_events[0]};
    positions[count++] = {DSBPN_OFFSETSTOP, m_events[1]};
    flags = DSBPLAY_LOOPING;
    stopEvent = m_events[1];
  } else {
    m_events[0] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    positions[count++] = {DSBPN_OFFSETSTOP, m_events[0]};
    flags = m_loop ? DSBPLAY_LOOPING : 0;
    stopEvent = m_events[0];
  }
  if (!m_events[0] || (!m_wholeBuffer && !m_events[1])) {
    CloseEvents();
    LogHResult(E_FAIL, KP_HERE, LOG_LEVEL_ERROR, "error");
    return -1;
  }

  if (m_thread) CloseHandle(m_thread);
  m_thread = StartThread(&COV::ThreadProc, this);
  if (!m_thread) {  // without its thread the sound would loop its first two seconds
    CloseEvents();
    LogHResult(E_FAIL, KP_HERE, LOG_LEVEL_ERROR, "error");
    return -1;
  }

  EnterLock();  // a thread whose wait failed may have released the sound already
  // DirectSound accepts notification positions only while the buffer is stopped, so they are set
  // before Play.
  HRESULT hr = m_lpdsn && m_lpdsb ? m_lpdsn->SetNotificationPositions(count, positions)
                                  : DSERR_UNINITIALIZED;
  if (SUCCEEDED(hr)) hr = m_lpdsb->Play(0, 0, flags);
  LeaveLock();
  if (FAILED(hr)) {
    LOG_DS_ERROR(hr);
    EndThread(stopEvent);
    LogHResult(E_FAIL, KP_HERE, LOG_LEVEL_ERROR, "error");
    return -1;
  }
  return 0;
}

// The buffer never started, so no stop notification will come; setting the event by hand makes the
// thread release the sound and its events. Because of the wait, a failed start returns with the
// sound already released.
void COV::EndThread(HANDLE stopEvent) {
  SetEvent(stopEvent);
  WaitThread(INFINITE);
}

void COV::CloseEvents() {
  for (HANDLE& event : m_events) {
    if (event) CloseHandle(event);
    event = nullptr;
  }
}

DWORD COV::ThreadProc(LPVOID self) {
  auto* sound = static_cast<COV*>(self);
  const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (sound->m_wholeBuffer)
    sound->WaitEnd();
  else
    sound->StreamThread();
  if (SUCCEEDED(com)) CoUninitialize();
  return 0;
}

void COV::WaitEnd() {
  WaitForSingleObject(m_events[0], INFINITE);
  Release();  // closes the events
}

void COV::StreamThread() {
  const HANDLE events[2] = {m_events[0], m_events[1]};
  for (;;) {
    const DWORD wait = WaitForMultipleObjects(2, events, FALSE, INFINITE);
    if (wait != WAIT_OBJECT_0) {
      if (wait != WAIT_OBJECT_0 + 1) LogHResult(E_FAIL, KP_HERE, LOG_LEVEL_ERROR, "error");
      Release();  // stopped, or the wait failed
      return;
    }
    ++m_segmentsPlayed;
    // With 12 filled segments the twelfth notification calls Stop. The loop then refills once more
    // and ends when the next wait sees the stop event.
    if (m_segmentsPlayed >= m_segmentsFilled && !m_loop) Stop();  // the last sound has been heard
    RefillSegment();
  }
}

void COV::RefillSegment() {
  if (!m_endOfStream) {
    const int result = DecodeSegment();
    if (result >= 0) ++m_segmentsFilled;
    if (result == 1) m_endOfStream = true;
  } else {
    std::memset(m_decodeBuffer, m_silence, m_segmentLength);
  }
  // Prefill went once round the ring and left the cursor at 0, so the first notification
  // overwrites segment 0, just played, and each later write follows behind playback.
  WriteSegment(m_decodeBuffer, static_cast<LONG>(m_segmentLength));
}

// The buffer goes first because its notification positions still name the events.
void COV::Release() {
  ReleaseSound();
  CloseEvents();
}

// Can run again, or after a partial open: the pointers are cleared, and m_vfOpen tells whether
// ov_clear closes the file or fclose has to.
void COV::ReleaseSound() {
  EnterLock();
  delete[] m_decodeBuffer;
  m_decodeBuffer = nullptr;
  if (m_vfOpen) {
    ov_clear(&m_vf);  // closes the file
    m_vfOpen = false;
  } else if (m_window.file) {
    std::fclose(m_window.file);
  }
  m_window = SOvFileWindow{};
  LeaveLock();
  CWave2::Release();
}
