#include "window.h"

#include <cstdlib>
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
  // The setup library's own choice of a front end (setup/toolkit/display.cpp),
  // so that the two never disagree; here it is only checked that the chosen
  // one can show the dialog, and said why not.
  using hvl::display::FrontEnd;
  hvl::display::FrontEndFacts facts;
  FrontEnd chosen = hvl::display::ChooseFrontEndHere(&facts);
  bool forced = hvl::display::ChooseFrontEnd({facts.forced, false, false}) != FrontEnd::None;
  switch (chosen) {
  case FrontEnd::Qt:
    // Chosen by HVL_FRONTEND=qt, it still needs a display that answers.
    if (facts.display || hvl::display::GraphicalDisplayReachable())
      return {true, {}};
    return {false, WhyNoDisplay()};
  case FrontEnd::Terminal: {
    // A terminal that cannot draw the dialogs (TERM=dumb, a type without a
    // description, too few lines or columns) is no place for one either:
    // the dialog would fail to open, and be taken for cancelled.
    if (forced && !hvl::display::ControllingTerminal())
      return {false, "no terminal (HVL_FRONTEND=terminal, and /dev/tty cannot be opened)"};
    std::string why;
    if (hvl::display::TerminalCanDrawDialogs(&why))
      return {true, {}};
    why = "no terminal that can draw the dialog (" + why + ")";
    return {false, forced ? why + " (HVL_FRONTEND=terminal)" : WhyNoDisplay() + ", and " + why};
  }
  case FrontEnd::None: break;
  }
  return {false, WhyNoDisplay() + ", and no terminal"};
}

} // namespace odbcadm
