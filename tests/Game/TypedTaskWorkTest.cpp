// The typed work casts and the typed task creation on the program's own work
// and task classes: each class's procedures find their work by it, and a work
// of another class is refused.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "Common/DirectGraphics/MovieMosaicTask.h"
#include "Common/DirectGraphics/MovieTask.h"
#include "Common/DirectGraphics/MovieTextureTask.h"
#include "Common/SoundControl/VoiceFade.h"
#include "Common/SystemOption/ConfigMode/ConfigMode.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/Tasks/MultiScreenTask.h"
#include "Common/WindowControl/AdvWindow.h"
#include "Common/WindowControl/ChoiceWindow.h"
#include "Common/WindowControl/MessageDialog.h"
#include "Common/WindowControl/QueryDialog.h"
#include "Common/WindowControl/SystemTray.h"
#include "Common/WindowControl/WaitIcon.h"
#include "Game/AdvPart/AdvPartWedObject.h"
#include "Game/AdvPart/Adventure.h"
#include "Game/AdvPart/GameCommandRunner.h"
#include "Game/LogoPart/Logo.h"
#include "Game/LogoPart/LogoPart.h"
#include "Game/Quiz/AssortSelect.h"
#include "Game/SelectPlace/SelectPlace.h"
#include "Game/StaffRole/StaffRole.h"
#include "Game/StaffRole/StaffRoleWork.h"
#include "Game/Test/TestTasks.h"
#include "Game/TitlePart/TitlePart.h"
#include "Game/TitlePart/TitleSelect.h"
#include "Game/hobotanutility/SkinMeshTask.h"
#include "win32/Win32.h"

