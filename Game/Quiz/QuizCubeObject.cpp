/*
 * Draws a textured, turning solid whose faces show either the characters of a text or pictures
 * from an archive. CreateQuiz3DObjectTask checks and copies the settings, then the task moves from
 * Quiz3DObjectLoad through Quiz3DObjectWait to Quiz3DObjectRun, with Quiz3DObjectEndAnimation
 * taking over while the object grows or shrinks. The shape is built twice: once during loading,
 * which yields the triangle count that AssignTextures needs, and again afterwards with each
 * triangle's texture cell applied. All steps share the CQuiz3DObjectWork, and drawing starts only
 * after the wait step has filled it.
 */
#include "Game/Quiz/QuizCubeObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Game/hobotanutility/SolidRenderStates.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace {

constexpr float kEdge = 0.001f;  // texture coordinate 0 at a face edge
constexpr INT kScaleMs = 500;    // the grow and shrink animations
constexpr DWORD kWhite = 0xFFFFFFFFu;

// Only an exact 0 is moved; 0.5 and 1 pass through. BuildShape scales afterwards, so in a cell of
// 0.5 the edge ends up at 0.0005.
float Edge(float t) { return t == 0.0f ? kEdge : t; }

struct Corner {
  float x, y, z, u, v;
};

// Triangles share no vertices. BuildShape relies on this: it finds the triangle of vertex v as v /
// 3 and scales its coordinates by that triangle's own cell.
void Triangle(std::vector<SQuizCubeVertex>* out, const Corner& a, const Corner& b,
              const Corner& c) {
  for (const Corner* k : {&a, &b, &c})
    out->push_back(SQuizCubeVertex{k->x, k->y, k->z, kWhite, Edge(k->u), Edge(k->v)});
}

// A box's six faces, each as two triangles; face f's picture spans u0..u1, v0..v1.
template <class Span>
void Box(std::vector<SQuizCubeVertex>* out, float hx, float hy, float hz, Span&& span) {
  // Corners of each face: top left, top right, bottom left, bottom right.
  const float faces[6][4][3] = {
      {{-hx, hy, -hz}, {hx, hy, -hz}, {-hx, -hy, -hz}, {hx, -hy, -hz}},  // front
      {{hx, hy, hz}, {-hx, hy, hz}, {hx, -hy, hz}, {-hx, -hy, hz}},      // back
      {{-hx, hy, hz}, {-hx, hy, -hz}, {-hx, -hy, hz}, {-hx, -hy, -hz}},  // left
      {{hx, hy, -hz}, {hx, hy, hz}, {hx, -hy, -hz}, {hx, -hy, hz}},      // right
      {{-hx, hy, hz}, {hx, hy, hz}, {-hx, hy, -hz}, {hx, hy, -hz}},      // top
      {{-hx, -hy, -hz}, {hx, -hy, -hz}, {-hx, -hy, hz}, {hx, -hy, hz}},  // bottom
  };
  for (int f = 0; f < 6; ++f) {
    float u0, u1, v0, v1;
    span(f, &u0, &u1, &v0, &v1);
    const float(*p)[3] = faces[f];
    const Corner a{p[0][0], p[0][1], p[0][2], u0, v0}, b{p[1][0], p[1][1], p[1][2], u1, v0},
        c{p[2][0], p[2][1], p[2][2], u0, v1}, d{p[3][0], p[3][1], p[3][2], u1, v1};
    // Both halves run clockwise seen from outside the box. They are also added one after the
    // other, so triangles 2f and 2f + 1 belong to face f, which AssignTextures uses to give a face
    // one picture.
    Triangle(out, a, b, c);
    Triangle(out, c, b, d);
  }
}

DWORD FrameMs() { return g_GameClock.GetClampedStep(); }

}  // namespace

