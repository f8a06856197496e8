// Codes of the notifications that controls raise and the messages that can be sent to them. The
// numbers are Windows' own, so that its implementation passes them to its controls unchanged.
#pragma once

// Notifications, passed to DialogWindow::OnNotify with the control's number.
enum NotifyCode : int {
  EN_CHANGE = 0x0300,        // an edit box's text was set or typed into
  BN_CLICKED = 0,            // a button was pressed (a toggle has already flipped)
  NM_RELEASEDCAPTURE = -16,  // a trackbar let go of the mouse after a click or drag
  NM_CUSTOMDRAW = -12,       // a trackbar is about to paint
};

// Messages for DialogWindow::SendDlgItemMessage.
enum ControlMessage : int {
  TBM_GETPOS = 0x0400,      // the trackbar's position, 0-100
  TBM_SETPOS = 0x0405,      // wParam: redraw requested; lParam: the new position
  EM_SETREADONLY = 0x00CF,  // wParam: 1 read-only, 0 editable
};

namespace kelvaro {

// What a notification handler receives about the control that raised it.
struct NotifyHeader {
  int idFrom;
  int code;
};

// The codes above in order, for a system's implementation to check against its own numbers
// (where the names above are its macros).
inline constexpr int kNotifyCodes[] = {EN_CHANGE, BN_CLICKED, NM_RELEASEDCAPTURE, NM_CUSTOMDRAW};
inline constexpr int kControlMessages[] = {TBM_GETPOS, TBM_SETPOS, EM_SETREADONLY};

}  // namespace kelvaro
