// OpenGL 3.3 core realisation of the device: images as textures and framebuffers,
// fixed-function states as generated programs (cached by state), draws, copies,
// fills and presents.
//
// Orientation: row 0 of every image is its top row, stored at GL row 0, and GL
// window coordinates equal Direct3D screen coordinates shifted by half a pixel
// (Direct3D puts pixel centres on integers, GL on halves). Only Present flips the
// picture, into the window's framebuffer.
#include "d3d9/D3D9GLRenderer.h"
#include "d3d9/D3D9Caret.h"
#include "window/Caret.h"

#include <SDL2/SDL.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kpd3d {

namespace {

// The value is spelled out here because anisotropic filtering is an extension to a 3.3 core
// context. ApplyTextures uses it only where maxAnisotropy() reports more than 1, since a driver
// without the extension answers the enum with an error.
constexpr GLenum kTextureMaxAnisotropy = 0x84FE;  // GL_TEXTURE_MAX_ANISOTROPY
// Starting size of the buffer that takes vertices passed by pointer. SetupVertexArrays replaces it
// with a larger one when a single call needs more, so this is no upper limit.
constexpr size_t kStreamVboSize = 256u << 10;
// The same for indices passed by pointer. Draw grows it as needed.
constexpr size_t kStreamIboSize = 64u << 10;
// The heap's growth ahead of need and the free top it keeps (MakeGLBackend).
constexpr int kHeapTopPad = 1 << 20;
// Free space at the top of the heap beyond which the C library hands memory back. It lies well
// above the pad, so a heap that has just grown by the pad is not trimmed at once.
constexpr int kHeapTrimAt = 4 << 20;

// Fixed attribute slots shared by ProgramFor, which binds the shader names to them before linking,
// and SetupVertexArrays, which points the arrays at them. Because the slots are the same in every
// program, a vertex layout set for one program stays valid when another is bound. Texture
// coordinate set i sits in slot 4 + i.
enum AttribLocation : GLuint {
  kAttrPos = 0,
  kAttrNormal = 1,
  kAttrDiffuse = 2,
  kAttrSpecular = 3,
  kAttrTex0 = 4,  // .. 11
};

// How one Direct3D pixel format is held in GL: the storage, the layout of its bytes in memory, and
// a swizzle giving the channels the format lacks. With ok false the other members must not be
// passed to GL.
struct GLFormat {
  GLint internal;
  GLenum format;
  GLenum type;
  GLint swizzle[4];
  bool ok;
};

// Direct3D names channels from the highest bit down, so A8R8G8B8 lies in memory as B, G, R, A and
// is read as GL_BGRA with a reversed packed type. The X formats share storage with their A
// counterparts and differ in the swizzle, which makes a shader read alpha as 1 whatever the unused
// bits hold. A8 reads as black with alpha, L8 copies its one channel into red, green and blue, and
// A8L8 takes alpha from the second byte.
GLFormat GLFormatOf(D3DFORMAT f) {
  const GLint R = GL_RED, G = GL_GREEN, B = GL_BLUE, A = GL_ALPHA, ONE = GL_ONE, ZERO = GL_ZERO;
  switch (f) {
    case D3DFMT_A8R8G8B8:
      return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, {R, G, B, A}, true};
    case D3DFMT_X8R8G8B8:
      return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, {R, G, B, ONE}, true};
    case D3DFMT_A8B8G8R8: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, {R, G, B, A}, true};
    case D3DFMT_X8B8G8R8: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, {R, G, B, ONE}, true};
    case D3DFMT_R8G8B8: return {GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, {R, G, B, ONE}, true};
    case D3DFMT_R5G6B5: return {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, {R, G, B, ONE}, true};
    case D3DFMT_A1R5G5B5:
      return {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {R, G, B, A}, true};
    case D3DFMT_X1R5G5B5:
      return {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {R, G, B, ONE}, true};
    case D3DFMT_A4R4G4B4:
      return {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, {R, G, B, A}, true};
    case D3DFMT_X4R4G4B4:
      return {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, {R, G, B, ONE}, true};
    case D3DFMT_A8: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {ZERO, ZERO, ZERO, R}, true};
    case D3DFMT_L8: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {R, R, R, ONE}, true};
    case D3DFMT_A8L8: return {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, {R, R, R, G}, true};
    default: return {0, 0, 0, {R, G, B, A}, false};
  }
}

// Maps one factor on its own. The two BOTH factors, which set source and destination together,
// fall to the default here and are dealt with in ApplyFixedStates. GL_CONSTANT_COLOR refers to the
// colour that function sets with BlendColor.
GLenum BlendFactor(DWORD b) {
  switch (b) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    case D3DBLEND_BLENDFACTOR: return GL_CONSTANT_COLOR;
    case D3DBLEND_INVBLENDFACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
  }
}

// Values outside the table, zero included, give plain addition.
GLenum BlendOp(DWORD op) {
  switch (op) {
    case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN: return GL_MIN;
    case D3DBLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
  }
}

GLenum CompareFunc(DWORD f) {
  switch (f) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
  }
}

// The SAT operations stop at the ends of the stencil range, while plain INCR and DECR wrap round.
// GL names them the other way about: its bare GL_INCR is the one that stops, so the pairs must not
// be matched by name.
GLenum StencilOp(DWORD op) {
  switch (op) {
    case D3DSTENCILOP_ZERO: return GL_ZERO;
    case D3DSTENCILOP_REPLACE: return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT: return GL_INCR;
    case D3DSTENCILOP_DECRSAT: return GL_DECR;
    case D3DSTENCILOP_INVERT: return GL_INVERT;
    case D3DSTENCILOP_INCR: return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
  }
}

GLint AddressMode(DWORD a) {
  switch (a) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    case D3DTADDRESS_MIRRORONCE: return GL_MIRRORED_REPEAT;
    default: return GL_REPEAT;
  }
}

// A triangle list is also the fallback for a value outside the enumeration.
GLenum PrimitiveMode(D3DPRIMITIVETYPE t) {
  switch (t) {
    case D3DPT_POINTLIST: return GL_POINTS;
    case D3DPT_LINELIST: return GL_LINES;
    case D3DPT_LINESTRIP: return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
    default: return GL_TRIANGLES;
  }
}

// A D3DCOLOR holds alpha in its top byte, then red, green and blue. For example 0x80FF0000 gives
// out = {1, 0, 0, 0.502}, in the red, green, blue, alpha order that GL calls take.
void ColorToFloats(D3DCOLOR c, float out[4]) {
  out[0] = float((c >> 16) & 0xFF) / 255.0f;
  out[1] = float((c >> 8) & 0xFF) / 255.0f;
  out[2] = float(c & 0xFF) / 255.0f;
  out[3] = float(c >> 24) / 255.0f;
}

// Computes a times b for row vectors, so the transform in a is applied first: world times view
// takes a point from world to view space. The result is built in a local matrix, which lets out be
// the same object as a or b.
void Multiply(const D3DMATRIX& a, const D3DMATRIX& b, D3DMATRIX* out) {
  D3DMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                  a.m[i][3] * b.m[3][j];
  *out = r;
}

// Multiplies a row vector by the matrix. With w = 1 the translation in the fourth row is added, as
// a position needs; with w = 0 it drops out, as a direction needs.
void TransformPoint(const D3DVECTOR& v, float w, const D3DMATRIX& m, float out[4]) {
  for (int j = 0; j < 4; ++j)
    out[j] = v.x * m.m[0][j] + v.y * m.m[1][j] + v.z * m.m[2][j] + w * m.m[3][j];
}

// Turns one texture stage argument into GLSL text. The names it returns are the locals and
// uniforms that FragmentSource declares, so the two must change together. At stage 0 nothing has
// been computed yet, and "current" therefore stands for the diffuse colour.
std::string ArgExpr(DWORD arg, UINT stage) {
  std::string base;
  switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: base = "diffuse"; break;
    case D3DTA_CURRENT: base = stage == 0 ? "diffuse" : "current"; break;
    case D3DTA_TEXTURE: base = "tex"; break;
    case D3DTA_TFACTOR: base = "uTFactor"; break;
    case D3DTA_SPECULAR: base = "specular"; break;
    case D3DTA_TEMP: base = "temp"; break;
    case D3DTA_CONSTANT: base = "uStageConst[" + std::to_string(stage) + "]"; break;
    default: base = "current"; break;
  }
  // Replication comes before the complement, so with both flags set the complement is of the
  // alpha. A texture argument with both becomes (vec4(1.0) - vec4(tex.a)).
  if (arg & D3DTA_ALPHAREPLICATE) base = "vec4(" + base + ".a)";
  if (arg & D3DTA_COMPLEMENT) base = "(vec4(1.0) - " + base + ")";
  return base;
}

