// The main dialog: every control's handling turns a user action into a change of g_renderJob.
#pragma once

#include <string>

#include "jobs/control_text.h"
#include "platform/dialog_window.h"

struct NumberBox;
struct NavigationButton;

class CMainDlg : public kelvaro::DialogWindow, public kelvaro::ControlTextTarget {
 public:
  CMainDlg();

  // Sets a control's text from any thread; the jobs report through it.
  void SetDlgItemText(int id, const char* text) override;

 protected:
  bool OnInitDialog() override;
  void OnNotify(const kelvaro::NotifyHeader& header, long* result) override;

 private:
  struct Event;
  static const Event kEvents[];

  void OnChangeNumber(const NumberBox& box);
  void OnNavigate(const NavigationButton& button);
  void OnChangeFileName();
  void OnGo();
  void OnRando();
  void OnJulia();
  void OnBichrome();
  void OnShuffleColors();
  void OnResetColors();
  void OnResolutionReleasedCapture(const kelvaro::NotifyHeader* header, long* result);
  void OnResolutionCustomDraw(const kelvaro::NotifyHeader* header, long* result);
  void OnGammaReleasedCapture(const kelvaro::NotifyHeader* header, long* result);
  void OnGammaCustomDraw(const kelvaro::NotifyHeader* header, long* result);

  // Copies the four colour sliders, scaled to 0-255, into the record.
  void CopyColorSliders();
  void SetStatus(const std::string& text);

  // Where handlers compose their messages; user-interface thread only.
  std::string statusText_;
};
