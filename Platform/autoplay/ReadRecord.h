// The read record of a play: when the environment variable
// KP_DATA_READ_RECORD names a file, every file the program opens for
// reading (or hands to a reader that opens it by its host path) and every
// archive member or loose member the data openers open is appended to it,
// once each per stage, as a line
//
//   STAGE <tab> HOST-PATH <tab> MEMBER
//
// where STAGE is the stage the play script named last (its "stage" step;
// empty before the first), HOST-PATH the file's path on the host and MEMBER
// the member's name, "#N" for a member opened by its number, or empty for a
// whole file. A test plays the game once with the record to learn which
// files and members each stage of the play reads.
#pragma once

#include <string>

namespace kp::autoplay {

// The stage the play script is in (empty before its first "stage" step).
std::string CurrentStage();
// Makes name the current stage (the runner, at a "stage" step).
void SetCurrentStage(const std::string& name);

// Whether KP_DATA_READ_RECORD names a file.
bool ReadRecordActive();
// Records a read of the file at hostPath: a whole file (member null or
// empty) or one of its members. Does nothing without the record.
void RecordRead(const std::string& hostPath, const char* member);

}  // namespace kp::autoplay
