/*
 * Plays a timed set piece in one task: a star traced as a glowing band, a flash to a picture, then
 * an emblem that is revealed and fades out. Move is the state machine: it loads the textures, then
 * compares the clock with the start and length of the current phase and sets the alphas, hue and
 * drawn length that Draw turns into colours, quads and render states. The star's shape is built
 * once in the constructor; later only its colours change. The skip flag, once set, stays set and
 * shortens what is left.
 */
#include "Common/EffectControl/Effect/EffectPentagram.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "Common/DirectGraphics/BlendRenderStates.h"
#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/SceneScope.h"
#include "Common/EffectControl/Effect/EffectBase.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/SoundControl/SoundUtility.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Lib/app/Guard.h"
#include "Lib/app/HdDataFolder.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Log.h"

namespace {

constexpr char kArchive[] = "kp7360.bin";
constexpr char kEmblem[] = "Pentagram.png";
constexpr DWORD kPentagramMovePriority = 12;
// Unskipped, the five timed phases last 2304 + 1152 + 180 + 1152 + 864 = 5652 ms.
constexpr DWORD kTraceTime = 2304;
constexpr DWORD kWhitenTime = 1152;
constexpr DWORD kFlashTime = 180;
constexpr DWORD kRevealTime = 1152;
constexpr DWORD kFadeTime = 864;
constexpr DWORD kSkippedFadeTime = 200;

// The corners are in drawing order, where each edge passes over one corner of the star: right,
// left, lower right, top, lower left. The angles below are in degrees with y pointing down, and
// lead from each edge toward the middle of the star.
constexpr POINT kCorners[5] = {{616, 226}, {182, 226}, {538, 488}, {399, 65}, {259, 488}};
constexpr float kEdgeAngles[5] = {90.0f, -54.0f, 162.0f, 18.0f, 234.0f};

void SetVertex(CTransformVertexNT* v, float x, float y) {
  v->x = x;
  v->y = y;
  v->z = 0;
  v->rhw = 1;
  v->color = 0;
}

// The emblem quad (or one enlarged by d on every side) in the texture factor's
// alpha.
void DrawEmblemQuad(IDirect3DDevice9* device, float d, DWORD alpha) {
  device->SetRenderState(D3DRS_TEXTUREFACTOR, alpha << 24 | 0xFFFFFFu);
  // The texture coordinates do not depend on d, so a larger quad shows the same image stretched.
  const float u0 = 1.0f / 1024.0f, u1 = 571.0f / 1024.0f;
  const float v0 = 1.0f / 1024.0f, v1 = 582.0f / 1024.0f;
  CTransformVertex quad[4];
  CTransformVertex::Set(&quad[0], 226.5f - d, 579.0f + d, 0, 1, 0xFFFFFFFFu, u0, v1);
  CTransformVertex::Set(&quad[1], 226.5f - d, -3.0f - d, 0, 1, 0xFFFFFFFFu, u0, v0);
  CTransformVertex::Set(&quad[2], 797.5f + d, 579.0f + d, 0, 1, 0xFFFFFFFFu, u1, v1);
  CTransformVertex::Set(&quad[3], 797.5f + d, -3.0f - d, 0, 1, 0xFFFFFFFFu, u1, v0);
  const HRESULT hr = device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]);
  if (FAILED(hr)) LOG_HR(hr);
}

}  // namespace

TWork_CEffectPentagram::TWork_CEffectPentagram() { BuildStar(); }

TWork_CEffectPentagram::~TWork_CEffectPentagram() {
  // The wait has no time limit: destruction blocks until the sound thread has ended, and only then
  // is m_sound released.
  if (m_sound.IsThreadRunning()) {
    m_sound.Stop();
    m_sound.WaitThread(INFINITE);
  }
  m_sound.Release();
  m_textures.Release();
  m_pictures.Release();
}

