// The main dialog's template: caption, size, font and its 46 controls.
#pragma once

#include "platform/dialog_template.h"

namespace kelvaro {

extern const DialogTemplate kMainDialogTemplate;

}  // namespace kelvaro
