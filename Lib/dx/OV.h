// One Ogg Vorbis sound played through a wave's DirectSound buffer. A sound
// shorter than two seconds is decoded whole into its buffer; a longer one is
// streamed through a two-second ring of ten segments that a thread of the
// sound's own refills as each segment finishes playing.
//
// Sounds come from sound banks: a u32 1, an index of 16-byte entries
// (stream length, absolute offset, loop start and sample count in sample
// frames; 0 samples: ask the decoder), then the Ogg Vorbis streams.
#pragma once

#include <string>

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <cstdio>

#include "Lib/dx/Wave2.h"

// The part of a file handed to the decoder.
struct SOvFileWindow {
  FILE* file = nullptr;
  long start = 0;
  long length = 0;
  DWORD loopStart = 0;    // sample frames
  DWORD sampleCount = 0;  // sample frames, 0 = from the decoder
};

class COV : public CWave2 {
 public:
  static constexpr DWORD kSegments = 10;
  // Decoder errors in a row that end a stream.
  static constexpr int kMaxDecodeErrors = 4;

  COV();
  // Stops a sound that still plays and waits for its thread, then releases it.
  ~COV() override;

  // Opens entry index of a bank (an engine path): the buffer is made and its
  // first two seconds written; nothing plays. 0, or -1 on failure (logged).
  int Open(const char* bankPath, DWORD index);
  // Opens a whole Ogg Vorbis file the same way.
  int OpenFile(const char* path, DWORD loopStart, DWORD sampleCount);
  // Starts the sound and its thread; 0, or -1 on failure (logged).
  int Play();
  // Frees the decoder, the file, the buffers and the events.
  void Release() override;

  bool IsWholeBuffer() const { return m_wholeBuffer; }
  const SOvFileWindow& GetFileWindow() const { return m_window; }

  // Tests: how the sound's thread is started (null: CreateThread).
  typedef HANDLE (*ThreadStarter)(LPTHREAD_START_ROUTINE start, LPVOID parameter);
  static void SetThreadStarterForTest(ThreadStarter starter);

 protected:
  // Release without closing the events (a player whose thread keeps its
  // events across sounds releases only this).
  void ReleaseSound();
  // 0: a full segment decoded; 1: the stream ended (the rest is silence).
  int DecodeSegment();
  int WriteSegment(const BYTE* data, LONG length);
  int Prefill();
  // The segment that has just played takes the next one (silence after the end).
  void RefillSegment();
  void CloseEvents();

  SOvFileWindow m_window;
  std::string m_path;  // the file opened, named in the log lines of its failures
  OggVorbis_File m_vf;
  bool m_vfOpen = false;
  BYTE* m_decodeBuffer = nullptr;
  LONG m_decoded = 0;  // bytes of the current segment
  bool m_endOfStream = false;
  bool m_wholeBuffer = false;

 private:
  int OpenStream();
  // 0 or the HRESULT of the failure (logged).
  HRESULT ReadBankEntry(DWORD index);
  HRESULT SetupFormat(WAVEFORMATEX* format, DWORD loop);
  // Tells the sound's thread that the buffer stopped and waits for it to end.
  void EndThread(HANDLE stopEvent);

  static DWORD ThreadProc(LPVOID self);
  void WaitEnd();
  void StreamThread();

  static size_t OvRead(void* buffer, size_t size, size_t count, void* window);
  static int OvSeek(void* window, ogg_int64_t offset, int whence);
  static int OvClose(void* window);
  static long OvTell(void* window);
};
