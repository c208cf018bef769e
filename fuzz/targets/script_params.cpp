// Script parameters: the scenario reader walks a loaded table and decodes
// each record's parameter records (its short operand is their count) into a
// parameter stack, reading every parameter as a value, a text and an address
// with variable stores and the argument stacks of nested calls in place. The
// argument stacks then go through their saved form and must read back.
#include <cstring>
#include <string>

#include "Game/CdReader/ParamAccess3.h"
#include "support/Cd3Input.h"
#include "support/FuzzSupport.h"
#include "win32/Win32.h"

namespace {

constexpr int kMostSteps = 256;
constexpr size_t kMostArgStacks = 8;

void ReadParams(CParamAccess3* access, const SParamStackFactor* stack) {
  for (LONG i = -1; i <= stack->count && i < 300; ++i) {
    access->GetParamValue(i, stack);
    access->GetParamString(i, stack);
    if (LONG* cell = access->GetParamPointer(0, stack->GetItem(i))) *cell += 1;
    if (LONG* cell = access->GetParamPointer(1, stack->GetItem(i))) *cell ^= 2;
  }
}

// The saved argument stacks of one reader read into another give the same stacks.
void CheckSavedForm(const CParamAccess3& access) {
  HANDLE file = kpfuzz::CreateScratch("args.bin");
  if (file == INVALID_HANDLE_VALUE) kpfuzz::Fail("no scratch file");
  if (FAILED(access.WriteSavedata(file))) kpfuzz::Fail("argument stacks cannot be saved");
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  CParamAccess3 other;
  if (FAILED(other.ReadSavedata(file))) kpfuzz::Fail("saved argument stacks do not read back");
  CloseHandle(file);
  if (other.GetArgStackCount() != access.GetArgStackCount())
    kpfuzz::Fail("saved argument stacks read back as another number");
  for (size_t s = 0; s < access.GetArgStackCount(); ++s) {
    const SParamStackFactor* a = access.GetArgStack(s);
    const SParamStackFactor* b = other.GetArgStack(s);
    if (a->count != b->count) kpfuzz::Fail("a saved argument stack lost items");
    for (LONG i = 0; i < a->count; ++i) {
      const SParamItem* x = a->GetItem(i);
      const SParamItem* y = b->GetItem(i);
      const bool valued = x->kind == kParamInt || x->kind == kParamVariable ||
                          x->kind == kParamArg || x->kind == kParamCell;
      if (x->kind != y->kind || (valued && x->value != y->value) ||
          (x->kind == kParamString && std::strcmp(x->text, y->text) != 0)) {
        kpfuzz::Fail("a saved argument reads back changed");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::Begin();
  kpfuzz::SCd3Script script;
  if (!script.Load(data, size, size > 0 && (data[0] & 1))) return 0;
  CParamAccess3& access = script.access;

  for (int step = 0; step < kMostSteps; ++step) {
    const WORD code = access.ReadCommandId();
    const LONG count = access.GetCommandWord(1);
    const LONG position = access.GetPosition();
    SParamStackFactor* stack = nullptr;
    if (SUCCEEDED(access.ParamSetup(&stack, count))) {
      ReadParams(&access, stack);
      FreeParamStack(stack);
    } else if (access.GetPosition() != position) {
      kpfuzz::Fail("a refused parameter setup moved the cursor");
    }
    // Calls push the command's parameters as arguments; returns pop them.
    if ((code & 3) == 1 && access.GetArgStackCount() < kMostArgStacks) {
      access.Seek(position);
      access.PushArgStack();
    } else if ((code & 3) == 2 && access.GetArgStackCount() > 0) {
      access.PopArgStack();
    }
    for (LONG i = -1; i < 3; ++i) {
      access.GetArgType(i);
      access.GetArgString(i);
    }
    if (access.Next()) break;
  }
  CheckSavedForm(access);
  return 0;
}