// Returns a plain triangle list: 36 vertices for shapes 0 and 3, 18 for shape 1, 24 for shape 2.
// Another shape number gives an empty list, which BuildShape refuses.
std::vector<SQuizCubeVertex> BuildQuizCubeShape(DWORD shape, float width, float height,
                                                float depth) {
  const float hx = width / 2, hy = height / 2, hz = depth / 2;
  std::vector<SQuizCubeVertex> out;
  switch (shape) {
    case 0:
      Box(&out, hx, hy, hz, [](int, float* u0, float* u1, float* v0, float* v1) {
        *u0 = 0, *u1 = 1, *v0 = 0, *v1 = 1;
      });
      break;
    case 1: {
      // A wedge narrowing to a point: four sides and a square base.
      const Corner apex{0, hy, 0, 0.5f, 0};
      const Corner base[4] = {
          {-hx, -hy, -hz, 0, 1}, {hx, -hy, -hz, 1, 1}, {hx, -hy, hz, 0, 1}, {-hx, -hy, hz, 1, 1}};
      // The next corner comes before the current one to keep the sides clockwise from outside.
      // Since u alternates 0, 1, 0, 1 round the base, each side spans the full picture width,
      // mirrored on every second side.
      for (int s = 0; s < 4; ++s) Triangle(&out, apex, base[(s + 1) % 4], base[s]);
      // The base needs corners of its own: the sides have v = 1 at all four, while the base
      // spreads v from 0 to 1 to show the picture as a square.
      const Corner q[4] = {
          {-hx, -hy, -hz, 0, 0}, {hx, -hy, -hz, 1, 0}, {-hx, -hy, hz, 0, 1}, {hx, -hy, hz, 1, 1}};
      Triangle(&out, q[0], q[1], q[2]);
      Triangle(&out, q[2], q[1], q[3]);
      break;
    }
    case 2: {
      // Eight triangles about an equator, apexes up and down.
      const Corner ring[4] = {
          {-hx, 0, -hz, 0, 1}, {hx, 0, -hz, 1, 1}, {hx, 0, hz, 0, 1}, {-hx, 0, hz, 1, 1}};
      const Corner top{0, hy, 0, 0.5f, 0}, bottom{0, -hy, 0, 0.5f, 0};
      // The lower triangle takes the ring corners in the opposite order, because seen from outside
      // its apex lies below them. Upper and lower alternate, so triangles 2s and 2s + 1 are the
      // two halves of side s and share a picture under texture kind 0.
      for (int s = 0; s < 4; ++s) {
        Triangle(&out, top, ring[(s + 1) % 4], ring[s]);
        Triangle(&out, bottom, ring[s], ring[(s + 1) % 4]);
      }
      break;
    }
    // Face 3 gets u 0.5..1 and v 0.5..1. There are four quarters for six faces, so faces 4 and 5
    // repeat those of faces 0 and 1.
    case 3:
      // Each face takes one quarter of the picture, in halves across and down.
      Box(&out, hx, hy, hz, [](int f, float* u0, float* u1, float* v0, float* v1) {
        *u0 = 0.5f * float(f % 2), *u1 = *u0 + 0.5f;
        *v0 = 0.5f * float((f / 2) % 2), *v1 = *v0 + 0.5f;
      });
      break;
    default: break;
  }
  return out;
}

// Angles are in degrees, and the factor turns them into radians (90 becomes about 1.5708). The
// offset is taken off x and y only: position (10, 20, 5) with offset (4, 6) lands at (6, 14, 5).
D3DXMATRIX QuizCubeWorld(const float rotation[3], const float position[3], const float offset[2]) {
  const float x = rotation[0] * 0.017453292f, y = rotation[1] * 0.017453292f,
              z = rotation[2] * 0.017453292f;
  const float cx = std::cos(x), sx = std::sin(x), cy = std::cos(y), sy = std::sin(y),
              cz = std::cos(z), sz = std::sin(z);
  // This is Rz * Ry * Rx written out for row vectors, so a point turns about z first, then y, then
  // x, and is moved last. Changing the order changes the pose as soon as two angles are non-zero.
  return D3DXMATRIX(cy * cz, sx * sy * cz + cx * sz, sx * sz - cx * cz * sy, 0,   //
                    -cy * sz, cx * cz - sx * sy * sz, cx * sz * sy + sx * cz, 0,  //
                    sy, -sx * cy, cx * cy, 0,                                     //
                    position[0] - offset[0], position[1] - offset[1], position[2], 1);
}

