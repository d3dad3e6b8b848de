#include "screen.h"

#include "uidef.h"

// term.h defines every capability's name as a macro: it comes after every
// header of ours.
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>

#include <fcntl.h>
#include <locale.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace hvl::term {

namespace screen {
namespace {

// What the signal handler needs, kept where it may reach it without locks:
// the terminal, its modes as found, and the bytes that put its screen and
// cursor back.
constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];
volatile sig_atomic_t gLost = 0;
int gFd = -1;
termios gFound{};
char gRestore[512];
std::size_t gRestoreLength = 0;
struct sigaction gOld[kSignalCount];
bool gInstalled[kSignalCount] = {};

int gRefs = 0;
FILE *gIn = nullptr;
FILE *gOut = nullptr;
SCREEN *gScreen = nullptr;
int gCtrlPageUp = -1, gCtrlPageDown = -1;
int gCursorY = 0, gCursorX = 0;
bool gCursorVisible = false;

extern "C" void OnSignal(int sig) {
  int saved = errno;
  if (!gLost) {
    gLost = 1;
    if (gFd >= 0) {
      std::size_t done = 0;
      while (done < gRestoreLength) {
        ssize_t n = write(gFd, gRestore + done, gRestoreLength - done);
        if (n <= 0)
          break;
        done += static_cast<std::size_t>(n);
      }
      tcsetattr(gFd, TCSANOW, &gFound);
    }
  }
  // The signal goes on as the host had it: blocked while this runs, it is
  // taken again under the host's own action as soon as this returns.
  for (int i = 0; i < kSignalCount; ++i)
    if (kSignals[i] == sig && gInstalled[i]) {
      sigaction(sig, &gOld[i], nullptr);
      gInstalled[i] = false;
    }
  raise(sig);
  errno = saved;
}

void InstallSignals() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int s : kSignals)
    sigaddset(&action.sa_mask, s);
  action.sa_flags = 0; // no SA_RESTART: the wait for a key returns at once
  for (int i = 0; i < kSignalCount; ++i) {
    gInstalled[i] = false;
    if (sigaction(kSignals[i], nullptr, &gOld[i]) != 0)
      continue;
    // A signal the host ignores (nohup) stays ignored.
    if (gOld[i].sa_handler == SIG_IGN && (gOld[i].sa_flags & SA_SIGINFO) == 0)
      continue;
    gInstalled[i] = sigaction(kSignals[i], &action, nullptr) == 0;
  }
}

void RestoreSignals() {
  for (int i = 0; i < kSignalCount; ++i)
    if (gInstalled[i]) {
      sigaction(kSignals[i], &gOld[i], nullptr);
      gInstalled[i] = false;
    }
}

void AddRestore(const char *bytes) {
  if (bytes == nullptr || bytes == reinterpret_cast<const char *>(-1))
    return;
  std::size_t n = std::strlen(bytes);
  if (gRestoreLength + n < sizeof gRestore) {
    std::memcpy(gRestore + gRestoreLength, bytes, n);
    gRestoreLength += n;
  }
}

const char *Capability(const char *name) {
  char *s = tigetstr(const_cast<char *>(name));
  return s == reinterpret_cast<char *>(-1) ? nullptr : s;
}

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

void CloseFiles() {
  if (gIn != nullptr)
    std::fclose(gIn);
  if (gOut != nullptr)
    std::fclose(gOut);
  gIn = gOut = nullptr;
  if (gFd >= 0)
    close(gFd);
  gFd = -1;
}

} // namespace

bool Begin(std::string *why) {
  if (gRefs > 0) {
    ++gRefs;
    return true;
  }
  gLost = 0;
  gFd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (gFd < 0) {
    *why = "no controlling terminal";
    return false;
  }
  if (tcgetattr(gFd, &gFound) != 0) {
    *why = "/dev/tty is not a terminal";
    CloseFiles();
    return false;
  }
  const char *type = std::getenv("TERM");
  if (type == nullptr || type[0] == '\0') {
    *why = "TERM is not set";
    CloseFiles();
    return false;
  }
  int inFd = fcntl(gFd, F_DUPFD_CLOEXEC, 0);
  int outFd = fcntl(gFd, F_DUPFD_CLOEXEC, 0);
  gIn = inFd >= 0 ? fdopen(inFd, "r") : nullptr;
  gOut = outFd >= 0 ? fdopen(outFd, "w") : nullptr;
  if (gIn == nullptr || gOut == nullptr) {
    if (gIn == nullptr && inFd >= 0)
      close(inFd);
    if (gOut == nullptr && outFd >= 0)
      close(outFd);
    *why = "cannot open the terminal";
    CloseFiles();
    return false;
  }
  // Before ncurses starts: it then leaves these signals to us instead of
  // installing handlers that end the host.
  InstallSignals();
  Utf8Scope utf8;
  gScreen = newterm(type, gOut, gIn);
  if (gScreen == nullptr) {
    RestoreSignals();
    tcsetattr(gFd, TCSADRAIN, &gFound);
    CloseFiles();
    *why = std::string("unknown terminal type '") + type + "'";
    return false;
  }
  set_term(gScreen);
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  set_escdelay(25);
  mouseinterval(0);
  mousemask(BUTTON1_PRESSED, nullptr);
  DefineCtrlPageKeys();
  gRestoreLength = 0;
  AddRestore(Capability("sgr0"));
  AddRestore(Capability("rmkx"));
  AddRestore("\033[?1000l\033[?1002l\033[?1006l");
  AddRestore(Capability("cnorm"));
  AddRestore(Capability("rmcup"));
  gCursorVisible = false;
  gRefs = 1;
  return true;
}

