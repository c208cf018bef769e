// The quiz cube object: a small solid (a box, a wedge, an eight-sided solid or
// a box mapped in halves) spinning slowly in front of a fixed camera, its faces
// covered by pictures of a texture list or by the characters of a text.
#pragma once

#include <string>
#include <vector>

#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TaskSystem/TaskWork.h"
#include "Common/WindowControl/TimedRamp.h"
#include "Game/hobotanutility/HobTextRender.h"
#include "Game/hobotanutility/MotionValue.h"
#include "Game/hobotanutility/VpakMulTextureLoader.h"
#include "d3dx9/D3DX9.h"
#include "win32/Win32Types.h"

// Position, colour, one texture coordinate pair: 24 bytes.
struct SQuizCubeVertex {
  float x, y, z;
  DWORD colour;
  float u, v;
};
constexpr DWORD kQuizCubeFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;
constexpr DWORD kQuizCubeShapeCount = 4;
constexpr DWORD kQuizCubeTextureKindCount = 4;
// Flags: bit 0 grows the solid from nothing, bit 1 shrinks it away and ends the task.
constexpr DWORD kQuizCubeGrow = 1;
constexpr DWORD kQuizCubeShrink = 2;

// The vertices of a shape (0..3) of the given size, centred on the origin;
// texture coordinates of 0 at face edges are 0.001.
std::vector<SQuizCubeVertex> BuildQuizCubeShape(DWORD shape, float width, float height,
                                                float depth);
// The world matrix of rotation angles (degrees) and a position less an
// offset in x and y.
D3DXMATRIX QuizCubeWorld(const float rotation[3], const float position[3], const float offset[2]);

class CQuiz3DObjectWork : public ITaskWork {
 public:
  CQuiz3DObjectWork();
  ~CQuiz3DObjectWork() override;
  const char* GetName() const override { return "CQuiz3DObjectWork"; }

  // Fills the vertex buffer with the shape, coordinates moved into the picture
  // part of each face's texture.
  HRESULT BuildShape();
  // The texture of each triangle by the texture kind.
  void AssignTextures();
  void ReleaseBuffers();
  HRESULT Draw();

  IDirect3DVertexBuffer9* vertexBuffer = nullptr;
  IDirect3DVertexBuffer9* spareBuffer = nullptr;
  UINT vertexCount = 0;
  UINT triangleCount = 0;
  DWORD flags = 0;
  SMotionValue scaleMotion;
  CTimedRamp spins[3];
  INT spinMs[3] = {2000, 3500, 2000};
  SHORT spinRange[3] = {360, 360, 360};
  float scale[3] = {1.0f, 1.0f, 1.0f};
  float currentScale[3] = {1.0f, 1.0f, 1.0f};
  D3DXMATRIX world;
  DWORD shapeKind = 0;
  DWORD textureKind = 0;
  float size[3] = {1.0f, 1.0f, 1.0f};
  std::string text;
  CHobStrTexResource textTextures;
  std::string archive;
  std::vector<std::string> pictures;
  CVpakMulTextureLoader textures;
  float position[3] = {0, 0, 0};
  float offset[2] = {0, 0};
  float rotation[3] = {0, 0, 0};
  std::vector<IDirect3DTexture9*> triangleTextures;
  // Texture-coordinate scale of each triangle's picture in its texture.
  std::vector<D3DXVECTOR2> triangleCells;
};

struct SQuiz3DObjectCreateInfo {
  DWORD movePriority = 0;
  DWORD drawPriority = 0;
  DWORD shapeKind = 0;    // 0..3
  DWORD textureKind = 0;  // 0..3; 0 takes a text's characters or pictures by face
  float size[3] = {100.0f, 100.0f, 100.0f};
  float position[3] = {0, 0, 0};
  float offset[2] = {0, 0};       // taken off the position's x and y
  float rotation[3] = {0, 0, 0};  // degrees
  const char* text = nullptr;     // or pictures
  const char* archive = nullptr;
  std::vector<std::string> pictures;
};

// Makes the object under the parent. E_INVALIDARG for a kind outside 0..3, a
// size below 1, or neither text nor pictures; E_FAIL when the task cannot be
// made.
HRESULT CreateQuiz3DObjectTask(CTaskInfo** out, CTaskInfo* parent,
                               const SQuiz3DObjectCreateInfo& info);
// Sets the flags that start the end animations (kQuizCubeGrow, kQuizCubeShrink).
HRESULT SetQuiz3DObjectFlags(CTaskInfo* task, DWORD flags);

TaskResult Quiz3DObjectLoad(CTaskInfo* task);
TaskResult Quiz3DObjectWait(CTaskInfo* task);
TaskResult Quiz3DObjectRun(CTaskInfo* task);
TaskResult Quiz3DObjectEndAnimation(CTaskInfo* task);
TaskResult Quiz3DObjectDraw(CTaskInfo* task);
TaskResult Quiz3DObjectRelease(CTaskInfo* task);
