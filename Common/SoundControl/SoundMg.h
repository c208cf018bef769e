// The sound-manager task: Ogg Vorbis files played in named channels. Each
// channel owns a channel player with its own thread; the task's per-frame
// step turns the requests scripts leave on a channel (open and play, stop
// with a fade, change the volume) into player commands and keeps the
// channel's state from the player's events. Files are found by name in one
// folder per kind ("SoundMg\BGM\", "SoundMg\SE\", "SoundMg\VOICE\" in the HD
// data folder, which "SoundMG\configDebug.ini" may move), numbered voices in
// the voice banks of the CD data folder. Main thread only, except the event
// handler, which runs on a channel's player thread.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TaskSystem/TaskWork.h"
#include "Lib/dx/AtAnytimeOV.h"
#include "win32/Win32Types.h"

enum : DWORD {
  SOUND_MG_NAME_BYTES = 16,  // names keep at most 15 bytes and a terminator

  // Channel state (guarded by the player's wave lock).
  SMC_THREAD_STARTED = 0x1,
  SMC_OPENED = 0x2,
  SMC_OPEN_FAILED = 0x4,
  SMC_PLAYING = 0x8,
  SMC_STOPPED = 0x20,
  SMC_THREAD_ENDED = 0x40000000,
  SMC_FIXED = 0x80000000,

  // Channel requests (main thread).
  SMC_WANT_OPEN = 0x1,
  SMC_OPEN_POSTED = 0x2,
  SMC_WANT_PLAY = 0x4,
  SMC_WANT_STOP = 0x8,
  SMC_PLAY_WHEN_OPENED = 0x10000000,
  SMC_LOOP = 0x20000000,
  SMC_SOUND_IS_FILE = 0x80000000,

  // Option bits of a play request.
  SOUND_MG_PLAY_WHEN_OPENED = 0x1,
  SOUND_MG_LOOP = 0x2,

  // The kind of a numbered voice.
  SOUND_MG_KIND_VOICE = 2,
};

// Handed to the player with the open command; the channel keeps it.
struct SSoundMgOpenRecord {
  DWORD kind = 0;
  DWORD options = 0;  // bit 0 file name, bit 1 loop, bit 2 play when opened
  DWORD isFile = 0;
  char fileName[SOUND_MG_NAME_BYTES] = {};
  DWORD number = 0;
  DWORD fadeTime = 0;
  DWORD volumeIndex = 0;
  DWORD restart = 0;
};

struct SSoundMgPlayRequest {
  DWORD options = 0;  // 0: do not play when opened; bit 1 loop
  WORD fadeTime = 0;
  BYTE volumeIndex = 0;
};

class CSoundMgChannel {
 public:
  CSoundMgChannel() = default;
  // Ends and joins a thread that still runs while the channel is whole (its
  // events touch the channel).
  ~CSoundMgChannel();
  CSoundMgChannel(const CSoundMgChannel&) = delete;
  CSoundMgChannel& operator=(const CSoundMgChannel&) = delete;

  DWORD GetState();
  void SetState(DWORD bits);
  void ClearState(DWORD bits);
  void ResetState(DWORD value);

  void ApplyPlayRequest(const SSoundMgPlayRequest& request);
  void PostOpen(DWORD openValue);
  void PostPlay();
  void PostStop();
  void RequestExit();

  CAppAtAnytimeOV m_player;
  CSoundMgChannel* m_next = nullptr;
  char m_key[SOUND_MG_NAME_BYTES] = {};
  char m_openedName[SOUND_MG_NAME_BYTES] = {};
  char m_fileName[SOUND_MG_NAME_BYTES] = {};
  DWORD m_number = 0;
  WORD m_kind = 0;
  WORD m_fadeTime = 0;
  BYTE m_volumeIndex = 0;
  DWORD m_requests = 0;
  SSoundMgOpenRecord m_openRecord;

 private:
  DWORD m_state = 0;
};

// Channel names ordered character by character (CP932), on their first 16 bytes.
struct SoundMgNameLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

class TWork_ISoundMg : public ITaskWork {
 public:
  TWork_ISoundMg() = default;
  ~TWork_ISoundMg() override;

  virtual DWORD GetFixedChannelCount() const = 0;
  virtual CSoundMgChannel* GetFixedChannel(DWORD index) = 0;

  // Starts the fixed channels' threads and fills the pool.
  HRESULT StartFixedChannels();
  // Every fixed channel has reported its thread; the bits are cleared then.
  bool TakeFixedChannelsStarted();

