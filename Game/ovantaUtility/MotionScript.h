// Looping motion scripts of 3D scene objects, element subsets and the scene
// camera: each command names a row of its target's command table; the slot
// runs one command at a time, a finished command handing the rest of the
// frame's time to the next one, and the list repeats without end.
#pragma once

#include <vector>

#include "Game/hobotanutility/MotionValue.h"
#include "win32/Win32Types.h"

// One command record as stored in the scene file (40 bytes).
struct SMotionCommand {
  DWORD command;   // row of the slot's command table
  float duration;  // milliseconds
  INT32 p0;        // speed mode, or the step interval in milliseconds
  DWORD p1;
  float p2, p3, p4, p5;
  DWORD p6, p7;
};
static_assert(sizeof(SMotionCommand) == 40, "the file's command record");

struct SMotionScriptSlot;

// A command's start or step function: 0 running, 3 finished (the carried-over
// time holds what is left of the step), 1 also finished.
typedef INT (*MotionHandler)(SMotionScriptSlot* slot, float seconds);

struct SMotionCommandRow {
  const char* name;
  MotionHandler start;
  const char* help[9];  // p0..p7 and the description; authoring data
};

struct SMotionCommandTable {
  const SMotionCommandRow* rows;
  DWORD count;
};

// What the camera commands move: the eye, the point looked at and the looking
// angles in degrees (the look-at point stays 100 units ahead of the eye).
struct SCameraScriptTarget {
  float eye[3];
  float lookAt[3];
  float yaw;
  float pitch;
};

extern const SMotionCommandTable TextureCommandTable;
extern const SMotionCommandTable ObjectCommandTable;
extern const SMotionCommandTable CameraCommandTable;

// The row index of a command name in a table, or -1.
INT FindMotionCommand(const SMotionCommandTable& table, const char* name);

// Speed modes of the motion commands (p0): 1 accelerating from rest, 2
// decelerating to rest, any other value constant.
INT MotionSpeedMode(INT32 p0);

struct SMotionScriptSlot {
  DWORD spare = 0;
  DWORD count = 0;
  DWORD index = 0;
  float carried = 0.0f;  // seconds
  std::vector<SMotionCommand> commands;
  MotionHandler handler = nullptr;
  void* target = nullptr;
  const SMotionCommandTable* table = nullptr;
  SMotionValue timer;                     // the command's total time, 0 -> 1
  SMotionValue axis[3];                   // x, y, z (u, v)
  float applied[3] = {0.0f, 0.0f, 0.0f};  // what the axes already added

  // Installs a list (count 0 or no commands: the slot is empty) and resets
  // index, handler and target.
  void Set(DWORD commandCount, const SMotionCommand* list);
  // handler := the start function of the current command's row; a row beyond
  // the table runs as "skip".
  void Bind(const SMotionCommandTable* commandTable, void* commandTarget);
  // 0 running, 1 or 3 finished (handler dropped); 1 without a handler.
  INT Run(float seconds);
  // index + 1, wrapping to 0; binds the new command. True when it wrapped.
  bool Next();
  // One time step: a finished command hands the rest to the next one, at most
  // once around the list per step.
  void Step(float seconds);
  bool IsActive() const { return handler != nullptr; }
  const SMotionCommand& Current() const { return commands[index]; }

  // Shared by the command bodies: the change of an axis since the last call.
  float TakeDelta(int i) {
    const float value = axis[i].GetValue();
    const float delta = value - applied[i];
    applied[i] = value;
    return delta;
  }
  // Starts the total timer; 0 ms finishes at once.
  void StartTimer();
  // Advances the total timer; 3 with the carried-over time once it ended.
  INT AdvanceTimer(float seconds);
};
