// Whether a dialog can open in this process: the one place that decides it,
// so that another front end (a terminal one, say) is added here alone.
#pragma once

#include <string>

namespace odbcadm {

struct DialogPlace {
  bool canOpen = false;
  // Why not, for the user: "no display reachable (DISPLAY=:99: ...)".
  std::string whyNot;
};

// A forced Qt platform (QT_QPA_PLATFORM) is taken at its word; otherwise an X
// display (DISPLAY) or a Wayland compositor (WAYLAND_DISPLAY) must accept a
// connection: a variable that names a display nobody serves (a broken X
// forwarding, a closed session) is no place for a dialog.
DialogPlace dialogPlace();

} // namespace odbcadm
