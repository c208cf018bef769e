/*
 * Plays a numbered sequence of full-screen pictures as one task whose move procedure changes as it
 * advances. The first move reads and checks the definition table, the next stage queues the
 * pictures and waits for them, and after that a step function runs two small state machines, one
 * for the frames and one for the delayed sound. The draw procedures only read what the steps leave
 * behind: the previous and current texture, the alpha, the frame index and the flags. A skip, or a
 * picture that fails to load, cuts the work down to the last frame's picture, so that a finished
 * sequence can still report its number. The caller polls for the end, and that poll also stops the
 * task.
 */
#include "Common/EffectControl/Effect/EffectFullAnm.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/SceneScope.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/DirectGraphics/Vertex2D.h"
#include "Common/EffectControl/SplitImageQuads.h"
#include "Common/ErrorReport/ErrorHelpers.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/SoundControl/SoundRequest.h"
#include "Common/Utilitys/FourAgContainer.h"
#include "Game/CdReader/CdReader31.h"
#include "Game/CdReader/CdReader3Factor.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace {

constexpr char kArchive[] = "kp7360.bin";

// The record's operand when it has the code and the end state expected.
HRESULT ExpectDefinitionRecord(CCdReader31* cursor, WORD code, bool end, DWORD* operand) {
  // Code and operand belong to the record under the cursor, so both are read before Next moves on.
  KP_FAIL_IF(cursor->GetRecordPointer() == nullptr || cursor->GetCode() != code, KP_E_BROKEN_DATA);
  *operand = cursor->GetRecordDword(1);
  // Next answers nonzero at the end of the table. Only the fourth call expects that, so a table
  // with fewer or more than four records is refused.
  KP_FAIL_IF((cursor->Next() != 0) != end, KP_E_BROKEN_DATA);
  return S_OK;
}

}  // namespace

// Picture numbers count from 1 while the name function is given a number from 0, so picture 1 asks
// for 0. On failure *image is left unset.
bool BackgroundPictureSource(INT32 number, char* container, size_t size, INT* image) {
  UINT index = 0;
  if (FAILED(MakeBgFileName(container, size, &index, static_cast<UINT>(number - 1)))) return false;
  *image = static_cast<INT>(index);
  return true;
}