void TWork_CEffectPentagram::BuildStar() {
  for (CTransformVertexNT& v : m_vertices) SetVertex(&v, 0, 0);
  for (int k = 0; k < 5; ++k) {
    const POINT& a = kCorners[k];
    const POINT& b = kCorners[(k + 1) % 5];
    const float theta = kEdgeAngles[k] * 0.0174533333f;
    // Each edge has 13 rungs of two vertices, and rung 12 shares its slots with rung 0 of the next
    // edge. That makes 5 * 12 + 1 = 61 rungs or 122 vertices, kBandVertices. At the corners both
    // vertices coincide, so the band narrows to a point; elsewhere the second lies 12 pixels
    // inward.
    for (int r = 0; r <= 12; ++r) {
      const float qx = static_cast<float>(a.x) + static_cast<float>(b.x - a.x) * r / 12.0f;
      const float qy = static_cast<float>(a.y) + static_cast<float>(b.y - a.y) * r / 12.0f;
      const bool corner = r == 0 || r == 12;
      SetVertex(&m_vertices[24 * k + 2 * r], qx, qy);
      SetVertex(&m_vertices[24 * k + 2 * r + 1], corner ? qx : qx + 12.0f * std::cos(theta),
                corner ? qy : qy + 12.0f * std::sin(theta));
    }
  }
  // This is the inner vertex of the last rung before the top corner. It moves from about 399.17 to
  // 399, straight below the tip at (399, 65).
  m_vertices[24 * 2 + 2 * 12 - 1].x = static_cast<float>(kCorners[3].x);
}

void TWork_CEffectPentagram::PlaySound(DWORD n) { PlayPentagramSound(this, n); }

void PlayPentagramSound(TWork_CEffectPentagram* work, DWORD n) {
  char name[32];
  // Cues count from 1, with 256 to a bank: cue 18 is member 17 of K0000.bin, cue 300 is member 43
  // of K0001.bin.
  std::snprintf(name, sizeof name, "K%04u.bin", static_cast<unsigned>((n - 1) / 256));
  const std::string path = std::string(GetHdDataFolder()) + name;
  work->m_cues.push_back(n);
  // A cue that cannot play is left out; the piece goes on.
  PlayWaveFile(&work->Sound(), path.c_str(), (n - 1) % 256,
               g_GameSystemInf.GetChannelVolume(SOUND_CHANNEL_SE), 0);
}

void TWork_CEffectPentagram::EndPhase(DWORD now, DWORD duration, INT32 next) {
  // The next phase starts at the current time, not at the planned end, so a late call delays the
  // rest instead of shortening it.
  m_phaseStart = now;
  m_duration = duration;
  m_phase = next;
}