// The expression of one stage operation; sw is ".rgb" or ".a".
std::string OpExpr(DWORD op, const std::string& a0, const std::string& a1, const std::string& a2,
                   const char* sw, bool alpha) {
  // Each argument is wrapped in brackets before the swizzle, so a compound expression is swizzled
  // as a whole. The result is left unclamped, because FragmentSource clamps the stage as one vec4;
  // in between, a value may pass 1 or fall below 0.
  std::string A0 = "(" + a0 + ")" + sw, A1 = "(" + a1 + ")" + sw, A2 = "(" + a2 + ")" + sw;
  std::string one = alpha ? "1.0" : "vec3(1.0)";
  switch (op) {
    case D3DTOP_SELECTARG1: return A1;
    case D3DTOP_SELECTARG2: return A2;
    case D3DTOP_MODULATE: return A1 + " * " + A2;
    case D3DTOP_MODULATE2X: return A1 + " * " + A2 + " * 2.0";
    case D3DTOP_MODULATE4X: return A1 + " * " + A2 + " * 4.0";
    case D3DTOP_ADD: return A1 + " + " + A2;
    case D3DTOP_ADDSIGNED: return A1 + " + " + A2 + " - 0.5";
    case D3DTOP_ADDSIGNED2X: return "(" + A1 + " + " + A2 + " - 0.5) * 2.0";
    case D3DTOP_SUBTRACT: return A1 + " - " + A2;
    case D3DTOP_ADDSMOOTH: return A1 + " + " + A2 + " - " + A1 + " * " + A2;
    // GLSL's mix(x, y, t) is x * (1 - t) + y * t, so the second argument goes first: a factor of 1
    // must give argument 1 and a factor of 0 argument 2. The other blend operations and LERP
    // follow the same order.
    case D3DTOP_BLENDDIFFUSEALPHA: return "mix(" + A2 + ", " + A1 + ", diffuse.a)";
    case D3DTOP_BLENDTEXTUREALPHA: return "mix(" + A2 + ", " + A1 + ", tex.a)";
    case D3DTOP_BLENDFACTORALPHA: return "mix(" + A2 + ", " + A1 + ", uTFactor.a)";
    case D3DTOP_BLENDTEXTUREALPHAPM: return A1 + " + " + A2 + " * (1.0 - tex.a)";
    case D3DTOP_BLENDCURRENTALPHA: return "mix(" + A2 + ", " + A1 + ", current.a)";
    // The four MODULATE...ADD operations mix the colour and alpha of argument 1 and exist for
    // colour only. They therefore take the bare a1, without its swizzle, to reach its alpha; in
    // the alpha channel they reduce to argument 1.
    case D3DTOP_MODULATEALPHA_ADDCOLOR: return alpha ? A1 : A1 + " + (" + a1 + ").a * " + A2;
    case D3DTOP_MODULATECOLOR_ADDALPHA:
      return alpha ? A1 : A1 + " * " + A2 + " + vec3((" + a1 + ").a)";
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR:
      return alpha ? A1 : "(1.0 - (" + a1 + ").a) * " + A2 + " + " + A1;
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA:
      return alpha ? A1 : "(" + one + " - " + A1 + ") * " + A2 + " + vec3((" + a1 + ").a)";
    // Colours carry signed vectors stored as 0..1, so each is expanded to -1..1 before the dot
    // product: 0.5 becomes 0 and 1.0 becomes 1. The scalar result goes to all three colour
    // channels, or to alpha alone when the alpha channel is asked for.
    case D3DTOP_DOTPRODUCT3: {
      std::string d = "dot(((" + a1 + ").rgb - 0.5) * 2.0, ((" + a2 + ").rgb - 0.5) * 2.0)";
      return alpha ? d : "vec3(" + d + ")";
    }
    case D3DTOP_MULTIPLYADD: return A0 + " + " + A1 + " * " + A2;
    case D3DTOP_LERP: return "mix(" + A2 + ", " + A1 + ", " + A0 + ")";
    default: return A1;  // pre-modulate and bump mapping: the first argument
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Programs
// ---------------------------------------------------------------------------
struct GLRenderer::Program {
  // The GL program name. GLRenderer deletes it by hand in its destructor and in DropIdleCaches;
  // dropping this struct alone would leak the program.
  GLuint id = 0;
  bool rhw = false;
  bool lighting = false;
  // Uniform locations looked up once after linking. -1 means the linked program has no such
  // uniform, and GL ignores a set to -1. ApplyUniforms relies on this for most of them and tests
  // only where computing the value would be wasted work.
  GLint uRhw = -1, uHalfPixel = -1, uWVP = -1, uWV = -1, uTexMatrix = -1;
  GLint uTFactor = -1, uAlphaRef = -1, uStageConst = -1, uPsConst = -1;
  GLint uMatDiffuse = -1, uMatAmbient = -1, uMatSpecular = -1, uMatEmissive = -1, uMatPower = -1,
        uAmbient = -1, uLightCount = -1, uLightPos = -1, uLightDir = -1, uLightDiffuse = -1,
        uLightSpecular = -1, uLightAmbient = -1, uLightAtt = -1, uLightSpot = -1;
  GLint uFog = -1, uFogColor = -1;
  UINT uniformGeneration = 0;
  // The value of frames_ at the last draw with this program, from which DropIdleCaches works out
  // how long it has been idle.
  uint64_t lastUsedFrame = 0;
};

struct GLRenderer::ProgramKey {
  // Laid out as bytes in a string; see BuildKey.
};

// FNV-1a over the key's bytes. It takes the length from the string, so the zero bytes that fill
// much of a key are hashed like the others. Equal hashes are harmless, as the map still compares
// whole keys.
size_t GLRenderer::ProgramKeyHash::operator()(const std::string& key) const {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : key) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return size_t(h);
}

namespace {

// The part of a texture stage that changes shader text. It is made of bytes alone so that it has
// no padding: the struct is compared and hashed as raw memory, and stray padding would make equal
// states look different.
struct StageKey {
  BYTE colorOp, colorArg1, colorArg2, colorArg0, alphaOp, alphaArg1, alphaArg2, alphaArg0;
  BYTE resultTemp, texBound, texCoordIndex, transform;
};

// The states outside the stages that change shader text, again in bytes alone so there is no
// padding. A key is this header, 19 bytes, followed by 12 bytes for each active stage; two stages
// make 43 bytes. Values that merely feed uniforms do not belong here, since each distinct key
// costs a compiled program.
struct KeyHeader {
  BYTE rhw, diffuse, specular, normal, texCount, lighting, specularEnable, colorVertex;
  BYTE diffuseSource, ambientSource, specularSource, emissiveSource, localViewer, normalize, flat,
      alphaFunc;
  BYTE pixelProgram, stages;
  // Fog: 0 none, a D3DFOGMODE for vertex fog, 0x10 | mode for table (per-pixel) fog.
  BYTE fog;
};

// Marks per-pixel fog in KeyHeader::fog. The D3DFOGMODE values 1 to 3 fit in the low four bits, so
// linear table fog is 0x13 and FogFunction gets the mode back with a mask.
constexpr BYTE kTableFog = 0x10;

// The fog a draw gets: none on pre-transformed vertices; table fog before vertex fog.
BYTE FogKey(const DeviceState& s, bool rhw) {
  // Returning 0 for pre-transformed vertices also means fog code, which needs uWV, is not
  // generated for them; ApplyUniforms sets that matrix only for untransformed vertices.
  if (rhw || !s.rs[D3DRS_FOGENABLE]) return 0;
  const DWORD table = s.rs[D3DRS_FOGTABLEMODE], vertex = s.rs[D3DRS_FOGVERTEXMODE];
  if (table >= D3DFOG_EXP && table <= D3DFOG_LINEAR) return BYTE(kTableFog | table);
  if (vertex >= D3DFOG_EXP && vertex <= D3DFOG_LINEAR) return BYTE(vertex);
  return 0;
}

// GLSL of the fog factor (1: no fog) at view depth d; uFog holds end, 1 / (end -
// start) and density.
std::string FogFunction(BYTE fog) {
  // The text is placed in the vertex shader for vertex fog and in the fragment shader for table
  // fog, and whichever stage gets it must have declared uFog first. For linear fog from 10 to 60,
  // uFog.x is 60 and uFog.y is 0.02, so depth 35 gives (60 - 35) * 0.02 = 0.5.
  std::string s = "float fogFactor(float d) {\n";
  switch (fog & 0x0F) {
    case D3DFOG_EXP: s += "  return clamp(exp(-d * uFog.z), 0.0, 1.0);\n"; break;
    case D3DFOG_EXP2:
      s += "  float e = d * uFog.z;\n  return clamp(exp(-e * e), 0.0, 1.0);\n";
      break;
    default: s += "  return clamp((uFog.x - d) * uFog.y, 0.0, 1.0);\n"; break;
  }
  return s + "}\n";
}

// Collects the state that decides the shader source into a byte string, which is both the cache
// key and the only input to VertexSource and FragmentSource. A state that starts to influence
// either source must be added here, or a program built for another value of it would be reused.
// The structs start zeroed so that unused members compare equal.
std::string BuildKey(const DeviceState& s, bool rhw) {
  KeyHeader h{};
  DWORD fvf = s.fvf;
  h.rhw = rhw;
  h.diffuse = (fvf & D3DFVF_DIFFUSE) != 0;
  h.specular = (fvf & D3DFVF_SPECULAR) != 0;
  h.normal = (fvf & D3DFVF_NORMAL) != 0;
  // The count field of the vertex format can hold more than 8, while there are 8 attribute slots
  // for texture coordinates.
  h.texCount = BYTE(std::min<DWORD>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT, 8));
  h.lighting = !rhw && s.rs[D3DRS_LIGHTING] != 0;
  h.specularEnable = s.rs[D3DRS_SPECULARENABLE] != 0;
  // The material sources and normal handling matter only to lit vertices. Leaving them zero
  // otherwise keeps changes to them from building further copies of the same unlit program.
  if (h.lighting) {
    h.colorVertex = s.rs[D3DRS_COLORVERTEX] != 0;
    h.diffuseSource = BYTE(s.rs[D3DRS_DIFFUSEMATERIALSOURCE]);
    h.ambientSource = BYTE(s.rs[D3DRS_AMBIENTMATERIALSOURCE]);
    h.specularSource = BYTE(s.rs[D3DRS_SPECULARMATERIALSOURCE]);
    h.emissiveSource = BYTE(s.rs[D3DRS_EMISSIVEMATERIALSOURCE]);
    h.localViewer = s.rs[D3DRS_LOCALVIEWER] != 0;
    h.normalize = s.rs[D3DRS_NORMALIZENORMALS] != 0;
  }
  h.flat = s.rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
  h.alphaFunc = s.rs[D3DRS_ALPHATESTENABLE] ? BYTE(s.rs[D3DRS_ALPHAFUNC]) : 0;
  // A test that passes everything is the same as no test, so both share one program.
  if (h.alphaFunc == D3DCMP_ALWAYS) h.alphaFunc = 0;
  h.pixelProgram = s.pixelShader ? BYTE(s.pixelShader->program()) : 0;
  h.fog = FogKey(s, rhw);
  UINT stages = 0;
  StageKey keys[KP_D3D_STAGES]{};
  // A pixel program reads texture 0 alone, so one stage is recorded even if its colour operation
  // is disabled. For the fixed pipeline the first disabled stage ends the chain, and later stages
  // have no effect even when they are set up.
  UINT stageLimit = h.pixelProgram ? 1 : KP_D3D_STAGES;
  for (; stages < stageLimit; ++stages) {
    const DWORD* t = s.tss[stages];
    if (!h.pixelProgram && t[D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
    StageKey& k = keys[stages];
    k.colorOp = BYTE(t[D3DTSS_COLOROP]);
    k.colorArg1 = BYTE(t[D3DTSS_COLORARG1]);
    k.colorArg2 = BYTE(t[D3DTSS_COLORARG2]);
    k.colorArg0 = BYTE(t[D3DTSS_COLORARG0]);
    k.alphaOp = BYTE(t[D3DTSS_ALPHAOP]);
    k.alphaArg1 = BYTE(t[D3DTSS_ALPHAARG1]);
    k.alphaArg2 = BYTE(t[D3DTSS_ALPHAARG2]);
    k.alphaArg0 = BYTE(t[D3DTSS_ALPHAARG0]);
    k.resultTemp = (t[D3DTSS_RESULTARG] & D3DTA_SELECTMASK) == D3DTA_TEMP;
    // Whether a texture is set is part of the key, because a stage without one reads constant
    // white and declares no sampler.
    k.texBound = s.textures[stages] != nullptr;
    k.texCoordIndex = BYTE(t[D3DTSS_TEXCOORDINDEX] & 0x7);
    DWORD ttf = t[D3DTSS_TEXTURETRANSFORMFLAGS];
    // The low byte holds the number of transformed components and the projection flag lies above
    // it, so the flag is folded into bit 7. Three components with projection are stored as 0x83;
    // zero means no transform.
    k.transform = BYTE((ttf & 0xFF) | ((ttf & D3DTTFF_PROJECTED) ? 0x80 : 0));
  }
  h.stages = BYTE(stages);
  std::string key(reinterpret_cast<const char*>(&h), sizeof(h));
  // Just the active stages are appended. The header's stage count tells a reader how many follow.
  key.append(reinterpret_cast<const char*>(keys), sizeof(StageKey) * stages);
  return key;
}

// Writes the vertex shader for a key. Its outputs must match the inputs FragmentSource declares in
// name, type and flat qualifier, or linking fails; both therefore take them from the same key
// members. Unused uniforms may be declared freely, since the linker drops them.
std::string VertexSource(const KeyHeader& h, const StageKey* stages) {
  std::string s = "#version 330 core\n";
  s += "in vec4 aPos;\nin vec3 aNormal;\nin vec4 aDiffuse;\nin vec4 aSpecular;\n";
  for (int i = 0; i < h.texCount; ++i) s += "in vec4 aTex" + std::to_string(i) + ";\n";
  s += "uniform vec4 uRhw;\nuniform vec4 uHalfPixel;\nuniform mat4 uWVP;\nuniform mat4 uWV;\n";
  s += "uniform mat4 uTexMatrix[8];\n";
  const char* q = h.flat ? "flat out" : "out";
  s += std::string(q) + " vec4 vDiffuse;\n" + q + " vec4 vSpecular;\n";
  for (int i = 0; i < h.stages; ++i) s += "out vec4 vTex" + std::to_string(i) + ";\n";
  if (h.lighting) {
    s += "uniform vec4 uMatDiffuse, uMatAmbient, uMatSpecular, uMatEmissive, uAmbient;\n"
         "uniform float uMatPower;\nuniform int uLightCount;\n"
         "uniform vec4 uLightPos[8], uLightDir[8], uLightDiffuse[8], uLightSpecular[8],"
         " uLightAmbient[8], uLightAtt[8], uLightSpot[8];\n";
  }
  if (h.fog) {
    s += h.fog & kTableFog ? "out float vFogDepth;\n" : "out float vFog;\nuniform vec4 uFog;\n";
    if (!(h.fog & kTableFog)) s += FogFunction(h.fog);
  }
  s += "void main() {\n";
  // Fog depth is the z of the position in view space. Vertex fog turns it into a factor here and
  // interpolates that, while table fog interpolates the depth and computes the factor at each
  // pixel.
  if (h.fog) {
    s += "  float fogDepth = (uWV * vec4(aPos.xyz, 1.0)).z;\n";
    s += h.fog & kTableFog ? "  vFogDepth = fogDepth;\n" : "  vFog = fogFactor(fogDepth);\n";
  }
  if (h.rhw) {
    // These vertices are already in pixels and carry 1/w. The shader recovers w, maps pixels to
    // clip space and multiplies by w, so that GL's own division restores the position and textures
    // stay perspective-correct. A stored 0 is read as w = 1 to avoid dividing by zero. Depth goes
    // from 0..1 to GL's -1..1.
    s += "  float w = aPos.w == 0.0 ? 1.0 : 1.0 / aPos.w;\n"
         "  gl_Position = vec4((aPos.x * uRhw.x + uRhw.z) * w, (aPos.y * uRhw.y + uRhw.w) * w,"
         " (2.0 * aPos.z - 1.0) * w, w);\n";
  } else {
    // Clip y is negated because row 0 is the top of the picture here. The half-pixel shift is
    // multiplied by c.w so that it is still half a pixel after the division by w. Depth turns from
    // Direct3D's 0..w into GL's -w..w: z = 0 gives -w and z = w gives w.
    s += "  vec4 c = uWVP * vec4(aPos.xyz, 1.0);\n"
         "  gl_Position = vec4(c.x + c.w * uHalfPixel.x, -c.y + c.w * uHalfPixel.y,"
         " 2.0 * c.z - c.w, c.w);\n";
  }
  // Without lighting, a vertex format lacking a diffuse colour draws white and one lacking a
  // specular colour adds nothing.
  std::string inDiffuse = h.diffuse ? "aDiffuse" : "vec4(1.0)";
  std::string inSpecular = h.specular ? "aSpecular" : "vec4(0.0)";
  if (h.lighting) {
    // Chooses where a material colour comes from. A vertex colour is used only if colour vertices
    // are enabled, the source asks for it and the vertex format has it; in the other cases the
    // material's own colour applies.
    auto source = [&](BYTE src, const char* material) -> std::string {
      if (!h.colorVertex) return material;
      if (src == D3DMCS_COLOR1 && h.diffuse) return "aDiffuse";
      if (src == D3DMCS_COLOR2 && h.specular) return "aSpecular";
      return material;
    };
    s += "  vec4 md = " + source(h.diffuseSource, "uMatDiffuse") + ";\n";
    s += "  vec4 ma = " + source(h.ambientSource, "uMatAmbient") + ";\n";
    s += "  vec4 ms = " + source(h.specularSource, "uMatSpecular") + ";\n";
    s += "  vec4 me = " + source(h.emissiveSource, "uMatEmissive") + ";\n";
    s += "  vec3 P = (uWV * vec4(aPos.xyz, 1.0)).xyz;\n";
    s += h.normal ? "  vec3 N = (uWV * vec4(aNormal, 0.0)).xyz;\n" : "  vec3 N = vec3(0.0);\n";
    // The length test keeps a zero normal from being normalised, which would give undefined values
    // and spread into the whole lighting sum.
    if (h.normalize && h.normal) s += "  if (dot(N, N) > 0.0) N = normalize(N);\n";
    // The direction to the viewer. View space looks along +z, so without a local viewer a constant
    // -z serves for every vertex; a local viewer has it worked out from the vertex position.
    s += "  vec3 V = " + std::string(h.localViewer ? "normalize(-P)" : "vec3(0.0, 0.0, -1.0)") +
         ";\n";
    // The light's type travels in uLightPos.w: 3 is directional, 2 is a spot and the rest is
    // treated as a point light. uLightAtt holds range and the three attenuation factors;
    // uLightSpot holds the cosines of the inner and outer half angles and the falloff. With
    // cosines 0.9 and 0.7 and rho = 0.8, a spot is scaled by 0.5 to the power of the falloff.
    s +=
        "  vec3 amb = uAmbient.rgb * ma.rgb, dif = vec3(0.0), spe = vec3(0.0);\n"
        "  for (int i = 0; i < uLightCount; ++i) {\n"
        "    vec3 L; float att = 1.0;\n"
        "    if (uLightPos[i].w == 3.0) { L = -normalize(uLightDir[i].xyz); }\n"
        "    else {\n"
        "      vec3 d = uLightPos[i].xyz - P; float dist = length(d);\n"
        "      if (dist > uLightAtt[i].x) continue;\n"
        "      L = dist > 0.0 ? d / dist : vec3(0.0, 0.0, 1.0);\n"
        "      att = 1.0 / max(uLightAtt[i].y + uLightAtt[i].z * dist + uLightAtt[i].w * dist * dist,"
        " 1e-6);\n"
        "      if (uLightPos[i].w == 2.0) {\n"
        "        float rho = dot(-L, normalize(uLightDir[i].xyz));\n"
        "        if (rho <= uLightSpot[i].y) att = 0.0;\n"
        "        else if (rho < uLightSpot[i].x) att *= pow((rho - uLightSpot[i].y) /"
        " max(uLightSpot[i].x - uLightSpot[i].y, 1e-6), uLightSpot[i].z);\n"
        "      }\n"
        "    }\n"
        "    amb += uLightAmbient[i].rgb * ma.rgb * att;\n"
        "    float nl = max(dot(N, L), 0.0);\n"
        "    dif += uLightDiffuse[i].rgb * md.rgb * nl * att;\n";
    // Highlights are added only where the light reaches the front of the surface, so a vertex
    // turned away gets none even if its half vector happens to line up.
    if (h.specularEnable)
      s += "    if (nl > 0.0) spe += uLightSpecular[i].rgb * ms.rgb *"
           " pow(max(dot(N, normalize(L + V)), 0.0), uMatPower) * att;\n";
    // Alpha is not lit: it comes straight from the diffuse and specular material sources. Specular
    // stays in its own output because the texture stages act on the diffuse colour and the
    // highlight is added after them.
    s += "  }\n"
         "  vDiffuse = vec4(clamp(me.rgb + amb + dif, 0.0, 1.0), md.a);\n"
         "  vSpecular = vec4(clamp(spe, 0.0, 1.0), ms.a);\n";
  } else {
    s += "  vDiffuse = " + inDiffuse + ";\n  vSpecular = " + inSpecular + ";\n";
  }
  for (int i = 0; i < h.stages; ++i) {
    const StageKey& k = stages[i];
    std::string n = std::to_string(i);
    std::string tc = k.texCoordIndex < h.texCount
                         ? "vec4(aTex" + std::to_string(k.texCoordIndex) + ".xy, 1.0, 0.0)"
                         : "vec4(0.0, 0.0, 1.0, 0.0)";
    if (k.texCoordIndex < h.texCount) {
      // Texture coordinates with three or four components keep them.
      tc = "aTex" + std::to_string(k.texCoordIndex);
    }
    // The coordinate enters the matrix as (u, v, 1, 0), so a two-dimensional translation is taken
    // from the third row, where Direct3D keeps it, and not from the fourth. The divide for
    // projection is by the last transformed component: z for a count of 3, w for 4.
    if ((k.transform & 0x7F) != 0) {
      s += "  vTex" + n + " = uTexMatrix[" + n + "] * vec4(" + tc + ".xy, 1.0, 0.0);\n";
      if (k.transform & 0x80) {
        int count = k.transform & 0x7F;
        const char* comp = count == 2 ? "y" : count == 3 ? "z" : "w";
        s += "  vTex" + n + ".xy /= vTex" + n + "." + comp + ";\n";
      }
    } else {
      s += "  vTex" + n + " = " + tc + ";\n";
    }
  }
  s += "}\n";
  return s;
}

// Writes the fragment shader for a key: either one of the built-in pixel programs or the chain of
// texture stages, then the alpha test and last the fog. The locals set up at the start of main,
// diffuse, specular, current, temp and tex, are the names that ArgExpr and OpExpr write into their
// expressions.
std::string FragmentSource(const KeyHeader& h, const StageKey* stages) {
  std::string s = "#version 330 core\n";
  const char* q = h.flat ? "flat in" : "in";
  s += std::string(q) + " vec4 vDiffuse;\n" + q + " vec4 vSpecular;\n";
  for (int i = 0; i < h.stages; ++i) {
    s += "in vec4 vTex" + std::to_string(i) + ";\n";
    // A sampler is declared only for a stage with a texture. ProgramFor looks each name up and
    // sets just those it finds to their texture unit.
    if (stages[i].texBound) s += "uniform sampler2D uTex" + std::to_string(i) + ";\n";
  }
  s += "uniform vec4 uTFactor;\nuniform float uAlphaRef;\nuniform vec4 uStageConst[8];\n"
       "uniform vec4 uPsConst[8];\nout vec4 fragColor;\n";
  if (h.fog) {
    s += h.fog & kTableFog ? "in float vFogDepth;\nuniform vec4 uFog;\n" : "in float vFog;\n";
    s += "uniform vec4 uFogColor;\n";
    if (h.fog & kTableFog) s += FogFunction(h.fog);
  }
  s += "void main() {\n  vec4 diffuse = vDiffuse;\n  vec4 specular = vSpecular;\n"
       "  vec4 current = diffuse;\n  vec4 temp = vec4(0.0);\n  vec4 tex = vec4(1.0);\n";
  if (h.pixelProgram) {
    // If no texture is bound, tex keeps the opaque white it was set to above, and the programs
    // below work on that.
    if (h.stages > 0 && stages[0].texBound) s += "  tex = texture(uTex0, vTex0.xy);\n";
    switch (static_cast<PixelProgram>(h.pixelProgram)) {
      case PixelProgram::Grayscale:
        // Weighted sum of red, green and blue as perceived brightness. The weights add up to 1, so
        // white stays white. Alpha is carried through and the result is still multiplied by the
        // vertex colour.
        s += "  float l = dot(tex.rgb, vec3(0.299, 0.587, 0.114));\n"
             "  current = vec4(vec3(l), tex.a) * diffuse;\n";
        break;
      case PixelProgram::Sepia:
        s += "  float l = dot(tex.rgb, vec3(0.299, 0.587, 0.114));\n"
             "  current = vec4(clamp(vec3(l * 1.07, l * 0.74, l * 0.43), 0.0, 1.0), tex.a)"
             " * diffuse;\n";
        break;
      case PixelProgram::NegPos:
        s += "  current = vec4(vec3(1.0) - tex.rgb, tex.a) * diffuse;\n";
        break;
      case PixelProgram::TextureConst: s += "  current = tex * uPsConst[0];\n"; break;
      case PixelProgram::Chroma:
      case PixelProgram::ChromaNA:
        // Pixels whose colour lies within uPsConst[1].x of uPsConst[0] get alpha 0, measured as
        // the distance between the colours as points. At exactly that distance the pixel is still
        // removed. The two variants differ only in whether the vertex colour is multiplied in.
        s += "  float dist = distance(tex.rgb, uPsConst[0].rgb);\n"
             "  float keep = dist > uPsConst[1].x ? 1.0 : 0.0;\n";
        s += static_cast<PixelProgram>(h.pixelProgram) == PixelProgram::Chroma
                 ? "  current = vec4(tex.rgb, tex.a * keep) * diffuse;\n"
                 : "  current = vec4(tex.rgb, tex.a * keep);\n";
        break;
      default: s += "  current = tex * diffuse;\n"; break;
    }
  } else {
    for (int i = 0; i < h.stages; ++i) {
      const StageKey& k = stages[i];
      std::string n = std::to_string(i);
      // Each stage has its own block, so the names rgb and a can be declared again in the next
      // one. The variables current, temp and tex live outside the blocks and carry values from
      // stage to stage.
      s += "  {\n";
      if (k.texBound) {
        bool projected = (k.transform & 0x80) != 0;
        (void)projected;
        s += "    tex = texture(uTex" + n + ", vTex" + n + ".xy);\n";
      } else {
        s += "    tex = vec4(1.0);\n";
      }
      std::string c0 = ArgExpr(k.colorArg0, i), c1 = ArgExpr(k.colorArg1, i),
                  c2 = ArgExpr(k.colorArg2, i);
      std::string a0 = ArgExpr(k.alphaArg0, i), a1 = ArgExpr(k.alphaArg1, i),
                  a2 = ArgExpr(k.alphaArg2, i);
      s += "    vec3 rgb = " + OpExpr(k.colorOp, c0, c1, c2, ".rgb", false) + ";\n";
      // A disabled alpha operation passes alpha on unchanged while the colour operation still
      // runs. At stage 0 the value passed on is the diffuse alpha.
      if (k.alphaOp == D3DTOP_DISABLE)
        s += "    float a = " + std::string(i == 0 ? "diffuse.a" : "current.a") + ";\n";
      else
        s += "    float a = " + OpExpr(k.alphaOp, a0, a1, a2, ".a", true) + ";\n";
      // Colour and alpha are computed first and stored together, so an argument that reads current
      // sees the previous stage's value in both. The clamp limits the result before the next stage
      // uses it: a MODULATE2X result of 1.4 goes on as 1.0.
      s += std::string("    ") + (k.resultTemp ? "temp" : "current") +
           " = clamp(vec4(rgb, a), 0.0, 1.0);\n  }\n";
    }
    // The highlight is added after the texture stages, so that textures do not darken it. The
    // built-in pixel programs above leave it out.
    if (h.specularEnable) s += "  current.rgb = clamp(current.rgb + specular.rgb, 0.0, 1.0);\n";
  }
  if (h.alphaFunc) {
    // Indexed by the D3DCMP value, 1 for never to 8 for always. BuildKey has already turned
    // "always" into 0, which skips the test entirely.
    static const char* kOps[] = {"", "false", "<", "==", "<=", ">", "!=", ">=", "true"};
    const char* op = h.alphaFunc <= 8 ? kOps[h.alphaFunc] : "true";
    // Alpha is rounded to the 0..255 scale of the reference value, so an equality test works on
    // whole numbers. Alpha 0.5 becomes floor(127.5 + 0.5) = 128 and passes "equal" with a
    // reference of 128.
    s += "  float a8 = floor(clamp(current.a, 0.0, 1.0) * 255.0 + 0.5);\n";
    if (std::strcmp(op, "false") == 0)
      s += "  discard;\n";
    else if (std::strcmp(op, "true") != 0)
      s += std::string("  if (!(a8 ") + op + " uAlphaRef)) discard;\n";
  }
  // Fog comes last and touches the colour alone, so the alpha used for blending is that of the
  // stages. A factor of 1 keeps the pixel and 0 gives the pure fog colour.
  if (h.fog) {
    s += std::string("  current.rgb = mix(uFogColor.rgb, current.rgb, ") +
         (h.fog & kTableFog ? "fogFactor(vFogDepth)" : "vFog") + ");\n";
  }
  s += "  fragColor = current;\n}\n";
  return s;
}

// On success the caller owns the shader in *out and has to delete it. On failure the shader is
// already deleted, *out is left as it was, and the log is printed together with the source, which
// exists nowhere else because it is generated.
bool CompileShader(const kpgl::GLFunctions& f, GLenum type, const std::string& source,
                   GLuint* out) {
  GLuint shader = f.CreateShader(type);
  const char* text = source.c_str();
  f.ShaderSource(shader, 1, &text, nullptr);
  f.CompileShader(shader);
  GLint ok = 0;
  f.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048] = {0};
    f.GetShaderInfoLog(shader, sizeof(log) - 1, nullptr, log);
    std::fprintf(stderr, "d3d9: shader compile failed: %s\n%s\n", log, source.c_str());
    f.DeleteShader(shader);
    return false;
  }
  *out = shader;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------
std::unique_ptr<GLRenderer> GLRenderer::Create(Device* device, SDL_Window* window,
                                               std::string* error) {
  // The context comes first because the constructor takes the GL functions from it. If Init fails,
  // the unique_ptr runs the destructor, which must therefore cope with a renderer that is only
  // partly set up.
  auto context = kpgl::GLContext::Create(window, error);
  if (!context) return nullptr;
  std::unique_ptr<GLRenderer> renderer(new GLRenderer(device, window, std::move(context)));
  if (!renderer->Init(error)) return nullptr;
  return renderer;
}

// The function table f_ is read from context_, so context_ has to be declared before it in the
// class. The event watch is installed only for a renderer that shows in a window, and watching_
// remembers that the destructor has to remove it.
GLRenderer::GLRenderer(Device* device, SDL_Window* window, std::unique_ptr<kpgl::GLContext> context)
    : device_(device), window_(window), context_(std::move(context)), f_(context_->Functions()) {
  if (window_ && context_->HasWindow()) {
    SDL_AddEventWatch(&GLRenderer::WatchWindow, this);
    watching_ = true;
  }
}

// SDL calls this while an event is being added to its queue, possibly on another thread, so it
// sets a flag and makes no GL call. The flag tells PresentArea and RepeatPresent that the window's
// contents may be lost; they then refuse, and Present clears it. SDL ignores the return value of a
// watch.
int GLRenderer::WatchWindow(void* data, SDL_Event* event) {
  auto* self = static_cast<GLRenderer*>(data);
  if (event->type != SDL_WINDOWEVENT || event->window.windowID != SDL_GetWindowID(self->window_))
    return 0;
  switch (event->window.event) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED: self->exposed_ = true; break;
    default: break;
  }
  return 0;
}

bool GLRenderer::Init(std::string*) {
  GLint maxSize = 0;
  f_.GetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  // If the driver gives no usable answer, a modest limit is assumed.
  maxTextureSize_ = maxSize > 0 ? UINT(maxSize) : 4096;
  // A core context cannot draw without a vertex array object. This single one stays bound for the
  // renderer's life, so the attribute pointers recorded by SetupVertexArrays last from draw to
  // draw.
  f_.GenVertexArrays(1, &vao_);
  f_.BindVertexArray(vao_);
  f_.GenBuffers(1, &streamVbo_);
  f_.GenBuffers(1, &streamIbo_);
  f_.BindBuffer(GL_ARRAY_BUFFER, streamVbo_);
  f_.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(kStreamVboSize), nullptr, GL_STREAM_DRAW);
  streamVboSize_ = kStreamVboSize;
  f_.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, streamIbo_);
  f_.BufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(kStreamIboSize), nullptr, GL_STREAM_DRAW);
  streamIboSize_ = kStreamIboSize;
  f_.GenSamplers(KP_D3D_SAMPLERS, samplers_);
  // Sampler objects are bound to their units once. They override the filter and wrap settings of
  // the textures, so one texture can be sampled differently in two stages and ApplyTextures need
  // not touch texture parameters when it changes.
  for (UINT i = 0; i < KP_D3D_SAMPLERS; ++i) f_.BindSampler(i, samplers_[i]);
  // Two scratch framebuffers for reads and copies, one for each end. They are kept out of fbos_
  // because their attachments change with each use.
  f_.GenFramebuffers(2, copyFbo_);
  // Direct3D takes a flat-shaded triangle's colour from its first vertex, whereas GL by default
  // takes it from the last.
  f_.ProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
  f_.FrontFace(GL_CCW);
  // The scissor test stays on between operations and is steered by its box alone. Code that turns
  // it off for a copy must turn it on again, as clears and draws rely on the box to stay in
  // bounds.
  f_.Enable(GL_SCISSOR_TEST);
  // GL assumes rows padded to 4 bytes. With an alignment of 1 the row length given at each
  // transfer is exact for 1, 2 and 3 byte pixels too.
  f_.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  f_.PixelStorei(GL_PACK_ALIGNMENT, 1);
  return true;
}

