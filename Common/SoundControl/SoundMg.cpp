/*
 * Plays sounds on named channels, each with a player that runs a thread of its own. Play and stop
 * calls just note requests in a channel's m_requests; TWork_ISoundMg::Update, run by the task
 * every frame, turns them into player commands. The player's thread answers through
 * SoundMgChannelEvent, which opens the file or bank entry and reports progress in m_state under
 * the player's lock. Update reads those bits to decide the next step and moves finished channels
 * to m_removal, where the thread is joined before the channel is deleted. The task waits for its
 * fixed channels to start before the first Update, and its release ends and joins the threads
 * before the work goes.
 */
#include "Common/SoundControl/SoundMg.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "Common/TaskSystem/TaskUtility.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/FileEnumerator.h"
#include "Lib/app/Guard.h"
#include "Lib/app/HdDataFolder.h"
#include "Lib/app/LockScope.h"
#include "Lib/app/Log.h"
#include "Lib/app/Profile.h"
#include "win32/Win32Error.h"
#include "win32/Win32Text.h"

namespace {

constexpr HRESULT kFileNotFound = MAKE_HRESULT_VALUE(0x80070002);
constexpr HRESULT kNotFound = MAKE_HRESULT_VALUE(0x80070490);
constexpr DWORD kPathBytes = 264;
constexpr DWORD kVoicesPerBank = 256;

// At most 15 bytes, never half a double-byte character.
void CopyName(char* to, const char* from) {
  size_t n = 0;
  if (from) {
    for (const char* p = from; *p != '\0';) {
      const char* next = CharNextA(p);
      const size_t length = static_cast<size_t>(next - from);
      // n stays at the last whole character that fits. After 14 single-byte characters a
      // double-byte one would end at 16, over the limit of 15, so the copy keeps 14 bytes.
      if (length > SOUND_MG_NAME_BYTES - 1) break;
      n = length;
      p = next;
    }
    std::memcpy(to, from, n);
  }
  // The unused tail is zeroed, so the result is terminated and callers can copy the whole
  // fixed-size array with memcpy.
  std::memset(to + n, 0, SOUND_MG_NAME_BYTES - n);
}

// Lookups cut the name exactly as m_key was cut when the channel was made. Two names that agree in
// their first 15 bytes therefore mean the same channel.
std::string NameKey(const char* name) {
  char key[SOUND_MG_NAME_BYTES];
  CopyName(key, name);
  return key;
}

// A null name compares as an empty one, so StopOthers may be given no name to keep.
bool SameName(const char* a, const char* b) {
  return kp::text::CompareCp932(a ? a : "", SOUND_MG_NAME_BYTES, b ? b : "", SOUND_MG_NAME_BYTES,
                                false) == 0;
}

HRESULT WorkOf(CTaskInfo* task, TWork_ISoundMg** work) {
  const HRESULT hr = GetTaskWork(task, work);
  if (FAILED(hr)) return LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error");
  return S_OK;
}

// A channel's thread to its end; false (logged) when the wait fails.
bool JoinChannel(CSoundMgChannel* channel) {
  return channel->m_player.WaitThread(INFINITE) != WAIT_FAILED;
}

// Passed through the enumerator's user pointer. path is the caller's buffer of size bytes, and
// found tells whether a complete path was written there.
struct FoundFile {
  char* path;
  DWORD size;
  bool found;
};

int TakeFirstFile(void* user, const char* name, CFileEnumerator* enumerator, int prefixLength) {
  auto* found = static_cast<FoundFile*>(user);
  // The first prefixLength characters of the enumerator's path are the folder, to which the bare
  // file name is added. snprintf returns the length it needed, so a result of size or more means
  // the path was cut and does not count as found.
  const int written =
      std::snprintf(found->path, found->size, "%.*s%s", prefixLength, enumerator->GetPath(), name);
  found->found = written > 0 && static_cast<DWORD>(written) < found->size;
  return 0;
}

// The name is pasted into a search pattern behind a folder, so it may hold no separator and no
// "..", which could lead to another folder.
bool IsUnsafeName(const char* name) {
  return std::strchr(name, '\\') != nullptr || std::strchr(name, '/') != nullptr ||
         std::strstr(name, "..") != nullptr;
}

}  // namespace

// Orders the channel map with the same comparison as SameName, so two keys are equivalent in the
// map exactly when SameName calls them equal. Change both together.
bool SoundMgNameLess::operator()(const std::string& a, const std::string& b) const {
  return kp::text::CompareCp932(a.c_str(), SOUND_MG_NAME_BYTES, b.c_str(), SOUND_MG_NAME_BYTES,
                                false) < 0;
}

// --- CSoundMgChannel ----------------------------------------------------------------------