TaskResult TWork_CEffectPentagram::Move(CTaskInfo* task) {
  if (g_InputPlus.IsPressed(kInputLeftClick) || IsSkipInput() || ::IsSkipping()) m_skip = 1;
  const DWORD now = EffectNow();
  // While skipping, the trace up to the reveal end on their first run.
  if (m_skip && m_phase >= kPhaseTrace && m_phase <= kPhaseReveal) m_phaseStart = now - m_duration;
  // Unsigned subtraction keeps the elapsed time right even when the clock wraps past zero.
  const DWORD elapsed = now - m_phaseStart;
  const bool ends = elapsed >= m_duration;
  // The length is 0 until the first timed phase is set, so this guards the divisions below. A call
  // handles one phase, so a skip passes through the phases in successive calls.
  const DWORD duration = m_duration != 0 ? m_duration : 1;
  switch (m_phase) {
    case kPhaseLoad: {
      m_textures.Release();
      m_textures.Init();
      HRESULT hr = m_textures.AddTexture(kArchive, kEmblem, 1);
      if (SUCCEEDED(hr)) hr = m_textures.StartLoading();
      if (SUCCEEDED(hr)) {
        m_pictures.Release();
        m_pictures.Init();
        std::snprintf(m_pictureName, sizeof m_pictureName, "%sbg%04d.4ag", "", 0);
        hr = m_pictures.AddTexture(m_pictureName, 1, 1);
        if (SUCCEEDED(hr)) hr = m_pictures.StartLoading();
      }
      if (FAILED(hr)) {
        // A picture that cannot be opened (named where it failed).
        ReportError(KP_HERE, hr);
        return TaskResult::Error;
      }
      m_phase = kPhaseWaitLoaded;
      break;
    }
    case kPhaseWaitLoaded:
      // Both loaders must be done, because the next phase looks up a texture from each.
      if (m_textures.IsLoadingFinished() == 1 && m_pictures.IsLoadingFinished() == 1)
        m_phase = kPhaseShow;
      break;
    case kPhaseShow: {
      STextureLoadEntry* emblem = m_textures.FindTexture(kArchive, kEmblem);
      if (emblem == nullptr || emblem->pair.video == nullptr) {
        ReportError(KP_HERE, m_textures.EntryFailure(emblem, E_INVALIDARG));
        return TaskResult::Error;
      }
      m_emblem = emblem->pair.video;
      // Unlike the emblem, the picture may be missing: m_picture then stays null and the draw code
      // leaves it out.
      STextureLoadEntry* picture = m_pictures.FindTexture(m_pictureName, 1);
      if (picture != nullptr) {
        m_picture = picture->pair.video;
        m_pictureSize[0] = picture->pair.size[0];
        m_pictureSize[1] = picture->pair.size[1];
      }
      task->Show();
      // The clock of the piece starts here, so loading time does not shorten the trace.
      EndPhase(now, kTraceTime, kPhaseTrace);
      if (!m_skip) PlaySound(18);
      break;
    }
    case kPhaseTrace:
      if (ends) {
        m_alphaA = 0;
        EndPhase(now, kWhitenTime, kPhaseWhiten);
        break;
      }
      // The length runs to 64 while the star has only 61 rungs, so it is complete after about 2163
      // of the 2304 ms and then stays whole for a moment.
      m_drawnLength = static_cast<INT32>(elapsed * 65 / duration);
      m_hue = static_cast<INT32>(elapsed * 255 / kTraceTime);
      m_hueBase = m_hue;
      break;
    case kPhaseWhiten:
      if (ends) {
        m_alphaA = 255;
        EndPhase(now, kFlashTime, kPhaseFlash);
        if (!m_skip) PlaySound(14);
        break;
      }
      m_alphaA = static_cast<INT32>(elapsed * 255 / duration);
      // Dividing by the trace time keeps the colours scrolling at the same speed, and the base
      // continues from where the trace left off. The sum can pass 254; ColourRungs wraps it before
      // use.
      m_hue = static_cast<INT32>(elapsed * 255 / kTraceTime) + m_hueBase;
      break;
    case kPhaseFlash:
      if (ends) {
        m_alphaA = m_alphaB = 255;
        EndPhase(now, kRevealTime, kPhaseReveal);
      }
      break;
    case kPhaseReveal:
      if (ends) {
        EndPhase(now, m_skip ? kSkippedFadeTime : kFadeTime, kPhaseFade);
        break;
      }
      // One unit of size is 1152 / 64 = 18 ms; DrawEmblem derives the three ghost images from it.
      m_flashSize = static_cast<INT32>(elapsed * 64 / duration);
      m_alphaB = 255 - static_cast<INT32>(elapsed * 255 / duration);
      break;
    case kPhaseFade: {
      // A skip that comes during the fade shortens it too.
      if (m_skip && m_duration > kSkippedFadeTime) m_duration = kSkippedFadeTime;
      // The clamp keeps the alpha from going below 0. If a skip cuts the length to 200 when 500 ms
      // have passed, e is 200 and the alpha 0.
      const DWORD e = std::min(elapsed, m_duration);
      m_alphaA = 255 - static_cast<INT32>(e * 255 / std::max<DWORD>(m_duration, 1));
      // Compared again rather than taken from ends, which was worked out before the length could
      // be cut.
      if (elapsed >= m_duration) m_phase = kPhaseEnd;
      break;
    }
    case kPhaseEnd: EndTask(task); break;
    default:
      LOG_ERROR("error : param=0x%08X, (0n%d)", static_cast<unsigned>(m_phase), m_phase);
      return TaskResult::Error;
  }
  return TaskResult::Continue;
}

