// The base of the work objects of script commands that last several frames.
// The scenario interpreter owns the running command's work and deletes it when
// the command ends.
#pragma once

#include "Common/DebugHierarchy/DebugHierarchy.h"

class IScriptCommandWork_Core : public virtual CDebugHierarchy {
 public:
  ~IScriptCommandWork_Core() override {}
  // The class name, e.g. "CKymWork_Text".
  virtual const char* GetName() const = 0;
};

class IScriptCommandWork : public IScriptCommandWork_Core {
 public:
  IScriptCommandWork() {}
  ~IScriptCommandWork() override {}
  const char* GetName() const override { return "IScriptCommandWork"; }
};
