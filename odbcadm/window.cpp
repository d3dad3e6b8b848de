#include "window.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "toolkit/display.h"

namespace odbcadm {

namespace {

const char *Variable(const char *name) {
  const char *value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// Why no graphical display can be had, for the user.
std::string WhyNoDisplay() {
  const char *platform = Variable("QT_QPA_PLATFORM");
  const char *x = Variable("DISPLAY");
  const char *wayland = Variable("WAYLAND_DISPLAY");
  if (x == nullptr && wayland == nullptr)
    return platform != nullptr
               ? std::string("no display for QT_QPA_PLATFORM=") + platform + " (DISPLAY is not set)"
               : "no display (DISPLAY is not set)";
  std::string named = x != nullptr ? std::string("DISPLAY=") + x : std::string();
  if (wayland != nullptr)
    named += (named.empty() ? "" : ", ") + std::string("WAYLAND_DISPLAY=") + wayland;
  return "no display reachable (" + named + " answers no connection)";
}

} // namespace

DialogPlace FindDialogPlace() {
  // The setup library's choice of a front end, asked with its own probes
  // (setup/toolkit/display.cpp), so that the two never disagree.
  const char *forced = Variable("HVL_FRONTEND");
  bool onlyQt = forced != nullptr && std::strcmp(forced, "qt") == 0;
  bool onlyTerminal = forced != nullptr && std::strcmp(forced, "terminal") == 0;
  if (!onlyTerminal && hvl::display::GraphicalDisplayReachable())
    return {true, {}};
  // A terminal that cannot draw the dialogs (TERM=dumb, a type without a
  // description, too few lines or columns) is no place for one either: the
  // dialog would fail to open, and be taken for cancelled.
  std::string whyNotTerminal;
  if (!onlyQt && hvl::display::ControllingTerminal()) {
    if (hvl::display::TerminalCanDrawDialogs(&whyNotTerminal))
      return {true, {}};
    whyNotTerminal = "no terminal that can draw the dialog (" + whyNotTerminal + ")";
  }
  if (onlyTerminal)
    return {false, !whyNotTerminal.empty()
                       ? whyNotTerminal + " (HVL_FRONTEND=terminal)"
                       : "no terminal (HVL_FRONTEND=terminal, and /dev/tty cannot be opened)"};
  if (onlyQt)
    return {false, WhyNoDisplay()};
  return {false, WhyNoDisplay() + ", and " +
                     (!whyNotTerminal.empty() ? whyNotTerminal : std::string("no terminal"))};
}

} // namespace odbcadm
