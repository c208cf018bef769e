/*
 * Pans between two images packed in one texture by moving a single offset from a start to an end
 * value over a set time. Creation checks the arguments and fills the work; the task then loads the
 * picture, waits, looks the texture up and runs, each procedure installing its successor. Moving
 * and drawing meet in the shared work: one updates the offset, the other places both images by it.
 * The texture entry stays null until the lookup, which keeps the draw procedure idle before then.
 */
#include "Common/EffectControl/Effect/EffectScroll.h"

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/SceneScope.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/DirectGraphics/Vertex2D.h"
#include "Common/EffectControl/Effect/EffectBase.h"
#include "Common/EffectControl/Effect/EffectFullAnm.h"
#include "Common/EffectControl/Effect/EffectLeaf.h"
#include "Common/EffectControl/SplitImageQuads.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace {

// Each entry is x, y, width and height in texels. Image A is cut into one 400 x 600 piece, one of
// 400 x 420 and two of 200 x 180; the last three together cover the other 400 x 600 half (420 +
// 180 rows).
constexpr SQuadRectF kRectsA[4] = {
    {1, 1, 400, 600}, {1, 603, 400, 420}, {805, 1, 200, 180}, {805, 183, 200, 180}};
constexpr SQuadRectF kRectsB[4] = {
    {403, 1, 400, 600}, {403, 603, 400, 420}, {805, 365, 200, 180}, {805, 547, 200, 180}};
// Indexed by direction - 1. Image B lies 576 or 1024 further along the axis, so -576 or -1024
// brings B to the origin and 0 brings A there.
constexpr INT32 kStart[4] = {-576, 0, -1024, 0};
constexpr INT32 kEnd[4] = {0, -576, 0, -1024};

TaskResult ScrollEffectWaitLoaded(CTaskInfo* task) {
  auto* work = EffectProcedureWork<TWork_CEffectScroll>(task);
  if (work == nullptr) return TaskResult::Error;
  // Clearing the procedure lets ScrollEffectTexturesReady follow, which ScrollEffectInit
  // registered as the successor.
  if (work->TextureList().IsLoadingFinished() == 1) SetTaskProcedure(task, nullptr, nullptr);
  return TaskResult::Continue;
}

}  // namespace

TWork_CEffectScroll::~TWork_CEffectScroll() { m_textures.Release(); }

HRESULT TWork_CEffectScroll::Setup(INT32 direction, DWORD duration, INT32 picture) {
  // Must come first: direction - 1 indexes the four-entry tables, and Run divides by the duration.
  KP_FAIL_IF(direction < 1 || direction > 4 || duration == 0, E_INVALIDARG);
  m_duration = duration;
  // Directions 1 and 2 store 0 and 1, which IsVertical accepts; 3 and 4 store 2 and 3. The bits
  // are ORed in, so they must still be zero here.
  m_flags |= static_cast<DWORD>(direction - 1) & 3;
  m_start = kStart[direction - 1];
  m_end = kEnd[direction - 1];
  m_picture = picture;
  m_offset = static_cast<float>(m_start);
  return S_OK;
}

bool TWork_CEffectScroll::Run(DWORD now) {
  // Unsigned subtraction keeps the elapsed time right when the clock wraps past zero.
  DWORD t = now - m_startTime;
  const bool done = t >= m_duration || (m_flags & kSkip) != 0;
  // Clamping makes the last offset m_end, for a late frame as well as for a skip.
  if (done) t = m_duration;
  // 64 bits: a long scroll's product passes the 32-bit range.
  const INT64 product = static_cast<INT64>(m_end - m_start) * static_cast<INT64>(t);
  // With direction 1 and a duration of 1000, t = 250 gives 576 * 250 / 1000 = 144, so the offset
  // is -576 + 144 = -432.
  m_offset = static_cast<float>(m_start) +
             static_cast<float>(static_cast<double>(product) / static_cast<double>(m_duration));
  return done;
}

void BuildScrollPair(CTransformVertex* vertices, float x, float y, bool vertical, INT edge) {
  // vertices must hold 32 entries: quads 0 to 3 take image A, quads 4 to 7 image B.
  CTransformVertex(*quads)[4] = reinterpret_cast<CTransformVertex(*)[4]>(vertices);
  LayoutSplitImageQuads(quads, x, y);
  LayoutSplitImageQuads(quads + 4, vertical ? x : x + 1024.0f, vertical ? y + 576.0f : y);
  SetSplitImageQuadUV(quads, edge, edge, kRectsA);
  SetSplitImageQuadUV(quads + 4, edge, edge, kRectsB);
}

