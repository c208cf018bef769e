/*
 * Defines the debug tree's root, a global constructed during static initialization.
 */
#include "Common/DebugHierarchy/DebugHierarchy.h"

CDebugHierarchy g_DebugHierarchyRoot;