DWORD TWork_CEffectPentagram::RungColour(INT32 hue, INT32 rung, INT32 whiten) {
  // The rainbow repeats every 30 rungs, in six sectors of five. A growing hue lowers the offset
  // from 29 to 0, which moves the colours along the drawing direction; the wrap from 0 back to 29
  // is again one step, so no jump shows. The hue must not exceed 254, or the difference turns
  // negative.
  const DWORD m = static_cast<DWORD>(255 - hue - 1) * 30 / 255 + static_cast<DWORD>(rung);
  const DWORD o = m / 5;
  const DWORD f = m % 5;
  // This is 51 per fifth of a sector. At hue 254 and rung 7, m is 7, the sector 1 and t = 102,
  // giving (153, 255, 0).
  const INT32 t = static_cast<INT32>(f * 255 * 12 / 60);
  INT32 rgb[3];
  switch (o % 6) {
    case 0: rgb[0] = 255, rgb[1] = t, rgb[2] = 0; break;
    case 1: rgb[0] = 255 - t, rgb[1] = 255, rgb[2] = 0; break;
    case 2: rgb[0] = 0, rgb[1] = 255, rgb[2] = t; break;
    case 3: rgb[0] = 0, rgb[1] = 255 - t, rgb[2] = 255; break;
    case 4: rgb[0] = t, rgb[1] = 0, rgb[2] = 255; break;
    default: rgb[0] = 255, rgb[1] = 0, rgb[2] = 255 - t; break;
  }
  if (whiten > 0) {
    const float raise = static_cast<float>(whiten) / 255.0f;
    for (INT32& c : rgb) {
      // The same amount is added to every channel and capped: whiten 102 turns a channel of 51
      // into 153, and 255 makes every colour white.
      const float value = std::min(1.0f, static_cast<float>(c) / 255.0f + raise);
      c = static_cast<INT32>(std::lround(value * 255.0f));
    }
  }
  return 0xE0000000u | static_cast<DWORD>(rgb[0]) << 16 | static_cast<DWORD>(rgb[1]) << 8 |
         static_cast<DWORD>(rgb[2]);
}

void TWork_CEffectPentagram::ColourRungs() {
  m_hue %= 255;
  const INT32 whiten = m_phase == kPhaseWhiten ? m_alphaA : 0;
  // Rungs not yet reached keep colour 0. Their alpha of 0 adds nothing to the screen, so Draw can
  // submit the whole strip every time and the star still seems to grow.
  const INT32 rungs = std::min(m_drawnLength, kBandVertices / 2);
  for (INT32 j = 0; j < rungs; ++j) {
    const DWORD colour = RungColour(m_hue, j, whiten);
    m_vertices[2 * j].color = colour;
    m_vertices[2 * j + 1].color = colour;
  }
}

