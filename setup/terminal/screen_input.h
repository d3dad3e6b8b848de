// What the two halves of the screen layer share: the session (screen.cpp)
// and the reading of keys (screen_input.cpp). Not for use above the layer.
#ifndef HVL_TERMINAL_SCREEN_INPUT_H
#define HVL_TERMINAL_SCREEN_INPUT_H

namespace hvl::term::screen {

// Names the keys that ncurses has no code of its own for (Ctrl+PgUp and
// Ctrl+PgDn, the brackets of a paste) and forgets input read ahead; called
// by Begin once ncurses runs on the terminal.
void PrepareInput();

// The session's terminal, open while the session runs.
int TerminalFd();
// A string capability of the terminal's description, or null.
const char *Capability(const char *name);

} // namespace hvl::term::screen

#endif