GLRenderer::~GLRenderer() {
  // The watch goes first: an event arriving later would call WatchWindow with a destroyed object.
  if (watching_) SDL_DelEventWatch(&GLRenderer::WatchWindow, this);
  if (!context_) return;
  context_->MakeCurrent();
  // Queued names are deleted before the caches are emptied. This also removes the cached
  // framebuffers that use them, so the loop over fbos_ below meets only names that still exist.
  ProcessDeletes();
  for (auto& entry : programs_) f_.DeleteProgram(entry.second->id);
  for (auto& entry : fbos_) f_.DeleteFramebuffers(1, &entry.second);
  f_.DeleteFramebuffers(2, copyFbo_);
  f_.DeleteSamplers(KP_D3D_SAMPLERS, samplers_);
  f_.DeleteBuffers(1, &streamVbo_);
  f_.DeleteBuffers(1, &streamIbo_);
  f_.DeleteVertexArrays(1, &vao_);
  f_.Finish();
}

// Deletes the GL objects queued by QueueDelete, on the thread that owns the context. It makes the
// context current even when nothing is queued, and Enter and Flush depend on that.
void GLRenderer::ProcessDeletes() {
  context_->EnsureCurrent();
  // The flag is read without the lock, so the usual case of an empty queue costs no locking. An
  // entry added just after the read waits for the next call.
  if (!deletePending_.load(std::memory_order_acquire)) return;
  std::vector<unsigned> textures, renderbuffers, buffers;
  {
    // The lists are swapped out under the lock and worked through after it is released, so another
    // thread queueing a deletion does not wait for the driver.
    std::lock_guard<std::mutex> lock(deleteMutex_);
    textures.swap(deleteTextures_);
    renderbuffers.swap(deleteRenderbuffers_);
    buffers.swap(deleteBuffers_);
    deletePending_ = false;
  }
  // GL may hand a deleted name out again for a new texture. Were the old name left in
  // boundTextures_, ApplyTextures would take the new texture for already bound and skip the bind.
  // Framebuffers that refer to the name must go for the same reason.
  for (unsigned t : textures) {
    ForgetFramebuffers(t, 0);
    for (UINT i = 0; i < KP_D3D_SAMPLERS; ++i)
      if (boundTextures_[i] == t) boundTextures_[i] = 0;
  }
  for (unsigned r : renderbuffers) ForgetFramebuffers(0, r);
  if (!textures.empty()) f_.DeleteTextures(GLsizei(textures.size()), textures.data());
  if (!renderbuffers.empty())
    f_.DeleteRenderbuffers(GLsizei(renderbuffers.size()), renderbuffers.data());
  // The same danger for vertex buffers: a new buffer under the old name would match the remembered
  // layout, and the attribute pointers would not be set again.
  for (unsigned b : buffers)
    if (b == layoutBuffer_) layoutFvf_ = 0xFFFFFFFFu;
  if (!buffers.empty()) f_.DeleteBuffers(GLsizei(buffers.size()), buffers.data());
}

