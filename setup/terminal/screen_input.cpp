// Reading the terminal: bytes become characters by the kit's UTF-8 codec,
// ncurses' key codes become named keys, a bracketed paste becomes text.
#include "screen.h"
#include "screen_input.h"
#include "termtext.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>

#include <sys/ioctl.h>

#include <deque>
#include <string>

#include "unicode/utf8.h"

namespace hvl::term::screen {
namespace {

int gCtrlPageUp = -1, gCtrlPageDown = -1;
int gPasteStart = -1, gPasteEnd = -1;
// Input read ahead and given back: bytes (0 to 255) and ncurses key codes.
std::deque<int> gPushedBack;

// Ctrl+PgUp and Ctrl+PgDn have no key of their own in ncurses: they are
// taken from the terminal's description when it has them, and in the form
// xterm, tmux and most others send.
void DefineCtrlPageKeys() {
  gCtrlPageUp = gCtrlPageDown = -1;
  struct {
    const char *capability;
    const char *fallback;
    int ours;
    int *code;
  } keys[] = {{"kPRV5", "\033[5;5~", KEY_MAX + 1, &gCtrlPageUp},
              {"kNXT5", "\033[6;5~", KEY_MAX + 2, &gCtrlPageDown}};
  for (auto &k : keys) {
    for (const char *seq : {Capability(k.capability), k.fallback}) {
      if (seq == nullptr)
        continue;
      int code = key_defined(seq);
      if (code <= 0) {
        define_key(seq, k.ours);
        code = k.ours;
      }
      *k.code = code;
    }
  }
}

// The brackets of a paste, as the terminal sends them in bracketed paste
// mode; the keys are ours when the description does not name them.
constexpr char kPasteStart[] = "\033[200~";
constexpr char kPasteEnd[] = "\033[201~";

void DefinePasteKeys() {
  struct {
    const char *sequence;
    int ours;
    int *code;
  } keys[] = {{kPasteStart, KEY_MAX + 3, &gPasteStart}, {kPasteEnd, KEY_MAX + 4, &gPasteEnd}};
  for (auto &k : keys) {
    int code = key_defined(k.sequence);
    if (code <= 0) {
      define_key(k.sequence, k.ours);
      code = k.ours;
    }
    *k.code = code;
  }
}

} // namespace

void PrepareInput() {
  gPushedBack.clear();
  DefineCtrlPageKeys();
  DefinePasteKeys();
}

namespace {

// How long the rest of a character, or of a paste, may take to come after
// its first byte: they come at once from any terminal.
constexpr int kRestOfCharacterMs = 50;
constexpr int kRestOfPasteMs = 1000;
// More than any field can hold (32767 UTF-16 units of up to 3 bytes each):
// a paste that long is refused whole, and what comes beyond it is not kept.
constexpr std::size_t kLongestPaste = 128 * 1024;

// The next byte or key code, ERR when none came in time.
int NextInput(int milliseconds) {
  if (!gPushedBack.empty()) {
    int c = gPushedBack.front();
    gPushedBack.pop_front();
    return c;
  }
  wtimeout(stdscr, milliseconds);
  return wgetch(stdscr);
}

bool IsByte(int c) {
  return c >= 0 && c <= 0xFF;
}

// The character whose UTF-8 form begins with `first`, reading the rest of
// it. False when the bytes are no UTF-8: they are dropped, and a byte that
// cannot continue the form is given back, to be read as the next key.
bool ReadCharacter(int first, char32_t *out) {
  auto lead = static_cast<unsigned char>(first);
  std::size_t length = lead < 0x80                    ? 1
                       : lead >= 0xC2 && lead <= 0xDF ? 2
                       : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                      : 0;
  if (length == 0)
    return false; // a stray continuation byte, or one that never leads
  std::string form(1, static_cast<char>(lead));
  while (form.size() < length) {
    int c = NextInput(kRestOfCharacterMs);
    if (c == ERR)
      return false;
    if (!IsByte(c) || (c & 0xC0) != 0x80) {
      gPushedBack.push_front(c);
      return false;
    }
    form.push_back(static_cast<char>(c));
  }
  return unicode::DecodeUtf8(form, 0, out) == form.size();
}

// What comes after the start of a paste up to its end, as text. The keypad
// is off meanwhile: pasted bytes are text, never keys, whatever escape
// sequences they hold.
Key ReadPaste() {
  Key key;
  key.type = Key::Type::Paste;
  keypad(stdscr, FALSE);
  const std::string end = kPasteEnd;
  std::string bytes;
  bool ended = false, tooLong = false;
  for (;;) {
    int c = NextInput(kRestOfPasteMs);
    if (c == ERR || Lost())
      break;
    if (!IsByte(c))
      continue;
    bytes.push_back(static_cast<char>(c));
    if (bytes.size() >= end.size() &&
        bytes.compare(bytes.size() - end.size(), end.size(), end) == 0) {
      bytes.resize(bytes.size() - end.size());
      ended = true;
      break;
    }
    if (bytes.size() > kLongestPaste + end.size()) {
      tooLong = true;
      bytes.erase(0, bytes.size() - end.size()); // only what may begin the end
    }
  }
  keypad(stdscr, TRUE);
  key.whole = ended && !tooLong;
  for (std::size_t i = 0; key.whole && i < bytes.size();) {
    char32_t c = 0;
    std::size_t n = unicode::DecodeUtf8(bytes, i, &c);
    if (n == 0) {
      key.whole = false;
      break;
    }
    key.text.push_back(c);
    i += n;
  }
  if (!key.whole)
    key.text.clear();
  return key;
}

FunctionKey Named(int code) {
  if (code == gCtrlPageUp)
    return FunctionKey::CtrlPageUp;
  if (code == gCtrlPageDown)
    return FunctionKey::CtrlPageDown;
  switch (code) {
  case KEY_UP: return FunctionKey::Up;
  case KEY_DOWN: return FunctionKey::Down;
  case KEY_LEFT: return FunctionKey::Left;
  case KEY_RIGHT: return FunctionKey::Right;
  case KEY_HOME: return FunctionKey::Home;
  case KEY_END: return FunctionKey::End;
  case KEY_PPAGE: return FunctionKey::PageUp;
  case KEY_NPAGE: return FunctionKey::PageDown;
  case KEY_BACKSPACE: return FunctionKey::Backspace;
  case KEY_DC: return FunctionKey::Delete;
  case KEY_BTAB: return FunctionKey::BackTab;
  case KEY_ENTER: return FunctionKey::Enter;
  default: return FunctionKey::Other;
  }
}

} // namespace

Key Read(int milliseconds) {
  Key key;
  if (Lost()) {
    key.type = Key::Type::Lost;
    return key;
  }
  Utf8Scope utf8;
  // A resize the terminal told no signal handler of (the host may have its
  // own for SIGWINCH) is seen here.
  winsize ws{};
  if (ioctl(TerminalFd(), TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0 &&
      (ws.ws_row != LINES || ws.ws_col != COLS)) {
    resize_term(ws.ws_row, ws.ws_col);
    key.type = Key::Type::Resize;
    return key;
  }
  // Bytes, not wide characters: ncurses would take the character after a
  // byte that is no UTF-8 into the same bad form and drop both.
  int c = NextInput(milliseconds);
  if (Lost()) {
    key.type = Key::Type::Lost;
    return key;
  }
  if (c == ERR)
    return key;
  if (!IsByte(c)) {
    if (c == KEY_RESIZE) {
      key.type = Key::Type::Resize;
    } else if (c == gPasteStart) {
      return ReadPaste();
    } else if (c == gPasteEnd) {
      // The end of a paste whose start was not seen: nothing.
    } else if (c == KEY_MOUSE) {
      MEVENT ev{};
      if (getmouse(&ev) == OK && (ev.bstate & (BUTTON1_PRESSED | BUTTON1_CLICKED)) != 0) {
        key.type = Key::Type::Mouse;
        key.mouseX = ev.x;
        key.mouseY = ev.y;
      }
    } else {
      key.type = Key::Type::Function;
      key.code = Named(c);
    }
    return key;
  }
  if (c == 27) {
    key.type = Key::Type::Char;
    key.ch = 27;
    // Alt+key arrives as Escape and the key together.
    int next = NextInput(0);
    if (next == ERR)
      return key;
    if (next == 27 || next == gPasteStart || next == gPasteEnd || next == KEY_RESIZE ||
        next == KEY_MOUSE) {
      gPushedBack.push_front(next); // a key of its own
    } else if (!IsByte(next)) {
      key.type = Key::Type::Function;
      key.code = Named(next);
      key.alt = true;
    } else if (ReadCharacter(next, &key.ch)) {
      key.alt = true;
    } else {
      key.type = Key::Type::None; // Alt with bytes that are no UTF-8
    }
    return key;
  }
  if (ReadCharacter(c, &key.ch))
    key.type = Key::Type::Char;
  return key;
}

} // namespace hvl::term::screen
