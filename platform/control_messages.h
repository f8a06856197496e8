// Codes of the notifications that controls raise and the messages that can be sent to them.
#pragma once

// Notifications, passed to DialogWindow::OnNotify with the control's number.
enum NotifyCode : int {
  EN_CHANGE = 1,           // an edit box's text was set or typed into
  BN_CLICKED = 2,          // a button was pressed (a toggle has already flipped)
  NM_RELEASEDCAPTURE = 3,  // a trackbar let go of the mouse after a click or drag
  NM_CUSTOMDRAW = 4,       // a trackbar is about to paint
};

// Messages for DialogWindow::SendDlgItemMessage.
enum ControlMessage : int {
  TBM_GETPOS = 1,      // the trackbar's position, 0-100
  TBM_SETPOS = 2,      // wParam: redraw requested; lParam: the new position
  EM_SETREADONLY = 3,  // wParam: 1 read-only, 0 editable
};

namespace kelvaro {

// What a notification handler receives about the control that raised it.
struct NotifyHeader {
  int idFrom;
  int code;
};

}  // namespace kelvaro
