/*
 * Runs two code tables in step and owns the parameter stacks handed to it. CParamAccess applies
 * each cursor move to the second table first, when one is loaded, and returns the main table's
 * result. Its stacks are raw pointers in a deque, freed on pop, clear and destruction; CParamCtrl
 * does the same for a single stack.
 */
#include "Game/CdReader/ParamAccess.h"

#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

// ---------------------------------------------------------------------------
// CParamAccess

CParamAccess::CParamAccess() : m_hasSecond(0) {}

CParamAccess::~CParamAccess() { ClearArgStacks(); }

HRESULT CParamAccess::Load(HANDLE code, HANDLE second, DWORD) {
  Clear();
  HRESULT hr = CCdReader3::Load(code);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  if (second != INVALID_HANDLE_VALUE) {
    hr = m_second.Load(second);
    if (FAILED(hr)) {
      // The code table has already loaded here, so it is emptied too rather than left without its
      // partner.
      Clear();
      return LogHResultError(KP_HERE, hr);
    }
    m_hasSecond = 1;
  }
  return S_OK;
}

void CParamAccess::Clear() {
  ClearArgStacks();
  m_second.Clear();
  m_hasSecond = 0;
  CCdReader3::Clear();
}

LONG CParamAccess::Next() {
  if (m_hasSecond) m_second.Next();
  return CCdReader3::Next();
}

void CParamAccess::SetPosition(LONG offset) {
  if (m_hasSecond) m_second.SetPosition(offset);
  CCdReader3::SetPosition(offset);
}

void CParamAccess::PushArgStack(SParamStackFactor* stack) {
  KP_FAIL_IF(stack == nullptr);
  m_argStacks.push_front(stack);
}

void CParamAccess::PopArgStack() {
  KP_FAIL_IF(m_argStacks.empty());
  // Freed before the entry is removed, while the deque still holds the pointer.
  FreeParamStack(m_argStacks.front());
  m_argStacks.pop_front();
}

void CParamAccess::ClearArgStacks() {
  for (SParamStackFactor* stack : m_argStacks) FreeParamStack(stack);
  m_argStacks.clear();
}

// ---------------------------------------------------------------------------
// CParamCtrl

CParamCtrl::CParamCtrl(CParamAccess* access) : m_stack(nullptr), m_access(access) {}

CParamCtrl::~CParamCtrl() { Release(); }

void CParamCtrl::Attach(SParamStackFactor* stack) {
  // Attaching the stack already held must do nothing, or Release would free it and m_stack would
  // dangle.
  if (stack == m_stack) return;
  Release();
  m_stack = stack;
}

void CParamCtrl::Release() {
  FreeParamStack(m_stack);
  m_stack = nullptr;
}
