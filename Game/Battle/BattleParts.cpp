/*
 * Creates, steps and draws two child tasks of the battle: a background picture that can be shaken
 * and tinted, and a light layer of cursor sparkles and star points. The background keeps a shake
 * offset and a tint level that the setters change and the next draw reads. The light's animation
 * advances when the battle calls Run; its draw procedure only reads the particles. Both kinds of
 * particle share one frame-stepping helper, and both draw procedures skip the frame when the work
 * or the scene cannot be had.
 */
#include "Game/Battle/BattleParts.h"

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/SceneScope.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Game/Battle/BattleDraw.h"
#include "Game/Battle/BattleTask.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace {

// Runs once: after showing the task it replaces itself with the null procedure, so from then on
// the background is only drawn.
TaskResult BgShowThenIdle(CTaskInfo* task) {
  task->Show();
  SetTaskProcedure(task, &TaskNullMove, nullptr);
  return TaskResult::Continue;
}

// The sheet is addressed as 512 x 512: a picture (x, y, w, h) samples the
// area (2x, 2y, 2w, 2h) of the 1024 x 1024 sheet on a quad of w x h.
void PlaceLightPicture(CTransformVertex* quad, const SSpriteFramePicture& picture, float x,
                       float y) {
  PlaceSheetPicture(quad, picture, x, y, 512);
}

// A particle's step over a table: its frame's duration, then the next frame;
// false after the last frame.
bool StepParticle(SBattleLightParticle* p, const SBattleSpriteTable& table) {
  // A frame of duration 3 stays for three steps: the counter reaches 1 and 2, and at 3 the next
  // frame starts. After the last frame the index is already back at 0, so a caller that ignores
  // the false result gets a loop.
  if (++p->counter < table.frames[p->frame].duration) return true;
  p->counter = 0;
  if (++p->frame < table.count) return true;
  p->frame = 0;
  return false;
}

void DrawParticle(IDirect3DDevice9* device, const SBattleLightParticle& p,
                  const SBattleSpriteTable& table) {
  const SPRANM_T& frame = table.frames[p.frame];
  CTransformVertex quad[4];
  PlaceLightPicture(quad, table.pictures[frame.picture], p.x, p.y);
  // The frame's alpha goes into the top byte and the colour bytes stay white, so modulating by the
  // factor fades the picture without changing its hue.
  device->SetRenderState(D3DRS_TEXTUREFACTOR,
                         static_cast<DWORD>(frame.alpha & 0xFF) << 24 | 0xFFFFFFu);
  DrawBattleQuad(device, quad);
}

}  // namespace

// --- background ----------------------------------------------------------------------------

HRESULT CreateBattlePuxBgTask(CTaskInfo** out, CTaskInfo* battleTask, CTexture* picture,
                              const RECT* area) {
  TWork_CBattlePuxBG* work = nullptr;
  const HRESULT hr = CreateBattleTask(out, battleTask, kBattleBgMovePriority, &BgShowThenIdle,
                                      kBattleBgDrawPriority, &BattleBgDraw, &work);
  if (FAILED(hr)) return hr;
  work->picture = picture;
  // A null area keeps the work's default, the 1024 x 576 rectangle at the texture's origin.
  if (area != nullptr) work->area = *area;
  return S_OK;
}

void SetBattleBgShake(CTaskInfo* bgTask, INT32 x, INT32 y) {
  TWork_CBattlePuxBG* work = nullptr;
  if (bgTask == nullptr || FAILED(GetTaskWork(bgTask, &work))) return;
  work->shakeX = x;
  work->shakeY = y;
}

void SetBattleBgTint(CTaskInfo* bgTask, INT32 level) {
  TWork_CBattlePuxBG* work = nullptr;
  if (bgTask == nullptr || FAILED(GetTaskWork(bgTask, &work))) return;
  work->tint = level;
}

void DrawBattleBackground(IDirect3DDevice9* device, const TWork_CBattlePuxBG& bg) {
  if (bg.picture == nullptr) return;
  const INT edge = static_cast<INT>(GsGetWidth(bg.picture));
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetFVF(CTransformVertex::kFVF);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
  device->SetTexture(0, GsGetD3DObject(bg.picture));
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  const DWORD tint = static_cast<DWORD>(bg.tint & 0xFF);
  // Red stays at 255 while green and blue take the tint: 255 leaves the picture unchanged, 127
  // gives 0xFFFF7F7F and 0 leaves only its red channel.
  device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFF0000u | tint << 8 | tint);
  const INT ox = bg.area.left, oy = bg.area.top;
  const INT sx = bg.shakeX, sy = bg.shakeY;
  CTransformVertex quad[4];
  auto piece = [&](INT left, INT top, INT width, INT height) {
    PlaceBattleRect(quad, edge, ox + left, oy + top, width, height, static_cast<float>(left),
                    static_cast<float>(top));
    DrawBattleQuad(device, quad);
  };
  // With sx = 5 the picture starts at column 5, so columns 0 to 4 are filled first from its own
  // left edge; with sx = -5 the strip covers columns 1019 to 1023. Strips span the full height or
  // width, which also fills the corner when both axes are shaken.
  if (sx > 0) piece(0, 0, sx, 576);
  if (sx < 0) piece(1024 + sx, 0, -sx, 576);
  if (sy > 0) piece(0, 0, 1024, sy);
  if (sy < 0) piece(0, 576 + sy, 1024, -sy);
  PlaceBattleRect(quad, edge, ox, oy, 1024, 576, static_cast<float>(sx), static_cast<float>(sy));
  DrawBattleQuad(device, quad);
  device->SetTexture(0, nullptr);
}