// Works on a local definition and moves it into *out only after the last check, so a refused table
// leaves *out as it was.
HRESULT ParseFullAnmDefinition(const CCdReader3Factor& table, SFullAnmDefinition* out) {
  CCdReader31 cursor;
  cursor.SetTable(&table);
  DWORD op1 = 0, op2 = 0, op3 = 0, op0 = 0;
  KP_RETURN_IF_FAILED(ExpectDefinitionRecord(&cursor, 1, false, &op1));
  KP_RETURN_IF_FAILED(ExpectDefinitionRecord(&cursor, 2, false, &op2));
  KP_RETURN_IF_FAILED(ExpectDefinitionRecord(&cursor, 3, false, &op3));
  KP_RETURN_IF_FAILED(ExpectDefinitionRecord(&cursor, 0, true, &op0));
  // The subtraction is done in 64 bits, so offsets in the wrong order give a negative count that
  // the check below refuses instead of a huge one. With op2 = 12, op3 = 20 and op0 = 44 there are
  // 8 / 4 = 2 pictures and 24 / 12 = 2 frames.
  const INT64 pictures = (static_cast<INT64>(op3) - static_cast<INT64>(op2)) / 4;
  const INT64 frames = (static_cast<INT64>(op0) - static_cast<INT64>(op3)) / 12;
  const BYTE* data = table.GetData();
  const UINT64 size = table.GetDataSize();
  KP_FAIL_IF(data == nullptr || size < 12, KP_E_BROKEN_DATA);
  SFullAnmDefinition d;
  d.mode = static_cast<INT32>(GetLe32(data));
  d.soundDelay = static_cast<INT32>(GetLe32(data + 4));
  d.soundNumber = static_cast<INT32>(GetLe32(data + 8));
  // The unsigned cast turns a negative mode into a large number, so one comparison leaves only 0
  // and 1.
  KP_FAIL_IF(static_cast<DWORD>(d.mode) >= 2, KP_E_BROKEN_DATA);
  KP_FAIL_IF(pictures < 1 || frames < 1, KP_E_BROKEN_DATA);
  // Every word must lie in the data block before anything is allocated.
  KP_FAIL_IF_MSG(static_cast<UINT64>(3 + pictures + 3 * frames) * 4 > size, KP_E_BROKEN_DATA,
                 "error : %lld pictures and %lld frames pass the data block of %llu bytes",
                 static_cast<long long>(pictures), static_cast<long long>(frames),
                 static_cast<unsigned long long>(size));
  const BYTE* word = data + 12;
  d.pictures.reserve(static_cast<size_t>(pictures));
  for (INT64 i = 0; i < pictures; ++i, word += 4)
    d.pictures.push_back(static_cast<INT32>(GetLe32(word)));
  d.frames.reserve(static_cast<size_t>(frames));
  // In mode 1 a frame names a cell, and three cells share a texture: cell 7 is cell 1 of picture 7
  // / 3 = 2. In mode 0 the divisor 1 makes the frame's number the picture index itself.
  const INT32 divisor = d.mode == 1 ? 3 : 1;
  for (INT64 i = 0; i < frames; ++i, word += 12) {
    const SFullAnmFrame f{static_cast<INT32>(GetLe32(word)), static_cast<INT32>(GetLe32(word + 4)),
                          static_cast<INT32>(GetLe32(word + 8))};
    // The sign is tested separately because division rounds toward zero: cell -1 would give
    // picture 0 and pass the upper bound.
    KP_FAIL_IF_MSG(f.picture < 0 || f.picture / divisor >= pictures, KP_E_BROKEN_DATA,
                   "error : frame %lld shows picture %d of %lld", static_cast<long long>(i),
                   f.picture, static_cast<long long>(pictures));
    d.frames.push_back(f);
  }
  *out = std::move(d);
  return S_OK;
}

HRESULT ReadFullAnmDefinition(INT32 number, SFullAnmDefinition* out) {
  char name[64];
  std::snprintf(name, sizeof name, "Anm%03d.cd3", number);
  CCdReader3Factor table;
  KP_RETURN_IF_FAILED(LoadCd3FromArchive(&table, name, kArchive));
  const HRESULT hr = ParseFullAnmDefinition(table, out);
  if (FAILED(hr)) {
    // The table was read but does not hold a definition: the member is named.
    NoteDataContentFailure(kArchive, name, hr);
    return LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error : file=\"%s\", content=\"%s\"", kArchive,
                      name);
  }
  return S_OK;
}

// --- the work --------------------------------------------------------------------------------

TWork_CFullAnm::~TWork_CFullAnm() { m_textures.Release(); }

// Readies both state machines for frame 0 but leaves the flags alone, so a skip requested before
// the definition was read still counts. The entries get one null per picture and are filled once
// the textures are loaded.
void TWork_CFullAnm::SetDefinition(SFullAnmDefinition definition) {
  m_definition = std::move(definition);
  m_divisor = m_definition.mode == 1 ? 3 : 1;
  m_state = &TWork_CFullAnm::StartFrame;
  // A sound number below 1 means no sound, and the sound machine then idles from the start.
  m_sound = m_definition.soundNumber >= 1 ? &TWork_CFullAnm::SoundStep : &TWork_CFullAnm::Idle;
  m_entries.assign(m_definition.pictures.size(), nullptr);
  m_frame = 0;
}

void TWork_CFullAnm::SetPictureTexture(size_t i, CTexture* texture) {
  if (i < m_entries.size()) m_entries[i] = texture;
}

// Answers 0 without a definition. The result is a background picture number, not an index: in mode
// 1 a last frame with cell 7 gives pictures[2].
INT32 TWork_CFullAnm::GetFinalPicture() const {
  if (m_definition.frames.empty() || m_definition.pictures.empty()) return 0;
  const size_t index = static_cast<size_t>(m_definition.frames.back().picture / m_divisor);
  return index < m_definition.pictures.size() ? m_definition.pictures[index] : 0;
}