// Drops the cached framebuffers that use the given texture or renderbuffer. Zero means "not given"
// and must not be compared, because a framebuffer without a depth buffer has 0 in its key and
// would match.
void GLRenderer::ForgetFramebuffers(unsigned texture, unsigned renderbuffer) {
  for (auto it = fbos_.begin(); it != fbos_.end();) {
    if ((texture && it->first.color == texture) ||
        (renderbuffer && it->first.depth == renderbuffer)) {
      // This value of boundFbo_ means the binding is unknown. Draw then applies the target again
      // and BindDrawFramebuffer does not skip the bind.
      if (boundFbo_ == it->second) boundFbo_ = 0xFFFFFFFFu;
      f_.DeleteFramebuffers(1, &it->second);
      it = fbos_.erase(it);
    } else {
      ++it;
    }
  }
  // Clearing the remembered target makes the next Draw go through ApplyTarget, which looks the
  // framebuffer up afresh.
  lastTarget_ = nullptr;
  lastDepth_ = nullptr;
}

// ---------------------------------------------------------------------------
// Images
// ---------------------------------------------------------------------------
void GLRenderer::MarkGpuWritten(Image* image, UINT level) {
  Level& l = image->levels[level];
  // Leaves without taking the mutex if the level is already marked, which is the usual case as
  // every draw ends here. Level 0 of an image with automatic mipmaps goes on regardless, since
  // each write there makes its smaller levels out of date. The mutex is not recursive, so callers
  // must not hold it.
  if (l.gpuValid && !l.cpuValid && !(image->autogen && level == 0)) return;
  std::lock_guard<std::mutex> lock(image->mutex);
  l.gpuValid = true;
  l.cpuValid = false;
  // A copy read back from the driver (a render target locked to be read)
  // holds nothing once the driver's pixels change: it goes rather than stay
  // resident until the next read.
  if (!image->keepCpu && l.locks == 0) PixelBytes().swap(l.cpu);
  if (image->autogen && level == 0) image->mipsDirty = true;
}

// Returns at least size zero bytes, shared by all textures and never to be written to. The pointer
// is good until a larger request replaces the block. If the allocation fails it is null, with
// which glTexImage2D still creates the storage but leaves its contents undefined.
const BYTE* GLRenderer::Zeroes(size_t size) {
  if (zeroesSize_ < size) {
    // Fresh pages from the system read as zeroes without being written.
    zeroes_.reset(static_cast<BYTE*>(std::calloc(size, 1)));
    zeroesSize_ = zeroes_ ? size : 0;
  }
  return zeroes_.get();
}

// Brings the GL side of an image up to date: creates its texture or renderbuffer and uploads
// levels whose valid pixels are on the CPU alone. overwrittenLevel names a level the caller is
// about to write in full, which is then created without contents. It returns false when the format
// has no GL counterpart.
bool GLRenderer::Prepare(Image* image, UINT overwrittenLevel) {
  if (image->isDepth) {
    if (!image->glRenderbuffer) {
      f_.GenRenderbuffers(1, &image->glRenderbuffer);
      f_.BindRenderbuffer(GL_RENDERBUFFER, image->glRenderbuffer);
      // A format of 2 bytes is depth alone and the others get depth with stencil. FramebufferFor
      // uses the same test to choose the attachment point, so the two must agree.
      GLenum format =
          GetFormatInfo(image->format).bytes == 2 ? GL_DEPTH_COMPONENT16 : GL_DEPTH24_STENCIL8;
      f_.RenderbufferStorage(GL_RENDERBUFFER, format, GLsizei(image->width),
                             GLsizei(image->height));
    }
    return true;
  }
  GLFormat fmt = GLFormatOf(image->format);
  if (!fmt.ok) return false;
  // The inner scope lets go of what pixels holds before image->mutex is taken below.
  if (image->pool == D3DPOOL_SYSTEMMEM) {
    // Drawn from directly: its pixels come back from the texture holding them.
    std::unique_lock<std::mutex> pixels;
    device_->LockCpuPixels(image, &pixels);
  }
  bool created = false;
  std::lock_guard<std::mutex> lock(image->mutex);
  if (!image->glTexture) {
    f_.GenTextures(1, &image->glTexture);
    f_.ActiveTexture(GL_TEXTURE0);
    f_.BindTexture(GL_TEXTURE_2D, image->glTexture);
    // Texture unit 0 doubles as the scratch unit for uploads, so the record of what it holds is
    // updated with each such bind.
    boundTextures_[0] = image->glTexture;
    f_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    // GL treats a texture as incomplete, and samples black, if it expects more levels than exist.
    // The range is therefore set to the levels the image has.
    f_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(image->levels.size() - 1));
    f_.TexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, fmt.swizzle);
    created = true;
  }
  // An image needs work if its texture is new or some level is valid on the CPU and not on the
  // GPU. Otherwise the function ends here, which keeps calling it before each use cheap.
  bool stale = created;
  for (const Level& l : image->levels)
    if (!l.gpuValid && l.cpuValid) stale = true;
  if (!stale) return true;
  device_->ReturnLent(image);
  if (!created) {
    f_.ActiveTexture(GL_TEXTURE0);
    f_.BindTexture(GL_TEXTURE_2D, image->glTexture);
    boundTextures_[0] = image->glTexture;
  }
  UINT bytes = GetFormatInfo(image->format).bytes;
  for (UINT i = 0; i < image->levels.size(); ++i) {
    Level& l = image->levels[i];
    // Uploads only if the CPU buffer really covers the level, since GL would otherwise read past
    // its end. A level of pitch 256 and height 64 needs 16384 bytes.
    bool upload = l.cpuValid && !l.gpuValid && l.cpu.size() >= size_t(l.pitch) * l.height;
    if (upload) image->SettleUnusedBytes(i);
    // A new texture gets storage for each of its levels, even those with nothing to upload; an
    // existing one has only its changed levels specified again.
    if (created || upload) {
      // Fresh storage with no contents yet starts as zeroes, from one zeroed
      // buffer kept for all textures rather than one filled per texture.
      const BYTE* data = upload ? l.cpu.data() : nullptr;
      if (!upload && !l.cpuValid && i != overwrittenLevel)
        data = Zeroes(size_t(l.pitch) * l.height);
      f_.PixelStorei(GL_UNPACK_ROW_LENGTH, GLint(l.pitch % bytes == 0 ? l.pitch / bytes : 0));
      f_.TexImage2D(GL_TEXTURE_2D, GLint(i), fmt.internal, GLsizei(l.width), GLsizei(l.height), 0,
                    fmt.format, fmt.type, data);
      f_.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }
    if (upload) {
      ++device_->stats.uploads;
      l.gpuValid = true;
      // An image that need not keep its CPU copy gives the memory up once the driver has the
      // pixels. While a lock is outstanding the bytes stay, because its holder has a pointer into
      // them. Swapping with an empty buffer frees the memory, which clear() would not.
      if (!image->keepCpu && l.locks == 0) {
        PixelBytes().swap(l.cpu);
        l.cpuValid = false;
      }
      // The upload replaced the base level, so the smaller levels have to be generated again
      // before they are sampled.
      if (image->autogen && i == 0) image->mipsDirty = true;
    } else if (created && !l.cpuValid) {
      // Storage that started as zeroes, or that the caller is about to overwrite, counts as valid
      // on the GPU from now on. This stops later calls from treating it as missing.
      l.gpuValid = true;
    }
  }
  return true;
}

// Writes a rectangle straight into a texture that already exists; Upload and Fill call Prepare
// first for that reason. Afterwards the GPU copy is the valid one. The image's mutex must be free,
// as MarkGpuWritten may take it.
void GLRenderer::UploadRect(Image* image, UINT level, const RECT& r, const BYTE* source,
                            UINT pitch) {
  GLFormat fmt = GLFormatOf(image->format);
  if (!fmt.ok || !image->glTexture) return;
  if (level == 0) device_->ReturnLent(image);
  ++device_->stats.uploads;
  UINT bytes = GetFormatInfo(image->format).bytes;
  f_.ActiveTexture(GL_TEXTURE0);
  f_.BindTexture(GL_TEXTURE_2D, image->glTexture);
  boundTextures_[0] = image->glTexture;
  GLsizei w = r.right - r.left, h = r.bottom - r.top;
  // GL counts the row length in pixels, so a pitch that is no multiple of the pixel size cannot be
  // expressed. With 3 byte pixels a pitch of 12 is 4 pixels, but 16 is not a whole number, and the
  // rows then go up one at a time.
  if (pitch % bytes == 0) {
    f_.PixelStorei(GL_UNPACK_ROW_LENGTH, GLint(pitch / bytes));
    f_.TexSubImage2D(GL_TEXTURE_2D, GLint(level), r.left, r.top, w, h, fmt.format, fmt.type,
                     source);
    f_.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  } else {
    for (GLsizei y = 0; y < h; ++y)
      f_.TexSubImage2D(GL_TEXTURE_2D, GLint(level), r.left, r.top + y, w, 1, fmt.format, fmt.type,
                       source + size_t(y) * pitch);
  }
  MarkGpuWritten(image, level);
}

// Framebuffers are cached by the GL names of their attachments and the level, so switching between
// a few targets creates nothing. Both images must have been prepared, as a name of 0 would be
// taken for a missing attachment. Building a new one binds it, which boundFbo_ records.
unsigned GLRenderer::FramebufferFor(Image* color, UINT level, Image* depth) {
  FboKey key{color ? color->glTexture : 0, level, depth ? depth->glRenderbuffer : 0};
  auto it = fbos_.find(key);
  if (it != fbos_.end()) return it->second;
  unsigned fbo = 0;
  f_.GenFramebuffers(1, &fbo);
  f_.BindFramebuffer(GL_FRAMEBUFFER, fbo);
  boundFbo_ = fbo;
  if (color)
    f_.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color->glTexture,
                            GLint(level));
  if (depth) {
    // A 16-bit depth buffer has no stencil part, and attaching it as depth and stencil would make
    // the framebuffer incomplete.
    GLenum attachment =
        GetFormatInfo(depth->format).bytes == 2 ? GL_DEPTH_ATTACHMENT : GL_DEPTH_STENCIL_ATTACHMENT;
    f_.FramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, depth->glRenderbuffer);
  }
  // An incomplete framebuffer is reported when it is built and still goes into the cache, so the
  // message appears once for each combination and not at every draw.
  GLenum status = f_.CheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE)
    std::fprintf(stderr, "d3d9: framebuffer incomplete (0x%x) for format %u\n", status,
                 color ? unsigned(color->format) : 0u);
  fbos_.emplace(key, fbo);
  return fbo;
}

// Skips the bind if the framebuffer is already current. Code that binds another behind its back
// has to restore it or set boundFbo_ to the unknown value.
void GLRenderer::BindDrawFramebuffer(unsigned fbo) {
  if (boundFbo_ != fbo) {
    f_.BindFramebuffer(GL_FRAMEBUFFER, fbo);
    boundFbo_ = fbo;
  }
}

// Copies a rectangle of a texture to memory through a scratch framebuffer, as GL 3.3 has no call
// for reading part of a texture. Rows arrive top first without a flip because images are stored
// that way. Depth images and those without a texture are refused.
bool GLRenderer::ReadRect(Image* image, UINT level, const RECT& r, BYTE* dest, UINT pitch) {
  GLFormat fmt = GLFormatOf(image->format);
  if (!fmt.ok || image->isDepth) return false;
  if (!image->glTexture) return false;
  f_.BindFramebuffer(GL_READ_FRAMEBUFFER, copyFbo_[0]);
  f_.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                          image->glTexture, GLint(level));
  f_.ReadBuffer(GL_COLOR_ATTACHMENT0);
  ++device_->stats.readBacks;
  UINT bytes = GetFormatInfo(image->format).bytes;
  GLsizei w = r.right - r.left, h = r.bottom - r.top;
  // The same rule as for uploads: a pitch that is not a whole number of pixels is read row by row.
  if (pitch % bytes == 0) {
    f_.PixelStorei(GL_PACK_ROW_LENGTH, GLint(pitch / bytes));
    f_.ReadPixels(r.left, r.top, w, h, fmt.format, fmt.type, dest);
    f_.PixelStorei(GL_PACK_ROW_LENGTH, 0);
  } else {
    for (GLsizei y = 0; y < h; ++y)
      f_.ReadPixels(r.left, r.top + y, w, 1, fmt.format, fmt.type, dest + size_t(y) * pitch);
  }
  // The texture is detached because an attachment to a framebuffer that is not bound keeps a
  // deleted texture's storage alive. Then the read binding returns to the framebuffer that drawing
  // uses, so boundFbo_ stays true for both bindings.
  f_.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  f_.BindFramebuffer(GL_READ_FRAMEBUFFER, boundFbo_ == 0xFFFFFFFFu ? 0 : boundFbo_);
  return true;
}

HRESULT GLRenderer::Read(Image* image, UINT level, const RECT& r, BYTE* dest, UINT pitch) {
  return ReadRect(image, level, r, dest, pitch) ? D3D_OK : D3DERR_DRIVERINTERNALERROR;
}

