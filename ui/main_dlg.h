// The main dialog: every control's handling turns a user action into a change of g_renderJob.
#pragma once

#include <QIcon>
#include <string>

#include "platform/dialog_window.h"

struct NumberBox;
struct NavigationButton;

class CMainDlg : public DialogWindow {
 public:
  CMainDlg();

 protected:
  bool OnInitDialog() override;
  void OnNotify(const NotifyHeader& header, long* result) override;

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
  void OnResolutionReleasedCapture(const NotifyHeader* header, long* result);
  void OnResolutionCustomDraw(const NotifyHeader* header, long* result);
  void OnGammaReleasedCapture(const NotifyHeader* header, long* result);
  void OnGammaCustomDraw(const NotifyHeader* header, long* result);

  // Copies the four colour sliders, scaled to 0-255, into the record.
  void CopyColorSliders();
  void SetStatus(const std::string& text);

  QIcon m_hIcon;
  // Where handlers compose their messages; user-interface thread only.
  std::string statusText_;
};
