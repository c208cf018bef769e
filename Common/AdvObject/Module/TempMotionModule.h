// What the temporary-motion modules share: a parameter record copied whole
// (another size is refused), no category, no dirty area, and the end of a run
// as the record's option asks. Record is the type's parameter record; its
// first field is the option.
#pragma once

#include "Common/AdvObject/Module.h"

namespace AdvObject {

// Option bits of the temporary motions.
enum : DWORD {
  TEMPMOTION_KEEP_ASPECT = 0x1,
  TEMPMOTION_STOP_OWNER = 0x10000000,
  TEMPMOTION_FINISH = 0x20000000,
};

template <class Record>
class CModule_TempMotionBase : public CModule {
 public:
  DWORD GetCategory() override { return 0; }
  DWORD GetDirtyArea(RECT*) override { return MODULE_DIRTY_NONE; }
  bool SetParameters(const void* record, DWORD size) override {
    return CopyModuleRecord(&m_params, record, size, sizeof(Record));
  }
  bool GetParameters(void* record, DWORD size) override {
    return CopyModuleRecord(record, &m_params, size, sizeof(Record));
  }

 protected:
  // A run's end: the owner stopped, or the module marked finished, as the option asks.
  void EndRun() {
    if (m_params.option & TEMPMOTION_STOP_OWNER)
      StopOwner();
    else if (m_params.option & TEMPMOTION_FINISH)
      MarkFinished();
  }

  Record m_params{};
};

}  // namespace AdvObject
