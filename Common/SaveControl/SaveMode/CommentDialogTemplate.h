// The save comment dialog ("コメント", dialog 163) as the program's resource
// table stores it.
#pragma once

#include "dialogs/DialogTemplate.h"

extern const KP_DLGTEMPLATE kCommentDialog;  // 163
