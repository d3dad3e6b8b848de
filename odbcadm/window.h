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

// As the setup library chooses its front end: HVL_FRONTEND=qt or terminal
// allows only that one. A graphical display must accept a connection (a
// variable that names a display nobody serves, a broken X forwarding or a
// closed session, is no place for a dialog): an X server (DISPLAY), a Wayland
// compositor (WAYLAND_DISPLAY), or the Qt platform that QT_QPA_PLATFORM asks
// for (offscreen and the like always start). Else a controlling terminal
// (/dev/tty opens) takes the dialog in the terminal, when it can draw it: a
// type that can place the cursor, and room for the largest dialog.
DialogPlace FindDialogPlace();

} // namespace odbcadm
