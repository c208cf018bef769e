// The device states the 3D scenes set, cached so that a value already in
// force makes no device call, and kept valid across frames by one state block
// shared by every scene: the scene captures the device into it after drawing
// and applies it before.
#pragma once

#include "d3d9/D3D9.h"
#include "win32/Win32Types.h"

constexpr DWORD kSceneCacheStages = 8;
constexpr DWORD kSceneFirstRenderState = 7;
constexpr DWORD kSceneLastRenderState = 209;
constexpr DWORD kSceneLastStageState = 32;

class CSceneStateCache {
 public:
  CSceneStateCache();
  ~CSceneStateCache();
  CSceneStateCache(const CSceneStateCache&) = delete;
  CSceneStateCache& operator=(const CSceneStateCache&) = delete;

  // 0x8876086C without device or capabilities; 0 when a block exists already;
  // else a block of every state, captured, applied and read back.
  HRESULT Create(const D3DCAPS9* caps, IDirect3DDevice9* device);
  HRESULT Refresh();
  void Release();
  // E_FAIL without a block.
  HRESULT Apply();
  HRESULT Capture();
  bool HasBlock() const { return m_block != nullptr; }
  IDirect3DDevice9* GetDevice() const { return m_device; }

  // Each returns 0x8876086C without a device or for an index out of range,
  // and 0 without a device call when the value is in force.
  HRESULT SetRenderState(DWORD state, DWORD value);
  // The cached value, or -1.
  DWORD GetRenderState(DWORD state) const;
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture);
  HRESULT SetTextureStageState(DWORD stage, DWORD type, DWORD value);
  // Null selects the default material (white diffuse, power 1).
  HRESULT SetMaterial(const D3DMATERIAL9* material);

 private:
  DWORD TextureStages() const;
  DWORD BlendStages() const;

  IDirect3DDevice9* m_device;
  D3DCAPS9 m_caps;
  IDirect3DStateBlock9* m_block;
  DWORD m_renderStates[kSceneLastRenderState + 1];
  IDirect3DBaseTexture9* m_textures[kSceneCacheStages];
  DWORD m_stageStates[kSceneCacheStages][kSceneLastStageState + 1];
  D3DMATERIAL9 m_material;
};

// The one block of the program.
CSceneStateCache& SharedSceneStateCache();