void GLRenderer::Upload(Image* image, UINT level, const RECT& r, const BYTE* source, UINT pitch) {
  // A level written whole needs no zeroes first.
  const Level& l = image->levels[level];
  const bool whole =
      r.left == 0 && r.top == 0 && UINT(r.right) == l.width && UINT(r.bottom) == l.height;
  Prepare(image, whole ? level : kNoLevel);
  UploadRect(image, level, r, source, pitch);
}

// Negative sizes become zero. GL refuses a negative box and would keep the previous one, so
// drawing that should be clipped away entirely would show up in the old area. Draw produces such
// sizes if the viewport and the scissor rectangle do not overlap.
void GLRenderer::SetScissorBox(int x, int y, int width, int height, bool enable) {
  (void)enable;
  f_.Scissor(x, y, std::max(0, width), std::max(0, height));
}

void GLRenderer::Fill(Image* image, UINT level, const RECT& r, D3DCOLOR color) {
  Prepare(image);
  // A format that cannot be a render target cannot be cleared by GL. The rectangle is then filled
  // in memory, with its origin moved to 0,0, and uploaded.
  if (!GetFormatInfo(image->format).renderable) {
    UINT pitch = RowPitch(image->format, UINT(r.right - r.left));
    std::vector<BYTE> bytes(size_t(pitch) * UINT(r.bottom - r.top));
    FillRect(bytes.data(), pitch, image->format, RECT{0, 0, r.right - r.left, r.bottom - r.top},
             color);
    UploadRect(image, level, r, bytes.data(), pitch);
    return;
  }
  if (level == 0) device_->ReturnLent(image);
  BindDrawFramebuffer(FramebufferFor(image, level, nullptr));
  float c[4];
  ColorToFloats(color, c);
  // glClear obeys the colour mask and the scissor box. The mask is opened so that every channel is
  // written, and the box confines the clear to the rectangle.
  f_.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  SetScissorBox(r.left, r.top, r.right - r.left, r.bottom - r.top, true);
  f_.ClearColor(c[0], c[1], c[2], c[3]);
  f_.Clear(GL_COLOR_BUFFER_BIT);
  MarkGpuWritten(image, level);
  // The framebuffer and scissor box no longer match the last draw. Forgetting the target makes the
  // next Draw set both again.
  lastTarget_ = nullptr;
}

// Copies between two textures through the two scratch framebuffers, scaling when the rectangles
// differ in size. Both pictures have row 0 at the top, so no flip is involved.
HRESULT GLRenderer::Blit(Surface* sourceSurface, const RECT& sr, Surface* destSurface,
                         const RECT& dr, bool linear) {
  Image* source = sourceSurface->image();
  Image* dest = destSurface->image();
  const UINT sourceLevel = sourceSurface->level();
  const UINT destLevel = destSurface->level();
  Prepare(source);
  Prepare(dest);
  if (destLevel == 0) device_->ReturnLent(dest);
  f_.BindFramebuffer(GL_READ_FRAMEBUFFER, copyFbo_[0]);
  f_.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                          source->glTexture, GLint(sourceLevel));
  f_.BindFramebuffer(GL_DRAW_FRAMEBUFFER, copyFbo_[1]);
  f_.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, dest->glTexture,
                          GLint(destLevel));
  f_.ReadBuffer(GL_COLOR_ATTACHMENT0);
  // glBlitFramebuffer is cut by the scissor box of the draw side. A box left by an earlier draw
  // would clip the copy, so the test is off for its duration.
  f_.Disable(GL_SCISSOR_TEST);
  f_.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  f_.BlitFramebuffer(sr.left, sr.top, sr.right, sr.bottom, dr.left, dr.top, dr.right, dr.bottom,
                     GL_COLOR_BUFFER_BIT, linear ? GL_LINEAR : GL_NEAREST);
  f_.Enable(GL_SCISSOR_TEST);
  f_.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  f_.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  // Neither the draw nor the read binding is the renderer's own any more, so the record is set to
  // unknown and the next draw binds its target again.
  f_.BindFramebuffer(GL_FRAMEBUFFER, 0);
  boundFbo_ = 0xFFFFFFFFu;
  lastTarget_ = nullptr;
  MarkGpuWritten(dest, destLevel);
  return D3D_OK;
}

// Builds the smaller levels from level 0. ApplyTextures calls it just before an image is sampled
// with mipmaps, so several writes to level 0 in a row cost one generation. An image with a single
// level only has its flag cleared.
void GLRenderer::GenerateMips(Image* image) {
  if (!image->glTexture || image->levels.size() < 2) {
    image->mipsDirty = false;
    return;
  }
  f_.ActiveTexture(GL_TEXTURE0);
  f_.BindTexture(GL_TEXTURE_2D, image->glTexture);
  boundTextures_[0] = image->glTexture;
  f_.GenerateMipmap(GL_TEXTURE_2D);
  image->mipsDirty = false;
  // The generated levels exist in the driver alone, so older CPU copies of them are no longer
  // valid.
  for (UINT i = 1; i < image->levels.size(); ++i) {
    image->levels[i].gpuValid = true;
    image->levels[i].cpuValid = false;
  }
}

// ---------------------------------------------------------------------------
// Render target, clear
// ---------------------------------------------------------------------------
void GLRenderer::ApplyTarget(Surface* target, Surface* depth) {
  Image* color = target->image();
  Prepare(color);
  Image* depthImage = nullptr;
  // A depth buffer smaller than the target is left out, because GL would limit all drawing to the
  // area both attachments share. depthAttached_ records the outcome, and ApplyFixedStates and
  // Clear then act as if there were no depth buffer.
  if (depth && depth->width() >= target->width() && depth->height() >= target->height()) {
    depthImage = depth->image();
    Prepare(depthImage);
  }
  BindDrawFramebuffer(FramebufferFor(color, target->level(), depthImage));
  targetWidth_ = int(target->width());
  targetHeight_ = int(target->height());
  depthAttached_ = depthImage != nullptr;
  lastTarget_ = target;
  // The surface asked for is remembered even when it was not attached. Draw compares it with its
  // argument, and storing null would make it apply the target again at each draw.
  lastDepth_ = depth;
}

void GLRenderer::MarkTargetWritten(Surface* target) {
  MarkGpuWritten(target->image(), target->level());
}

void GLRenderer::Clear(const DeviceState&, Surface* target, Surface* depth, const ClearArgs& args) {
  if (args.flags & D3DCLEAR_TARGET) {
    // A colour clear of the whole level overwrites fresh storage: no zeroes first.
    bool whole = false;
    // Finding out whether one rectangle covers the whole level has to happen before ApplyTarget,
    // whose own Prepare would otherwise create the storage with zeroes first.
    ForEachClearRect(args, [&](const RECT& r) {
      whole = whole || (r.left <= 0 && r.top <= 0 && UINT(r.right) >= target->width() &&
                        UINT(r.bottom) >= target->height());
    });
    if (whole) Prepare(target->image(), target->level());
  }
  ApplyTarget(target, depth);
  const DWORD flags = args.flags;
  GLbitfield mask = 0;
  if (flags & D3DCLEAR_TARGET) {
    float c[4];
    ColorToFloats(args.color, c);
    f_.ClearColor(c[0], c[1], c[2], c[3]);
    f_.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    mask |= GL_COLOR_BUFFER_BIT;
  }
  // glClear also obeys the depth mask, which ApplyFixedStates may have switched off. The stencil
  // mask below is opened for the same reason.
  if ((flags & D3DCLEAR_ZBUFFER) && depthAttached_) {
    f_.ClearDepth(args.z);
    f_.DepthMask(GL_TRUE);
    mask |= GL_DEPTH_BUFFER_BIT;
  }
  if ((flags & D3DCLEAR_STENCIL) && depthAttached_) {
    f_.ClearStencil(GLint(args.stencil));
    f_.StencilMask(0xFF);
    mask |= GL_STENCIL_BUFFER_BIT;
  }
  // Nothing is left to do when, for example, a depth clear was asked for and no depth buffer is
  // attached.
  if (!mask) return;
  bool whole = false;
  ForEachClearRect(args, [&](const RECT& r) {
    SetScissorBox(r.left, r.top, r.right - r.left, r.bottom - r.top, true);
    f_.Clear(mask);
    whole = whole || (r.left <= 0 && r.top <= 0 && UINT(r.right) >= target->width() &&
                      UINT(r.bottom) >= target->height());
  });
  if (!(flags & D3DCLEAR_TARGET)) return;
  MarkTargetWritten(target);
  Image* image = target->image();
  // Only these formats hold the 8-bit clear colour exactly. In a 16-bit format the stored colour
  // is rounded, and showing args.color in the window would differ from copying the picture.
  const bool eightBit = image->format == D3DFMT_X8R8G8B8 || image->format == D3DFMT_A8R8G8B8;
  if (whole && eightBit && target->level() == 0) {
    // Remembers that the image is now one single colour, so Present can clear the window to it and
    // skip the copy. The image's version goes with it to detect later writes.
    clearedImage_ = image->id;
    clearedVersion_ = image->version.load();
    clearedColour_ = args.color;
  }
}

// Tells whether the image still holds nothing but the last whole clear. The version must be
// exactly one past the value Clear recorded; a further step means something else was written, and
// the colour no longer describes the picture. *colour is set only on success.
bool GLRenderer::HoldsClearColour(const Image* image, D3DCOLOR* colour) const {
  if (image->id != clearedImage_ || image->version.load() != clearedVersion_ + 1) return false;
  *colour = clearedColour_;
  return true;
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------
GLRenderer::Program* GLRenderer::ProgramFor(const DeviceState& state, bool rhw) {
  std::string key = BuildKey(state, rhw);
  // lastKey_ describes currentProgram_ only while that is set, hence both are tested.
  if (currentProgram_ && key == lastKey_) return currentProgram_;
  auto it = programs_.find(key);
  if (it != programs_.end()) {
    lastKey_ = std::move(key);
    return it->second.get();
  }
  // The sources are generated from the key itself and not from the device state, so two states
  // with the same key are sure to give the same program.
  KeyHeader h;
  std::memcpy(&h, key.data(), sizeof(h));
  const StageKey* stages = reinterpret_cast<const StageKey*>(key.data() + sizeof(h));
  std::vector<StageKey> stageCopy(stages, stages + h.stages);
  GLuint vs = 0, fs = 0;
  if (!CompileShader(f_, GL_VERTEX_SHADER, VertexSource(h, stageCopy.data()), &vs)) return nullptr;
  if (!CompileShader(f_, GL_FRAGMENT_SHADER, FragmentSource(h, stageCopy.data()), &fs)) {
    f_.DeleteShader(vs);
    return nullptr;
  }
  auto program = std::make_unique<Program>();
  program->id = f_.CreateProgram();
  f_.AttachShader(program->id, vs);
  f_.AttachShader(program->id, fs);
  // Attribute slots take effect at linking and must be set before it. Binding a name that the
  // shader does not use is allowed, so the full set is bound for each program.
  f_.BindAttribLocation(program->id, kAttrPos, "aPos");
  f_.BindAttribLocation(program->id, kAttrNormal, "aNormal");
  f_.BindAttribLocation(program->id, kAttrDiffuse, "aDiffuse");
  f_.BindAttribLocation(program->id, kAttrSpecular, "aSpecular");
  for (int i = 0; i < 8; ++i)
    f_.BindAttribLocation(program->id, kAttrTex0 + GLuint(i), ("aTex" + std::to_string(i)).c_str());
  f_.BindFragDataLocation(program->id, 0, "fragColor");
  f_.LinkProgram(program->id);
  // Once linked, the program no longer needs the shader objects. GL keeps a deleted shader until
  // the program it is attached to is gone, so nothing has to be tracked.
  f_.DeleteShader(vs);
  f_.DeleteShader(fs);
  GLint ok = 0;
  f_.GetProgramiv(program->id, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[2048] = {0};
    f_.GetProgramInfoLog(program->id, sizeof(log) - 1, nullptr, log);
    std::fprintf(stderr, "d3d9: program link failed: %s\n", log);
    f_.DeleteProgram(program->id);
    return nullptr;
  }
  program->rhw = rhw;
  program->lighting = h.lighting;
  auto loc = [&](const char* name) { return f_.GetUniformLocation(program->id, name); };
  program->uRhw = loc("uRhw");
  program->uHalfPixel = loc("uHalfPixel");
  program->uWVP = loc("uWVP");
  program->uWV = loc("uWV");
  program->uTexMatrix = loc("uTexMatrix");
  program->uTFactor = loc("uTFactor");
  program->uAlphaRef = loc("uAlphaRef");
  program->uStageConst = loc("uStageConst");
  program->uPsConst = loc("uPsConst");
  program->uMatDiffuse = loc("uMatDiffuse");
  program->uMatAmbient = loc("uMatAmbient");
  program->uMatSpecular = loc("uMatSpecular");
  program->uMatEmissive = loc("uMatEmissive");
  program->uMatPower = loc("uMatPower");
  program->uAmbient = loc("uAmbient");
  program->uLightCount = loc("uLightCount");
  program->uLightPos = loc("uLightPos");
  program->uLightDir = loc("uLightDir");
  program->uLightDiffuse = loc("uLightDiffuse");
  program->uLightSpecular = loc("uLightSpecular");
  program->uLightAmbient = loc("uLightAmbient");
  program->uLightAtt = loc("uLightAtt");
  program->uLightSpot = loc("uLightSpot");
  program->uFog = loc("uFog");
  program->uFogColor = loc("uFogColor");
  // Sampler units are part of a program's own state and can be set only while it is in use. They
  // are set once here, texture i to unit i, and stay with the program.
  f_.UseProgram(program->id);
  for (int i = 0; i < 8; ++i) {
    GLint sampler = loc(("uTex" + std::to_string(i)).c_str());
    if (sampler >= 0) f_.Uniform1i(sampler, i);
  }
  // Draw sees a program different from the current one, binds it and uploads its uniforms, which a
  // new program has not received yet.
  currentProgram_ = nullptr;  // bound above; rebound by Draw
  ++device_->stats.programsCompiled;
  Program* raw = program.get();
  programs_.emplace(key, std::move(program));
  lastKey_ = std::move(key);
  return raw;
}

// Passes the render states that need no shader to GL, group by group as the dirty bits ask. A
// group is set in full each time, so no value left from an earlier setting can linger within it.
void GLRenderer::ApplyFixedStates(const DeviceState& s, UINT dirty) {
  const DWORD* rs = s.rs;
  if (dirty & kDirtyBlend) {
    if (rs[D3DRS_ALPHABLENDENABLE]) {
      f_.Enable(GL_BLEND);
      DWORD src = rs[D3DRS_SRCBLEND], dst = rs[D3DRS_DESTBLEND];
      GLenum gs = BlendFactor(src), gd = BlendFactor(dst);
      // These two source factors decide both sides of the blend, and the destination factor given
      // by the caller is overridden.
      if (src == D3DBLEND_BOTHSRCALPHA) {
        gs = GL_SRC_ALPHA;
        gd = GL_ONE_MINUS_SRC_ALPHA;
      }
      if (src == D3DBLEND_BOTHINVSRCALPHA) {
        gs = GL_ONE_MINUS_SRC_ALPHA;
        gd = GL_SRC_ALPHA;
      }
      // Alpha is blended like colour unless separate alpha blending is on.
      GLenum gsa = gs, gda = gd;
      GLenum op = BlendOp(rs[D3DRS_BLENDOP]), opa = op;
      if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) {
        gsa = BlendFactor(rs[D3DRS_SRCBLENDALPHA]);
        gda = BlendFactor(rs[D3DRS_DESTBLENDALPHA]);
        opa = BlendOp(rs[D3DRS_BLENDOPALPHA]);
      }
      f_.BlendFuncSeparate(gs, gd, gsa, gda);
      f_.BlendEquationSeparate(op, opa);
      float c[4];
      ColorToFloats(rs[D3DRS_BLENDFACTOR], c);
      f_.BlendColor(c[0], c[1], c[2], c[3]);
    } else {
      f_.Disable(GL_BLEND);
    }
  }
  // A change of target counts here as well, since the new one may lack a usable depth buffer.
  // Stencil below does the same.
  if (dirty & (kDirtyDepth | kDirtyTarget)) {
    if (rs[D3DRS_ZENABLE] && depthAttached_) {
      f_.Enable(GL_DEPTH_TEST);
      f_.DepthFunc(CompareFunc(rs[D3DRS_ZFUNC]));
      f_.DepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
    } else {
      // With the depth test off GL writes no depth either, so ZENABLE = false also stops depth
      // writes. The mask is closed to match.
      f_.Disable(GL_DEPTH_TEST);
      f_.DepthMask(GL_FALSE);
    }
  }
  if (dirty & kDirtyRaster) {
    // A triangle that runs clockwise on the Direct3D screen, where y points down, counts as
    // counter-clockwise to GL, where y points up. With FrontFace set to GL_CCW it is therefore the
    // front face, and culling clockwise triangles means culling GL_FRONT.
    switch (rs[D3DRS_CULLMODE]) {
      case D3DCULL_CW:
        f_.Enable(GL_CULL_FACE);
        f_.CullFace(GL_FRONT);
        break;
      case D3DCULL_CCW:
        f_.Enable(GL_CULL_FACE);
        f_.CullFace(GL_BACK);
        break;
      default: f_.Disable(GL_CULL_FACE); break;
    }
    GLenum fill = rs[D3DRS_FILLMODE] == D3DFILL_POINT       ? GL_POINT
                  : rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                                                            : GL_FILL;
    f_.PolygonMode(GL_FRONT_AND_BACK, fill);
  }
  if (dirty & (kDirtyStencil | kDirtyTarget)) {
    if (rs[D3DRS_STENCILENABLE] && depthAttached_) {
      f_.Enable(GL_STENCIL_TEST);
      f_.StencilMask(rs[D3DRS_STENCILWRITEMASK]);
      // Counter-clockwise triangles are GL's back faces here, so they take the CCW states when
      // two-sided stencil is on. Otherwise both faces get the same settings, which GL has to be
      // told separately.
      bool twoSided = rs[D3DRS_TWOSIDEDSTENCILMODE] != 0;
      f_.StencilFuncSeparate(GL_FRONT, CompareFunc(rs[D3DRS_STENCILFUNC]),
                             GLint(rs[D3DRS_STENCILREF]), rs[D3DRS_STENCILMASK]);
      f_.StencilOpSeparate(GL_FRONT, StencilOp(rs[D3DRS_STENCILFAIL]),
                           StencilOp(rs[D3DRS_STENCILZFAIL]), StencilOp(rs[D3DRS_STENCILPASS]));
      f_.StencilFuncSeparate(
          GL_BACK, CompareFunc(twoSided ? rs[D3DRS_CCW_STENCILFUNC] : rs[D3DRS_STENCILFUNC]),
          GLint(rs[D3DRS_STENCILREF]), rs[D3DRS_STENCILMASK]);
      f_.StencilOpSeparate(
          GL_BACK, StencilOp(twoSided ? rs[D3DRS_CCW_STENCILFAIL] : rs[D3DRS_STENCILFAIL]),
          StencilOp(twoSided ? rs[D3DRS_CCW_STENCILZFAIL] : rs[D3DRS_STENCILZFAIL]),
          StencilOp(twoSided ? rs[D3DRS_CCW_STENCILPASS] : rs[D3DRS_STENCILPASS]));
    } else {
      f_.Disable(GL_STENCIL_TEST);
    }
  }
  if (dirty & kDirtyColorMask) {
    DWORD m = rs[D3DRS_COLORWRITEENABLE];
    // Bits 0 to 3 enable red, green, blue and alpha. A mask of 7 writes colour and keeps the
    // target's alpha.
    f_.ColorMask((m & 1) ? GL_TRUE : GL_FALSE, (m & 2) ? GL_TRUE : GL_FALSE,
                 (m & 4) ? GL_TRUE : GL_FALSE, (m & 8) ? GL_TRUE : GL_FALSE);
  }
}

