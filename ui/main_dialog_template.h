// The main dialog's template: caption, size, font and its 46 controls.
#pragma once

#include "platform/dialog_template.h"

extern const DialogTemplate kMainDialogTemplate;