// Running this twice is harmless, which the reload relies on: the second pass finds one picture
// and frame numbers already reduced, and gets the same final picture.
void TWork_CFullAnm::Fallback() {
  m_flags |= kSkip;
  // Must be read before the lists below are replaced, since it looks up the last frame in the old
  // picture list.
  const INT32 final = GetFinalPicture();
  m_definition.pictures.assign(1, final);
  // Also drops the old texture pointers, which are no longer valid once the texture list has been
  // released.
  m_entries.assign(1, nullptr);
  // Every frame now names that one picture (a cell keeps its place).
  for (SFullAnmFrame& frame : m_definition.frames) frame.picture %= m_divisor;
}

// Runs one step of the frame machine, then one of the sound machine. The sound delay therefore
// counts from the first step, together with the setup of frame 0, and goes on independently of the
// frames.
void TWork_CFullAnm::Step() {
  if (m_flags & kSkip) {
    m_state = &TWork_CFullAnm::Idle;
    m_sound = &TWork_CFullAnm::Idle;
    m_flags |= kFinished;
    return;
  }
  (this->*m_state)();
  (this->*m_sound)();
}

namespace {

// The definition's counts and steps are any 32-bit values: a count stops at
// its lowest value and the fade's alpha at the bounds of INT32.
bool CountDown(INT32* count) {
  if (*count > INT32_MIN) --*count;
  // A count of 3 answers true, true, false and so lasts three steps. A count of 1, 0 or less
  // answers false on the first call and lasts one step.
  return *count >= 1;
}

}  // namespace

// Only prepares the frame: alpha starts at 0 and the first increase comes with the next step. The
// previous picture must already be set, because the current one is replaced here.
void TWork_CFullAnm::StartFrame() {
  m_state = &TWork_CFullAnm::FadeIn;
  m_alpha = 0;
  m_hold = Frame().hold;
  const size_t index = static_cast<size_t>(Frame().picture / m_divisor);
  m_current = index < m_entries.size() ? m_entries[index] : nullptr;
}

void TWork_CFullAnm::FadeIn() {
  m_alpha = static_cast<INT32>(
      std::clamp<int64_t>(static_cast<int64_t>(m_alpha) + Frame().alphaStep, INT32_MIN, INT32_MAX));
  // The fade ends above 255, not at it. A step of 64 gives 64, 128, 192, 256 and ends on the
  // fourth step; a step of 51 reaches 255 on the fifth and needs a sixth. The draw alpha is
  // clamped to 255, so the overshoot is not seen.
  if (m_alpha > 255) m_state = &TWork_CFullAnm::Hold;
}

void TWork_CFullAnm::Hold() {
  if (CountDown(&m_hold)) return;
  // The picture now fully shown becomes the backdrop for the next fade. This has to come before
  // StartFrame, which overwrites m_current.
  m_previous = m_current;
  if (static_cast<size_t>(m_frame + 1) < m_definition.frames.size()) {
    ++m_frame;
    // Called directly rather than left for the next step, so the frame index, both textures and
    // the zero alpha change together and no draw sees a mixture.
    StartFrame();
  } else {
    // The textures and the alpha stay, so the last picture remains on screen until the task is
    // stopped.
    m_state = &TWork_CFullAnm::Idle;
    m_flags |= kFinished;
  }
}

void TWork_CFullAnm::SoundStep() {
  // Counts down in the work's own copy of the definition, so GetSoundDelay reports the steps left.
  // A delay of 0 or 1 starts the sound on the first step.
  if (CountDown(&m_definition.soundDelay)) return;
  m_sound = &TWork_CFullAnm::Idle;
  const HRESULT hr = AdvSound::SeRequest(1, m_definition.soundNumber, false, 0, 256);
  // A sound that cannot be started is only logged; the pictures go on.
  if (FAILED(hr)) LOG_HR(hr);
}

