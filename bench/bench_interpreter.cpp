// Interpreter throughput: a scenario loop of math, compare and branch commands
// (add, and, multiply, xor, then a signed compare branch back to the top),
// run by the interpreter's move procedure, against the same arithmetic in a
// plain C++ loop timed in the same run. The scenario is written with the cd3
// writer into a temporary data folder.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "BenchSupport.h"
#include "Common/ScenarioControl/MathCommands.h"
#include "Common/ScenarioControl/ScenarioTask.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/ScenarioControl/StandardCommands.h"
#include "Game/CdReader/Cd3Writer.h"
#include "Lib/app/DataFile.h"

namespace {

// Times the scenario interpreter against native code doing equal work. LoopScenario compiles kLoop
// to a binary image, saves it under the data folder, creates the shared variable stores and gives
// a task a work object holding the command table. BM_InterpreterLoop moves that task once per
// benchmark iteration, converts the moves into scenario loops and runs NativeLoopSeconds for that
// many. kCommandsPerLoop must match the commands in kLoop, or the two sides would do different
// amounts of work.
constexpr int kCommandsPerLoop = 5;

// Variable 0x8001 counts up and is masked to 16 bits (0xFFFF + 1 = 0x10000 becomes 0), so it stays
// below 0x7FFFFFFF and the closing branch keeps returning to the top.
constexpr const char* kLoop = R"(
  label top
  cmd 34 (var 0x8001, int 1)
  cmd 38 (var 0x8001, int 0xFFFF)
  cmd 36 (var 0x8002, int 3)
  cmd 40 (var 0x8002, var 0x8001)
  cmd 17 op=1 (var 0x8001, int 0x7FFFFFFF, str "top", int 0)
)";

class LoopScenario {
 public:
  LoopScenario() {
    m_folder =
        std::filesystem::temp_directory_path() / ("kp_bench_interp_" + std::to_string(getpid()));
    std::filesystem::create_directories(m_folder / "CDFiles");
    kp::cd3::Table table;
    std::string error;
    std::vector<BYTE> image;
    if (!kp::cd3::CompileText(kLoop, &table, &error) ||
        !kp::cd3::WriteTable(table, &image, &error)) {
      std::fprintf(stderr, "bench_interpreter: %s\n", error.c_str());
      std::abort();
    }
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the task opens it below.
    std::ofstream(m_folder / "CDFiles" / "loop.cd3", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    SetDataFolder(m_folder.string().c_str());

    GetGlobalScenarioVariables()->Create(kGlobalScenarioVariableCount);
    GetLocalScenarioVariables()->Create(kLocalScenarioVariableCount);
    GetLocalScenarioVariables()->AddName("rv", 0);

    // Static storage lets the table outlive this constructor; entries for commands the loop does
    // not use stay null.
    static ScenarioStepFunc commands[409] = {};
    commands[17] = &ScriptStd_BranchLess;
    commands[34] = &ScriptMath_Add;
    commands[36] = &ScriptMath_Multiply;
    commands[38] = &ScriptMath_And;
    commands[40] = &ScriptMath_Xor;
    m_work = new CTWork_Scenario;
    m_task.SetWork(m_work);
    if (FAILED(m_work->AttachVariables(GetGlobalScenarioVariables(), GetLocalScenarioVariables(),
                                       kLocalScenarioVariableBase))) {
      std::abort();
    }
    m_work->SetCommandTable(commands, 409, nullptr);
    // Opening the scenario here keeps that cost out of the timed passes.
    if (FAILED(ScenarioTaskJumpToLabel(&m_task, "loop", "top", false)) ||
        FAILED(ScenarioTaskDispatch(&m_task))) {
      std::fprintf(stderr, "bench_interpreter: the scenario does not open\n");
      std::abort();
    }
  }
  ~LoopScenario() {
    // The task lets go of the work before it is deleted, because m_task itself is destroyed only
    // after this body.
    m_task.SetWork(nullptr);
    delete m_work;
    SetDataFolder("");
    GetGlobalScenarioVariables()->Destroy();
    GetLocalScenarioVariables()->Destroy();
    std::filesystem::remove_all(m_folder);
  }

  CTaskInfo* Task() { return &m_task; }

 private:
  std::filesystem::path m_folder;
  CTaskInfo m_task;
  CTWork_Scenario* m_work = nullptr;
};

// The loop's arithmetic in C++: returns the seconds for the given iterations.
double NativeLoopSeconds(long iterations) {
  LONG x = 0;
  LONG y = 1;
  const double start = kpbench::NowSeconds();
  for (long i = 0; i < iterations; ++i) {
    x += 1;
    x &= 0xFFFF;
    // Multiplying as unsigned makes overflow wrap instead of being undefined. From y = 1 the first
    // pass gives 3 ^ 1 = 2, the second 6 ^ 2 = 4.
    y = static_cast<LONG>(static_cast<DWORD>(y) * 3u);
    y ^= x;
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(y);
    if (!(x < 0x7FFFFFFF)) break;
  }
  return kpbench::NowSeconds() - start;
}

void BM_InterpreterLoop(benchmark::State& state) {
  LoopScenario scenario;
  double interpreted = 0;
  long frames = 0;
  for (auto _ : state) {
    const double start = kpbench::NowSeconds();
    // One move pass runs the never-waiting loop up to the per-frame bound.
    const TaskResult result = ScenarioTaskMove(scenario.Task());
    interpreted += kpbench::NowSeconds() - start;
    if (result != TaskResult::Continue) {
      state.SkipWithError("the interpreter failed");
      break;
    }
    ++frames;
  }
  // Counts a full kScenarioStepsPerFrame for each pass, which holds only while the scenario has no
  // command that waits. 1000 commands would make 200 native loops.
  const double commands = static_cast<double>(frames) * kScenarioStepsPerFrame;
  const long loops = static_cast<long>(commands / kCommandsPerLoop);
  const double native = NativeLoopSeconds(loops);
  state.SetItemsProcessed(static_cast<int64_t>(commands));
  state.counters["commands_per_s"] = commands / interpreted;
  state.counters["native_loops_per_s"] = loops / native;
  state.counters["interp_vs_native"] = interpreted / native;
}
BENCHMARK(BM_InterpreterLoop)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
