// Where a dialog can be shown: a graphical display or a terminal. Asked by the
// toolkit when a window is first wanted, to choose a front end, and by the Qt
// front end before it starts Qt, which aborts its host on a display it cannot
// connect to. Includes nothing of ours, so that the plugin can build it too.
#ifndef HVL_TOOLKIT_DISPLAY_H
#define HVL_TOOLKIT_DISPLAY_H

#include <string>

namespace hvl::display {

// True when DISPLAY is set and the X server it names accepts a connection.
// Loads libxcb for the question and unloads it again.
bool XServerAnswers();

// True when WAYLAND_DISPLAY names a socket (absolute, or under
// XDG_RUNTIME_DIR) on which a compositor listens.
bool WaylandListening();

// The Qt platform asked for through QT_QPA_PLATFORM, without its options
// ("xcb", "offscreen", ...); empty when none is asked for.
std::string AskedQtPlatform();

// Whether a graphical display can be had: the Qt platform asked for can
// start (xcb and wayland only with their server; offscreen, minimal and the
// like always), else an X server or a Wayland compositor answers.
bool GraphicalDisplayReachable();

// True when the process has a controlling terminal that it may open
// (/dev/tty opens for reading and writing).
bool ControllingTerminal();

// The smallest terminal on which the terminal front end draws every dialog
// of the kit whole (the setup dialog is the largest), in character cells.
inline constexpr int kTerminalDialogLines = 16;
inline constexpr int kTerminalDialogColumns = 60;

// Whether the controlling terminal can draw the dialogs: TERM names a type
// whose description can place the cursor, and the terminal has at least
// kTerminalDialogLines lines and kTerminalDialogColumns columns. When not,
// `why` names the terminal and says what it lacks. Loads the terminal
// description library for the question; when that library cannot be had,
// only TERM and the size are asked.
bool TerminalCanDrawDialogs(std::string *why);

// The front ends, and which one a dialog is to use.
enum class FrontEnd { Qt, Terminal, None };

// What the choice rests on. `forced` is the value of HVL_FRONTEND (null or
// empty when unset).
struct FrontEndFacts {
  const char *forced = nullptr;
  bool display = false;
  bool terminal = false;
};

// HVL_FRONTEND=qt or terminal takes that front end whatever else is there;
// otherwise a reachable display takes Qt, a controlling terminal the terminal
// front end, and None is left when there is neither. Any other value of
// HVL_FRONTEND counts as unset; *unknown (when given) is set then.
FrontEnd ChooseFrontEnd(const FrontEndFacts &facts, bool *unknown = nullptr);

// The facts of this process, asked only for what the choice needs; they go
// to *asked when given (a fact not asked reads false). An unknown value of
// HVL_FRONTEND is said on standard error.
FrontEnd ChooseFrontEndHere(FrontEndFacts *asked = nullptr);

} // namespace hvl::display

#endif