// The caller's array must have room for 12 vertices, as cell 2 takes two quads of six. The return
// value counts triangles, not vertices.
int TWork_CFullAnm::BuildCellQuads(CTransformVertex* vertices, INT32 cellNumber, INT32 edge) {
  struct SPiece {
    float x, width;
    SQuadRectF source;
  };
  // The remainder of a negative number is negative in C++, so 3 is added and the remainder taken
  // again: -1 becomes cell 2, and the table index stays within 0..2.
  const INT32 cell = ((cellNumber % 3) + 3) % 3;
  // Cells 0 and 1 lie one above the other as whole 640 x 480 areas. Cell 2 is stored as two 320 x
  // 480 halves to the right of them; each half is stretched to 512 pixels, and together they fill
  // the 1024 wide screen.
  const SPiece cells[3][2] = {{{0, 1024, {0, 0, 640, 480}}, {}},
                              {{0, 1024, {0, 480, 640, 480}}, {}},
                              {{0, 512, {640, 0, 320, 480}}, {512, 512, {640, 480, 320, 480}}}};
  const int quads = cell == 2 ? 2 : 1;
  for (int q = 0; q < quads; ++q) {
    const SPiece& piece = cells[cell][q];
    CTransformVertex quad[4];
    InitQuadRhw(quad);
    SetQuadPosition(quad, static_cast<INT>(piece.width), 576, piece.x, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f,
                    1.0f, 0.0f);
    SetQuadUV(quad, edge, edge, &piece.source);
    // Turns the four corners into two separate triangles, 0-1-2 and 3-2-1, which share the edge
    // between corners 1 and 2.
    static constexpr int kOrder[6] = {0, 1, 2, 3, 2, 1};
    for (int k = 0; k < 6; ++k) vertices[6 * q + k] = quad[kOrder[k]];
  }
  return quads * 2;
}

// --- procedures --------------------------------------------------------------------------------

namespace {

TaskResult FullAnmFinishNow(CTaskInfo* task, TWork_CFullAnm* work) {
  work->Step();  // the skip flag is set: finished at once, never shown
  SetTaskProcedure(task, &TaskNullMove, nullptr);
  return TaskResult::Continue;
}

// Keeps waiting on any answer other than 1. Clearing the procedure ends the wait, and
// FullAnmPicturesReady, registered along with it, follows.
TaskResult FullAnmWaitLoaded(CTaskInfo* task) {
  auto* work = EffectProcedureWork<TWork_CFullAnm>(task);
  if (work == nullptr) return TaskResult::Error;
  if (work->TextureList().IsLoadingFinished() == 1) SetTaskProcedure(task, nullptr, nullptr);
  return TaskResult::Continue;
}

}  // namespace

TaskResult FullAnmLoadDefinition(CTaskInfo* task) {
  auto* work = EffectProcedureWork<TWork_CFullAnm>(task);
  if (work == nullptr) return TaskResult::Error;
  SFullAnmDefinition definition;
  const HRESULT hr = ReadFullAnmDefinition(work->GetSequenceNumber(), &definition);
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  // Read before the definition is moved into the work, because the local copy must not be relied
  // on afterwards.
  const bool split = definition.mode == 1;
  work->SetDefinition(std::move(definition));
  // The mode is known only now, so the draw procedure is chosen here. Until the first frame starts
  // both textures are null and its passes draw nothing.
  SetTaskDrawProcedure(task, split ? &FullAnmDrawSplit : &FullAnmDraw, nullptr);
  SetTaskProcedure(task, &FullAnmLoadPictures, nullptr);
  // Starts loading within the same move instead of waiting for the next one.
  return FullAnmLoadPictures(task);
}