CSoundMgChannel::~CSoundMgChannel() {
  // The thread's event handler holds a pointer to this channel, so a running thread has to be
  // ended and joined before the members go.
  if (!m_player.IsThreadRunning()) return;
  RequestExit();
  m_player.WaitThread(INFINITE);
}

// m_state is written by the player's thread and read by the task, hence the lock here and in the
// three methods below. m_requests has no lock because the event handler never touches it.
DWORD CSoundMgChannel::GetState() {
  CLockScope<CAppAtAnytimeOV> lock(m_player);
  return m_state;
}

void CSoundMgChannel::SetState(DWORD bits) {
  CLockScope<CAppAtAnytimeOV> lock(m_player);
  m_state |= bits;
}

void CSoundMgChannel::ClearState(DWORD bits) {
  CLockScope<CAppAtAnytimeOV> lock(m_player);
  m_state &= ~bits;
}

void CSoundMgChannel::ResetState(DWORD value) {
  CLockScope<CAppAtAnytimeOV> lock(m_player);
  m_state = value;
}

// Notes what the next Update has to do. With options 0 the sound is opened but not started, and
// the loop, fade and volume settings stay as they were. Any other value asks for playing as soon
// as the file is open.
void CSoundMgChannel::ApplyPlayRequest(const SSoundMgPlayRequest& request) {
  m_requests |= SMC_WANT_OPEN;
  if (request.options == 0) {
    m_requests &= ~SMC_PLAY_WHEN_OPENED;
    return;
  }
  m_requests |= SMC_PLAY_WHEN_OPENED;
  if (request.options & SOUND_MG_LOOP)
    m_requests |= SMC_LOOP;
  else
    m_requests &= ~SMC_LOOP;
  m_fadeTime = request.fadeTime;
  m_volumeIndex = request.volumeIndex;
}

// Fills the open record from the channel's settings and posts it to the player. The command
// carries a pointer to m_openRecord, not a copy made here, so the record is a member and must stay
// unchanged until the player's thread has handled it.
void CSoundMgChannel::PostOpen(DWORD openValue) {
  const bool isFile = (m_requests & SMC_SOUND_IS_FILE) != 0;
  std::memcpy(m_openedName, isFile ? m_fileName : m_key, SOUND_MG_NAME_BYTES);
  SSoundMgOpenRecord& r = m_openRecord;
  r = SSoundMgOpenRecord{};
  r.kind = m_kind;
  // Bit 0x1 marks a file, 0x2 a loop and 0x4 playing once opened, so a looping file that starts at
  // once gives 7. OpenChannelSound reads 0x2 and the opened event reads 0x4.
  r.options = (isFile ? 0x1u : 0u) | ((m_requests & SMC_LOOP) ? 0x2u : 0u) |
              ((m_requests & SMC_PLAY_WHEN_OPENED) ? 0x4u : 0u);
  r.isFile = isFile ? 1 : 0;
  if (isFile)
    std::memcpy(r.fileName, m_fileName, SOUND_MG_NAME_BYTES);
  else
    r.number = m_number;
  r.fadeTime = m_fadeTime;
  r.volumeIndex = m_volumeIndex;
  r.restart = 0;
  m_player.PostCommand(AAOV_CMD_OPEN, openValue, &m_openRecord);
}

void CSoundMgChannel::PostPlay() {
  // Fade time fills the low 16 bits and the volume index sits above them: time 500 with index 3
  // gives 0x000301F4.
  m_player.PostCommand(AAOV_CMD_PLAY, DWORD{m_fadeTime} | (DWORD{m_volumeIndex} << 16), nullptr);
}

void CSoundMgChannel::PostStop() { m_player.PostCommand(AAOV_CMD_STOP, m_fadeTime, nullptr); }

// Returns once the end command is queued or the thread is no longer there to take it. It does not
// wait for the thread to finish; callers join it before deleting the channel.
void CSoundMgChannel::RequestExit() {
  if (!m_player.IsStarted()) return;
  // A full queue takes the end command once the thread has made room.
  while (m_player.PostCommand(AAOV_CMD_END, 0, nullptr) != 0 &&
         m_player.WaitThread(1) == WAIT_TIMEOUT) {
  }
}

// --- the event handler and opening (player's thread) -----------------------------------------

