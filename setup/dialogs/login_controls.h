// The login dialog's window "Dialog" of the definition "hvllogin": a tab
// control with three pages, each field in the pane of its page, and the two
// buttons below the tabs.
#ifndef HVL_DIALOGS_LOGIN_CONTROLS_H
#define HVL_DIALOGS_LOGIN_CONTROLS_H

#include <cstdint>

#include "dialogs/controls.h"

namespace hvl {

inline constexpr std::int32_t kLoginOk = 128;
inline constexpr std::int32_t kLoginCancel = 129;
inline constexpr std::int32_t kLoginTabs = 128; // signature 'tabs', so not the OK button
inline constexpr std::int32_t kLoginPage1 = 129;
inline constexpr std::int32_t kLoginPage2 = 130;
inline constexpr std::int32_t kLoginPage3 = 131;

// The pane list of DisplayTabControl: the count, then the pane of each page
// in page order.
inline constexpr std::int32_t kLoginPanes[] = {3, kLoginPage1, kLoginPage2, kLoginPage3};

// In the order the dialog looks them up: the tab control, then the fields by
// number. A pane's own pane is the tab control that holds it.
inline constexpr ControlSpec kLoginControls[] = {
    {{kSigTabs, kLoginTabs}, ControlKind::Tabs, &DlgControls::tabCtl, -1, 0},
    {{kSigControl, 140}, ControlKind::Edit, &DlgControls::dsnCtl, ATTR_DSN, kLoginPage1},
    {{kSigControl, 141}, ControlKind::Edit, &DlgControls::userNameCtl, ATTR_USERNAME, kLoginPage1},
    {{kSigControl, 142},
     ControlKind::Password,
     &DlgControls::passwordCtl,
     ATTR_PASSWORD,
     kLoginPage1},
    {{kSigControl, 150},
     ControlKind::Popup,
     &DlgControls::serverTypeCtl,
     ATTR_SERVERTYPE,
     kLoginPage2},
    {{kSigControl, 151}, ControlKind::Label, &DlgControls::databaseLabel, -1, kLoginPage2},
    {{kSigControl, 152}, ControlKind::Edit, &DlgControls::databaseCtl, ATTR_DATABASE, kLoginPage2},
    {{kSigControl, 153}, ControlKind::Label, &DlgControls::optionsLabel, -1, kLoginPage2},
    {{kSigControl, 154}, ControlKind::Edit, &DlgControls::optionsCtl, ATTR_OPTIONS, kLoginPage2},
    {{kSigControl, 155}, ControlKind::Edit, &DlgControls::hostCtl, ATTR_HOST, kLoginPage2},
    {{kSigControl, 156}, ControlKind::Popup, &DlgControls::protocolCtl, ATTR_PROTOCOL, kLoginPage2},
    {{kSigControl, 157}, ControlKind::Edit, &DlgControls::portCtl, ATTR_PORT, kLoginPage2},
    {{kSigControl, 158},
     ControlKind::Check,
     &DlgControls::deferLongFetchCtl,
     ATTR_DEFERLONGFETCH,
     kLoginPage3},
    {{kSigControl, 159}, ControlKind::Check, &DlgControls::readOnlyCtl, ATTR_READONLY, kLoginPage3},
    {{kSigControl, 160},
     ControlKind::Edit,
     &DlgControls::fetchBufferSizeCtl,
     ATTR_FETCHBUFFERSIZE,
     kLoginPage3},
    {{kSigTabs, kLoginPage1}, ControlKind::Pane, nullptr, -1, kLoginTabs},
    {{kSigTabs, kLoginPage2}, ControlKind::Pane, nullptr, -1, kLoginTabs},
    {{kSigTabs, kLoginPage3}, ControlKind::Pane, nullptr, -1, kLoginTabs},
    {{kSigControl, kLoginOk}, ControlKind::Button, nullptr, -1, 0},
    {{kSigControl, kLoginCancel}, ControlKind::Button, nullptr, -1, 0},
};

} // namespace hvl

#endif