TaskResult FullAnmLoadPictures(CTaskInfo* task) {
  auto* work = EffectProcedureWork<TWork_CFullAnm>(task);
  if (work == nullptr) return TaskResult::Error;
  // A skip that arrives before loading cuts the list to the final picture, so the others are not
  // loaded. After a failed load this is the second call to Fallback.
  if (work->GetFlags() & TWork_CFullAnm::kSkip) work->Fallback();
  CHob4agMTTextureLoader& list = work->TextureList();
  // The procedure runs again after a failed load, so the list is emptied and set up afresh before
  // anything is added.
  list.Release();
  list.Init();
  const std::vector<INT32>& pictures = work->Definition().pictures;
  for (size_t i = 0; i < pictures.size(); ++i) {
    char container[64];
    INT image = 0;
    HRESULT hr = BackgroundPictureSource(pictures[i], container, sizeof container, &image)
                     ? list.AddTexture(container, image, 1)
                     : E_INVALIDARG;
    if (FAILED(hr)) {
      LOG_ERROR("error : param=0x%08X, (0n%d)", static_cast<DWORD>(hr), static_cast<int>(i));
      return TaskResult::Error;
    }
  }
  const HRESULT hr = list.StartLoading();
  if (FAILED(hr)) {
    // A picture container that cannot be read (named where it failed).
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  SetTaskProcedure(task, &FullAnmWaitLoaded, &FullAnmPicturesReady);
  return TaskResult::Continue;
}

TaskResult FullAnmPicturesReady(CTaskInfo* task) {
  auto* work = EffectProcedureWork<TWork_CFullAnm>(task);
  if (work == nullptr) return TaskResult::Error;
  const std::vector<INT32>& pictures = work->Definition().pictures;
  bool missing = false;
  STextureLoadEntry* entry = nullptr;
  // Stops at the first picture without a texture, leaving entry on it for the failure lookup
  // below.
  for (size_t i = 0; i < pictures.size() && !missing; ++i) {
    char container[64];
    INT image = 0;
    entry = BackgroundPictureSource(pictures[i], container, sizeof container, &image)
                ? work->m_textures.FindTexture(container, image)
                : nullptr;
    missing = entry == nullptr || entry->pair.video == nullptr;
    // These pointers are borrowed: the texture list owns the textures, so the entries are valid
    // only until it is released.
    work->m_entries[i] = missing ? nullptr : entry->pair.video;
  }
  const bool skip = (work->GetFlags() & TWork_CFullAnm::kSkip) != 0;
  if (missing) {
    // With the skip flag set even the final picture did not load: the game
    // ends on its container's failure, named.
    const HRESULT failure = skip ? work->m_textures.EntryFailure(entry, KP_E_NOT_FOUND) : S_OK;
    work->m_textures.Release();
    if (skip) {
      ReportError(KP_HERE, failure);
      return TaskResult::Error;
    }
    LogErrorMessageOnMainWindow(KP_HERE, 0x30,
                                "画像の読み込みに失敗しました。処理を省いて続行します。\nID=%d",
                                work->GetSequenceNumber());
    work->Fallback();
    // Fallback has set the skip flag, so this second load is the last: it either finishes the
    // sequence at once or ends in the error above.
    SetTaskProcedure(task, &FullAnmLoadPictures, nullptr);
    return TaskResult::Continue;
  }
  // Also reached when the skip came during loading with the full list in place; the final picture
  // is then looked up in that list.
  if (skip) return FullAnmFinishNow(task, work);
  BeginEffectRun(task, work, true);
  return TaskResult::Continue;
}

namespace {

void SetFullAnmStates(IDirect3DDevice9* device) {
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
  device->SetFVF(CTransformVertex::kFVF);
}

// The previous picture opaque, then the current one at the draw alpha; each
// pass draws the vertices build makes for its texture.
template <class Build>
TaskResult DrawPasses(CTaskInfo* task, Build&& build) {
  TWork_CFullAnm* work = nullptr;
  if (FAILED(GetTaskWork(task, &work))) return TaskResult::Continue;
  SceneScope scene(&g_Graphics);
  if (!BeginEffectScene(&scene)) return TaskResult::Continue;
  IDirect3DDevice9* device = g_Graphics.GetDevice();
  SetFullAnmStates(device);
  HRESULT result = S_OK;
  const auto pass = [&](CTexture* texture, bool current) {
    // There is no previous picture during the first frame, so that frame fades in over whatever is
    // already drawn.
    if (texture == nullptr) return;
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, current ? D3DTOP_MODULATE : D3DTOP_DISABLE);
    // The draw alpha goes into the top byte of the factor, so 128 gives 0x80000000. Only the
    // current pass multiplies the texture's alpha by it.
    device->SetRenderState(D3DRS_TEXTUREFACTOR, static_cast<DWORD>(work->GetDrawAlpha()) << 24);
    CTransformVertex vertices[12];
    const INT edge = texture->GsGetWidth() != 0 ? static_cast<INT>(texture->GsGetWidth()) : 1024;
    const int triangles = build(work, vertices, edge, current);
    device->SetTexture(0, texture->GetD3DTexture());
    const HRESULT hr = device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(triangles),
                                               vertices, sizeof(CTransformVertex));
    // A failed pass does not stop the other one; the last failure is logged once after both.
    if (FAILED(hr)) result = hr;
  };
  pass(work->GetPreviousPicture(), false);
  pass(work->GetCurrentPicture(), true);
  // Device states outlast this draw, so the texture is unbound and the factor returned to opaque
  // white for whatever is drawn next.
  device->SetTexture(0, nullptr);
  device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu);
  if (FAILED(result)) LOG_HR(result);
  return TaskResult::Continue;
}

}  // namespace

