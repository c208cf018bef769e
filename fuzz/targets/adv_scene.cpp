// The saved scene: the whole input is read as an "AdvM" chunk by a running
// scene-object manager (graphics object on the recording device, a task
// controller, every module type of the registry and two test types), then as the
// multi-screen's save section. A chunk that was read must write again, and
// that writing must read back and write the same bytes.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "Common/AdvObject/ImageBuffer.h"
#include "Common/AdvObject/Manager.h"
#include "Common/AdvObject/Module.h"
#include "Common/DirectGraphics/Graphics.h"
#include "Common/TaskSystem/GraphicsTaskDevice.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/Tasks/MultiScreenTask.h"
#include "Lib/app/Log.h"
#include "d3d9/D3D9.h"
#include "win32/Win32.h"

namespace {

using AdvObject::CModule;

// Module types for the test: 50 keeps 4 bytes of state, 51 none.
class CFuzzModule : public CModule {
 public:
  explicit CFuzzModule(BYTE type) : m_type(type) {}
  // Has to match the bytes that LoadState takes and SaveState puts for the same type.
  DWORD GetStateSize() override { return m_type == 50 ? 4 : 0; }
  HRESULT LoadState(CSaveReadCursor& in) override {
    // Type 51 succeeds without touching the cursor; type 50 fails when the cursor cannot supply
    // its four bytes.
    return m_type != 50 || in.GetU32(&m_value) ? S_OK : E_FAIL;
  }
  HRESULT SaveState(CSaveWriteBuffer& out) override {
    if (m_type == 50) out.PutU32(m_value);
    return S_OK;
  }
  HRESULT Start() override { return S_OK; }
  bool Describe(char* text, size_t size) override {
    std::snprintf(text, size, "%u", m_value);
    return true;
  }
  BYTE GetTypeId() override { return m_type; }
  const char* GetTypeName() override { return "Fuzz"; }
  DWORD GetCategory() override { return 0; }
  DWORD GetDirtyArea(RECT*) override { return AdvObject::MODULE_DIRTY_NONE; }
  bool SetParameters(const void*, DWORD) override { return true; }
  bool GetParameters(void*, DWORD) override { return true; }

 private:
  BYTE m_type;
  DWORD m_value = 0;
};

// One function both makes and destroys: null asks for a new module, anything else is deleted and
// null comes back. The type is a template argument because RegisterModule gets a plain function
// that is passed no type number.
template <BYTE Type>
CModule* FuzzModuleFactory(CModule* module) {
  if (module != nullptr) {
    delete module;
    return nullptr;
  }
  return new CFuzzModule(Type);
}

// The task controller's Init takes a UI root; this one does nothing.
class CNoUi : public IUiRootControl {
 public:
  void Update() override {}
  void PushInputLayer() override {}
  void PopInputLayer() override {}
};

int DropLine(DWORD, const char*, uintptr_t) { return 0; }

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "adv_scene: %s\n", what);
  abort();
}

// Everything lives for the whole process.
struct SScene {
  std::string folder;
  // The recording device is created with a pointer to this, so it lives in the scene, which is
  // never deleted.
  D3D9RecordingConfig config;
  IDirect3D9* d3d = nullptr;
  D3D9Recorder* recorder = nullptr;
  CNoUi ui;
  CGraphicsTaskDevice* device = nullptr;
  CTaskController* controller = nullptr;
  // The first reads the input, the second reads back what the first wrote.
  AdvObject::CManager* managers[2] = {nullptr, nullptr};
  AdvObject::CImageBuffer* buffer = nullptr;
  CMultiScreenTask* multiScreen = nullptr;
};

// Needs scene->buffer to exist already. Both managers go through here, so they know the same
// module types and a chunk written by one can be read by the other.
bool StartManager(SScene* scene, AdvObject::CManager* manager, CTaskInfo* parent) {
  return SUCCEEDED(manager->Initialize(1024, 576, parent, &g_Graphics, 10)) &&
         SUCCEEDED(manager->RegisterModule(50, &FuzzModuleFactory<50>)) &&
         SUCCEEDED(manager->RegisterModule(51, &FuzzModuleFactory<51>)) &&
         manager->SetSharedTexture(scene->buffer);
}

