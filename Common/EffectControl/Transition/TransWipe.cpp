/*
 * Moves pictures across the screen in three ways: a soft-edged wipe, slides in eight directions
 * and a scroll in four. Init of each work class reduces its parameters to a path, Advance moves
 * elapsed time along it, and the draw procedures turn the result into positions. The wipe builds
 * its own vertices from a start point, a direction and a cross vector, while the slides and the
 * scroll place whole pictures at integer offsets. Where the new screen itself has to move, it is
 * copied before anything is drawn over it.
 */
#include "Common/EffectControl/Transition/TransWipe.h"

#include <algorithm>
#include <cmath>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/EffectControl/Transition/TransitionKind.h"
#include "Lib/app/Log.h"

namespace {

constexpr float kHalfWidth = static_cast<float>(CGraphics::kScreenWidth >> 1);
constexpr float kHalfHeight = static_cast<float>(CGraphics::kScreenHeight >> 1);

// Positions are already in screen pixels, as D3DFVF_XYZRHW says, so no matrices apply. The field
// order must match kWipeFvf.
struct WipeVertex {
  float x, y, z, rhw;
  DWORD colour;
  float u, v;
};
constexpr DWORD kWipeFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Slide offsets per direction (up, up-right, right, ... up-left).
constexpr INT32 kSlideX[8] = {0, 1, 1, 1, 0, -1, -1, -1};
// Screen y grows downwards, so up is -1.
constexpr INT32 kSlideY[8] = {-1, -1, 0, 1, 1, 1, 0, -1};

CVTexture* OldPictureOrLog(CTWork_TransitionBase* work) {
  CVTexture* old = work->GetPicture();
  if (!old) LOG_ERROR_HERE();
  return old;
}

TaskResult WipeDraw(CTaskInfo* task) {
  auto* work = GetTransitionWork<CTWork_Trans_Wipe>(task);
  if (!work) return TaskResult::Error;
  CVTexture* old = OldPictureOrLog(work);
  // Checked before BeginScene, so this exit has no scene to close.
  if (!old) return TaskResult::Error;
  if (FAILED(g_Graphics.BeginScene())) return TaskResult::Continue;
  g_Graphics.ResetViewport();
  g_Graphics.ApplyStateBlock();
  const float offset = work->GetOffset();
  const float f1 = offset + work->GetEdge();
  // The old picture is drawn as a soft band from offset to f1 and a solid part from f1 to f2. With
  // travel 740 and edge 100, offset 0 gives 0, 100 and 740; at offset 700 f1 is 800, so f2 follows
  // it and the solid part shrinks to nothing instead of folding back.
  const float f2 = std::max(work->GetTravel(), f1);
  const D3DXVECTOR2 start = work->GetStart();
  const D3DXVECTOR2 direction = work->GetDirection();
  const D3DXVECTOR2 cross = work->GetCross();
  const D3DXVECTOR2 points[6] = {start + direction * offset,     start + direction * f1,
                                 start + direction * f2,         start + direction * offset + cross,
                                 start + direction * f1 + cross, start + direction * f2 + cross};
  // The width divides both x and y below, so the mapping of one texel to one pixel relies on a
  // square texture.
  const float edge = static_cast<float>(old->GsGetWidth());
  WipeVertex vertices[6];
  for (int i = 0; i < 6; ++i) {
    // Points 0 and 3 lie on the trailing side of the band. Their zero alpha fades the old picture
    // out towards the area already uncovered.
    const bool clear = i == 0 || i == 3;
    // Only the positions move by half a pixel, the Direct3D 9 rule for placing texels on pixel
    // centres; the texture coordinates keep the unshifted points.
    vertices[i] = {
        points[i].x - 0.5f, points[i].y - 0.5f, 0.0f, 1.0f, clear ? 0x00FFFFFFu : 0xFFFFFFFFu,
        points[i].x / edge, points[i].y / edge};
  }
  // Points 0 to 2 run along one side of the strip and 3 to 5 along the other. The first two
  // triangles form the soft band, the last two the solid part.
  static constexpr WORD kIndices[12] = {0, 1, 3, 1, 3, 4, 1, 2, 4, 2, 4, 5};
  IDirect3DDevice9* device = g_Graphics.GetDevice();
  SetTransitionQuadState(device, kWipeFvf, old->GetD3DTexture());
  const HRESULT hr = device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 6, 4, kIndices,
                                                    D3DFMT_INDEX16, vertices, sizeof(WipeVertex));
  if (FAILED(hr)) LOG_HR(hr);
  // Unbinding drops the reference the device holds on the old picture's texture.
  device->SetTexture(0, nullptr);
  g_Graphics.EndScene();
  return TaskResult::Continue;
}

TaskResult SlideOutDraw(CTaskInfo* task) {
  auto* work = GetTransitionWork<CTWork_Trans_Slide>(task);
  if (!work) return TaskResult::Error;
  CVTexture* old = OldPictureOrLog(work);
  if (!old) return TaskResult::Error;
  if (SUCCEEDED(g_Graphics.BeginScene())) {
    const POINT current = work->GetCurrent();
    // No copy is needed: the new screen is already in the target and shows wherever the old
    // picture has left.
    DrawScreenPicture(old, current.x, current.y);
    g_Graphics.EndScene();
  }
  return TaskResult::Continue;
}