HRESULT FindSoundFile(char* path, DWORD pathSize, DWORD* loopStart, const char* name,
                      const char* kind, const char* baseFolder, const char* subFolder) {
  if (!path || pathSize == 0 || !name || !kind)
    return LogHResult(E_INVALIDARG, KP_HERE, LOG_LEVEL_ERROR, "error");
  // The outputs are cleared before the first failure that can follow, so a refused name leaves an
  // empty path and loop start 0.
  path[0] = '\0';
  if (loopStart) *loopStart = 0;
  if (IsUnsafeName(name)) return LogHResult(kFileNotFound, KP_HERE, LOG_LEVEL_ERROR, "error");

  const char* hd = GetHdDataFolder();
  const size_t hdLength = std::strlen(hd);
  char settings[kPathBytes];
  // One trailing backslash is dropped from the data folder because the format adds its own. Both
  // "D:\Game" and "D:\Game\" give "D:\Game\SoundMG\configDebug.ini".
  std::snprintf(
      settings, sizeof settings, "%.*s\\SoundMG\\configDebug.ini",
      static_cast<int>(hdLength > 0 && hd[hdLength - 1] == '\\' ? hdLength - 1 : hdLength), hd);
  CProfile profile;
  if (profile.SetFileName(settings) != 0)
    return LogHResult(E_OUTOFMEMORY, KP_HERE, LOG_LEVEL_ERROR, "error");

  char defaultFolder[kPathBytes];
  // The two parts are joined without a separator, so baseFolder has to bring its own trailing
  // backslash.
  std::snprintf(defaultFolder, sizeof defaultFolder, "%s%s", baseFolder ? baseFolder : "",
                subFolder ? subFolder : "");
  char folder[kPathBytes];
  profile.m_section = "pathSound";
  // An entry named after the kind in section "pathSound" replaces the default folder. It may be
  // written without a final backslash, which is added below if there is room.
  profile.GetString(kind, folder, sizeof folder, defaultFolder);
  const size_t folderLength = std::strlen(folder);
  if (folderLength > 0 && folder[folderLength - 1] != '\\' && folderLength + 1 < sizeof folder)
    std::strcat(folder, "\\");
  // Loop starts sit in a section per kind, such as "BGM.sampleLoop", under the requested name
  // rather than the name of the file that is found. Without an entry the loop starts at 0.
  if (loopStart) {
    char section[64];
    std::snprintf(section, sizeof section, "%s.sampleLoop", kind);
    profile.m_section = section;
    *loopStart = static_cast<DWORD>(profile.GetInt(name, 0));
  }

  char pattern[kPathBytes];
  // The star lets the file name go on after the requested name. A pattern that does not fit the
  // buffer is not searched at all and ends as file not found.
  const int written = std::snprintf(pattern, sizeof pattern, "%s%s*.ogg", folder, name);
  FoundFile found{path, pathSize, false};
  CFileEnumerator enumerator;
  if (written > 0 && static_cast<size_t>(written) < sizeof pattern)
    enumerator.EnumFilesRecursive(pattern, &found, &TakeFirstFile);
  if (!found.found) {
    path[0] = '\0';
    return LogHResult(kFileNotFound, KP_HERE, LOG_LEVEL_ERROR, "error : %s",
                      DisplayPath(pattern).c_str());
  }
  return S_OK;
}

HRESULT ResolveChannelSound(const SSoundMgOpenRecord& record, char* path, DWORD pathSize,
                            DWORD* entry, DWORD* loopStart, bool* isBank) {
  *entry = 0;
  *loopStart = 0;
  *isBank = false;
  // A number can be played only for the voice kind. Numbers count from 1 and fill banks of 256:
  // 256 is entry 255 of BV0000, and 257 is entry 0 of BV0001.
  if (!record.isFile) {
    if (record.kind != SOUND_MG_KIND_VOICE)
      return LogHResult(E_FAIL, KP_HERE, LOG_LEVEL_ERROR, "error");
    const DWORD n = record.number - 1;
    std::snprintf(path, pathSize, "%sBV%04u", GetCdDataFolder(), n / kVoicesPerBank);
    *entry = n % kVoicesPerBank;
    *isBank = true;
    return S_OK;
  }
  char name[SOUND_MG_NAME_BYTES];
  std::memcpy(name, record.fileName, sizeof name);
  name[SOUND_MG_NAME_BYTES - 1] = '\0';
  const char* hd = GetHdDataFolder();
  // For a file the first character picks the folder, and record.kind plays no part. A digit means
  // voice, a small 'b' music and a small 's' a sound effect; anything else, an empty name
  // included, is reported as not found.
  if (name[0] >= '0' && name[0] <= '9')
    return FindSoundFile(path, pathSize, loopStart, name, "VOICE", hd, "SoundMg\\VOICE\\");
  if (name[0] == 'b')
    return FindSoundFile(path, pathSize, loopStart, name, "BGM", hd, "SoundMg\\BGM\\");
  // Sound effects pass no loop start pointer, so the settings are not asked and the caller's 0
  // stands.
  if (name[0] == 's')
    return FindSoundFile(path, pathSize, nullptr, name, "SE", hd, "SoundMg\\SE\\");
  return LogHResult(kFileNotFound, KP_HERE, LOG_LEVEL_ERROR, "error");
}