SScene* Scene() {
  // The lambda runs once, on the first call. Its order matters: the device comes before the task
  // controller, the controller before the tasks, and the parent task and image buffer before the
  // managers that are given them.
  static SScene* scene = [] {
    SScene* s = new SScene;
    // Setting the variable to any value, even an empty one, keeps the log lines.
    if (!std::getenv("KP_FUZZ_LOG")) SetLogLineHook(&DropLine);
    SetMainThreadId(GetCurrentThreadId());
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kp-adv-scene-XXXXXX";
    if (!mkdtemp(pattern.data())) Fail("no temporary folder");
    s->folder = pattern;
    s->d3d = KpDirect3DCreate9Recording(&s->config);
    D3DPRESENT_PARAMETERS params{};
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.Windowed = TRUE;
    // No window is created; the handle is only a made-up nonzero value.
    params.hDeviceWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1000));
    if (!s->d3d ||
        FAILED(g_Graphics.CreateDevice(
            s->d3d, 0, D3DDEVTYPE_HAL, params.hDeviceWindow,
            D3DCREATE_MULTITHREADED | D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, D3DFMT_X8R8G8B8,
            D3DFMT_A8R8G8B8, D3DTEXF_LINEAR, 1280, 720, 1024, 768, false)))
      Fail("no recording device");
    s->recorder = KpD3D9GetRecorder(g_Graphics.GetDevice());
    s->device = new CGraphicsTaskDevice(&g_Graphics);
    s->controller = new CTaskController;
    if (!s->controller->Init(&s->ui, s->device)) Fail("no task controller");
    SetTaskController(s->controller);
    SetTaskProcedure(s->controller->GetRoot(), &TaskNullMove, nullptr);
    CTaskInfo* parent = CreateTask(KP_HERE, nullptr, "scene");
    SetTaskProcedure(parent, &TaskNullMove, nullptr);
    LinkTask(nullptr, parent, 0);
    s->buffer = new AdvObject::CImageBuffer;
    if (FAILED(s->buffer->Create(&g_Graphics, 512, 2, 2))) Fail("no image buffer");
    for (AdvObject::CManager*& manager : s->managers) {
      manager = new AdvObject::CManager;
      if (!StartManager(s, manager, parent)) Fail("no manager");
    }
    s->multiScreen = new CMultiScreenTask;
    return s;
  }();
  return scene;
}

// Calls Scene, so it must not be used inside the set-up lambda, which would re-enter a static
// still being initialised.
std::string PathOf(const std::string& name) { return Scene()->folder + "/" + name; }

void WriteWhole(const std::string& name, const void* bytes, size_t size) {
  FILE* file = std::fopen(PathOf(name).c_str(), "wb");
  if (!file) Fail("cannot write a file");
  // An empty input skips fwrite and leaves an empty file.
  if (size != 0 && std::fwrite(bytes, 1, size, file) != size) Fail("cannot write a file");
  std::fclose(file);
}

std::string ReadWhole(const std::string& name) {
  std::string bytes;
  FILE* file = std::fopen(PathOf(name).c_str(), "rb");
  if (!file) Fail("cannot read a file");
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) != 0;) bytes.append(buffer, n);
  std::fclose(file);
  return bytes;
}

// CREATE_ALWAYS empties an existing file, so a longer chunk from an earlier input leaves no tail
// behind to upset the comparison.
HANDLE Open(const std::string& name, bool write) {
  const std::string path = PathOf(name);
  return write ? CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr)
               : CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Only a file that cannot be opened stops the process. A refused chunk is an ordinary result and
// goes back to the caller to judge.
HRESULT ReadChunkFrom(AdvObject::CManager* manager, const std::string& name) {
  HANDLE file = Open(name, false);
  if (file == INVALID_HANDLE_VALUE) Fail("cannot open a file");
  const HRESULT hr = manager->ReadChunk(file);
  CloseHandle(file);
  return hr;
}

std::string WriteChunkOf(AdvObject::CManager* manager, const std::string& name) {
  HANDLE file = Open(name, true);
  if (file == INVALID_HANDLE_VALUE) Fail("cannot create a file");
  if (FAILED(manager->WriteChunk(file))) Fail("a scene that was read cannot be written");
  // Closed before ReadWhole opens the same file by name, so that the complete chunk is read.
  CloseHandle(file);
  return ReadWhole(name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SScene* scene = Scene();
  // Read twice below, first as a scene chunk and at the end as the multi-screen section.
  WriteWhole("input.bin", data, size);

  AdvObject::CManager* first = scene->managers[0];
  AdvObject::CManager* second = scene->managers[1];
  if (SUCCEEDED(ReadChunkFrom(first, "input.bin"))) {
    const std::string written = WriteChunkOf(first, "first.bin");
    if (FAILED(ReadChunkFrom(second, "first.bin"))) Fail("a written scene does not read back");
    // Compares the two writings with each other, not with the input, so an accepted input may
    // differ from the form the writer produces.
    if (WriteChunkOf(second, "second.bin") != written) Fail("a scene reads back changed");
    // The modules read from the input start and step as a restored scene's do.
    for (AdvObject::CObject* object : first->GetObjects())
      object->ForEachModuleInFilterOrder([](CModule* module) {
        // Leaves only the lambda, so the remaining modules are still visited after one refuses to
        // start.
        if (FAILED(module->Start())) return;
        for (int i = 0; i < 4; ++i) module->Step(40);
        // The answer is not used; the call is made just to run that code on restored state.
        module->IsRunning();
        module->Finish();
      });
  }
  // Done for refused input too. The managers serve the whole process, so objects and preset sets
  // must not reach the next input; the registered module types stay.
  first->DeleteAllObjects();
  first->DeleteAllPresetModuleSets();
  second->DeleteAllObjects();
  second->DeleteAllPresetModuleSets();
  // Ended tasks are released by a frame; what it records is not kept.
  scene->controller->Frame();
  if (scene->recorder) scene->recorder->ClearCalls();

  HANDLE file = Open("input.bin", false);
  if (file == INVALID_HANDLE_VALUE) Fail("cannot open a file");
  // The result is ignored, since either outcome is acceptable here. The same multi-screen object
  // takes the section of every input.
  ReadMultiScreenSection(scene->multiScreen, file);
  CloseHandle(file);
  return 0;
}
