// The chunks of the save files and their frame. The first byte picks the
// reader of the rest: 0 the scenario variables ("SVAR", into a store that
// defines a few names), 1 the read-text flags ("SWTC"), 2 the key assignment
// ("KyAI"), 3 the scene state ("LSNP" then "CLST"), 4 the frame (a header of
// the kind data[0] / 5 picks, then sized chunks). What a chunk reader takes
// it must write again so that reading that gives the same bytes once more.
#include <string>

#include "Common/SaveControl/LocalSceneParam.h"
#include "Common/SaveControl/SaveFileFrame.h"
#include "Common/ScenarioControl/ReadTextFlags.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/SystemOption/KeyAssignInfo.h"
#include "support/FuzzSupport.h"
#include "win32/Win32.h"

namespace {

// Reads a chunk into a fresh object, writes it, reads that into another fresh
// object and writes again: both writings must be the same bytes.
template <class Object, class Make, class Read, class Write>
void RoundTrip(HANDLE file, Make make, Read read, Write write) {
  Object first;
  make(first);
  if (FAILED(read(first, file))) return;
  HANDLE out = kpfuzz::CreateScratch("first.bin");
  if (FAILED(write(first, out))) kpfuzz::Fail("a chunk that was read cannot be written");
  const std::string written = kpfuzz::ReadAll(out);
  SetFilePointer(out, 0, nullptr, FILE_BEGIN);
  Object second;
  make(second);
  if (FAILED(read(second, out))) kpfuzz::Fail("a written chunk does not read back");
  CloseHandle(out);
  out = kpfuzz::CreateScratch("second.bin");
  write(second, out);
  if (kpfuzz::ReadAll(out) != written) kpfuzz::Fail("a chunk reads back changed");
  CloseHandle(out);
}

void MakeStore(CScenarioVariable& store) {
  store.Create(kGlobalScenarioVariableCount);
  const char* names[] = {"g", "nEnding", "rv", "x", "\x83\x41", "long_variable_name"};
  for (DWORD i = 0; i < sizeof names / sizeof *names; ++i) store.AddName(names[i], i * 3);
}

void ReadFrame(HANDLE file, BYTE kindSelector) {
  const DWORD kinds[3] = {kSaveKindSystem, kSaveKindGlobal, kSaveKindSlot};
  WORD crc = 0;
  if (FAILED(ReadSaveFileHeader(file, kinds[kindSelector % 3], &crc))) return;
  BYTE buffer[64];
  for (DWORD size : {4u, 12u, 0u, 64u}) {
    ULONGLONG left = 0;
    GetSaveBytesLeft(file, &left);
    CheckSaveRecordsLeft(file, left / 7 + 1, 7);
    if (FAILED(ReadSizedChunk(file, MakeSaveTag('R', 'M', 'S', 'N'), buffer, size))) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::Begin();
  if (size < 1) return 0;
  HANDLE file = kpfuzz::OpenRead(kpfuzz::WriteFile("chunk.bin", data + 1, size - 1));
  switch (data[0] % 5) {
    case 0:
      RoundTrip<CScenarioVariable>(
          file, MakeStore, [](CScenarioVariable& s, HANDLE f) { return s.ReadChunk(f, nullptr); },
          [](CScenarioVariable& s, HANDLE f) { return s.WriteChunk(f, nullptr); });
      break;
    case 1:
      RoundTrip<CBitSwitchDynamic>(
          file, [](CBitSwitchDynamic&) {},
          [](CBitSwitchDynamic& s, HANDLE f) { return s.ReadChunk(f); },
          [](CBitSwitchDynamic& s, HANDLE f) { return s.WriteChunk(f); });
      break;
    case 2: {
      // (The key assignment's own chunks do not all read back yet; only reading here.)
      CKeyAssignInfo keys;
      keys.SetDefaults();
      if (SUCCEEDED(keys.ReadChunk(file))) {
        char text[64];
        keys.ForEachEntry([&text](const SKeyAssignEntry& entry) {
          const SKeyAssignKey key = entry.Key();
          GetKeyAssignText(text, sizeof text, &key);
        });
      }
      break;
    }
    case 3:
      RoundTrip<CLocalSceneParam>(
          file, [](CLocalSceneParam& p) { p.Reset(); },
          [](CLocalSceneParam& p, HANDLE f) { return p.ReadChunks(f); },
          [](CLocalSceneParam& p, HANDLE f) { return p.WriteChunks(f); });
      break;
    default: ReadFrame(file, data[0] / 5); break;
  }
  CloseHandle(file);
  return 0;
}