TaskResult FullAnmDraw(CTaskInfo* task) {
  return DrawPasses(task, [](TWork_CFullAnm*, CTransformVertex* v, INT edge, bool) {
    CTransformVertex quad[4];
    const SQuadRect source{0, 0, 1024, 576};
    SetQuadVertices(edge, edge, quad, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, &source);
    static constexpr int kOrder[6] = {0, 1, 2, 3, 2, 1};
    for (int k = 0; k < 6; ++k) v[k] = quad[kOrder[k]];
    return 2;
  });
}

TaskResult FullAnmDrawSplit(CTaskInfo* task) {
  // The texture alone does not tell which cell to show, since neighbouring frames may share one,
  // so each pass also looks up its frame's cell number. While frame 3 fades in, the backdrop pass
  // uses the cell of frame 2.
  return DrawPasses(task, [](TWork_CFullAnm* work, CTransformVertex* v, INT edge, bool current) {
    const std::vector<SFullAnmFrame>& frames = work->Definition().frames;
    // The previous pass shows the frame before the current one; after the
    // last frame both show the last.
    INT32 index = work->GetFrameIndex();
    if (!current && index > 0 && !(work->GetFlags() & TWork_CFullAnm::kFinished)) --index;
    if (index < 0 || static_cast<size_t>(index) >= frames.size()) index = 0;
    return TWork_CFullAnm::BuildCellQuads(v, frames[static_cast<size_t>(index)].picture, edge);
  });
}

// --- creator and operations ------------------------------------------------------------------

HRESULT CreateFullAnmTask(CTaskInfo** slot, CTaskInfo* parent, INT32 number) {
  // The task starts with an empty draw because the mode is unknown until the table is read. The
  // number is stored while the work is being set up, ready for the first move.
  return CreateCheckedEffectTask<TWork_CFullAnm>(
      slot, parent, &FullAnmLoadDefinition, kEffectMovePriority, &TaskNullDraw,
      kFullAnmDrawPriority, [number](TWork_CFullAnm* work) {
        work->SetSequenceNumber(number);
        return S_OK;
      });
}

// Only sets the flag. The sequence ends at its next step or, while still loading, once the
// pictures are in; the caller still has to poll IsFullAnmFinished.
void SkipFullAnm(CTaskInfo* task) {
  TWork_CFullAnm* work = nullptr;
  if (SUCCEEDED(GetTaskWork(task, &work))) work->RequestSkip();
}

// The poll that answers true also stops the task, so the picture number should be taken in that
// same call. A null picture is allowed, and a task without this work answers false.
bool IsFullAnmFinished(CTaskInfo* task, INT32* picture) {
  TWork_CFullAnm* work = nullptr;
  KP_FAIL_IF_FAILED(GetTaskWork(task, &work), false);
  if (!(work->GetFlags() & TWork_CFullAnm::kFinished)) return false;
  if (picture != nullptr) *picture = work->GetFinalPicture();
  task->Stop();
  return true;
}
