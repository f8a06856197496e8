// What a background job may do with the dialog: set a control's text by its number.
#pragma once

namespace kelvaro {

// Implemented by the main dialog. SetDlgItemText may be called from any thread: the text is set on
// the user-interface thread and the call returns when that, and the change handling it raises, is
// done there. Once the dialog is gone the call does nothing.
class ControlTextTarget {
 public:
  virtual void SetDlgItemText(int id, const char* text) = 0;

 protected:
  ~ControlTextTarget() = default;
};

}  // namespace kelvaro
