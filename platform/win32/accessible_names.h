// What assistive technology hears of the dialog's controls beyond what Windows derives from the
// controls themselves, through Dynamic Annotation (IAccPropServices): a name for a button whose
// face is an abbreviation, the status line as a status bar whose new texts are spoken (a polite
// live region), a slider's position in the user's terms. Windows names an edit box or a slider
// by the text created just before it; the template's order takes care of that.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct IAccPropServices;

namespace kelvaro {

class AccessibleNames {
 public:
  AccessibleNames() = default;
  ~AccessibleNames();
  AccessibleNames(const AccessibleNames&) = delete;
  AccessibleNames& operator=(const AccessibleNames&) = delete;

  // Reaches the annotation service; without it (COM not ready on this thread, or a system that
  // lacks it) every call below but Announce does nothing.
  void Start();
  void Name(HWND control, const std::wstring& name);
  void MakeStatusLine(HWND control);
  // A value read in place of the control's own (a slider's position).
  void Value(HWND control, const std::wstring& text);
  // Tells assistive technology that the status line shows a new text.
  static void Announce(HWND statusLine);
  // Takes every annotation off again, while the controls still exist.
  void Stop();

 private:
  IAccPropServices* services_ = nullptr;
  std::vector<HWND> annotated_;
};

}  // namespace kelvaro