void TWork_CEffectPentagram::DrawEmblem(IDirect3DDevice9* device) {
  device->SetTexture(0, m_emblem != nullptr ? m_emblem->GetD3DTexture() : nullptr);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
  device->SetFVF(CTransformVertex::kFVF);
  // The emblem is drawn with normal blending first; during the reveal, additive copies brighten it
  // while m_alphaB falls.
  DrawEmblemQuad(device, 0, static_cast<DWORD>(m_alphaA));
  if (m_phase == kPhaseReveal) {
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    DrawEmblemQuad(device, 0, static_cast<DWORD>(m_alphaB));
    for (int i = 0; i < 3; ++i) {
      // The ghosts follow one another 10 units (180 ms) apart, and each lives for 32. At size 25
      // they are at 25, 15 and 5: enlarged by 100, 60 and 20 pixels with alphas 14, 34 and 54.
      const INT32 s = m_flashSize - 10 * i;
      if (s < 0 || s >= 32) continue;
      DrawEmblemQuad(device, 0.25f * 512.0f * static_cast<float>(s) / 32.0f,
                     static_cast<DWORD>(64 - 2 * s));
    }
  }
  device->SetTexture(0, nullptr);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu);
  // The picture is drawn over the emblem and loses its alpha during the reveal, so the emblem
  // comes through from below.
  if (m_phase == kPhaseReveal && m_picture != nullptr) {
    CVertex2D picture;
    const SQuadRect source{0, 0, 1024, 576};
    picture.SetRect(static_cast<INT>(m_picture->GsGetWidth()),
                    static_cast<INT>(m_picture->GsGetWidth()), &source, 0, 0, 0, 0, 0, 1, 1, 0);
    picture.SetAlpha(static_cast<BYTE>(m_alphaB));
    HRESULT hr = picture.SetupStatesBlend(m_picture, 1);
    if (SUCCEEDED(hr)) hr = picture.Draw(m_picture);
    if (FAILED(hr)) LOG_HR(hr);
  }
}

void TWork_CEffectPentagram::Draw() {
  SceneScope scene(&g_Graphics);
  if (!BeginEffectScene(&scene)) return;
  g_Graphics.ApplyStateBlock();
  IDirect3DDevice9* device = g_Graphics.GetDevice();
  if (m_phase == kPhaseReveal || m_phase == kPhaseFade) DrawEmblem(device);
  // The flash does not recolour, so the band keeps the colours of its last whitening frame.
  if (m_phase == kPhaseTrace || m_phase == kPhaseWhiten) ColourRungs();
  if (m_phase >= kPhaseTrace && m_phase <= kPhaseFlash) {
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    // With a destination factor of one the band only adds light, so places where edges cross look
    // brighter.
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    device->SetTexture(0, nullptr);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    device->SetRenderState(D3DRS_ANTIALIASEDLINEENABLE, TRUE);
    device->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, TRUE);
    device->SetRenderState(D3DRS_MULTISAMPLEMASK, 0x7FFFFFFFu);
    device->SetFVF(CTransformVertexNT::kFVF);
    const HRESULT hr = device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, kBandVertices - 2, m_vertices,
                                               sizeof(CTransformVertexNT));
    if (FAILED(hr)) LOG_HR(hr);
    // Device states outlast this call, so line smoothing and the sample mask are put back for
    // whatever is drawn next.
    device->SetRenderState(D3DRS_ANTIALIASEDLINEENABLE, FALSE);
    device->SetRenderState(D3DRS_MULTISAMPLEMASK, 0xFFFFFFFFu);
  }
  // Drawn after the band, so that the picture lies on top of it.
  if (m_phase == kPhaseFlash && m_picture != nullptr) {
    const SQuadRect source{0, 0, 1024, 576};
    const HRESULT hr = DrawTextureQuad(m_picture, &source, 0, 0, 0, 0, 0, 1, 1, 0);
    if (FAILED(hr)) LOG_HR(hr);
  }
}

TaskResult PentagramMove(CTaskInfo* task) {
  auto* work = EffectProcedureWork<TWork_CEffectPentagram>(task);
  if (work == nullptr) return TaskResult::Error;
  return work->Move(task);
}

TaskResult PentagramDraw(CTaskInfo* task) {
  TWork_CEffectPentagram* work = nullptr;
  if (SUCCEEDED(GetTaskWork(task, &work))) work->Draw();
  return TaskResult::Continue;
}

HRESULT CreatePentagramEffect(CTaskInfo** slot, CTaskInfo* scenarioTask) {
  return CreateEffectTask<TWork_CEffectPentagram>(slot, scenarioTask, &PentagramMove,
                                                  kPentagramMovePriority, &PentagramDraw,
                                                  kEffectDrawPriority);
}