// Uploads the values a program reads. glUniform acts on the program in use, so p must already be
// bound. The values belong to each program separately, which is why Draw comes here after a change
// of program even if no state changed.
void GLRenderer::ApplyUniforms(const DeviceState& s, Program* p, bool rhw) {
  if (rhw) {
    float tw = float(targetWidth_), th = float(targetHeight_);
    // Scale and offset from pixels to clip space, the offset including half a pixel. On a target
    // 800 wide, x = 0 gives 1/800 - 1, which GL maps back to 0.5, the centre of the first pixel.
    f_.Uniform4f(p->uRhw, 2.0f / tw, 2.0f / th, 1.0f / tw - 1.0f, 1.0f / th - 1.0f);
  } else {
    const D3DVIEWPORT9& vp = s.viewport;
    // Clip space is 2 units wide across the viewport, so half a pixel is 1 / width. An empty
    // viewport is taken as 1 wide to avoid a division by zero.
    f_.Uniform4f(p->uHalfPixel, 1.0f / float(std::max(1u, vp.Width)),
                 1.0f / float(std::max(1u, vp.Height)), 0.0f, 0.0f);
    D3DMATRIX wv, wvp;
    Multiply(s.transforms[kWorld], s.transforms[kView], &wv);
    Multiply(wv, s.transforms[kProjection], &wvp);
    // Direct3D stores matrices by rows for row vectors. GL reads the same 16 numbers as columns
    // and multiplies column vectors, which comes to the same result, so no transposing is asked
    // for.
    f_.UniformMatrix4fv(p->uWVP, 1, GL_FALSE, &wvp.m[0][0]);
    if (p->uWV >= 0) f_.UniformMatrix4fv(p->uWV, 1, GL_FALSE, &wv.m[0][0]);
    if (p->lighting) {
      const D3DMATERIAL9& m = s.material;
      f_.Uniform4f(p->uMatDiffuse, m.Diffuse.r, m.Diffuse.g, m.Diffuse.b, m.Diffuse.a);
      f_.Uniform4f(p->uMatAmbient, m.Ambient.r, m.Ambient.g, m.Ambient.b, m.Ambient.a);
      f_.Uniform4f(p->uMatSpecular, m.Specular.r, m.Specular.g, m.Specular.b, m.Specular.a);
      f_.Uniform4f(p->uMatEmissive, m.Emissive.r, m.Emissive.g, m.Emissive.b, m.Emissive.a);
      f_.Uniform1f(p->uMatPower, m.Power);
      float amb[4];
      ColorToFloats(s.rs[D3DRS_AMBIENT], amb);
      f_.Uniform4f(p->uAmbient, amb[0], amb[1], amb[2], amb[3]);
      float pos[8][4] = {}, dir[8][4] = {}, dif[8][4] = {}, spe[8][4] = {}, am[8][4] = {},
            att[8][4] = {}, spot[8][4] = {};
      int count = 0;
      const D3DMATRIX& view = s.transforms[kView];
      // The enabled lights are packed to the front of the arrays, and the shader loops over their
      // count. If more than 8 are enabled, those with the lowest indices are used.
      for (UINT i = 0; i < KP_D3D_LIGHTS && count < 8; ++i) {
        if (!s.lightEnabled[i]) continue;
        const D3DLIGHT9& l = s.lights[i];
        // Lights are moved to view space, where the shader has the vertex. The fourth component is
        // then replaced by the light's type, which the shader compares with 2 for spot and 3 for
        // directional.
        TransformPoint(l.Position, 1.0f, view, pos[count]);
        pos[count][3] = float(l.Type);
        TransformPoint(l.Direction, 0.0f, view, dir[count]);
        dif[count][0] = l.Diffuse.r;
        dif[count][1] = l.Diffuse.g;
        dif[count][2] = l.Diffuse.b;
        spe[count][0] = l.Specular.r;
        spe[count][1] = l.Specular.g;
        spe[count][2] = l.Specular.b;
        am[count][0] = l.Ambient.r;
        am[count][1] = l.Ambient.g;
        am[count][2] = l.Ambient.b;
        // A range of zero or less is taken as no limit, by way of a distance that no vertex
        // reaches.
        att[count][0] = l.Range > 0.0f ? l.Range : 1e30f;
        att[count][1] = l.Attenuation0;
        att[count][2] = l.Attenuation1;
        att[count][3] = l.Attenuation2;
        if (l.Type == D3DLIGHT_DIRECTIONAL) att[count][1] = 1.0f;
        // Theta and Phi are full cone angles, so the cosine is taken of the half. A theta of 60
        // degrees gives 0.866 and a phi of 90 gives 0.707; the narrower inner cone has the larger
        // cosine, and the shader's comparisons follow from that.
        spot[count][0] = std::cos(l.Theta * 0.5f);
        spot[count][1] = std::cos(l.Phi * 0.5f);
        spot[count][2] = l.Falloff;
        ++count;
      }
      f_.Uniform1i(p->uLightCount, count);
      if (count) {
        f_.Uniform4fv(p->uLightPos, count, &pos[0][0]);
        f_.Uniform4fv(p->uLightDir, count, &dir[0][0]);
        f_.Uniform4fv(p->uLightDiffuse, count, &dif[0][0]);
        f_.Uniform4fv(p->uLightSpecular, count, &spe[0][0]);
        f_.Uniform4fv(p->uLightAmbient, count, &am[0][0]);
        f_.Uniform4fv(p->uLightAtt, count, &att[0][0]);
        f_.Uniform4fv(p->uLightSpot, count, &spot[0][0]);
      }
    }
  }
  // Relies on the eight texture matrices lying one after another in transforms, starting at
  // kTexture0.
  if (p->uTexMatrix >= 0)
    f_.UniformMatrix4fv(p->uTexMatrix, 8, GL_FALSE, &s.transforms[kTexture0].m[0][0]);
  float tf[4];
  ColorToFloats(s.rs[D3DRS_TEXTUREFACTOR], tf);
  f_.Uniform4f(p->uTFactor, tf[0], tf[1], tf[2], tf[3]);
  // Stays on the 0..255 scale, to match the rounded alpha in the shader.
  f_.Uniform1f(p->uAlphaRef, float(s.rs[D3DRS_ALPHAREF] & 0xFF));
  if (p->uStageConst >= 0) {
    float c[8][4];
    for (int i = 0; i < 8; ++i) ColorToFloats(s.tss[i][D3DTSS_CONSTANT], c[i]);
    f_.Uniform4fv(p->uStageConst, 8, &c[0][0]);
  }
  if (p->uPsConst >= 0) f_.Uniform4fv(p->uPsConst, 8, &s.psConst[0][0]);
  if (p->uFogColor >= 0) {
    float start, end, density;
    // Render states are DWORDs, and these three hold the bits of a float. They are copied bit by
    // bit, since a cast would convert the integer value instead.
    std::memcpy(&start, &s.rs[D3DRS_FOGSTART], 4);
    std::memcpy(&end, &s.rs[D3DRS_FOGEND], 4);
    std::memcpy(&density, &s.rs[D3DRS_FOGDENSITY], 4);
    // Start equal to end: fogged from there on.
    const float scale = end != start ? 1.0f / (end - start) : 1e30f;
    if (p->uFog >= 0) f_.Uniform4f(p->uFog, end, scale, density, 0.0f);
    float color[4];
    ColorToFloats(s.rs[D3DRS_FOGCOLOR], color);
    f_.Uniform4f(p->uFogColor, color[0], color[1], color[2], color[3]);
  }
}

// Binds the textures of the active stages and updates their samplers. Stages past the last active
// one are left as they are, because the program does not read them.
void GLRenderer::ApplyTextures(const DeviceState& s, UINT dirty) {
  // Samplers are updated per stage, and a stage that is not in use keeps its bit. Its settings
  // then reach GL on the first later draw that uses it, even though the device's dirty bit is long
  // gone by then.
  if (dirty & kDirtySamplers) samplerDirty_ = 0xFFFFFFFFu;
  UINT stages = s.pixelShader ? 1 : 0;
  if (!s.pixelShader)
    while (stages < KP_D3D_STAGES && s.tss[stages][D3DTSS_COLOROP] != D3DTOP_DISABLE) ++stages;
  for (UINT i = 0; i < stages; ++i) {
    Texture* texture = s.textures[i] ? AsTexture(s.textures[i]) : nullptr;
    unsigned id = 0;
    if (texture) {
      Image* image = texture->image();
      Prepare(image);
      // Mipmaps are generated only when this stage would read them. Without a mip filter the flag
      // stays set for a later use.
      if (image->autogen && image->mipsDirty && s.samp[i][D3DSAMP_MIPFILTER] != D3DTEXF_NONE)
        GenerateMips(image);
      id = image->glTexture;
    }
    if (boundTextures_[i] != id) {
      f_.ActiveTexture(GL_TEXTURE0 + i);
      f_.BindTexture(GL_TEXTURE_2D, id);
      boundTextures_[i] = id;
    }
    if (samplerDirty_ & (1u << i)) {
      samplerDirty_ &= ~(1u << i);
      const DWORD* p = s.samp[i];
      GLuint sampler = samplers_[i];
      // Direct3D has separate minification and mipmap filters, while GL merges them into one
      // value. Linear minification with point mipmaps becomes GL_LINEAR_MIPMAP_NEAREST. Without a
      // mipmap filter only the base level is read.
      DWORD mag = p[D3DSAMP_MAGFILTER], min = p[D3DSAMP_MINFILTER], mip = p[D3DSAMP_MIPFILTER];
      bool magLinear = mag == D3DTEXF_LINEAR || mag == D3DTEXF_ANISOTROPIC ||
                       mag == D3DTEXF_PYRAMIDALQUAD || mag == D3DTEXF_GAUSSIANQUAD;
      bool minLinear = min == D3DTEXF_LINEAR || min == D3DTEXF_ANISOTROPIC ||
                       min == D3DTEXF_PYRAMIDALQUAD || min == D3DTEXF_GAUSSIANQUAD;
      GLint minFilter;
      if (mip == D3DTEXF_NONE)
        minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
      else if (mip == D3DTEXF_POINT)
        minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
      else
        minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
      f_.SamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
      f_.SamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, minFilter);
      f_.SamplerParameteri(sampler, GL_TEXTURE_WRAP_S, AddressMode(p[D3DSAMP_ADDRESSU]));
      f_.SamplerParameteri(sampler, GL_TEXTURE_WRAP_T, AddressMode(p[D3DSAMP_ADDRESSV]));
      float border[4];
      ColorToFloats(p[D3DSAMP_BORDERCOLOR], border);
      f_.SamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
      float bias;
      // The bias is a float kept in a DWORD, as with the fog values.
      std::memcpy(&bias, &p[D3DSAMP_MIPMAPLODBIAS], 4);
      f_.SamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, bias);
      // MAXMIPLEVEL names the most detailed level allowed, with 0 the largest image. In GL's terms
      // that is a lower limit on the level of detail.
      f_.SamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, float(p[D3DSAMP_MAXMIPLEVEL]));
      float aniso =
          (min == D3DTEXF_ANISOTROPIC || mag == D3DTEXF_ANISOTROPIC)
              ? std::min(float(std::max<DWORD>(1, p[D3DSAMP_MAXANISOTROPY])), maxAnisotropy())
              : 1.0f;
      if (maxAnisotropy() > 1.0f) f_.SamplerParameterf(sampler, kTextureMaxAnisotropy, aniso);
    }
  }
}