  HRESULT PlaySound(const char* name, DWORD kind, const char* fileName, DWORD number, bool isFile,
                    char* replacedKey, const SSoundMgPlayRequest& request);
  HRESULT SetChannelValue(const char* name, DWORD time);
  HRESULT StopOthers(const char* stopName, const char* keepName, DWORD time);
  HRESULT FindChannel(const char* name);
  HRESULT ChangeVolume(const char* name, DWORD time, DWORD volumeIndex);
  HRESULT IsPlaying(const char* name);

  // The per-frame step.
  HRESULT Update();
  // The release procedure's work: every thread ended and joined, every
  // channel that is not fixed deleted.
  HRESULT ReleaseChannels();

  HRESULT GetOrCreateChannel(const char* name, DWORD* created, CSoundMgChannel** channel);
  // key receives the new "|%08x" key (SOUND_MG_NAME_BYTES bytes).
  HRESULT RenameToAnonymous(const char* name, char* key);
  // 0, or 1 when no channel has the key.
  DWORD RemoveChannel(const char* key);
  CSoundMgChannel* Find(const char* name);
  DWORD GetChannelCount() const { return static_cast<DWORD>(m_channels.size()); }

 protected:
  DWORD m_openValue = 0;
  std::map<std::string, CSoundMgChannel*, SoundMgNameLess> m_channels;
  DWORD m_anonymousCounter = 0;
  std::vector<CSoundMgChannel*> m_pool;  // free fixed channels
  CSoundMgChannel* m_removal = nullptr;  // channels whose threads are ending
};

// The concrete work: a class name and a number of fixed channels.
class CTWork_SoundMg : public TWork_ISoundMg {
 public:
  CTWork_SoundMg(const char* className, DWORD fixedChannels);
  ~CTWork_SoundMg() override;
  const char* GetName() const override { return m_className.c_str(); }
  DWORD GetFixedChannelCount() const override { return m_fixedCount; }
  CSoundMgChannel* GetFixedChannel(DWORD index) override;

 private:
  std::string m_className;
  DWORD m_fixedCount = 0;
  std::unique_ptr<CSoundMgChannel[]> m_fixed;
};

// Creates a sound-manager task in *slot (top level when parent is null).
HRESULT CreateSoundMgTask(CTaskInfo** slot, CTaskInfo* parent, const char* className,
                          DWORD fixedChannels);

// The operations of the script commands and sprite sequences (the task's work
// must be a TWork_ISoundMg). replacedKey (SOUND_MG_NAME_BYTES bytes, may be
// null) receives the key a channel of that name moved to, or "".
HRESULT SoundMgPlayFile(CTaskInfo* task, const char* name, DWORD kind, const char* fileName,
                        char* replacedKey, DWORD options, WORD fadeTime, BYTE volumeIndex);
HRESULT SoundMgPlayNumber(CTaskInfo* task, const char* name, DWORD kind, DWORD number,
                          char* replacedKey, DWORD options, WORD fadeTime, BYTE volumeIndex);
// 1 when no channel has the name.
HRESULT SoundMgSetChannelValue(CTaskInfo* task, const char* name, DWORD time);
HRESULT SoundMgStopOthers(CTaskInfo* task, const char* stopName, const char* keepName, DWORD time);
// 0 when the channel exists, 1 when not.
HRESULT SoundMgFindChannel(CTaskInfo* task, const char* name);
HRESULT SoundMgChangeVolume(CTaskInfo* task, const char* name, DWORD time, DWORD volumeIndex);
// 0 playing, 1 not; 0x80070490 when no channel has the name.
HRESULT SoundMgIsPlaying(CTaskInfo* task, const char* name);

// The file of a named sound: the first "<name>*.ogg" in the kind's folder or
// below it, and with loopStart its loop start from "<kind>.sampleLoop".
// Names holding a path separator or ".." find nothing (0x80070002).
HRESULT FindSoundFile(char* path, DWORD pathSize, DWORD* loopStart, const char* name,
                      const char* kind, const char* baseFolder, const char* subFolder);
// The file (or voice bank and entry) a channel opens for its open record.
HRESULT ResolveChannelSound(const SSoundMgOpenRecord& record, char* path, DWORD pathSize,
                            DWORD* entry, DWORD* loopStart, bool* isBank);

// The player's event handler of every channel.
LONG SoundMgChannelEvent(CAtAnytimeOV_Core* player, DWORD event, DWORD argument1, void* argument2,
                         void* userData, DWORD userValue);