void End() {
  if (gRefs == 0 || --gRefs > 0)
    return;
  {
    Utf8Scope utf8;
    if (!gLost) {
      curs_set(1);
      endwin();
    }
    delscreen(gScreen);
    gScreen = nullptr;
  }
  tcsetattr(gFd, TCSADRAIN, &gFound);
  RestoreSignals();
  CloseFiles();
}

bool Active() {
  return gRefs > 0;
}
bool Lost() {
  return gLost != 0;
}
int Rows() {
  return LINES;
}
int Columns() {
  return COLS;
}

void Clear() {
  if (!gLost)
    erase();
}

void Put(int y, int x, const std::u32string &text, int width, unsigned attributes) {
  if (gLost || y < 0 || y >= LINES)
    return;
  int col = x;
  for (char32_t c : text) {
    int cw = CharWidth(c);
    if (cw == 0)
      continue; // combining marks and the like: not drawn on their own
    if (c < 0x20 || (c >= 0x7F && c < 0xA0))
      c = U'?';
    if (col + cw > x + width || col + cw > COLS)
      break;
    if (col >= 0) {
      wchar_t wc[2] = {static_cast<wchar_t>(c), 0};
      cchar_t cc;
      setcchar(&cc, wc, static_cast<attr_t>(attributes), 0, nullptr);
      mvadd_wch(y, col, &cc);
    }
    col += cw;
  }
}

void Fill(int y, int x, int height, int width) {
  std::u32string blank(static_cast<std::size_t>(std::max(width, 0)), U' ');
  for (int r = y; r < y + height; ++r)
    Put(r, x, blank, width);
}

void HorizontalLine(int y, int x, int width) {
  if (gLost || y < 0 || y >= LINES)
    return;
  for (int c = std::max(x, 0); c < x + width && c < COLS; ++c)
    mvadd_wch(y, c, WACS_HLINE);
}

void Frame(int y, int x, int height, int width) {
  if (gLost || height < 2 || width < 2)
    return;
  Fill(y, x, height, width);
  HorizontalLine(y, x + 1, width - 2);
  HorizontalLine(y + height - 1, x + 1, width - 2);
  for (int r = y + 1; r < y + height - 1; ++r) {
    if (r < 0 || r >= LINES)
      continue;
    if (x >= 0 && x < COLS)
      mvadd_wch(r, x, WACS_VLINE);
    if (x + width - 1 >= 0 && x + width - 1 < COLS)
      mvadd_wch(r, x + width - 1, WACS_VLINE);
  }
  auto corner = [](int r, int c, const cchar_t *ch) {
    if (r >= 0 && r < LINES && c >= 0 && c < COLS)
      mvadd_wch(r, c, ch);
  };
  corner(y, x, WACS_ULCORNER);
  corner(y, x + width - 1, WACS_URCORNER);
  corner(y + height - 1, x, WACS_LLCORNER);
  corner(y + height - 1, x + width - 1, WACS_LRCORNER);
}

void PlaceCursor(int y, int x, bool visible) {
  gCursorY = y;
  gCursorX = x;
  gCursorVisible = visible;
}

void Flush() {
  if (gLost)
    return;
  Utf8Scope utf8;
  if (gCursorVisible && gCursorY >= 0 && gCursorY < LINES && gCursorX >= 0 && gCursorX < COLS) {
    move(gCursorY, gCursorX);
    curs_set(1);
  } else {
    curs_set(0);
  }
  refresh();
}

Key Read(int milliseconds) {
  Key key;
  if (gLost) {
    key.type = Key::Type::Lost;
    return key;
  }
  Utf8Scope utf8;
  // A resize the terminal told no signal handler of (the host may have its
  // own for SIGWINCH) is seen here.
  winsize ws{};
  if (ioctl(gFd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0 &&
      (ws.ws_row != LINES || ws.ws_col != COLS)) {
    resize_term(ws.ws_row, ws.ws_col);
    key.type = Key::Type::Resize;
    return key;
  }
  wtimeout(stdscr, milliseconds);
  wint_t ch = 0;
  int r = wget_wch(stdscr, &ch);
  if (gLost) {
    key.type = Key::Type::Lost;
    return key;
  }
  if (r == ERR)
    return key;
  if (r == KEY_CODE_YES) {
    int code = static_cast<int>(ch);
    if (code == KEY_RESIZE) {
      key.type = Key::Type::Resize;
    } else if (code == KEY_MOUSE) {
      MEVENT ev{};
      if (getmouse(&ev) == OK && (ev.bstate & (BUTTON1_PRESSED | BUTTON1_CLICKED)) != 0) {
        key.type = Key::Type::Mouse;
        key.mouseX = ev.x;
        key.mouseY = ev.y;
      }
    } else {
      key.type = Key::Type::Function;
      key.code = code == gCtrlPageUp ? kCtrlPageUp : code == gCtrlPageDown ? kCtrlPageDown : code;
    }
    return key;
  }
  key.type = Key::Type::Char;
  key.ch = static_cast<char32_t>(ch);
  if (ch == 27) {
    // Alt+key arrives as Escape and the key together.
    wtimeout(stdscr, 0);
    wint_t next = 0;
    int r2 = wget_wch(stdscr, &next);
    if (r2 == OK && next != 27) {
      key.ch = static_cast<char32_t>(next);
      key.alt = true;
    } else if (r2 == KEY_CODE_YES) {
      key.type = Key::Type::Function;
      key.code = static_cast<int>(next);
      key.alt = true;
    }
  }
  return key;
}

} // namespace screen
} // namespace hvl::term
