// The dialog on Windows: the dialog manager's dialog and controls, made from the template table.
#pragma once

#include <windows.h>
// The dialog's operations bear the names of Windows' functions, which windows.h makes macros of
// (SetDlgItemTextW, ...): here the names are the interface's, and Windows' are called by their W
// names.
#undef SetDlgItemText
#undef GetDlgItemText
#undef SendDlgItemMessage

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "platform/dialog_window.h"
#include "platform/win32/accessible_names.h"

namespace kelvaro {

class DialogWindow::Native {
 public:
  Native(DialogWindow& owner, const DialogTemplate& dialogTemplate);
  ~Native();
  Native(const Native&) = delete;
  Native& operator=(const Native&) = delete;

  // A modeless dialog, hidden until shown; its messages go through IsDialogMessageW in the caller's
  // loop, or in DoModal's.
  void Create();
  int DoModal();
  void Close();
  void SetDlgItemText(int id, const char* text);
  int GetDlgItemText(int id, char* buffer, int capacity) const;
  long SendDlgItemMessage(int id, int message, long wParam, long lParam);
  bool IsDlgButtonChecked(int id) const;
  void SetSliderReader(int id, SliderReader reader);
  void SetIcon(int resourceId);
  void MarkGone();

  // The dialog's window, or nullptr before it is made and after it is gone.
  HWND Handle() const { return hwnd_.load(); }

 private:
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void OnInitDialog(HWND hwnd);
  // Carries out a text on the user-interface thread, where the edit box raises EN_CHANGE.
  void SetTextNow(int id, const std::wstring& text);
  // Runs OnNotify for a notification of control id; returns the handler's result.
  long Notify(int id, int code);
  // Tells assistive technology a slider's position in the user's terms, when it reads otherwise.
  void ReadSlider(int id);
  void End(int result);

  DialogWindow& owner_;
  const DialogTemplate& template_;
  std::vector<DWORD> templateBytes_;
  std::atomic<HWND> hwnd_{nullptr};
  DWORD uiThread_ = 0;
  bool modal_ = false;
  int result_ = 0;
  std::atomic<bool> gone_{false};
  std::map<int, SliderReader> readers_;
  std::map<int, std::wstring> sliderTexts_;  // what assistive technology was last told
  HICON icons_[2] = {nullptr, nullptr};      // big, small
  AccessibleNames names_;
};

}  // namespace kelvaro