// ---------------------------------------------------------------------------
// The work
// ---------------------------------------------------------------------------
CQuiz3DObjectWork::CQuiz3DObjectWork() { D3DXMatrixIdentity(&world); }

CQuiz3DObjectWork::~CQuiz3DObjectWork() {
  ReleaseBuffers();
  textures.Release();
}

// Nulling the pointers makes a second call harmless: Quiz3DObjectRelease calls this, and so does
// the destructor.
void CQuiz3DObjectWork::ReleaseBuffers() {
  if (vertexBuffer) vertexBuffer->Release();
  if (spareBuffer) spareBuffer->Release();
  vertexBuffer = spareBuffer = nullptr;
}

// Needs triangleCount from an earlier BuildShape, and must itself run before the BuildShape that
// is to apply the cells.
void CQuiz3DObjectWork::AssignTextures() {
  // The faces' pictures: characters of the text, else the list's pictures.
  std::vector<IDirect3DTexture9*> sources;
  std::vector<D3DXVECTOR2> cells;
  // The cell is the part of the texture that the picture fills: 100 of 128 texels gives 0.78125.
  // It stays at 1 when the texture or its size is unknown. A missing texture still takes a place
  // in both lists, so the pictures after it keep their faces.
  auto add = [&](CVTexture* texture, float width, float height) {
    IDirect3DTexture9* d3d = texture ? texture->GetD3DTexture() : nullptr;
    D3DSURFACE_DESC desc{};
    D3DXVECTOR2 cell(1.0f, 1.0f);
    if (d3d && SUCCEEDED(d3d->GetLevelDesc(0, &desc)) && desc.Width && desc.Height && width > 0 &&
        height > 0)
      cell = D3DXVECTOR2(std::min(1.0f, width / desc.Width), std::min(1.0f, height / desc.Height));
    sources.push_back(d3d);
    cells.push_back(cell);
  };
  if (!text.empty()) {
    for (const auto& c : textTextures.Chars()) {
      const SHobGlyphPlacement& p = c->GetPlacement();
      add(c->GetTexture(), float(std::max(p.advance, p.glyphWidth)), float(p.cellHeight));
    }
  } else {
    for (const std::string& picture : pictures) {
      const STextureLoadEntry* e = textures.FindTexture(archive.c_str(), picture.c_str());
      add(e ? e->pair.video : nullptr, e ? float(e->pair.size[0]) : 0.0f,
          e ? float(e->pair.size[1]) : 0.0f);
    }
  }
  triangleTextures.assign(triangleCount, nullptr);
  triangleCells.assign(triangleCount, D3DXVECTOR2(1.0f, 1.0f));
  if (sources.empty()) return;
  // When the sources run out, the last one repeats. A box with four pictures under kind 0 gives
  // triangles 0 to 7 two each, and triangles 8 to 11 show the fourth picture again.
  for (UINT t = 0; t < triangleCount; ++t) {
    // Kind 0: a picture for each pair of triangles; the others one a triangle.
    const size_t n = std::min<size_t>(textureKind == 0 ? t / 2 : t, sources.size() - 1);
    triangleTextures[t] = sources[n];
    triangleCells[t] = cells[n];
  }
}