namespace {

// Runs on the player's thread for the open event. Flags and loop mode are set before the open; a
// bank is opened by entry index, a single file with its loop start.
HRESULT OpenChannelSound(CAtAnytimeOV_Core* player, const SSoundMgOpenRecord* record) {
  player->SetFlags(CAtAnytimeOV_Core::FLAG_CLOSE_ON_STOP | CAtAnytimeOV_Core::FLAG_END_ON_STOP);
  player->SetLoop((record->options & 0x2) ? 1 : 0);
  char path[kPathBytes];
  DWORD entry = 0, loopStart = 0;
  bool isBank = false;
  if (FAILED(ResolveChannelSound(*record, path, sizeof path, &entry, &loopStart, &isBank)))
    return E_FAIL;
  const int opened = isBank ? player->Open(path, entry) : player->OpenFile(path, loopStart, 0);
  if (opened != 0) return LogHResult(E_FAIL, KP_HERE, LOG_LEVEL_ERROR, "error");
  const HRESULT hr = player->SetChannelNotifications();
  if (FAILED(hr)) return LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error");
  return S_OK;
}

}  // namespace

// The player calls this on its own thread with the channel as userData. It changes the channel
// through the locked state methods alone and leaves requests and the channel map to the task.
LONG SoundMgChannelEvent(CAtAnytimeOV_Core* player, DWORD event, DWORD, void* argument2,
                         void* userData, DWORD) {
  auto* channel = static_cast<CSoundMgChannel*>(userData);
  auto* record = static_cast<SSoundMgOpenRecord*>(argument2);
  switch (event) {
    case AAOV_EVENT_STARTED: channel->SetState(SMC_THREAD_STARTED); break;
    case AAOV_EVENT_OPEN_NOW: return record ? OpenChannelSound(player, record) : E_FAIL;
    case AAOV_EVENT_OPENED:
      channel->SetState(SMC_OPENED);
      // A sound that was to play when opened starts right here, without waiting for a frame. The
      // packing matches PostPlay, with the restart value in the top byte.
      if (record && (record->options & 0x4))
        player->PlayNow((record->fadeTime & 0xFFFF) | ((record->volumeIndex & 0xFF) << 16) |
                        (record->restart << 24));
      break;
    case AAOV_EVENT_OPEN_FAILED: channel->SetState(SMC_OPEN_FAILED); break;
    case AAOV_EVENT_PLAYING: channel->SetState(SMC_PLAYING); break;
    case AAOV_EVENT_STOPPED: {
      // SetState and ClearState take this same lock again, so it has to be one that its owner can
      // enter twice.
      CLockScope<CAppAtAnytimeOV> lock(channel->m_player);  // both bits change at once
      channel->SetState(SMC_STOPPED);
      channel->ClearState(SMC_PLAYING);
      break;
    }
    case AAOV_EVENT_THREAD_ENDING:
      channel->SetState(SMC_THREAD_ENDED);  // the next frame takes the channel out
      break;
    default: break;
  }
  return 0;
}

// --- TWork_ISoundMg -------------------------------------------------------------------------

TWork_ISoundMg::~TWork_ISoundMg() {
  // Normally empty: the release procedure joined and deleted every channel.
  for (auto& entry : m_channels)
    if (!(entry.second->GetState() & SMC_FIXED)) delete entry.second;
  while (m_removal) {
    CSoundMgChannel* next = m_removal->m_next;
    delete m_removal;
    m_removal = next;
  }
}

HRESULT TWork_ISoundMg::StartFixedChannels() {
  for (DWORD i = 0; i < GetFixedChannelCount(); ++i) {
    CSoundMgChannel* channel = GetFixedChannel(i);
    // The state is reset before the thread starts. Doing it afterwards could wipe the started bit
    // that the thread has already set.
    channel->ResetState(SMC_FIXED);
    const HRESULT hr = channel->m_player.Start(&SoundMgChannelEvent, channel, 0);
    if (FAILED(hr))
      return LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error : param=0x%08X, (0n%d)", i, i);
    m_pool.push_back(channel);
  }
  return S_OK;
}

// The started bits are cleared only once all of them are set, so a call that comes too early
// changes nothing and can be repeated. With no fixed channels it succeeds at once.
bool TWork_ISoundMg::TakeFixedChannelsStarted() {
  for (DWORD i = 0; i < GetFixedChannelCount(); ++i)
    if (!(GetFixedChannel(i)->GetState() & SMC_THREAD_STARTED)) return false;
  for (DWORD i = 0; i < GetFixedChannelCount(); ++i)
    GetFixedChannel(i)->ClearState(SMC_THREAD_STARTED);
  return true;
}