HRESULT DrawScrollPair(IDirect3DDevice9* device, float x, float y, bool vertical, CTexture* texture,
                       BYTE alpha) {
  KP_FAIL_IF(device == nullptr || texture == nullptr, E_INVALIDARG);
  const INT edge = texture->GsGetWidth() != 0 ? static_cast<INT>(texture->GsGetWidth()) : 1024;
  CTransformVertex vertices[32];
  BuildScrollPair(vertices, x, y, vertical, edge);
  WORD indices[48];
  for (WORD q = 0; q < 8; ++q) {
    const WORD base = static_cast<WORD>(4 * q);
    // Two triangles share the edge between corners 1 and 2; for q = 1 the indices are 4, 5, 6 and
    // 7, 6, 5.
    const WORD quad[6] = {base,           WORD(base + 1), WORD(base + 2),
                          WORD(base + 3), WORD(base + 2), WORD(base + 1)};
    for (int k = 0; k < 6; ++k) indices[6 * q + k] = quad[k];
  }
  SetFadingTextureEffectStates(device, alpha);
  device->SetTexture(0, texture->GetD3DTexture());
  const HRESULT hr = device->DrawIndexedPrimitiveUP(
      D3DPT_TRIANGLELIST, 0, 32, 16, indices, D3DFMT_INDEX16, vertices, sizeof(CTransformVertex));
  // Unbound before the result is checked, so a failed draw does not leave the texture set either.
  device->SetTexture(0, nullptr);
  KP_RETURN_IF_FAILED(hr);
  return S_OK;
}

// --- procedures --------------------------------------------------------------------------------

TaskResult ScrollEffectInit(CTaskInfo* task) {
  auto* work = EffectProcedureWork<TWork_CEffectScroll>(task);
  if (work == nullptr) return TaskResult::Error;
  CHob4agMTTextureLoader& list = work->m_textures;
  list.Release();
  list.Init();
  char container[64];
  INT image = 0;
  HRESULT hr = BackgroundPictureSource(work->m_picture, container, sizeof container, &image)
                   ? list.AddTexture(container, image, 1)
                   : E_INVALIDARG;
  if (FAILED(hr)) {
    LOG_ERROR("error : param=0x%08X, (0n%d)", static_cast<DWORD>(hr), work->m_picture);
    return TaskResult::Error;
  }
  hr = list.StartLoading();
  if (FAILED(hr)) {
    // The picture's container cannot be read (named where it failed).
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  SetTaskProcedure(task, &ScrollEffectWaitLoaded, &ScrollEffectTexturesReady);
  return TaskResult::Continue;
}

TaskResult ScrollEffectTexturesReady(CTaskInfo* task) {
  auto* work = EffectProcedureWork<TWork_CEffectScroll>(task);
  if (work == nullptr) return TaskResult::Error;
  char container[64];
  INT image = 0;
  work->m_entry = BackgroundPictureSource(work->m_picture, container, sizeof container, &image)
                      ? work->m_textures.FindTexture(container, image)
                      : nullptr;
  if (work->m_entry == nullptr || work->m_entry->pair.video == nullptr) {
    ReportError(KP_HERE, work->m_textures.EntryFailure(work->m_entry, E_INVALIDARG));
    return TaskResult::Error;
  }
  // The clock starts here, so loading time does not shorten the scroll.
  work->m_startTime = EffectNow();
  task->Show();
  SetTaskProcedure(task, &ScrollEffectRun, nullptr);
  return TaskResult::Continue;
}

TaskResult ScrollEffectRun(CTaskInfo* task) {
  auto* work = EffectProcedureWork<TWork_CEffectScroll>(task);
  if (work == nullptr) return TaskResult::Error;
  // TaskNullMove leaves the offset at its end value while the draw procedure carries on;
  // IsScrollEffectFinished tests for this very procedure.
  if (work->Run(EffectNow())) SetTaskProcedure(task, &TaskNullMove, nullptr);
  return TaskResult::Continue;
}

TaskResult ScrollEffectDraw(CTaskInfo* task) {
  TWork_CEffectScroll* work = nullptr;
  if (FAILED(GetTaskWork(task, &work)) || work->m_entry == nullptr) return TaskResult::Continue;
  SceneScope scene(&g_Graphics);
  if (!BeginEffectScene(&scene)) return TaskResult::Continue;
  const float offset = work->GetOffset();
  const bool vertical = work->IsVertical();
  const HRESULT hr =
      DrawScrollPair(g_Graphics.GetDevice(), vertical ? 0.0f : offset, vertical ? offset : 0.0f,
                     vertical, work->m_entry->pair.video, 255);
  if (FAILED(hr)) LOG_HR(hr);
  return TaskResult::Continue;
}

// --- creator and operations ------------------------------------------------------------------

HRESULT CreateScrollEffectTask(CTaskInfo** slot, CTaskInfo* parent, INT32 direction, DWORD duration,
                               INT32 picture) {
  return CreateCheckedEffectTask<TWork_CEffectScroll>(
      slot, parent, &ScrollEffectInit, kEffectMovePriority, &ScrollEffectDraw, kEffectDrawPriority,
      [&](TWork_CEffectScroll* work) { return work->Setup(direction, duration, picture); });
}

// The flag stays set, so a skip requested while the picture is still loading takes effect at the
// first Run.
void SkipScrollEffect(CTaskInfo* task) {
  TWork_CEffectScroll* work = nullptr;
  if (SUCCEEDED(GetTaskWork(task, &work))) work->RequestSkip();
}

// Not a pure query: once it finds the scroll at its end it also stops the task. A task whose work
// cannot be fetched counts as not finished.
bool IsScrollEffectFinished(CTaskInfo* task) {
  TWork_CEffectScroll* work = nullptr;
  KP_FAIL_IF_FAILED(GetTaskWork(task, &work), false);
  if (task->GetProcedure() != &TaskNullMove) return false;
  task->Stop();
  return true;
}
