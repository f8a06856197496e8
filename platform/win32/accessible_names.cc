// Annotations of the controls' client objects (OBJID_CLIENT, CHILDID_SELF), which Windows' own
// accessibility proxies and UI Automation read in place of what they would derive.
#include "platform/win32/accessible_names.h"

// clang-format off
#include <initguid.h>  // the GUIDs of oleacc.h defined here
#include <oleacc.h>
// clang-format on

#include <algorithm>
#include <iterator>

namespace kelvaro {
namespace {

// The annotation service's class (oleacc.h declares it; no import library defines it).
constexpr CLSID kAccPropServices = {
    0xb5f8350b, 0x0548, 0x48b1, {0xa6, 0xee, 0x88, 0xbd, 0x00, 0xb4, 0xa5, 0xe7}};

// UI Automation's LiveSetting property; its values: 0 off, 1 polite, 2 assertive.
constexpr GUID kLiveSetting = {
    0xc12bcd8e, 0x2a8e, 0x4950, {0x8a, 0xe7, 0x36, 0x25, 0x11, 0x1d, 0x58, 0xeb}};
constexpr LONG kPolite = 1;

const MSAAPROPID kAnnotated[] = {PROPID_ACC_NAME, PROPID_ACC_ROLE, PROPID_ACC_VALUE, kLiveSetting};

VARIANT Integer(LONG value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

}  // namespace

AccessibleNames::~AccessibleNames() {
  Stop();
  if (services_) services_->Release();
}

void AccessibleNames::Start() {
  if (services_) return;
  void* services = nullptr;
  if (SUCCEEDED(CoCreateInstance(kAccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_IAccPropServices, &services))) {
    services_ = static_cast<IAccPropServices*>(services);
  }
}

void AccessibleNames::Name(HWND control, const std::wstring& name) {
  if (!services_ || !control) return;
  services_->SetHwndPropStr(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                            PROPID_ACC_NAME, name.c_str());
  annotated_.push_back(control);
}

void AccessibleNames::MakeStatusLine(HWND control) {
  if (!services_ || !control) return;
  services_->SetHwndProp(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, PROPID_ACC_ROLE,
                         Integer(ROLE_SYSTEM_STATUSBAR));
  services_->SetHwndProp(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, kLiveSetting,
                         Integer(kPolite));
  annotated_.push_back(control);
}

void AccessibleNames::Value(HWND control, const std::wstring& text) {
  if (!services_ || !control) return;
  services_->SetHwndPropStr(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                            PROPID_ACC_VALUE, text.c_str());
  annotated_.push_back(control);
  NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, control, OBJID_CLIENT, CHILDID_SELF);
}

void AccessibleNames::Announce(HWND statusLine) {
  NotifyWinEvent(EVENT_OBJECT_LIVEREGIONCHANGED, statusLine, OBJID_CLIENT, CHILDID_SELF);
}

void AccessibleNames::Stop() {
  if (!services_) return;
  std::sort(annotated_.begin(), annotated_.end());
  annotated_.erase(std::unique(annotated_.begin(), annotated_.end()), annotated_.end());
  for (HWND control : annotated_) {
    services_->ClearHwndProps(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, kAnnotated,
                              static_cast<int>(std::size(kAnnotated)));
  }
  annotated_.clear();
}

}  // namespace kelvaro