CSoundMgChannel* TWork_ISoundMg::Find(const char* name) {
  const auto it = m_channels.find(NameKey(name));
  return it == m_channels.end() ? nullptr : it->second;
}

// Sets created to 0 for an existing channel and to 2 for a new one, whose thread is then already
// started.
HRESULT TWork_ISoundMg::GetOrCreateChannel(const char* name, DWORD* created,
                                           CSoundMgChannel** channel) {
  *created = 0;
  if (CSoundMgChannel* existing = Find(name)) {
    *channel = existing;
    return S_OK;
  }
  auto* made = new (std::nothrow) CSoundMgChannel;
  if (!made) return LogHResult(E_OUTOFMEMORY, KP_HERE, LOG_LEVEL_ERROR, "error");
  CopyName(made->m_key, name);
  try {
    // The channel enters the map before its thread starts, so a failed insertion leaves no thread
    // to end. If the start fails, the entry is taken out before the channel is deleted.
    m_channels.emplace(made->m_key, made);
  } catch (...) {
    delete made;
    return LogHResult(E_OUTOFMEMORY, KP_HERE, LOG_LEVEL_ERROR, "error");
  }
  const HRESULT hr = made->m_player.Start(&SoundMgChannelEvent, made, 0);
  if (FAILED(hr)) {
    m_channels.erase(made->m_key);
    delete made;
    return LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error");
  }
  *channel = made;
  *created = 2;
  return S_OK;
}

// Moves a channel to a key made from a counter, such as "|0000001a" for 26, while its sound goes
// on. A caller that passes key must provide SOUND_MG_NAME_BYTES bytes.
HRESULT TWork_ISoundMg::RenameToAnonymous(const char* name, char* key) {
  const auto it = m_channels.find(NameKey(name));
  if (it == m_channels.end()) return LogHResult(E_INVALIDARG, KP_HERE, LOG_LEVEL_ERROR, "error");
  CSoundMgChannel* channel = it->second;
  char anonymous[SOUND_MG_NAME_BYTES];
  std::snprintf(anonymous, sizeof anonymous, "|%08x", m_anonymousCounter);
  try {
    // The new entry goes in before the old one is erased, so a failure leaves the channel
    // reachable under its old name.
    if (!m_channels.emplace(anonymous, channel).second)
      return LogHResult(E_OUTOFMEMORY, KP_HERE, LOG_LEVEL_ERROR, "error");
  } catch (...) {
    return LogHResult(E_OUTOFMEMORY, KP_HERE, LOG_LEVEL_ERROR, "error");
  }
  m_channels.erase(it);
  ++m_anonymousCounter;
  std::memcpy(channel->m_key, anonymous, SOUND_MG_NAME_BYTES);
  if (key) std::memcpy(key, channel->m_key, SOUND_MG_NAME_BYTES);
  return S_OK;
}

// Takes a channel out of the map; 1 means there was none. A fixed channel returns to the pool with
// its thread alive. Another one is asked to exit and waits in m_removal, since its thread may
// still be using it.
DWORD TWork_ISoundMg::RemoveChannel(const char* key) {
  const auto it = m_channels.find(NameKey(key));
  if (it == m_channels.end()) return 1;
  CSoundMgChannel* channel = it->second;
  m_channels.erase(it);
  if (channel->GetState() & SMC_FIXED) {
    channel->ResetState(SMC_FIXED);
    m_pool.push_back(channel);
    return 0;
  }
  channel->m_next = m_removal;
  m_removal = channel;
  channel->RequestExit();
  return 0;
}

// Success means the request was noted, not that the sound was found or is heard: Update posts the
// open later. replacedKey comes back empty if the name was free; otherwise it holds the key under
// which the earlier sound goes on, so the caller can still fade or stop it.
HRESULT TWork_ISoundMg::PlaySound(const char* name, DWORD kind, const char* fileName, DWORD number,
                                  bool isFile, char* replacedKey,
                                  const SSoundMgPlayRequest& request) {
  if (replacedKey) replacedKey[0] = '\0';
  DWORD created = 0;
  CSoundMgChannel* channel = nullptr;
  HRESULT hr = GetOrCreateChannel(name, &created, &channel);
  if (SUCCEEDED(hr) && created == 0) {
    // The name's sound goes on under a key of its own; the name gets a new channel.
    hr = RenameToAnonymous(name, replacedKey);
    if (SUCCEEDED(hr)) hr = GetOrCreateChannel(name, &created, &channel);
  }
  if (FAILED(hr)) return LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error");
  channel->m_kind = static_cast<WORD>(kind);
  if (isFile) {
    CopyName(channel->m_fileName, fileName);
    channel->m_requests |= SMC_SOUND_IS_FILE;
  } else {
    channel->m_number = number;
    channel->m_requests &= ~SMC_SOUND_IS_FILE;
  }
  channel->ApplyPlayRequest(request);
  return S_OK;
}

