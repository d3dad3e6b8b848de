// The controls of each window, in one table per window that the dialog binds
// from and the tests build their windows and check the window definitions
// (.ui files) against, so that a wrong number cannot hide in a copy.
#ifndef HVL_DIALOGS_CONTROLS_H
#define HVL_DIALOGS_CONTROLS_H

#include <cstdint>
#include <span>

#include "dialogs/binding.h"
#include "model/attrs.h"
#include "toolkit/control_kind.h"
#include "toolkit/toolkit.h"

namespace hvl {

struct ControlSpec {
  ControlID id;
  ControlKind kind;
  ControlRef DlgControls::*field; // where the dialog keeps it, or null
  int attr;                       // the attribute entry it shows, or -1
  std::int32_t pane;              // the pane ('tabs' number) that holds it, or 0
};

// The setup dialog's window "Dialog" of the definition "hvlsetup".
inline constexpr std::int32_t kSetupOk = 128;
inline constexpr std::int32_t kSetupCancel = 129;
inline constexpr std::int32_t kSetupAbout = 130;

inline constexpr ControlSpec kSetupControls[] = {
    {{kSigControl, kSetupOk}, ControlKind::Button, nullptr, -1, 0},
    {{kSigControl, kSetupCancel}, ControlKind::Button, nullptr, -1, 0},
    {{kSigControl, kSetupAbout}, ControlKind::Button, nullptr, -1, 0},
    {{kSigControl, 131}, ControlKind::Edit, &DlgControls::dsnCtl, ATTR_DSN, 0},
    {{kSigControl, 132}, ControlKind::Edit, &DlgControls::descriptionCtl, ATTR_DESCRIPTION, 0},
    {{kSigControl, 133}, ControlKind::Popup, &DlgControls::serverTypeCtl, ATTR_SERVERTYPE, 0},
    {{kSigControl, 134}, ControlKind::Popup, &DlgControls::protocolCtl, ATTR_PROTOCOL, 0},
    {{kSigControl, 135}, ControlKind::Edit, &DlgControls::hostCtl, ATTR_HOST, 0},
    {{kSigControl, 136}, ControlKind::Edit, &DlgControls::portCtl, ATTR_PORT, 0},
    {{kSigControl, 137}, ControlKind::Label, &DlgControls::databaseLabel, -1, 0},
    {{kSigControl, 138}, ControlKind::Edit, &DlgControls::databaseCtl, ATTR_DATABASE, 0},
    {{kSigControl, 139}, ControlKind::Label, &DlgControls::extraCtl, -1, 0},
    {{kSigControl, 140}, ControlKind::Edit, &DlgControls::userNameCtl, ATTR_USERNAME, 0},
    {{kSigControl, 141}, ControlKind::Label, &DlgControls::optionsLabel, -1, 0},
    {{kSigControl, 142}, ControlKind::Edit, &DlgControls::optionsCtl, ATTR_OPTIONS, 0},
    {{kSigControl, 143}, ControlKind::Check, &DlgControls::readOnlyCtl, ATTR_READONLY, 0},
    {{kSigControl, 144}, ControlKind::Check, &DlgControls::noLoginBoxCtl, ATTR_NOLOGINBOX, 0},
    {{kSigControl, 145},
     ControlKind::Check,
     &DlgControls::deferLongFetchCtl,
     ATTR_DEFERLONGFETCH,
     0},
    {{kSigControl, 146},
     ControlKind::Edit,
     &DlgControls::fetchBufferSizeCtl,
     ATTR_FETCHBUFFERSIZE,
     0},
};

// Binds every control of `specs` that has a field: looks it up in `window`,
// stores it in the record's field and, for those with an attribute, in
// table[attr].control. Sets the record's window and table.
void BindControls(WindowRef window, std::span<const ControlSpec> specs, DlgControls *record,
                  AttrEntry *table);

} // namespace hvl

#endif
