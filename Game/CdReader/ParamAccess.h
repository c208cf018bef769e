// The older parameter reader: a CCdReader3 code table with a second table
// whose records run parallel to it, and the argument stacks of active calls
// (parameter stacks as made by the version-3 reader, freed with
// FreeParamStack). CParamCtrl owns one such stack.
#pragma once

#include <deque>

#include "Game/CdReader/CdReader3.h"
#include "Game/CdReader/ParamAccess3.h"

class CParamAccess : public CCdReader3 {
 public:
  CParamAccess();
  ~CParamAccess() override;

  using CCdReader3::Load;
  // Loads the code table from code, then the second table from second unless
  // it is INVALID_HANDLE_VALUE; the third value is accepted and not used. On
  // failure both tables are emptied and the failure is returned.
  HRESULT Load(HANDLE code, HANDLE second, DWORD reserved);
  // Empties both tables and frees the argument stacks.
  void Clear() override;

  bool HasSecond() const { return m_hasSecond != 0; }
  const CCdReader3& GetSecond() const { return m_second; }

  // Steps the second table's cursor (when in use) and this one; the result is
  // this one's.
  LONG Next();
  // Sets both cursors.
  void SetPosition(LONG offset);

  // Argument stacks, innermost first; a pushed stack is owned from then on.
  void PushArgStack(SParamStackFactor* stack);
  void PopArgStack();
  void ClearArgStacks();
  size_t GetArgStackCount() const { return m_argStacks.size(); }
  const SParamStackFactor* GetArgStack(size_t position) const {
    return position < m_argStacks.size() ? m_argStacks[position] : nullptr;
  }

 private:
  std::deque<SParamStackFactor*> m_argStacks;
  CCdReader3 m_second;
  LONG m_hasSecond;
};

// The owner of one parameter stack.
class CParamCtrl {
 public:
  explicit CParamCtrl(CParamAccess* access);
  virtual ~CParamCtrl();
  CParamCtrl(const CParamCtrl&) = delete;
  CParamCtrl& operator=(const CParamCtrl&) = delete;

  // Frees the stack held before and keeps this one.
  void Attach(SParamStackFactor* stack);
  // Frees the stack (FreeParamStack) and forgets it.
  void Release();
  const SParamStackFactor* GetStack() const { return m_stack; }
  CParamAccess* GetAccess() const { return m_access; }

 private:
  SParamStackFactor* m_stack;
  CParamAccess* m_access;
};