// Asks for a stop with a fade; the next Update that finds the channel open posts it. Only the low
// 16 bits of time are kept, so 70000 becomes 4464. A missing channel gives 1, which FAILED does
// not treat as an error.
HRESULT TWork_ISoundMg::SetChannelValue(const char* name, DWORD time) {
  CSoundMgChannel* channel = Find(name);
  if (!channel) return 1;
  channel->m_fadeTime = static_cast<WORD>(time);
  channel->m_requests |= SMC_WANT_STOP;
  return S_OK;
}

// With an empty stopName every channel except keepName is stopped, including those renamed to a
// counter key. Otherwise just stopName is stopped, unless it is also the one to keep. A name
// without a channel is no error.
HRESULT TWork_ISoundMg::StopOthers(const char* stopName, const char* keepName, DWORD time) {
  if (!stopName || stopName[0] == '\0') {
    for (auto& entry : m_channels) {
      if (SameName(entry.second->m_key, keepName)) continue;
      entry.second->m_fadeTime = static_cast<WORD>(time);
      entry.second->m_requests |= SMC_WANT_STOP;
    }
    return S_OK;
  }
  if (!SameName(stopName, keepName)) SetChannelValue(stopName, time);
  return S_OK;
}

HRESULT TWork_ISoundMg::FindChannel(const char* name) { return Find(name) ? S_OK : 1; }

// Unlike play and stop, this goes to the player at once instead of waiting for Update.
HRESULT TWork_ISoundMg::ChangeVolume(const char* name, DWORD time, DWORD volumeIndex) {
  CSoundMgChannel* channel = Find(name);
  if (!channel) return 1;
  channel->m_player.PostCommand(AAOV_CMD_VOLUME, (time & 0xFFFF) | (volumeIndex << 16), nullptr);
  return S_OK;
}

// A missing channel is a logged error here, while FindChannel answers the same case with a quiet
// 1. A channel that exists but is not playing gives 1.
HRESULT TWork_ISoundMg::IsPlaying(const char* name) {
  CSoundMgChannel* channel = Find(name);
  if (!channel) return LogHResult(kNotFound, KP_HERE, LOG_LEVEL_ERROR, "error");
  return (channel->GetState() & SMC_PLAYING) ? S_OK : 1;
}

// Each channel takes at most one step per branch and frame: post the open, wait for its result,
// then post a play or stop, or leave the map. Channels removed in this pass are joined and deleted
// at the end of it.
HRESULT TWork_ISoundMg::Update() {
  for (auto it = m_channels.begin(); it != m_channels.end();) {
    CSoundMgChannel* channel = it->second;
    ++it;  // the channel may leave the map below
    // One snapshot serves the whole step; bits the thread sets after this are seen in the next
    // frame.
    const DWORD state = channel->GetState();
    if (channel->m_requests & SMC_WANT_OPEN) {
      if (!(channel->m_requests & SMC_OPEN_POSTED)) {
        channel->PostOpen(m_openValue);
        channel->ClearState(SMC_STOPPED);
        channel->m_requests |= SMC_OPEN_POSTED;
        continue;
      }
      if (state & SMC_OPEN_FAILED) {
        // A sound that cannot be opened is not the caller's failure: the
        // channel goes, its thread is ended and joined below, the frame goes on.
        if (channel->m_openRecord.isFile)
          LOG_WARNING("warning : sound not opened : %.15s (channel %.15s)",
                      channel->m_openRecord.fileName, channel->m_key);
        else
          LOG_WARNING("warning : sound not opened : kind %u number %u (channel %.15s)",
                      static_cast<unsigned>(channel->m_openRecord.kind),
                      static_cast<unsigned>(channel->m_openRecord.number), channel->m_key);
        RemoveChannel(channel->m_key);
        continue;
      }
      // While the open is pending, a stop request stays noted. Once the open has succeeded the
      // code falls through, so that stop is posted in the same frame.
      if (!(state & SMC_OPENED)) continue;
      channel->m_requests &= ~(SMC_WANT_OPEN | SMC_OPEN_POSTED);
    }
    if (channel->m_requests & SMC_WANT_PLAY) {
      channel->PostPlay();
      channel->ClearState(SMC_STOPPED);
      channel->m_requests &= ~SMC_WANT_PLAY;
    } else if ((channel->m_requests & SMC_WANT_STOP) && !(state & SMC_STOPPED)) {
      channel->PostStop();
      channel->m_requests &= ~SMC_WANT_STOP;
    } else if ((state & (SMC_STOPPED | SMC_THREAD_ENDED)) == (SMC_STOPPED | SMC_THREAD_ENDED)) {
      RemoveChannel(channel->m_key);
    }
  }
  while (m_removal) {
    CSoundMgChannel* channel = m_removal;
    // This blocks the frame until the thread has ended. The channel is unlinked only after the
    // wait succeeds, so a failed wait leaves it in the list for a later try.
    if (!JoinChannel(channel))
      return LogHResult(HRESULT_FROM_WIN32(GetLastError()), KP_HERE, LOG_LEVEL_ERROR, "error");
    m_removal = channel->m_next;
    delete channel;
  }
  return S_OK;
}