HRESULT CQuiz3DObjectWork::BuildShape() {
  std::vector<SQuizCubeVertex> vertices = BuildQuizCubeShape(shapeKind, size[0], size[1], size[2]);
  KP_FAIL_IF(vertices.empty(), E_INVALIDARG);
  vertexCount = UINT(vertices.size());
  triangleCount = vertexCount / 3;
  // On the first build triangleCells is still empty, so the loop does nothing and the coordinates
  // stay unscaled.
  for (UINT v = 0; v < vertexCount && v / 3 < triangleCells.size(); ++v) {
    vertices[v].u *= triangleCells[v / 3].x;
    vertices[v].v *= triangleCells[v / 3].y;
  }
  IDirect3DDevice9* device = g_Graphics.GetDevice();
  KP_FAIL_IF(!device, E_POINTER);
  const UINT bytes = UINT(vertices.size() * sizeof(SQuizCubeVertex));
  // The second build refills the buffer of the first. It fits because the shape kind, and with it
  // the vertex count, does not change in between. Being in the managed pool, the buffer also
  // survives a device reset.
  if (!vertexBuffer)
    KP_RETURN_IF_FAILED(device->CreateVertexBuffer(bytes, 0, kQuizCubeFvf, D3DPOOL_MANAGED,
                                                   &vertexBuffer, nullptr));
  void* data = nullptr;
  KP_RETURN_IF_FAILED(vertexBuffer->Lock(0, bytes, &data, 0));
  std::memcpy(data, vertices.data(), bytes);
  vertexBuffer->Unlock();
  return S_OK;
}