TaskResult SlideInDraw(CTaskInfo* task) {
  auto* work = GetTransitionWork<CTWork_Trans_Slide>(task);
  if (!work) return TaskResult::Error;
  CVTexture* old = OldPictureOrLog(work);
  if (!old) return TaskResult::Error;
  if (SUCCEEDED(g_Graphics.BeginScene())) {
    // Taken before the old picture covers the target, since this copy is what slides in.
    CTexture* copy = CopyNewScreen();
    DrawScreenPicture(old, 0, 0);
    const POINT target = work->GetTarget();
    const POINT current = work->GetCurrent();
    // The remaining distance is the position, so the new screen starts one screen away on the side
    // the direction names and comes to rest at 0, 0. Direction 2, right, therefore enters from the
    // right edge and moves left.
    DrawScreenPicture(copy, target.x - current.x, target.y - current.y);
    g_Graphics.EndScene();
  }
  return TaskResult::Continue;
}

// New screen and old picture edge to edge, by direction: (new x, new y, old
// x, old y) as multiples of (hi, W or H).
void ScrollDrawPair(CTWork_Trans_Scroll* work, INT32 newX, INT32 newY, INT32 oldX, INT32 oldY) {
  // Both pictures are about to be drawn over the target, so the new screen has to be saved first.
  CTexture* copy = CopyNewScreen();
  DrawScreenPicture(copy, newX, newY);
  DrawScreenPicture(work->GetPicture(), oldX, oldY);
}

constexpr INT32 kW = static_cast<INT32>(CGraphics::kScreenWidth);
constexpr INT32 kH = static_cast<INT32>(CGraphics::kScreenHeight);

void ScrollUp(CTWork_Trans_Scroll* w) {
  const INT32 hi = w->GetAmount();
  // The two positions differ by exactly one screen height, which leaves no gap or overlap. With a
  // height of 480 and an amount of 100, the old picture sits at -100 and the new screen at 380.
  ScrollDrawPair(w, 0, kH - hi, 0, -hi);
}
void ScrollRight(CTWork_Trans_Scroll* w) {
  const INT32 hi = w->GetAmount();
  ScrollDrawPair(w, hi - kW, 0, hi, 0);
}
void ScrollDown(CTWork_Trans_Scroll* w) {
  const INT32 hi = w->GetAmount();
  ScrollDrawPair(w, 0, hi - kH, 0, hi);
}
void ScrollLeft(CTWork_Trans_Scroll* w) {
  const INT32 hi = w->GetAmount();
  ScrollDrawPair(w, kW - hi, 0, -hi, 0);
}
// Indexed by the direction from Init. The order matters there too: odd entries are horizontal,
// which Init uses to choose the distance limit.
void (*const ScrollDirectionTable[4])(CTWork_Trans_Scroll*) = {&ScrollUp, &ScrollRight, &ScrollDown,
                                                               &ScrollLeft};

TaskResult ScrollDraw(CTaskInfo* task) {
  auto* work = GetTransitionWork<CTWork_Trans_Scroll>(task);
  if (!work) return TaskResult::Error;
  g_Graphics.ApplyStateBlock();
  g_Graphics.ResetViewport();
  if (SUCCEEDED(g_Graphics.BeginScene())) {
    ScrollDirectionTable[work->GetDirection()](work);
    g_Graphics.EndScene();
  }
  return TaskResult::Continue;
}

// Holds t at the duration; true when it got there.
bool StepTo(DWORD* elapsed, DWORD step, DWORD duration) {
  *elapsed += step;
  if (*elapsed < duration) return false;
  *elapsed = duration;
  return true;
}

}  // namespace

// Works out the strip in a frame turned by -angle, where the wipe runs along x, then turns the
// result back. For 640 by 480, angle 0 and edge 100, the half extents are 320 and 240, the start
// is (-100, 0), the cross vector (0, 480) and the travel 740.
void CTWork_Trans_Wipe::Init(DWORD duration, float angle, DWORD edge) {
  m_duration = ClampTransitionDuration(duration, 1);
  m_edge = static_cast<float>(std::min(edge, kMaxEdge));
  m_elapsed = 0;
  D3DXMATRIX back, turn;
  D3DXMatrixRotationZ(&back, -angle);
  D3DXMatrixRotationZ(&turn, angle);
  // Two corners about the centre are enough: the other two are their negatives and have the same
  // absolute values.
  const D3DXVECTOR2 corners[2] = {{-kHalfWidth, -kHalfHeight}, {kHalfWidth, -kHalfHeight}};
  D3DXVECTOR4 turned[2];
  D3DXVec2TransformArray(turned, sizeof(D3DXVECTOR4), corners, sizeof(D3DXVECTOR2), &back, 2);
  const float x = std::max(std::fabs(turned[0].x), std::fabs(turned[1].x));
  const float y = std::max(std::fabs(turned[0].y), std::fabs(turned[1].y));
  // A start point and two vectors. A rotation about the origin treats them alike, so they share
  // one call, and only the point is moved from centre-based to screen coordinates afterwards.
  // Starting a further edge width back keeps the soft band off screen at offset 0.
  const D3DXVECTOR2 setup[3] = {{-x - m_edge, -y}, {1.0f, 0.0f}, {0.0f, 2.0f * y}};
  D3DXVECTOR4 placed[3];
  D3DXVec2TransformArray(placed, sizeof(D3DXVECTOR4), setup, sizeof(D3DXVECTOR2), &turn, 3);
  m_start = {placed[0].x + kHalfWidth, placed[0].y + kHalfHeight};
  m_direction = {placed[1].x, placed[1].y};
  m_cross = {placed[2].x, placed[2].y};
  m_offset = 0;
  // Far enough for the trailing side of the band to clear the last corner, so nothing of the old
  // picture is left at the end.
  m_travel = 2.0f * x + m_edge;
}