// Asks all threads to exit first and joins them afterwards, so they wind down side by side and not
// one after another. Nothing is deleted until every wait has succeeded; a failed one returns with
// all channels still in place.
HRESULT TWork_ISoundMg::ReleaseChannels() {
  const DWORD fixed = GetFixedChannelCount();
  for (DWORD i = 0; i < fixed; ++i) GetFixedChannel(i)->RequestExit();
  for (auto& entry : m_channels)
    if (!(entry.second->GetState() & SMC_FIXED)) entry.second->RequestExit();
  for (CSoundMgChannel* c = m_removal; c; c = c->m_next)
    if (c->m_player.IsThreadRunning()) c->RequestExit();

  for (DWORD i = 0; i < fixed; ++i) {
    if (!JoinChannel(GetFixedChannel(i))) {
      const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
      return LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error : param=0x%08X, (0n%d)", i, i);
    }
  }
  for (auto& entry : m_channels)
    if (!JoinChannel(entry.second))
      return LogHResult(HRESULT_FROM_WIN32(GetLastError()), KP_HERE, LOG_LEVEL_ERROR, "error");
  for (CSoundMgChannel* c = m_removal; c; c = c->m_next)
    if (!JoinChannel(c))
      return LogHResult(HRESULT_FROM_WIN32(GetLastError()), KP_HERE, LOG_LEVEL_ERROR, "error");

  // Fixed channels are elements of the derived work's array and go with it, so they must not be
  // deleted one by one.
  for (auto& entry : m_channels)
    if (!(entry.second->GetState() & SMC_FIXED)) delete entry.second;
  m_channels.clear();
  while (m_removal) {
    CSoundMgChannel* next = m_removal->m_next;
    delete m_removal;
    m_removal = next;
  }
  return S_OK;
}

// --- CTWork_SoundMg -------------------------------------------------------------------------

CTWork_SoundMg::CTWork_SoundMg(const char* className, DWORD fixedChannels)
    : m_className(className ? className : "CTWork_SoundMg"), m_fixedCount(fixedChannels) {
  if (m_fixedCount) m_fixed.reset(new (std::nothrow) CSoundMgChannel[m_fixedCount]);
  // A failed allocation shows as a count of 0, which CreateSoundMgTask compares with the number it
  // asked for.
  if (!m_fixed) m_fixedCount = 0;
}

CTWork_SoundMg::~CTWork_SoundMg() {
  // Channels in the map belong to this work until the base destructor runs.
  for (auto& entry : m_channels)
    if (!(entry.second->GetState() & SMC_FIXED)) delete entry.second;
  // The map must be empty before m_fixed is destroyed, because the base destructor runs after that
  // and would read the state of any channel still listed.
  m_channels.clear();
}

CSoundMgChannel* CTWork_SoundMg::GetFixedChannel(DWORD index) {
  return index < m_fixedCount ? &m_fixed[index] : nullptr;
}

// --- the task ---------------------------------------------------------------------------------

namespace {

TaskResult SoundMgMove(CTaskInfo* task) {
  TWork_ISoundMg* work = nullptr;
  if (FAILED(WorkOf(task, &work))) return TaskResult::Error;
  KP_FAIL_IF_FAILED(work->Update(), TaskResult::Error);
  return TaskResult::Continue;
}

// First procedure of the task: it repeats each frame until all fixed channels report their start,
// then hands over to SoundMgMove and runs it in the same frame.
TaskResult SoundMgStart(CTaskInfo* task) {
  TWork_ISoundMg* work = nullptr;
  if (FAILED(WorkOf(task, &work))) return TaskResult::Error;
  if (!work->TakeFixedChannelsStarted()) return TaskResult::Continue;  // again next frame
  SetTaskProcedure(task, &SoundMgMove, nullptr);
  return SoundMgMove(task);
}

TaskResult SoundMgRelease(CTaskInfo* task) {
  TWork_ISoundMg* work = nullptr;
  if (FAILED(WorkOf(task, &work))) return TaskResult::Error;
  // The work is deleted only after its threads have been joined, since they hold pointers to its
  // channels.
  if (FAILED(work->ReleaseChannels())) return TaskResult::Error;
  return StopTaskAndDeleteWork(task);
}

class SoundMgAllocator : public ITaskWorkAlloc {
 public:
  SoundMgAllocator(const char* className, DWORD fixed) : m_className(className), m_fixed(fixed) {}
  ITaskWork* CreateWork() override {
    return new (std::nothrow) CTWork_SoundMg(m_className, m_fixed);
  }
  bool CheckWork(ITaskWork* work) override {
    if (work != nullptr) return true;
    LogTaskWorkRefused();
    return false;
  }

