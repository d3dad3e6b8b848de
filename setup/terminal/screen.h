// The terminal session of the front end: the controlling terminal (/dev/tty,
// never the host's standard streams) under ncurses, opened when the first
// window opens and closed when the last goes, and left exactly as it was
// found on every way out: the terminal modes ("stty -g"), the cursor and the
// screen (the alternate screen is left) are put back on a normal end, and
// on SIGTERM, SIGHUP, SIGINT and SIGQUIT before the signal takes its course.
#ifndef HVL_TERMINAL_SCREEN_H
#define HVL_TERMINAL_SCREEN_H

#include <string>

#include "canvas.h"

namespace hvl::term {

// The keys that come as more than a character.
enum class FunctionKey {
  Other,
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  PageUp,
  PageDown,
  CtrlPageUp,
  CtrlPageDown,
  Backspace,
  Delete,
  BackTab, // Shift+Tab
  Enter,   // the keypad's
};

struct Key {
  enum class Type { None, Char, Function, Resize, Mouse, Paste, Lost } type = Type::None;
  char32_t ch = 0;                       // Char: the character (3 is Ctrl+C, 27 Escape, 13 Enter)
  FunctionKey code = FunctionKey::Other; // Function
  bool alt = false;                      // Char: typed with Alt (or after Escape)
  int mouseX = 0, mouseY = 0;            // Mouse: where button 1 was pressed
  // Paste: the text the terminal pasted (bracketed paste), Tabs and line
  // ends included. `whole` is false when it cannot be taken as it came:
  // bytes that are not UTF-8, more than a field can ever hold, or a paste
  // whose end never came.
  std::u32string text;
  bool whole = true;
};

namespace screen {

// Starts the session, or joins the one running. False, with `why` set, when
// there is no controlling terminal, or its type is unknown or cannot draw
// the dialogs (it cannot place the cursor: "dumb", a printing terminal).
// The session asks the terminal for bracketed paste, so that pasted text
// comes as one Paste and never as keys.
bool Begin(std::string *why);
// Leaves the session; the last End puts the terminal back.
void End();
bool Active();
// True once a signal has ended the session from under the dialogs: the
// terminal is back as it was found and nothing more is drawn.
bool Lost();

int Rows();
int Columns();

// Drawing: Clear, then paint on the canvas, then Flush puts the frame on
// the terminal (ncurses sends only the cells that changed).
void Clear();
Canvas &Painter();
void Flush();

// Waits up to `milliseconds` (negative: no limit) for a key. Typed bytes
// that are no UTF-8 are dropped, and only they: the character after them
// comes as typed.
Key Read(int milliseconds);

// Rings the terminal's bell: a key or a paste was refused.
void Beep();

// The terminal's type, as TERM names it.
std::string TypeName();

} // namespace screen
} // namespace hvl::term

#endif
