// Sprite definitions and their timeline player.
//
// A definition "<name>.SpritePuy.cd3" (in "kp7364.bin") is a ".cd3" table
// whose records, in this order, point into its data block, each record's data
// running up to the next record's offset:
//   101 SPRITE_IMAGE          the image table, 65-byte entries: a length byte
//                             and the image name (an archive member "<name>.png")
//   102 SPRITE_CELL (1..n)    one per cell: 14-byte parts (image number, width,
//                             height, source left, source top as u16; x and y
//                             offset in the figure as s16)
//   201 SPRITE_TIMELINE_BEGIN the timeline: 4-byte entries (duration in ms,
//                             cell number as u16)
//   203 SPRITE_TIMELINE_LOOP  (optional) marks the entry the timeline loops to
//   202 SPRITE_TIMELINE_END   ends the timeline
// Images, cells and entries are numbered from 1; numbers are little-endian.
#pragma once

#include <string>
#include <vector>

#include "Game/CdReader/CdReader3Factor.h"
#include "win32/Win32Types.h"

constexpr char kSpriteArchive[] = "kp7364.bin";
constexpr DWORD kSpriteMaxImages = 5;
constexpr DWORD kSpriteImageEntrySize = 65;
constexpr DWORD kSpritePartSize = 14;
constexpr DWORD kSpriteTimelineEntrySize = 4;

enum : WORD {
  SPRITE_IMAGE = 101,
  SPRITE_CELL = 102,
  SPRITE_TIMELINE_BEGIN = 201,
  SPRITE_TIMELINE_END = 202,
  SPRITE_TIMELINE_LOOP = 203,
};

// One rectangle of a cell, cut from an image.
struct SSpritePart {
  WORD image = 0;  // 1-based
  WORD width = 0;
  WORD height = 0;
  WORD sourceLeft = 0;
  WORD sourceTop = 0;
  SHORT offsetX = 0;
  SHORT offsetY = 0;
};

struct SSpriteTimelineEntry {
  WORD duration = 0;  // ms
  WORD cell = 0;      // 1-based
};

class CSequencePuy {
 public:
  CSequencePuy() = default;
  virtual ~CSequencePuy() = default;
  CSequencePuy(const CSequencePuy&) = delete;
  CSequencePuy& operator=(const CSequencePuy&) = delete;

  // Loads "<definitionName>.SpritePuy.cd3" from the sprite archive and
  // examines it. A table that cannot be read: "ファイルが見つかりません: "
  // with the quoted file name, 0x80070002 (a table refused as broken keeps
  // 0x8007049C). A malformed definition: its message, 0x8007049C; the
  // definition is empty then.
  HRESULT Load(const char* definitionName);
  // Examines the table already in Table(); fileName names it in messages.
  HRESULT Parse(const char* fileName);

  CCdReader3Factor& Table() { return m_table; }
  DWORD GetImageCount() const { return static_cast<DWORD>(m_images.size()); }
  const std::string& GetImageName(DWORD index) const { return m_images[index]; }  // 0-based
  DWORD GetCellCount() const { return static_cast<DWORD>(m_cells.size()); }
  const std::vector<SSpritePart>& GetCell(DWORD cell) const { return m_cells[cell - 1]; }
  DWORD GetEntryCount() const { return static_cast<DWORD>(m_timeline.size()); }
  const SSpriteTimelineEntry& GetEntry(DWORD entry) const { return m_timeline[entry - 1]; }
  DWORD GetLoopEntry() const { return m_loopEntry; }  // 0: no loop
  bool IsLoaded() const { return !m_timeline.empty(); }

 private:
  void Clear();

  CCdReader3Factor m_table;
  std::vector<std::string> m_images;
  std::vector<std::vector<SSpritePart>> m_cells;
  std::vector<SSpriteTimelineEntry> m_timeline;
  DWORD m_loopEntry = 0;
};

// Plays a definition's timeline on the game clock.
class CSequencePuyPlayer {
 public:
  enum EState : DWORD { kStopped, kStarting, kPlaying };

  void SetDefinition(const CSequencePuy* definition) { m_definition = definition; }
  // From the first entry at time now (the next Run takes it up).
  void Start(DWORD now);
  // Moves the timeline on to time now: entries that have ended pass (several
  // in one run), each next one starting where the last ended; after the last
  // entry the loop entry follows without a new start time (one per run), or
  // the player stops on the last entry.
  void Run(DWORD now);

  EState GetState() const { return m_state; }
  DWORD GetEntry() const { return m_entry; }
  DWORD GetStartTime() const { return m_start; }
  // The cell to draw; 0 before the first run.
  DWORD GetCell() const;

 private:
  DWORD m_start = 0;
  EState m_state = kStopped;
  DWORD m_entry = 0;
  const CSequencePuy* m_definition = nullptr;
};