// Makes the vertex data available in a buffer and points the attributes at it. Vertices passed by
// pointer are copied into the stream buffer, and call.startVertex is rewritten to where they
// landed, so the DrawCall must not be a constant object. Draw has to read startVertex after this
// call.
bool GLRenderer::SetupVertexArrays(const DeviceState& s, const DrawCall& call) {
  // Vertex bytes: user data goes to the stream buffer at a stride-aligned offset.
  unsigned buffer;
  size_t base;
  if (call.vertexData) {
    size_t stride = call.stride;
    // Rounds up to a multiple of the stride, which must not be zero, so that the place can be
    // given as a vertex number. With 100 bytes used and a stride of 24, start is 120 and the draw
    // begins at vertex 5. The pointers can then stay at offset 0 from one draw to the next.
    size_t start = (streamVboUsed_ + stride - 1) / stride * stride;
    if (start + call.vertexBytes > streamVboSize_) {
      f_.BindBuffer(GL_ARRAY_BUFFER, streamVbo_);
      // When the data does not fit, the buffer gets new storage and filling starts over at 0.
      // Draws still under way keep the old storage, so nothing they read is overwritten. The size
      // stays the same unless the call needs more than half of it: 300 KiB in a 256 KiB buffer
      // gives 600 KiB.
      size_t size = std::max(streamVboSize_, size_t(call.vertexBytes) * 2);
      f_.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(size), nullptr, GL_STREAM_DRAW);
      streamVboSize_ = size;
      start = 0;
      layoutFvf_ = 0xFFFFFFFFu;
    }
    f_.BindBuffer(GL_ARRAY_BUFFER, streamVbo_);
    f_.BufferSubData(GL_ARRAY_BUFFER, GLintptr(start), GLsizeiptr(call.vertexBytes),
                     call.vertexData);
    streamVboUsed_ = start + call.vertexBytes;
    buffer = streamVbo_;
    // Attribute pointers stay at offset 0; the draw starts at start / stride.
    base = 0;
    const_cast<DrawCall&>(call).startVertex = UINT(start / stride);
  } else {
    // The GL buffer is created on first use and filled again only if the bytes have changed since.
    // The lock covers the upload, so the bytes do not change while the driver copies them.
    BufferData& data = call.vertexBuffer->data();
    {
      std::lock_guard<std::mutex> lock(data.mutex);
      if (!data.glBuffer) f_.GenBuffers(1, &data.glBuffer);
      if (data.gpuStale) {
        f_.BindBuffer(GL_ARRAY_BUFFER, data.glBuffer);
        f_.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.bytes.size()), data.bytes.data(),
                      GL_STATIC_DRAW);
        data.gpuStale = false;
      }
    }
    buffer = data.glBuffer;
    base = call.vertexOffset;
  }
  // The attribute pointers are kept by the vertex array object, so an unchanged format, stride,
  // buffer and offset need no calls at all.
  if (layoutFvf_ == s.fvf && layoutStride_ == call.stride && layoutBuffer_ == buffer &&
      layoutOffset_ == base)
    return true;
  layoutFvf_ = s.fvf;
  layoutStride_ = call.stride;
  layoutBuffer_ = buffer;
  layoutOffset_ = base;
  f_.BindBuffer(GL_ARRAY_BUFFER, buffer);
  const FvfLayout l = LayoutOfFvf(s.fvf);
  GLsizei stride = GLsizei(call.stride);
  auto ptr = [&](size_t offset) { return reinterpret_cast<const void*>(base + offset); };
  if (l.positionComponents) {
    f_.EnableVertexAttribArray(kAttrPos);
    f_.VertexAttribPointer(kAttrPos, l.positionComponents, GL_FLOAT, GL_FALSE, stride, ptr(0));
  } else {
    // Attributes missing from the vertex format read a constant instead: position at the origin,
    // white diffuse, black specular, zero normal and zero texture coordinates with w = 1.
    f_.DisableVertexAttribArray(kAttrPos);
    f_.VertexAttrib4f(kAttrPos, 0, 0, 0, 1);
  }
  if (l.normal >= 0) {
    f_.EnableVertexAttribArray(kAttrNormal);
    f_.VertexAttribPointer(kAttrNormal, 3, GL_FLOAT, GL_FALSE, stride, ptr(size_t(l.normal)));
  } else {
    f_.DisableVertexAttribArray(kAttrNormal);
    f_.VertexAttrib4f(kAttrNormal, 0, 0, 0, 0);
  }
  if (l.diffuse >= 0) {
    f_.EnableVertexAttribArray(kAttrDiffuse);
    // GL_BGRA as the component count makes GL reorder the bytes of a D3DCOLOR, which lie in memory
    // as blue, green, red, alpha. It is only allowed with normalised bytes, so 255 arrives as 1.0.
    f_.VertexAttribPointer(kAttrDiffuse, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                           ptr(size_t(l.diffuse)));
  } else {
    f_.DisableVertexAttribArray(kAttrDiffuse);
    f_.VertexAttrib4f(kAttrDiffuse, 1, 1, 1, 1);
  }
  if (l.specular >= 0) {
    f_.EnableVertexAttribArray(kAttrSpecular);
    f_.VertexAttribPointer(kAttrSpecular, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                           ptr(size_t(l.specular)));
  } else {
    f_.DisableVertexAttribArray(kAttrSpecular);
    f_.VertexAttrib4f(kAttrSpecular, 0, 0, 0, 0);
  }
  for (UINT i = 0; i < 8; ++i) {
    if (i < l.texCount) {
      f_.EnableVertexAttribArray(kAttrTex0 + i);
      // GL fills components the format leaves out with 0, 0, 1 for y, z and w.
      f_.VertexAttribPointer(kAttrTex0 + i, l.texComponents[i], GL_FLOAT, GL_FALSE, stride,
                             ptr(size_t(l.tex[i])));
    } else {
      f_.DisableVertexAttribArray(kAttrTex0 + i);
      f_.VertexAttrib4f(kAttrTex0 + i, 0, 0, 0, 1);
    }
  }
  return true;
}

// Performs one draw: target, fixed states, viewport, program, uniforms, textures, vertices, in
// that order, because the later steps use what the earlier ones find out. Dirty bits say what
// changed since the last draw; the local copy gains bits as one change brings others with it, and
// the caller's copy is cleared once the states are applied.
HRESULT GLRenderer::Draw(const DeviceState& s, UINT* dirtyBits, Surface* target, Surface* depth,
                         const DrawCall& call) {
  UINT dirty = *dirtyBits;
  if (!target) return D3DERR_INVALIDCALL;
  // Besides a change of surface, this catches the copies and presents that bound another
  // framebuffer and marked the target or binding as unknown. The bits added cover what depends on
  // the target: its size in the uniforms and viewport, and whether there is a depth buffer.
  if ((dirty & kDirtyTarget) || target != lastTarget_ || depth != lastDepth_ ||
      boundFbo_ == 0xFFFFFFFFu) {
    ApplyTarget(target, depth);
    dirty |= kDirtyTarget | kDirtyViewport | kDirtyDepth | kDirtyStencil | kDirtyUniforms;
  }
  bool rhw = (s.fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW;
  // Pre-transformed and ordinary vertices differ in viewport, shader and uniforms, so switching
  // between them renews all three even if the device reported no change.
  if (!haveLastRhw_ || rhw != lastRhw_) {
    dirty |= kDirtyViewport | kDirtyProgram | kDirtyUniforms;
    lastRhw_ = rhw;
    haveLastRhw_ = true;
  }
  ApplyFixedStates(s, dirty);
  if (dirty & kDirtyViewport) {
    const D3DVIEWPORT9& vp = s.viewport;
    if (rhw) {
      // Pre-transformed vertices are in pixels of the whole target, so GL's viewport must cover it
      // all. The Direct3D viewport then acts through the scissor box alone.
      f_.Viewport(0, 0, targetWidth_, targetHeight_);
      f_.DepthRange(0.0, 1.0);
    } else {
      f_.Viewport(GLint(vp.X), GLint(vp.Y), GLsizei(vp.Width), GLsizei(vp.Height));
      f_.DepthRange(vp.MinZ, vp.MaxZ);
    }
    // The box is the viewport, cut by the scissor rectangle if that is enabled. Viewport 0..100
    // with scissor 50..200 leaves 50..100.
    RECT box{LONG(vp.X), LONG(vp.Y), LONG(vp.X + vp.Width), LONG(vp.Y + vp.Height)};
    if (s.rs[D3DRS_SCISSORTESTENABLE]) {
      box.left = std::max(box.left, s.scissor.left);
      box.top = std::max(box.top, s.scissor.top);
      box.right = std::min(box.right, s.scissor.right);
      box.bottom = std::min(box.bottom, s.scissor.bottom);
    }
    SetScissorBox(box.left, box.top, box.right - box.left, box.bottom - box.top, true);
  }
  Program* program = currentProgram_;
  if (!program || (dirty & kDirtyProgram)) {
    program = ProgramFor(s, rhw);
    if (!program) return D3DERR_DRIVERINTERNALERROR;
  }
  if (program != currentProgram_) {
    f_.UseProgram(program->id);
    currentProgram_ = program;
    // Uniforms belong to the program, so the newly bound one may hold values from long ago or
    // none.
    dirty |= kDirtyUniforms;
  }
  program->lastUsedFrame = frames_;
  // The viewport is on the list because the half-pixel shift depends on its size.
  if (dirty & (kDirtyUniforms | kDirtyTransforms | kDirtyLights | kDirtyViewport))
    ApplyUniforms(s, program, rhw);
  ApplyTextures(s, dirty);
  *dirtyBits = 0;

  DrawCall& mutableCall = const_cast<DrawCall&>(call);
  // Must come before the draw calls below, which read the startVertex it may have changed.
  SetupVertexArrays(s, mutableCall);
  GLenum mode = PrimitiveMode(call.type);
  if (!call.indexed) {
    f_.DrawArrays(mode, GLint(call.startVertex), GLsizei(call.vertexCount));
  } else {
    GLenum indexType = call.indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
    // For an indexed draw vertexCount is the number of indices to read.
    size_t indexBytes = size_t(call.vertexCount) * call.indexSize;
    size_t offset;
    if (call.indexData) {
      // Rounds up to 4 bytes, so that 16 and 32 bit indices can share the buffer. With 10 bytes
      // used, start is 12.
      size_t start = (streamIboUsed_ + 3) & ~size_t(3);
      if (start + indexBytes > streamIboSize_) {
        f_.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, streamIbo_);
        size_t size = std::max(streamIboSize_, indexBytes * 2);
        f_.BufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(size), nullptr, GL_STREAM_DRAW);
        streamIboSize_ = size;
        start = 0;
      }
      f_.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, streamIbo_);
      f_.BufferSubData(GL_ELEMENT_ARRAY_BUFFER, GLintptr(start), GLsizeiptr(indexBytes),
                       call.indexData);
      streamIboUsed_ = start + indexBytes;
      offset = start;
      // The indices count from the start of the caller's own vertices. startVertex, where
      // SetupVertexArrays put them in the stream buffer, is added to each index by GL.
      f_.DrawElementsBaseVertex(mode, GLsizei(call.vertexCount), indexType,
                                reinterpret_cast<const void*>(offset), GLint(call.startVertex));
    } else {
      BufferData& data = call.indexBuffer->data();
      {
        std::lock_guard<std::mutex> lock(data.mutex);
        if (!data.glBuffer) f_.GenBuffers(1, &data.glBuffer);
        // Bound for each draw, changed or not: the vertex array object remembers a single index
        // buffer, and the last draw may have used another.
        f_.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, data.glBuffer);
        if (data.gpuStale) {
          f_.BufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(data.bytes.size()), data.bytes.data(),
                        GL_STATIC_DRAW);
          data.gpuStale = false;
        }
      }
      offset = size_t(call.startIndex) * call.indexSize;
      f_.DrawElementsBaseVertex(mode, GLsizei(call.vertexCount), indexType,
                                reinterpret_cast<const void*>(offset), call.baseVertex);
    }
  }
  MarkTargetWritten(target);
  return D3D_OK;
}

// ---------------------------------------------------------------------------
// Present
// ---------------------------------------------------------------------------
void GLRenderer::CopyToWindowBack(Image* backBuffer, const RECT& sr, const RECT& dr, int winW,
                                  int winH, const RECT* box) {
  Prepare(backBuffer);
  f_.BindFramebuffer(GL_READ_FRAMEBUFFER, copyFbo_[0]);
  f_.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                          backBuffer->glTexture, 0);
  f_.ReadBuffer(GL_COLOR_ATTACHMENT0);
  f_.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  f_.DrawBuffer(GL_BACK);
  f_.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  if (box) {
    // The whole blit, cut to the box: its pixels are those the whole one gives.
    f_.Enable(GL_SCISSOR_TEST);
    SetScissorBox(box->left, box->top, box->right - box->left, box->bottom - box->top, true);
  } else {
    f_.Disable(GL_SCISSOR_TEST);
    // The bars beside a picture shown smaller than the window are black; a
    // picture that fills the window leaves nothing to clear.
    if (dr.left > 0 || dr.top > 0 || dr.right < winW || dr.bottom < winH) {
      f_.ClearColor(0, 0, 0, 1);
      f_.Clear(GL_COLOR_BUFFER_BIT);
    }
  }
  const bool sameSize =
      (sr.right - sr.left) == (dr.right - dr.left) && (sr.bottom - sr.top) == (dr.bottom - dr.top);
  // The only place where a picture is flipped. The destination's y values are given in reverse, so
  // row 0 lands at the top: with a window 600 high and a full rectangle they run from 600 to 0. At
  // equal size nearest filtering copies pixels exactly.
  f_.BlitFramebuffer(sr.left, sr.top, sr.right, sr.bottom, dr.left, winH - dr.top, dr.right,
                     winH - dr.bottom, GL_COLOR_BUFFER_BIT, sameSize ? GL_NEAREST : GL_LINEAR);
  // The caret goes on after the picture, which would cover it otherwise. It is drawn into the
  // window alone, so the back buffer stays free of it.
  DrawWindowCaret(f_, window_, winW, winH);
  f_.Enable(GL_SCISSOR_TEST);
  f_.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
}

