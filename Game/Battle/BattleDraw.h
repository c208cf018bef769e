// Drawing helpers the battle's tasks share: the scene of one draw procedure,
// the stage-0 set-ups they use and quads of sheet pictures.
#pragma once

#include "Common/DirectGraphics/Vertex2D.h"
#include "d3d9/D3D9.h"
#include "win32/Win32Types.h"

class CTexture;
class SceneScope;

// Begins the scene of a draw procedure; false (logged) when it cannot, and
// the procedure then draws nothing.
bool BeginBattleScene(SceneScope* scene);

// Culling off, alpha blending on with operation add, source alpha over the
// destination factor given, vertex format 0x144, the texture on stage 0 (null
// unbinds it).
void SetBattleBlendStates(IDirect3DDevice9* device, CTexture* texture, DWORD destBlend);
// Stage 0: colour from arg1 (or arg1 x arg2 when arg2 is not 0), the same
// for alpha.
void SetBattleStage(IDirect3DDevice9* device, DWORD colourArg1, DWORD colourArg2, DWORD alphaArg1,
                    DWORD alphaArg2);
// One quad as a strip of two triangles; a failure is logged.
void DrawBattleQuad(IDirect3DDevice9* device, const CTransformVertex* quad);
// A rectangle of a texture at (x, y) with its size, no rotation or scale.
void PlaceBattleRect(CTransformVertex* quad, INT textureSize, INT left, INT top, INT width,
                     INT height, float x, float y);