bool CTWork_Trans_Wipe::Advance(DWORD step) {
  const bool ended = StepTo(&m_elapsed, step, m_duration);
  m_offset = static_cast<float>(m_elapsed) * m_travel / static_cast<float>(m_duration);
  return ended;
}

void CTWork_Trans_Slide::Init(DWORD duration, DWORD direction) {
  m_duration = static_cast<INT32>(ClampTransitionDuration(duration, 1));
  // Wraps rather than rejects: direction 9 becomes 1.
  direction %= 8;
  m_targetX = kW * kSlideX[direction];
  m_targetY = kH * kSlideY[direction];
  m_currentX = m_currentY = 0;
  m_elapsed = 0;
}

bool CTWork_Trans_Slide::Advance(DWORD step) {
  const DWORD t = static_cast<DWORD>(m_elapsed) + step;
  m_elapsed = static_cast<INT32>(t);
  if (t < static_cast<DWORD>(m_duration)) {
    // A 16-bit binary fraction of the way: 250 of 1000 gives 16384, and a target of 640 then gives
    // 160.
    const INT32 fraction = static_cast<INT32>((t << 16) / static_cast<DWORD>(m_duration));
    m_currentX = (m_targetX * fraction) >> 16;
    m_currentY = (m_targetY * fraction) >> 16;
    return false;
  }
  // Set directly, so that rounding in the fraction cannot leave the picture a pixel short.
  m_currentX = m_targetX;
  m_currentY = m_targetY;
  return true;
}

void CTWork_Trans_Scroll::Init(DWORD duration, DWORD direction, DWORD distance) {
  m_duration = ClampTransitionDuration(duration, 1);
  m_direction = direction & 3;
  const DWORD limit = (m_direction & 1) ? CGraphics::kScreenWidth : CGraphics::kScreenHeight;
  // A distance beyond one screen would pull the two pictures past the edge and open a gap. A
  // shorter one is kept, and the scroll then stops part way.
  m_distance = std::min(distance, limit);
  m_elapsed = 0;
}

bool CTWork_Trans_Scroll::Advance(DWORD step) { return StepTo(&m_elapsed, step, m_duration); }

INT32 CTWork_Trans_Scroll::GetAmount() const {
  // At the end the fraction is 65536, which makes the amount exactly the distance; halfway through
  // a distance of 480 it is 32768, giving 240.
  const DWORD fraction = (m_elapsed << 16) / m_duration;
  return static_cast<INT32>(fraction * m_distance) >> 16;
}

HRESULT CreateWipeTask(CTaskInfo** slot, CTaskInfo* parent, DWORD duration, float angle, DWORD edge,
                       DWORD drawPriority) {
  return CreateTransitionKind<CTWork_Trans_Wipe>(
      slot, parent, "Wipe", &WipeDraw, drawPriority,
      [&](CTWork_Trans_Wipe* w) { w->Init(duration, angle, edge); });
}

HRESULT CreateSlideOutTask(CTaskInfo** slot, CTaskInfo* parent, DWORD duration, DWORD direction,
                           DWORD drawPriority) {
  return CreateTransitionKind<CTWork_Trans_Slide>(
      slot, parent, "SlideOut", &SlideOutDraw, drawPriority,
      [&](CTWork_Trans_Slide* w) { w->Init(duration, direction); });
}

// Shares its work class and movement with the slide out; only the draw procedure differs, reading
// the same path as a remaining distance.
HRESULT CreateSlideInTask(CTaskInfo** slot, CTaskInfo* parent, DWORD duration, DWORD direction,
                          DWORD drawPriority) {
  return CreateTransitionKind<CTWork_Trans_Slide>(
      slot, parent, "SlideIn", &SlideInDraw, drawPriority,
      [&](CTWork_Trans_Slide* w) { w->Init(duration, direction); });
}

HRESULT CreateScrollTask(CTaskInfo** slot, CTaskInfo* parent, DWORD duration, DWORD direction,
                         DWORD distance, DWORD drawPriority) {
  return CreateTransitionKind<CTWork_Trans_Scroll>(
      slot, parent, "Scroll", &ScrollDraw, drawPriority,
      [&](CTWork_Trans_Scroll* w) { w->Init(duration, direction, distance); });
}
