// The confirmation box's controls, in the form of the other windows' tables
// (controls.h): the box binds from it, and the tests build their windows and
// check the window definition "confirmation.ui" against it.
#ifndef HVL_DIALOGS_CONFIRMATION_CONTROLS_H
#define HVL_DIALOGS_CONFIRMATION_CONTROLS_H

#include <cstdint>

#include "dialogs/controls.h"
#include "toolkit/toolkit.h"

namespace hvl {

// The window "Dialog" of the definition "confirmation". The box keeps no
// DlgControls, so no entry has a field or an attribute.
inline constexpr char kConfirmDefinition[] = "confirmation";
inline constexpr std::int32_t kConfirmYes = 3000;
inline constexpr std::int32_t kConfirmNo = 3001;
inline constexpr std::int32_t kConfirmMessage = 3002;

inline constexpr ControlSpec kConfirmControls[] = {
    {{kSigControl, kConfirmYes}, ControlKind::Button, nullptr, -1, 0},
    {{kSigControl, kConfirmNo}, ControlKind::Button, nullptr, -1, 0},
    // Takes its text both as a toolkit string and as plain bytes.
    {{kSigControl, kConfirmMessage}, ControlKind::Label, nullptr, -1, 0},
};

} // namespace hvl

#endif
