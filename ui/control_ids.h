// Numbers of the main dialog, its icon and its controls.
#pragma once

enum : int {
  IDD_MAIN = 102,
  IDR_MAINFRAME = 128,

  IDC_STATUS = 123,      // status line
  IDC_RESOLUTION = 124,  // resolution label
  IDC_GAMMA = 125,       // gamma label

  IDC_X = 1000,
  IDC_Y = 1001,
  IDC_FILENAME = 1002,
  IDC_GO = 1003,
  IDC_ZOOM = 1004,
  IDC_CR = 1005,
  IDC_CI = 1006,
  IDC_JULIA = 1007,
  IDC_SHUFFLE = 1008,
  IDC_BICHROME = 1009,
  IDC_RANDO = 1010,
  IDC_RESET = 1011,
  IDC_LUMA_SLIDER = 1013,
  IDC_RED_SLIDER = 1014,
  IDC_GREEN_SLIDER = 1015,
  IDC_BLUE_SLIDER = 1016,
  IDC_RESOLUTION_SLIDER = 1017,
  IDC_GAMMA_SLIDER = 1018,
  IDC_UP = 1019,
  IDC_DOWN = 1020,
  IDC_LEFT = 1021,
  IDC_RIGHT = 1022,
  IDC_IN = 1023,
  IDC_OUT = 1024,
};
