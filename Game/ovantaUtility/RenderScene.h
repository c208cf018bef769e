// A 3D scene as its users see it: opened from an archive member that must
// carry chunk digests, loaded (with the digests of its content chunks
// checked), its textures loaded on the worker, and drawn every frame with its
// own camera and fog after its motion scripts have been stepped.
#pragma once

#include <memory>

#include "Game/ovantaUtility/RenderObjectScene.h"
#include "Game/ovantaUtility/SceneStateCache.h"
#include "Game/ovantaUtility/TepolimaTextureList.h"
#include "Lib/app/File.h"
#include "d3dx9/D3DX9.h"
#include "win32/Win32Types.h"

class CRenderCamera {
 public:
  void SetDevice(IDirect3DDevice9* device) { m_device = device; }
  // Sets the projection and view transforms.
  HRESULT Apply();
  void UpdateDirection();
  // Installs a command list in script slot 0 or 1, bound to the camera's eye
  // and looking angles (false for another slot). Nothing in the scene steps
  // camera scripts; the slots are emptied with the scene data.
  bool SetScript(DWORD slot, DWORD count, const SMotionCommand* commands);

  IDirect3DDevice9* m_device = nullptr;
  D3DXMATRIX view{};
  D3DXMATRIX inverseView{};
  D3DXMATRIX projection{};
  SCameraScriptTarget target{};  // eye, look-at and looking angles
  float offset[3] = {0, 0, 0};
  float roll = 0.0f;       // degrees
  float fov = 0.7853982f;  // radians
  float aspect = 1.3333334f;
  float nearZ = 1.0f;
  float farZ = 500.0f;
  float range = 499.0f;
  float distance = 0.0f;
  float direction[3] = {0, 0, 0};
  SMotionScriptSlot scripts[2];
};

class CRenderFog {
 public:
  void SetDevice(IDirect3DDevice9* device) { m_device = device; }
  // On: colour, start, end, density and mode written, then fog enabled; off:
  // fog disabled and the mode none. Through the cache.
  HRESULT Enable(CSceneStateCache* cache, bool on);

  IDirect3DDevice9* m_device = nullptr;
  DWORD vertexFog = 1;
  DWORD colour = 0xFFFFFFFF;
  DWORD mode = D3DFOG_LINEAR;
  float start = 1000.0f;
  float end = 1200.0f;
  float density = 1.0f;
};

struct SSceneEnvironment {
  float spare[4];
  DWORD fogSwitch;
  DWORD fogColour;
  float fogEnd;
  float fogStart;
  DWORD bloomSwitch;
  DWORD bloomBlur;
  DWORD bloomPower;
  DWORD bloomShade;
  DWORD colourWord;
};

class CRenderScene {
 public:
  CRenderScene();
  ~CRenderScene();
  CRenderScene(const CRenderScene&) = delete;
  CRenderScene& operator=(const CRenderScene&) = delete;

  HRESULT SetupDevice(const D3DCAPS9* caps, IDirect3DDevice9* device);
  HRESULT OpenFile(const char* archivePath, const char* contentName);
  HRESULT ReadScene();
  HRESULT ReadObjects();
  HRESULT ReadTextureList();
  HRESULT ReadInfo();
  HRESULT GetEnvironment(SSceneEnvironment* out) const;
  HRESULT ApplyFogSettings();
  HRESULT LoadTexture(bool synchronous);
  bool IsLoadingFinished(HRESULT* error);
  HRESULT UpdateTexture();
  HRESULT RestorTexture();
  void RequestTextureRelease();
  void ReleaseTextures();
  void ReleaseSceneData();
  void CloseFile();
  void ReleaseStateBlock();
  HRESULT Draw(DWORD elapsedMs, const D3DXMATRIX* parent);
  void SetCameraProjection(float fovDegrees, float aspect, float nearZ, float farZ);
  void SetCameraLookAt(float x, float y, float z);
  void SetCameraPosition(float x, float y, float z);
  void UpdateScripts(DWORD elapsedMs);

  // False without digests or a missing slot; else the chunk body's MD5 in
  // lower-case hexadecimal must equal the stored text.
  bool VerifyChunkDigest(DWORD slot, CMMChankCheck* chunk, DWORD tag);

  void SetHardwareVertex(bool on) { m_hardwareVertex = on ? 1 : 0; }
  DWORD GetHardwareVertex() const { return m_hardwareVertex; }
  const char* GetLastMessage() const { return m_message; }
  HRESULT GetLastResult() const { return m_lastResult; }
  bool IsOpen() const { return m_file != INVALID_HANDLE_VALUE; }

  CRenderObjectScene& Data() { return m_scene; }
  CRenderCamera& Camera() { return m_camera; }
  CRenderFog& Fog() { return m_fog; }
  DWORD GetFogSwitch() const { return m_fogSwitch; }
  void SetFogSwitch(bool on) { m_fogSwitch = on ? 1 : 0; }
  CTepolimaTextureList& Textures() { return m_textures; }

 private:
  void Message(unsigned line, const char* function, const char* format, ...);
  void ApplyProjection();

  HANDLE m_file;
  std::unique_ptr<CArchiveReader> m_reader;
  DWORD m_hardwareVertex;
  char m_paths[2][260];
  const char* m_path[2];
  CRenderObjectScene m_scene;
  CTepolimaTextureList m_textures;
  CRenderCamera m_camera;
  DWORD m_fogSwitch;
  CRenderFog m_fog;
  HRESULT m_lastResult;
  char m_message[2045];
};
