// The one key table: raw keys as the screen reads them become named actions
// here, and everything above reads actions, never key codes.
#ifndef HVL_TERMINAL_KEYS_H
#define HVL_TERMINAL_KEYS_H

#include <string>

#include "screen.h"

namespace hvl::term {

enum class Action {
  None,
  Cancel,   // Escape, Ctrl+C
  Accept,   // Enter: the focused button, else the default one
  Activate, // Space: press, toggle, open
  Next,     // Tab
  Previous, // Shift+Tab
  Left,
  Right,
  Up,
  Down,
  Home, // also Ctrl+A
  End,  // also Ctrl+E
  PageUp,
  PageDown,
  NextPage,     // Ctrl+PgDn: the next tab
  PreviousPage, // Ctrl+PgUp
  EraseBack,    // Backspace
  EraseForward, // Delete
  EraseToStart, // Ctrl+U
  EraseToEnd,   // Ctrl+K
  Type,         // a character: text in a field, a mnemonic elsewhere
  Mnemonic,     // Alt+character
  Paste,        // text pasted whole
  Click,        // button 1 at a cell
  Resize,
};

struct Input {
  Action action = Action::None;
  char32_t ch = 0;     // Type, Mnemonic
  std::u32string text; // Paste
  bool whole = true;   // Paste: false when it could not be taken as it came
  int y = 0, x = 0;    // Click
};

Input Translate(const Key &key);

} // namespace hvl::term

#endif