HRESULT CQuiz3DObjectWork::Draw() {
  IDirect3DDevice9* device = g_Graphics.GetDevice();
  D3DXMATRIX view, projection;
  // From 370 units away, the 43.531 degree vertical view below covers about 295 units of height at
  // z = 0, which sets how large a given size appears.
  const D3DXVECTOR3 eye(0, 0, -370), at(0, 0, 0), up(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  // Used as it stands when the back buffer can't be read or reports a height of 0.
  float aspect = 16.0f / 9.0f;
  IDirect3DSurface9* back = nullptr;
  if (SUCCEEDED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) {
    D3DSURFACE_DESC desc{};
    if (SUCCEEDED(back->GetDesc(&desc)) && desc.Height) aspect = float(desc.Width) / desc.Height;
    // GetBackBuffer added a reference; keeping it would make a later device reset fail.
    back->Release();
  }
  D3DXMatrixPerspectiveFovLH(&projection, 43.531f * 0.017453292f, aspect, 1.0f, 10000.0f);
  device->SetTransform(D3DTS_VIEW, &view);
  device->SetTransform(D3DTS_PROJECTION, &projection);
  // The spins are added to a copy, so the base rotation in the work does not drift from frame to
  // frame.
  float angles[3];
  for (int i = 0; i < 3; ++i) angles[i] = rotation[i] + float(spins[i].GetValue());
  D3DXMATRIX scaling;
  D3DXMatrixScaling(&scaling, currentScale[0], currentScale[1], currentScale[2]);
  world = MultiplyMatrix(scaling, QuizCubeWorld(angles, position, offset));
  device->SetTransform(D3DTS_WORLD, &world);
  SetSolidRenderStates(device);
  // With reference 0 and greater-or-equal, every alpha value passes the test, so no pixel is
  // dropped by it.
  device->SetRenderState(D3DRS_ALPHAREF, 0);
  device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  device->SetFVF(kQuizCubeFvf);
  device->SetStreamSource(0, vertexBuffer, 0, sizeof(SQuizCubeVertex));
  // Runs of triangles with one texture, one draw each.
  for (UINT t = 0; t < triangleCount;) {
    UINT end = t + 1;
    while (end < triangleCount && triangleTextures[end] == triangleTextures[t]) ++end;
    device->SetTexture(0, triangleTextures[t]);
    // A box with six different pictures under kind 0 takes six draws of two triangles; with a
    // single picture it takes one draw of twelve.
    KP_RETURN_IF_FAILED(device->DrawPrimitive(D3DPT_TRIANGLELIST, t * 3, end - t));
    t = end;
  }
  // Unbinding makes the device drop its references to the texture and the vertex buffer.
  device->SetTexture(0, nullptr);
  device->SetStreamSource(0, nullptr, 0, 0);
  return S_OK;
}

// ---------------------------------------------------------------------------
// The task
// ---------------------------------------------------------------------------
HRESULT CreateQuiz3DObjectTask(CTaskInfo** out, CTaskInfo* parent,
                               const SQuiz3DObjectCreateInfo& info) {
  // An empty string counts as not given. If text and pictures are both given, both are stored but
  // the text wins: the load step then adds no pictures and AssignTextures reads the characters.
  const bool hasText = info.text && *info.text;
  const bool hasPictures = info.archive && *info.archive && !info.pictures.empty();
  KP_FAIL_IF(info.shapeKind >= kQuizCubeShapeCount ||
                 info.textureKind >= kQuizCubeTextureKindCount || info.size[0] < 1.0f ||
                 info.size[1] < 1.0f || info.size[2] < 1.0f || (!hasText && !hasPictures),
             E_INVALIDARG);
  CTaskInfo* task = nullptr;
  auto* work =
      CreateWorkTask<CQuiz3DObjectWork>(nullptr, "CQuiz3DObjectWork", &task, &Quiz3DObjectRelease);
  if (!work) return E_FAIL;
  work->shapeKind = info.shapeKind;
  work->textureKind = info.textureKind;
  std::copy(info.size, info.size + 3, work->size);
  std::copy(info.position, info.position + 3, work->position);
  std::copy(info.offset, info.offset + 2, work->offset);
  std::copy(info.rotation, info.rotation + 3, work->rotation);
  if (hasText) work->text = info.text;
  if (hasPictures) {
    work->archive = info.archive;
    work->pictures = info.pictures;
  }
  SetTaskProcedure(task, &Quiz3DObjectLoad, nullptr);
  // Draws nothing for now: triangleTextures, which Draw indexes, is not filled until
  // Quiz3DObjectWait, which then puts the real draw procedure in.
  SetTaskDrawProcedure(task, &TaskNullDraw, nullptr);
  task->SetPriority(info.movePriority);
  SetTaskDrawPriority(task, info.drawPriority);
  task->Show();
  LinkTask(parent, task, 1);
  if (out) *out = task;
  return S_OK;
}

// Flags set while the object is still loading wait in the work until Quiz3DObjectRun looks at
// them.
HRESULT SetQuiz3DObjectFlags(CTaskInfo* task, DWORD flags) {
  CQuiz3DObjectWork* work = nullptr;
  KP_RETURN_IF_FAILED(GetTaskWork(task, &work));
  work->flags = flags;
  return S_OK;
}

namespace {

// Spins restart whenever they finish.
void Spin(CQuiz3DObjectWork* work) {
  // A restart takes the angle from spinRange back to 0, so the turn looks continuous only if the
  // range is a multiple of 360 degrees.
  for (int i = 0; i < 3; ++i)
    if (!work->spins[i].Advance(static_cast<INT>(FrameMs())))
      work->spins[i].Start(work->spinMs[i], 0, work->spinRange[i]);
}

}  // namespace

TaskResult Quiz3DObjectLoad(CTaskInfo* task) {
  auto* work = GetTaskWorkOrReport<CQuiz3DObjectWork>(task);
  if (!work) return TaskResult::Error;
  HRESULT hr = S_OK;
  if (work->text.empty()) {
    for (const std::string& picture : work->pictures) {
      hr = work->textures.AddTexture(work->archive.c_str(), picture.c_str(), 1);
      if (FAILED(hr)) break;
    }
  }
  if (SUCCEEDED(hr)) hr = work->textures.StartLoading();
  // Gives triangleCount for AssignTextures, and lets a bad shape or a missing device fail here,
  // before the wait.
  if (SUCCEEDED(hr)) hr = work->BuildShape();
  if (SUCCEEDED(hr) && !work->text.empty()) {
    SHobTextDesc desc;
    desc.text = work->text.c_str();
    desc.height = 32;
    desc.weight = 200;
    desc.colour = 0xFFFFFF;
    desc.antialias = g_GameSystemInf.GetTextAntialiasFormat();
    work->textTextures.Build(work->text.c_str(), desc);
  }
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  SetTaskProcedure(task, &Quiz3DObjectWait, nullptr);
  return TaskResult::Continue;
}

TaskResult Quiz3DObjectWait(CTaskInfo* task) {
  auto* work = GetTaskWorkOrReport<CQuiz3DObjectWork>(task);
  if (!work) return TaskResult::Error;
  if (!work->textures.IsLoadingFinished()) return TaskResult::Continue;
  // This order matters: BuildShape reads the cells that AssignTextures sets.
  work->AssignTextures();
  const HRESULT hr = work->BuildShape();
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  for (int i = 0; i < 3; ++i) work->spins[i].Start(work->spinMs[i], 0, work->spinRange[i]);
  SetTaskProcedure(task, &Quiz3DObjectRun, nullptr);
  SetTaskDrawProcedure(task, &Quiz3DObjectDraw, nullptr);
  return TaskResult::Continue;
}

TaskResult Quiz3DObjectRun(CTaskInfo* task) {
  auto* work = GetTaskWorkOrReport<CQuiz3DObjectWork>(task);
  if (!work) return TaskResult::Error;
  Spin(work);
  if (work->flags & (kQuizCubeGrow | kQuizCubeShrink)) {
    const bool grow = (work->flags & kQuizCubeGrow) != 0;
    work->scaleMotion.StartMs(kScaleMs, grow ? 0.0f : 1.0f, grow ? 1.0f : 0.0f, 0);
    // Applied at once, so that a growing object is already at scale 0 at its next draw and doesn't
    // flash up at full size.
    for (float& s : work->currentScale) s = work->scaleMotion.GetValue();
    SetTaskProcedure(task, &Quiz3DObjectEndAnimation, nullptr);
  }
  return TaskResult::Continue;
}

TaskResult Quiz3DObjectEndAnimation(CTaskInfo* task) {
  auto* work = GetTaskWorkOrReport<CQuiz3DObjectWork>(task);
  if (!work) return TaskResult::Error;
  Spin(work);
  const bool running = work->scaleMotion.AdvanceSkippableMs(FrameMs()) != 0;
  // The motion runs between 0 and 1 and multiplies the object's own scale: scale 2 at 0.5 gives 1.
  // This comes before the running check so that the final value is applied too.
  for (int i = 0; i < 3; ++i) work->currentScale[i] = work->scale[i] * work->scaleMotion.GetValue();
  if (running) return TaskResult::Continue;
  const bool shrink = (work->flags & kQuizCubeShrink) != 0;
  // Cleared before going back to Quiz3DObjectRun, which would otherwise start the same animation
  // again. The shrink flag is read first because it decides whether the task ends.
  work->flags = 0;
  if (shrink) {
    EndTask(task);
    return TaskResult::Continue;
  }
  SetTaskProcedure(task, &Quiz3DObjectRun, nullptr);
  return TaskResult::Continue;
}

TaskResult Quiz3DObjectDraw(CTaskInfo* task) {
  auto* work = GetTaskWorkOrReport<CQuiz3DObjectWork>(task);
  if (!work) return TaskResult::Error;
  // A failed BeginScene costs this one frame; the task carries on and tries again at the next
  // draw.
  if (FAILED(g_Graphics.BeginScene())) return TaskResult::Continue;
  g_Graphics.ResetViewport();
  g_Graphics.ApplyStateBlock();
  g_Graphics.SetupTransforms();
  // A failure is logged rather than returned, so EndScene still closes the scene opened above.
  KP_LOG_IF_FAILED(work->Draw());
  g_Graphics.EndScene();
  return TaskResult::Continue;
}

TaskResult Quiz3DObjectRelease(CTaskInfo* task) {
  CQuiz3DObjectWork* work = nullptr;
  // A task without its work is accepted here, and the final release still runs.
  if (SUCCEEDED(FindTaskWork(task, &work)) && work) {
    work->ReleaseBuffers();
    work->textures.Release();
  }
  return ReleaseTaskWork(task);
}