TaskResult BattleBgDraw(CTaskInfo* task) {
  TWork_CBattlePuxBG* work = nullptr;
  if (FAILED(GetTaskWork(task, &work))) return TaskResult::Continue;
  SceneScope scene(&g_Graphics);
  if (!BeginBattleScene(&scene)) return TaskResult::Continue;
  DrawBattleBackground(g_Graphics.GetDevice(), *work);
  return TaskResult::Continue;
}

// --- light ---------------------------------------------------------------------------------

void TWork_CBattlePuxLight::Run() {
  if (!shown) {
    shown = true;
    if (task != nullptr) task->Show();
  }
  for (SBattleLightParticle& s : sparkles) {
    if (!s.alive) continue;
    // A sparkle plays its table once and then frees its slot for EmitSparkle.
    if (!StepParticle(&s, BattleSparkleSprite())) s.alive = false;
    s.y += 1.5f;
  }
  ++stepCount;
  for (SBattleLightParticle& p : points) {
    // The result is ignored on purpose of looping: a star point pulses until ClearStarPoints kills
    // it.
    if (p.alive) StepParticle(&p, BattleStarPointSprite());
  }
}

void TWork_CBattlePuxLight::EmitSparkle(float x, float y) {
  // The ring index moves on only after a sparkle was placed, so a slot still alive is neither
  // overwritten nor skipped. At one sparkle per eight steps the 40 slots come round after 320
  // steps at the earliest.
  if (stepCount % 8 != 0 || sparkles[ringIndex].alive) return;
  SBattleLightParticle& s = sparkles[ringIndex];
  s = SBattleLightParticle{true, 0, 0, x, y};
  ringIndex = (ringIndex + 1) % kSparkles;
}

void TWork_CBattlePuxLight::AddStarPoint(float x, float y) {
  // Further points are dropped, which keeps pointCount a valid bound for the array and for callers
  // that loop up to StarPointCount.
  if (pointCount >= kStarPoints) return;
  points[pointCount] = SBattleLightParticle{true, 0, 0, x, y};
  ++pointCount;
}

void TWork_CBattlePuxLight::ClearStarPoints() {
  while (pointCount > 0) {
    --pointCount;
    points[pointCount].alive = false;
  }
}

void TWork_CBattlePuxLight::StarPoint(INT32 i, float* x, float* y) const {
  // An index outside 0 to 5 reads point 0. The alive flag is not tested, so a cleared point still
  // gives its old position.
  const SBattleLightParticle& p = points[i < 0 || i >= kStarPoints ? 0 : i];
  *x = p.x;
  *y = p.y;
}

void TWork_CBattlePuxLight::Draw(IDirect3DDevice9* device) {
  SetBattleBlendStates(device, texture, D3DBLEND_ONE);
  SetBattleStage(device, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTA_TEXTURE, D3DTA_TFACTOR);
  for (const SBattleLightParticle& s : sparkles)
    if (s.alive) DrawParticle(device, s, BattleSparkleSprite());
  for (const SBattleLightParticle& p : points)
    if (p.alive) DrawParticle(device, p, BattleStarPointSprite());
  // Additive blending is needed for the light alone; the destination blend goes back to the one
  // the battle's ordinary sprites use.
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetTexture(0, nullptr);
}

HRESULT CreateBattlePuxLightTask(CTaskInfo** out, CTaskInfo* battleTask, CTexture* texture) {
  TWork_CBattlePuxLight* work = nullptr;
  const HRESULT hr = CreateBattleTask(out, battleTask, kBattleLightMovePriority, &TaskNullMove,
                                      kBattleLightDrawPriority, &BattleLightDraw, &work);
  if (FAILED(hr)) return hr;
  // Run needs the task to show it on its first call; until then the light stays as it was created.
  work->task = *out;
  work->texture = texture;
  return S_OK;
}

TaskResult BattleLightDraw(CTaskInfo* task) {
  TWork_CBattlePuxLight* work = nullptr;
  if (FAILED(GetTaskWork(task, &work))) return TaskResult::Continue;
  SceneScope scene(&g_Graphics);
  if (!BeginBattleScene(&scene)) return TaskResult::Continue;
  work->Draw(g_Graphics.GetDevice());
  return TaskResult::Continue;
}

TWork_CBattlePuxLight* BattleLightOf(CTaskInfo* lightTask) {
  TWork_CBattlePuxLight* work = nullptr;
  if (lightTask == nullptr) return nullptr;
  KP_LOG_IF_FAILED(GetTaskWork(lightTask, &work));
  return work;
}