// Shows the whole back buffer and swaps. It also sets the reference for the partial presents: the
// window size, the time, and exposed_ back to false. Without a window it only flushes, but it
// still counts the frame, as the ageing of programs relies on that count.
void GLRenderer::Present(Image* backBuffer, const RECT* sourceRect, const RECT* destRect,
                         UINT interval) {
  ++frames_;
  if (!context_->HasWindow()) {
    f_.Flush();
    return;
  }
  int winW = 0, winH = 0;
  context_->GetDrawableSize(&winW, &winH);
  const RECT sr =
      sourceRect ? *sourceRect : RECT{0, 0, LONG(backBuffer->width), LONG(backBuffer->height)};
  const RECT dr = destRect ? *destRect : RECT{0, 0, winW, winH};
  D3DCOLOR colour = 0;
  if (HoldsClearColour(backBuffer, &colour)) {
    // One colour shows as itself however it is scaled: the window is cleared
    // to it (black beside it) without a draw, which a first present would
    // otherwise have the driver build its program for.
    float c[4];
    ColorToFloats(colour, c);
    f_.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    f_.DrawBuffer(GL_BACK);
    f_.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    f_.Disable(GL_SCISSOR_TEST);
    if (dr.left > 0 || dr.top > 0 || dr.right < winW || dr.bottom < winH) {
      f_.ClearColor(0, 0, 0, 1);
      f_.Clear(GL_COLOR_BUFFER_BIT);
    }
    f_.Enable(GL_SCISSOR_TEST);
    // The rectangle has its origin at the top left and GL's at the bottom left, so the box starts
    // at winH - dr.bottom. In a window 600 high, a rectangle from 100 to 500 starts at 100 from
    // the bottom.
    SetScissorBox(dr.left, winH - dr.bottom, dr.right - dr.left, dr.bottom - dr.top, true);
    f_.ClearColor(c[0], c[1], c[2], c[3]);  // the alpha a copy would carry over
    f_.Clear(GL_COLOR_BUFFER_BIT);
    f_.Disable(GL_SCISSOR_TEST);
    DrawWindowCaret(f_, window_, winW, winH);
    f_.Enable(GL_SCISSOR_TEST);
  } else {
    CopyToWindowBack(backBuffer, sr, dr, winW, winH, nullptr);
  }
  context_->SetSwapInterval(int(interval));
  // Reset before the swap, so that an exposure reported while the swap is running is not lost.
  exposed_ = false;
  const double before = presentLog_.Active() ? PresentLog::Now() : 0;
  context_->SwapBuffers();
  if (presentLog_.Active()) presentLog_.Note('S', before, PresentLog::Now());
  // After a swap the contents of the window's back framebuffer are undefined. The next PresentArea
  // must therefore draw the whole picture there before it can go on with parts.
  windowBackHolds_ = false;
  presentedWidth_ = winW;
  presentedHeight_ = winH;
  presentedAt_ = SDL_GetPerformanceCounter();
  f_.BindFramebuffer(GL_FRAMEBUFFER, 0);
  // The window's framebuffer is bound now and the scissor box has changed, so the next draw
  // applies its target from scratch.
  boundFbo_ = 0xFFFFFFFFu;
  lastTarget_ = nullptr;
}

// Shows just the changed area by copying part of the window's back framebuffer to the front,
// without a swap. It returns false when the window may have lost its contents, has changed size or
// cannot be copied to; the area has then not been shown. waitMs, if given, receives the pacing
// delay in place of a sleep.
bool GLRenderer::PresentArea(Image* backBuffer, const RECT* sourceRect, const RECT* destRect,
                             const RECT& area, UINT interval, DWORD* waitMs) {
  ++frames_;
  if (waitMs) *waitMs = 0;
  if (!context_->HasWindow() || !context_->CanCopyToWindow() || exposed_) return false;
  int winW = 0, winH = 0;
  context_->GetDrawableSize(&winW, &winH);
  if (winW != presentedWidth_ || winH != presentedHeight_) return false;
  const RECT sr =
      sourceRect ? *sourceRect : RECT{0, 0, LONG(backBuffer->width), LONG(backBuffer->height)};
  const RECT dr = destRect ? *destRect : RECT{0, 0, winW, winH};
  // Held in 64 bits because the scaling below multiplies coordinates by sizes before it divides.
  const int64_t sw = sr.right - sr.left, sh = sr.bottom - sr.top;
  const int64_t dw = dr.right - dr.left, dh = dr.bottom - dr.top;
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return false;
  // The area where the window shows it; a scaled picture's filter reaches a
  // pixel beyond.
  const bool sameSize = sw == dw && sh == dh;
  const int64_t margin = sameSize ? 0 : 2;
  // Plain integer division rounds towards zero, which would shrink an area with negative offsets.
  // floorDiv(-7, 2) gives -4 and ceilDiv(7, 2) gives 4, so the edges round outwards.
  auto floorDiv = [](int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
  auto ceilDiv = [&](int64_t a, int64_t b) { return -floorDiv(-a, b); };
  // Scales the area from the picture to the window, rounding outwards. With 800 pixels shown 1200
  // wide, columns 101 to 103 become 151 to 155, and the margin for the filter makes that 149 to
  // 157.
  int64_t left = dr.left + floorDiv((area.left - sr.left) * dw, sw) - margin;
  int64_t right = dr.left + ceilDiv((area.right - sr.left) * dw, sw) + margin;
  int64_t top = dr.top + floorDiv((area.top - sr.top) * dh, sh) - margin;
  int64_t bottom = dr.top + ceilDiv((area.bottom - sr.top) * dh, sh) + margin;
  // Cut to the shown picture and to the window. An area wholly outside leaves nothing, and the
  // copy is skipped while the pacing below still applies.
  left = std::max<int64_t>({left, dr.left, 0});
  top = std::max<int64_t>({top, dr.top, 0});
  right = std::min<int64_t>({right, dr.right, winW});
  bottom = std::min<int64_t>({bottom, dr.bottom, winH});
  if (right > left && bottom > top) {
    // In GL window coordinates, the origin at the bottom left.
    const RECT box{LONG(left), LONG(winH - bottom), LONG(right), LONG(winH - top)};
    // The back framebuffer keeps its contents between partial presents, as no swap takes place.
    // Once it holds the full picture, renewing the box is enough; before that the whole is drawn.
    CopyToWindowBack(backBuffer, sr, dr, winW, winH, windowBackHolds_ ? &box : nullptr);
    const double before = presentLog_.Active() ? PresentLog::Now() : 0;
    if (!context_->CopyToWindow(box.left, box.top, box.right - box.left, box.bottom - box.top))
      return false;
    if (presentLog_.Active()) presentLog_.Note('A', before, PresentLog::Now());
    windowBackHolds_ = true;
    f_.BindFramebuffer(GL_FRAMEBUFFER, 0);
    boundFbo_ = 0xFFFFFFFFu;
    lastTarget_ = nullptr;
  } else if (presentLog_.Active()) {
    const double now = PresentLog::Now();
    presentLog_.Note('R', now, now);
  }
  // Nothing here waits for the display, so the pace a swap would have set is imitated.
  PaceAsSwap(interval, waitMs);
  return true;
}

// Handles a present whose picture has not changed: it shows nothing and only keeps the timing. It
// returns false if the window needs painting after all, because it was uncovered or resized or its
// caret has changed since it was drawn.
bool GLRenderer::RepeatPresent(UINT interval, DWORD* waitMs) {
  ++frames_;
  if (waitMs) *waitMs = 0;
  // Off screen a present only flushes: there is nothing to show again.
  if (!context_->HasWindow()) return true;
  if (exposed_ || kp::platform::CaretChangedSinceDrawn(window_)) return false;
  int winW = 0, winH = 0;
  context_->GetDrawableSize(&winW, &winH);
  if (winW != presentedWidth_ || winH != presentedHeight_) return false;
  if (presentLog_.Active()) {
    const double now = PresentLog::Now();
    presentLog_.Note('R', now, now);
  }
  PaceAsSwap(interval, waitMs);
  return true;
}

// Delays the caller, or reports the delay in *waitMs, until one refresh period after the last
// present. An interval of 0 means no synchronisation and no wait.
void GLRenderer::PaceAsSwap(UINT interval, DWORD* waitMs) {
  if (!interval) return;
  // Paced as a synchronised swap would be: one refresh after the last present.
  SDL_DisplayMode mode{};
  const int display = SDL_GetWindowDisplayIndex(window_);
  int rate = display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 ? mode.refresh_rate : 0;
  // If the display or its rate is unknown, 60 Hz is assumed.
  if (rate <= 0) rate = 60;
  const uint64_t frequency = SDL_GetPerformanceFrequency();
  // In ticks of the performance counter. At 1,000,000,000 ticks a second and 60 Hz the period is
  // 16,666,666 ticks, and a present 5 ms after the last one waits 11 ms, as fractions are dropped.
  const uint64_t due = presentedAt_ + frequency / uint64_t(rate);
  const uint64_t now = SDL_GetPerformanceCounter();
  if (now < due) {
    const DWORD wait = DWORD((due - now) * 1000 / frequency);
    if (waitMs)
      *waitMs = wait;
    else
      SDL_Delay(wait);
  }
  // Since the wait is rounded down, the thread may wake a little early. Taking at least the due
  // time as the moment of this present keeps such errors from adding up. If the call came late,
  // counting starts again from now, so no burst of frames follows to catch up. With waitMs the
  // caller has yet to wait, so the due time stands.
  presentedAt_ = waitMs ? std::max(due, now) : std::max(due, SDL_GetPerformanceCounter());
}

void GLRenderer::RestoreFixedStateAfterCopy() {}

// ---------------------------------------------------------------------------
// Backend
// ---------------------------------------------------------------------------
std::unique_ptr<Backend> MakeGLBackend(Device* device, SDL_Window* window, std::string* error) {
  // The software rasteriser takes blocks of 64 KiB for each batch of draws and
  // gives them back at its end. With the C library's defaults the top of the
  // heap then shrinks and grows again for every small frame, each shrink
  // flushing the page tables of all the rasteriser's threads. The heap grows a
  // little ahead instead, and is given back past a few MiB free.
  static const bool heapTuned =
      mallopt(M_TOP_PAD, kHeapTopPad) == 1 && mallopt(M_TRIM_THRESHOLD, kHeapTrimAt) == 1;
  if (!heapTuned) std::fprintf(stderr, "d3d9: the heap's trim settings were refused\n");
  return GLRenderer::Create(device, window, error);
}

// To be called before GL work. It refuses threads other than the device's, and by way of
// ProcessDeletes makes the context current and frees what was queued since.
HRESULT GLRenderer::Enter() {
  if (!device_->IsDeviceThread()) return D3DERR_INVALIDCALL;
  ProcessDeletes();
  return D3D_OK;
}

// On another thread this does nothing, since the context must not be made current there.
void GLRenderer::Flush() {
  if (!device_->IsDeviceThread()) return;
  ProcessDeletes();
  f_.Flush();
}

// A program is a few hundred kilobytes of the driver's compiled code and
// data, and every combination of states drawn with so far has one. Those
// not drawn with for this many presents (about ten seconds) go; one needed
// again is built again on its next draw.
constexpr uint64_t kIdleProgramFrames = 600;

// The device calls it after Enter: on its thread, the context current.
void GLRenderer::DropIdleCaches() {
  size_t dropped = 0;
  for (auto it = programs_.begin(); it != programs_.end();) {
    Program* program = it->second.get();
    // The current program is kept however old it is: Draw uses currentProgram_ without a lookup,
    // and erasing its entry would leave that pointer dangling.
    if (program == currentProgram_ || frames_ - program->lastUsedFrame < kIdleProgramFrames) {
      ++it;
      continue;
    }
    f_.DeleteProgram(program->id);
    it = programs_.erase(it);
    ++dropped;
  }
  // The driver's memory for them is freed now; the pages that leaves free
  // inside the heap go back to the system.
  if (dropped > 0) malloc_trim(0);
}

// Queues the image's GL objects for deletion and makes no GL call itself, so it needs no current
// context. The names in the image are not reset, so the image must not be drawn with or prepared
// afterwards.
void GLRenderer::Forget(Image* image) {
  if (image->glTexture || image->glRenderbuffer)
    QueueDelete(image->glTexture, image->glRenderbuffer, 0);
}

void GLRenderer::Forget(BufferData* buffer) {
  if (buffer->glBuffer) QueueDelete(0, 0, buffer->glBuffer);
}

// Names of 0 are skipped, so callers pass 0 for what they do not have. The flag is set under the
// same lock as the lists, after the names are in, so ProcessDeletes cannot clear it and miss an
// entry.
void GLRenderer::QueueDelete(unsigned texture, unsigned renderbuffer, unsigned buffer) {
  std::lock_guard<std::mutex> lock(deleteMutex_);
  if (texture) deleteTextures_.push_back(texture);
  if (renderbuffer) deleteRenderbuffers_.push_back(renderbuffer);
  if (buffer) deleteBuffers_.push_back(buffer);
  deletePending_ = true;
}

// If the handle leads to no window, width and height are left untouched, so the caller should set
// them beforehand.
void GLRenderer::GetWindowSize(HWND window, int* width, int* height) {
  SDL_Window* w = ResolveWindow(window);
  if (w) SDL_GetWindowSize(w, width, height);
}

void GLRenderer::ApplyWindowMode(HWND window, const D3DPRESENT_PARAMETERS& params) {
  if (!context_->HasWindow()) return;
  SDL_Window* w = ResolveWindow(window);
  if (!w) return;
  if (!params.Windowed) {
    SDL_DisplayMode mode{};
    mode.w = int(params.BackBufferWidth);
    mode.h = int(params.BackBufferHeight);
    mode.refresh_rate = int(params.FullScreen_RefreshRateInHz);
    // The mode has to be set before the switch, because SDL uses the stored mode when it enters
    // full screen.
    SDL_SetWindowDisplayMode(w, &mode);
    SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN);
  } else if (SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN) {
    SDL_SetWindowFullscreen(w, 0);
  }
}

}  // namespace kpd3d
