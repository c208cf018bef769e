/*
 * Fades the name and message parts of a window together, in or out, by writing one alpha from 0 to
 * 256 to both renderers and both texts. Start sets the first alpha and disables the items; Update
 * then moves the alpha with elapsed time. Items are enabled again only at the end of an opening
 * fade.
 */
#include "Common/WindowControl/WindowMotion.h"

#include "Common/TextControl/AdvText.h"
#include "Common/WindowControl/WindowRender.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

CAdvWindowMotion_Fade::CAdvWindowMotion_Fade()
    : m_start{}, m_elapsed(0), m_running(0), m_alpha(-1) {}

void CAdvWindowMotion_Fade::ApplyAlpha(INT alpha) {
  m_alpha = alpha;
  m_start.nameRender->SetAlpha(static_cast<UINT>(alpha));
  m_start.messageRender->SetAlpha(static_cast<UINT>(alpha));
  m_start.nameText->SetAlpha(alpha);
  m_start.messageText->SetAlpha(alpha);
}

void CAdvWindowMotion_Fade::EnableItems(bool enabled) {
  m_start.nameText->SetItemEnabled(enabled);
  m_start.messageText->SetItemEnabled(enabled);
}

HRESULT CAdvWindowMotion_Fade::Start(const SAdvWindowFadeStart* start) {
  KP_FAIL_IF(start == nullptr || start->nameRender == nullptr || start->messageRender == nullptr ||
                 start->nameText == nullptr || start->messageText == nullptr,
             E_INVALIDARG);
  m_start = *start;
  m_elapsed = 0;
  m_running = 1;
  ApplyAlpha(m_start.opening ? 0 : 256);
  EnableItems(false);
  return S_OK;
}

HRESULT CAdvWindowMotion_Fade::Update(DWORD elapsed) {
  if (!m_running) return S_OK;
  m_elapsed += elapsed;
  // Clamping makes the last step land exactly on the end value. At 125 of 500 ms the formula below
  // gives 64, which a closing fade turns into 192.
  if (m_elapsed >= m_start.duration) {
    m_elapsed = m_start.duration;
    m_running = 0;
    EnableItems(m_start.opening != 0);
  }
  // A zero duration is never started; it counts as done.
  INT alpha = m_start.duration == 0
                  ? 256
                  : static_cast<INT>(static_cast<ULONGLONG>(m_elapsed) * 256 / m_start.duration);
  if (!m_start.opening) alpha = 256 - alpha;
  ApplyAlpha(alpha);
  return S_OK;
}

HRESULT CAdvWindowMotion_Fade::Finish() {
  // Start accepts no null pointers, so a null here means no fade was ever set up.
  if (m_start.messageRender == nullptr) {  // never started
    LOG_ERROR_HERE();
    return KP_E_NO_WORK;
  }
  if (m_start.opening) {
    ApplyAlpha(256);
    EnableItems(true);
  } else {
    ApplyAlpha(0);
  }
  return S_OK;
}
