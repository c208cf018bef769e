// The float-entry test dialog ("Input Float", dialog 216) as the program's
// resource table stores it.
#pragma once

#include "dialogs/DialogTemplate.h"

extern const KP_DLGTEMPLATE kInputFloatDialog;  // 216
