// The template table as Windows' dialog manager reads it: a DLGTEMPLATEEX and its items in memory.
#pragma once

#include <windows.h>

#include <span>
#include <vector>

#include "platform/dialog_template.h"

namespace kelvaro {

// The order in which the dialog manager creates the controls, as indices into controls. It is
// the order of Tab and of stacking, and a screen reader names an edit box or a slider by the text
// created just before it. So: the group boxes first (they let the pointer through to what they
// frame), then each control that takes input in tab order with its labels just before it and its
// value texts just after, then the other texts in reading order.
std::vector<int> CreationOrder(std::span<const ControlTemplate> controls);

// The dialog's template for DialogBoxIndirectParamW and CreateDialogIndirectParamW, aligned as
// they require. Control numbers become the controls' IDs; sizes stay in dialog units, which the
// dialog manager turns into pixels through the dialog's font.
std::vector<DWORD> NativeTemplate(const DialogTemplate& dialogTemplate);

}  // namespace kelvaro