 private:
  // Borrowed, not copied: the string has to outlive the allocator.
  const char* m_className;
  DWORD m_fixed;
};

}  // namespace

HRESULT CreateSoundMgTask(CTaskInfo** slot, CTaskInfo* parent, const char* className,
                          DWORD fixedChannels) {
  const char* name = className ? className : "CTWork_SoundMg";
  CTaskInfo* task = CreateTask(KP_HERE, slot, name);
  SoundMgAllocator allocator(name, fixedChannels);
  if (!task || !SetupTaskWork(task, &SoundMgRelease, &allocator, name)) {
    if (task) ReleaseTask(task, __FILE__, __LINE__);
    return LogHResult(E_FAIL, KP_HERE, LOG_LEVEL_ERROR, "error");
  }
  TWork_ISoundMg* work = nullptr;
  HRESULT hr = GetTaskWork(task, &work);
  // The constructor cannot return an error, so a smaller count is how its failed array allocation
  // is noticed.
  if (SUCCEEDED(hr) && work->GetFixedChannelCount() != fixedChannels) hr = E_OUTOFMEMORY;
  if (SUCCEEDED(hr)) hr = work->StartFixedChannels();
  if (FAILED(hr)) {
    ReleaseTask(task, __FILE__, __LINE__);
    return LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error");
  }
  // The procedure is set and the task linked to its parent last, so a setup that failed above
  // never hangs in the parent's tree.
  SetTaskProcedure(task, &SoundMgStart, nullptr);
  LinkTask(parent, task, 0);
  return S_OK;
}

// --- operations on a task ---------------------------------------------------------------------

namespace {

// Fetches the work and runs the operation on it, or returns the error without calling it. The
// operation runs before this returns, so the lambdas below can capture their parameters by
// reference.
template <class Operation>
HRESULT OnWork(CTaskInfo* task, Operation operation) {
  TWork_ISoundMg* work = nullptr;
  const HRESULT hr = WorkOf(task, &work);
  if (FAILED(hr)) return hr;
  return operation(work);
}

}  // namespace

HRESULT SoundMgPlayFile(CTaskInfo* task, const char* name, DWORD kind, const char* fileName,
                        char* replacedKey, DWORD options, WORD fadeTime, BYTE volumeIndex) {
  return OnWork(task, [&](TWork_ISoundMg* w) {
    return w->PlaySound(name, kind, fileName, 0, true, replacedKey,
                        {options, fadeTime, volumeIndex});
  });
}

// Numbers count from 1, and a kind other than voice fails later, when the player's thread opens
// the sound, not in this call.
HRESULT SoundMgPlayNumber(CTaskInfo* task, const char* name, DWORD kind, DWORD number,
                          char* replacedKey, DWORD options, WORD fadeTime, BYTE volumeIndex) {
  return OnWork(task, [&](TWork_ISoundMg* w) {
    return w->PlaySound(name, kind, nullptr, number, false, replacedKey,
                        {options, fadeTime, volumeIndex});
  });
}

HRESULT SoundMgSetChannelValue(CTaskInfo* task, const char* name, DWORD time) {
  return OnWork(task, [&](TWork_ISoundMg* w) { return w->SetChannelValue(name, time); });
}

HRESULT SoundMgStopOthers(CTaskInfo* task, const char* stopName, const char* keepName, DWORD time) {
  return OnWork(task, [&](TWork_ISoundMg* w) { return w->StopOthers(stopName, keepName, time); });
}

HRESULT SoundMgFindChannel(CTaskInfo* task, const char* name) {
  return OnWork(task, [&](TWork_ISoundMg* w) { return w->FindChannel(name); });
}

HRESULT SoundMgChangeVolume(CTaskInfo* task, const char* name, DWORD time, DWORD volumeIndex) {
  return OnWork(task, [&](TWork_ISoundMg* w) { return w->ChangeVolume(name, time, volumeIndex); });
}

HRESULT SoundMgIsPlaying(CTaskInfo* task, const char* name) {
  return OnWork(task, [&](TWork_ISoundMg* w) { return w->IsPlaying(name); });
}