namespace {

// A work of a class no procedure looks for.
class ForeignWork : public ITaskWork {
 public:
  const char* GetName() const override { return "ForeignWork"; }
};

// Hides the work class behind two functions, so that one loop can run the same checks over
// unrelated classes.
struct CastRow {
  std::string name;
  // The caller owns the new work.
  std::function<ITaskWork*()> make;
  // GetTaskWork<T> on the task; out receives what the cast wrote (as the
  // work's interface, null for null).
  std::function<HRESULT(CTaskInfo*, ITaskWork**)> get;
};

// T needs a default constructor and a conversion to ITaskWork; the name is only used to label
// failures.
template <class T>
CastRow Row(const char* name) {
  return {name, [] { return static_cast<ITaskWork*>(new T()); },
          [](CTaskInfo* task, ITaskWork** out) {
            // Starts as null, so a cast that writes nothing also hands null to the caller.
            T* work = nullptr;
            const HRESULT hr = GetTaskWork(task, &work);
            *out = work;
            return hr;
          }};
}

class TypedTaskWork : public ::testing::Test {
 protected:
  // No frame fixture stands behind these tests, so the running thread is registered as the main
  // thread here, before a test makes its tasks.
  void SetUp() override { SetMainThreadId(GetCurrentThreadId()); }
};

// Takes each class through three states of one task: no work, its own work, and a work of a
// foreign class. The three results differ, so a caller can tell a missing work from a wrong one.
TEST_F(TypedTaskWork, EachWorkClassIsFoundByItsOwnCastAndRefusesAnother) {
  const CastRow rows[] = {
      Row<CTWork_ConfigInter>("CTWork_ConfigInter"),
      Row<CTWork_ConfigMode>("CTWork_ConfigMode"),
      Row<CTWork_Movie>("CTWork_Movie"),
      Row<CTWork_AdvWindow>("CTWork_AdvWindow"),
      Row<CTWork_Dest>("CTWork_Dest"),
      Row<CTWork_MessageDialogEs>("CTWork_MessageDialogEs"),
      Row<CTWork_QueryDialogEs>("CTWork_QueryDialogEs"),
      Row<CTWork_SystemTray>("CTWork_SystemTray"),
      Row<CTWork_WaitIcon>("CTWork_WaitIcon"),
      Row<CTWork_AssortSelect>("CTWork_AssortSelect"),
      Row<TWork_CSuspendAdventure>("TWork_CSuspendAdventure"),
      Row<CTWork_AdvPart>("CTWork_AdvPart"),
      Row<CTWork_AdvWedObject>("CTWork_AdvWedObject"),  // also the 3D draw work
      Row<AdvPart::CTWork_Adventure>("AdvPart::CTWork_Adventure"),
      Row<CSkinMeshTaskWork>("CSkinMeshTaskWork"),
      Row<CTWork_LogoPart>("CTWork_LogoPart"),
      Row<CTWrok_Logo>("CTWrok_Logo"),
      Row<CTWork_StaffRoleInter>("CTWork_StaffRoleInter"),
      Row<CTWork_StaffRole>("CTWork_StaffRole"),
      Row<CTWork_TitlePart>("CTWork_TitlePart"),
      Row<CTWork_TitleSelect>("CTWork_TitleSelect"),
      Row<CHobotanTestWork>("CHobotanTestWork"),
  };
  for (const CastRow& row : rows) {
    SCOPED_TRACE(row.name);
    CTaskInfo task;
    ITaskWork* out = nullptr;
    // The strict cast reports a missing work as an error, where FindTaskWork in the next test
    // answers S_OK with null.
    EXPECT_EQ(row.get(&task, &out), KP_E_NO_WORK);

    // The task is only lent the work: ownership stays with this pointer, and the foreign work
    // below lives on the stack.
    std::unique_ptr<ITaskWork> own(row.make());
    task.SetWork(own.get());
    EXPECT_EQ(row.get(&task, &out), S_OK);
    EXPECT_EQ(out, own.get());

    ForeignWork foreign;
    task.SetWork(&foreign);
    EXPECT_EQ(row.get(&task, &out), KP_E_BAD_CAST);
    // out still held the class's own work from the call before, so the null comes from this one.
    EXPECT_EQ(out, nullptr);
    // Both works are destroyed before the task, which was declared first, so the task must let go
    // of its pointer here.
    task.SetWork(nullptr);
  }
}

TEST_F(TypedTaskWork, TheLenientCastAcceptsATaskWithoutWork) {
  CTaskInfo task;
  CTWork_Dest dest;
  CTWork_SystemTray tray;
  // The value 1 is a marker that is never dereferenced: a null found afterwards must have been
  // written by the call.
  CTWork_Dest* d = reinterpret_cast<CTWork_Dest*>(1);
  CTWork_SystemTray* t = reinterpret_cast<CTWork_SystemTray*>(1);
  ITaskWork* any = reinterpret_cast<ITaskWork*>(1);
  EXPECT_EQ(FindTaskWork(&task, &d), S_OK);
  EXPECT_EQ(FindTaskWork(&task, &t), S_OK);
  EXPECT_EQ(FindTaskWork(&task, &any), S_OK);
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(any, nullptr);

  task.SetWork(&dest);
  EXPECT_EQ(FindTaskWork(&task, &d), S_OK);
  EXPECT_EQ(d, &dest);
  // Leniency covers only the missing work; a work of the wrong class is still refused.
  EXPECT_EQ(FindTaskWork(&task, &t), KP_E_BAD_CAST);
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(FindTaskWork(&task, &any), S_OK);  // any work is an ITaskWork
  EXPECT_EQ(any, &dest);

  // The same checks with the roles swapped, so that neither class is accepted merely for being
  // asked first.
  task.SetWork(&tray);
  EXPECT_EQ(FindTaskWork(&task, &t), S_OK);
  EXPECT_EQ(t, &tray);
  EXPECT_EQ(FindTaskWork(&task, &d), KP_E_BAD_CAST);
  task.SetWork(nullptr);
}

struct DerivedRow {
  std::string name;
  // Gets or makes the task in slots[index]: the result, the task (null when
  // the slot holds another class).
  std::function<HRESULT(CTaskInfo**, INT32, CTaskInfo**)> create;
};

// The lambda keeps only the name's pointer, so the text must outlive the row; the string literals
// passed below do.
template <class T>
DerivedRow Derived(const char* name) {
  return {name, [name](CTaskInfo** slots, INT32 index, CTaskInfo** out) {
            // Stays null when the slot holds another class, which is how the caller sees a refusal
            // that still returns S_OK.
            T* task = nullptr;
            const HRESULT hr = CreateDerivedTask(&task, slots, index, name);
            *out = task;
            return hr;
          }};
}

// For each class, makes a task in an empty slot, asks again for the same class, asks for a
// different one, then releases the task. Asking again must return the existing task, and the
// refused request must leave it where it is.
TEST_F(TypedTaskWork, EachDerivedTaskClassIsMadeInItsSlotAndAnotherClassIsNotTaken) {
  const DerivedRow rows[] = {
      Derived<CSelectPlaceTask>("CSelectPlaceTask"),
      Derived<AdvSound::CLowerVVTask>("CLowerVVTask"),
      Derived<CMovieMosaicTask>("CMovieMosaicTask"),
      Derived<CMovieTextureTask>("CMovieTextureTask"),
      Derived<CMultiScreenTask>("CMultiScreenTask"),
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    const DerivedRow& row = rows[i];
    SCOPED_TRACE(row.name);
    // Two slots with index 1 in use: a creation that ignored the index would put the task into
    // slots[0] and fail the checks below.
    CTaskInfo* slots[2] = {};
    CTaskInfo* task = nullptr;
    ASSERT_EQ(row.create(slots, 1, &task), S_OK);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(slots[1], task);
    // The task knows the address of its slot as well as the index; after the release below the
    // slot reads null again.
    EXPECT_EQ(task->GetOwnerSlot(), &slots[1]);
    EXPECT_EQ(task->GetSlotIndex(), 1);
    EXPECT_EQ(std::string(task->GetName()), row.name);
    // Creation alone does not make the task active.
    EXPECT_FALSE(task->IsActive());

    CTaskInfo* again = nullptr;
    EXPECT_EQ(row.create(slots, 1, &again), S_OK);
    EXPECT_EQ(again, task);

    // The slot holding the next row's class: S_OK, no task, the slot kept.
    const DerivedRow& other = rows[(i + 1) % std::size(rows)];
    // A non-null marker again, so the null below shows that the call wrote its answer.
    CTaskInfo* foreign = reinterpret_cast<CTaskInfo*>(1);
    EXPECT_EQ(other.create(slots, 1, &foreign), S_OK);
    EXPECT_EQ(foreign, nullptr);
    EXPECT_EQ(slots[1], task);

    // The slots live only for this pass of the loop and the task refers to them, so it has to be
    // released before the pass ends.
    ReleaseTask(task, __FILE__, __LINE__);
    EXPECT_EQ(slots[1], nullptr);
  }
}

}  // namespace
