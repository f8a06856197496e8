// IDD_MAIN as a table: template order is also the stacking order and starts the tab order. A
// label's last field is the control that it names; a value text's, the slider whose setting it
// shows.
#include "ui/main_dialog_template.h"

#include "ui/control_ids.h"

namespace kelvaro {
namespace {

using K = ControlKind;
constexpr bool kTab = true;
constexpr bool kNoTab = false;

constexpr ControlTemplate kControls[] = {
    {IDC_X, K::kEdit, "", 57, 79, 69, 14, kTab},
    {-1, K::kLabel, "X:", 21, 82, 31, 8, kNoTab, IDC_X},
    {IDC_Y, K::kEdit, "", 57, 99, 69, 14, kTab},
    {-1, K::kLabel, "Y:", 21, 99, 31, 8, kNoTab, IDC_Y},
    {IDC_STATUS, K::kStatus, "Ready", 101, 186, 326, 14, kNoTab},
    {-1, K::kLabel, "Status:", 60, 186, 29, 14, kNoTab, IDC_STATUS},
    {IDC_FILENAME, K::kEdit, "", 237, 14, 99, 14, kNoTab},
    {-1, K::kLabel, "Filename:", 195, 14, 34, 8, kNoTab, IDC_FILENAME},
    {IDC_GO, K::kDefaultButton, "GO!", 38, 157, 50, 14, kNoTab},
    {IDC_ZOOM, K::kEdit, "", 57, 119, 69, 14, kTab},
    {-1, K::kLabel, "Zoom:", 21, 122, 31, 8, kNoTab, IDC_ZOOM},
    {IDC_CR, K::kEdit, "", 70, 31, 59, 14, kTab},
    {-1, K::kLabel, "Cr:", 34, 33, 31, 8, kNoTab, IDC_CR},
    {IDC_CI, K::kEdit, "", 70, 47, 59, 14, kTab},
    {-1, K::kLabel, "Ci:", 34, 50, 31, 8, kNoTab, IDC_CI},
    {IDC_JULIA, K::kToggle, "Julia", 70, 17, 61, 10, kNoTab},
    {IDC_SHUFFLE, K::kPushButton, "ShuffleColors", 377, 98, 50, 14, kNoTab},
    {-1, K::kLabel, "Type:", 34, 17, 31, 8, kNoTab, IDC_JULIA},
    {-1, K::kLabel, "Set Luma:", 207, 91, 51, 8, kNoTab, IDC_LUMA_SLIDER},
    {IDC_LUMA_SLIDER, K::kTrackbar, "Slider5", 261, 88, 100, 15, kNoTab},
    {-1, K::kLabel, "Red:", 207, 108, 52, 8, kNoTab, IDC_RED_SLIDER},
    {IDC_RED_SLIDER, K::kTrackbar, "Slider5", 261, 105, 100, 15, kNoTab},
    {-1, K::kLabel, "Green:", 207, 124, 52, 8, kNoTab, IDC_GREEN_SLIDER},
    {IDC_GREEN_SLIDER, K::kTrackbar, "Slider5", 261, 122, 100, 15, kNoTab},
    {-1, K::kLabel, "Blue:", 207, 142, 52, 8, kNoTab, IDC_BLUE_SLIDER},
    {IDC_BLUE_SLIDER, K::kTrackbar, "Slider5", 261, 139, 100, 15, kNoTab},
    {IDC_BICHROME, K::kToggle, "Off", 267, 74, 87, 10, kNoTab},
    {-1, K::kLabel, "Bichrome:", 209, 74, 50, 8, kNoTab, IDC_BICHROME},
    {-1, K::kLabel, "Resolution:", 169, 41, 59, 8, kNoTab, IDC_RESOLUTION_SLIDER},
    {IDC_RESOLUTION_SLIDER, K::kTrackbar, "Slider5", 230, 38, 100, 15, kNoTab},
    {IDC_RESOLUTION, K::kValue, "480x352", 332, 41, 86, 8, kNoTab, IDC_RESOLUTION_SLIDER},
    {IDC_RANDO, K::kPushButton, "Rando", 109, 157, 50, 14, kNoTab},
    {IDC_RESET, K::kPushButton, "ResetColors", 377, 113, 50, 14, kNoTab},
    {-1, K::kLabel, "Gamma:", 211, 159, 49, 8, kNoTab, IDC_GAMMA_SLIDER},
    {IDC_GAMMA_SLIDER, K::kTrackbar, "Slider5", 261, 156, 100, 15, kNoTab},
    {IDC_GAMMA, K::kValue, "2.2", 364, 160, 53, 8, kNoTab, IDC_GAMMA_SLIDER},
    {-1, K::kGroupBox, "Colors", 197, 66, 242, 115, kNoTab},
    {-1, K::kGroupBox, "Output", 155, 4, 283, 61, kNoTab},
    {-1, K::kGroupBox, "Position", 15, 66, 178, 73, kNoTab},
    {IDC_UP, K::kPushButton, "Up", 148, 77, 19, 15, kNoTab},
    {IDC_DOWN, K::kPushButton, "Dn", 148, 104, 19, 15, kNoTab},
    {IDC_LEFT, K::kPushButton, "Lt", 129, 90, 19, 15, kNoTab},
    {IDC_RIGHT, K::kPushButton, "Rt", 167, 90, 19, 15, kNoTab},
    {IDC_IN, K::kPushButton, "In", 129, 119, 19, 15, kNoTab},
    {IDC_OUT, K::kPushButton, "Out", 167, 119, 19, 15, kNoTab},
    {-1, K::kGroupBox, "Fractal", 15, 4, 135, 60, kNoTab},
};
static_assert(std::size(kControls) == 46);

// The navigation buttons' faces are abbreviations; a screen reader says what they do.
constexpr SpokenName kSpokenNames[] = {
    {IDC_UP, "Pan up"},       {IDC_DOWN, "Pan down"}, {IDC_LEFT, "Pan left"},
    {IDC_RIGHT, "Pan right"}, {IDC_IN, "Zoom in"},    {IDC_OUT, "Zoom out"},
};

}  // namespace

const DialogTemplate kMainDialogTemplate = {"Kelvaro", 449,       207,         "MS Sans Serif",
                                            8,         kControls, kSpokenNames};

}  // namespace kelvaro
