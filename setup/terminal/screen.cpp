#include "screen.h"

#include "screen_input.h"
#include "termtext.h"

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

#include <algorithm>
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
std::string gType;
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

// Bracketed paste mode, asked of the terminal while a session runs.
constexpr char kBracketedPasteOn[] = "\033[?2004h";
constexpr char kBracketedPasteOff[] = "\033[?2004l";

// Writes a mode change to the terminal at once, past ncurses (whose putp
// writes to the standard output).
void WriteToTerminal(const char *bytes) {
  std::size_t length = std::strlen(bytes), done = 0;
  while (done < length) {
    ssize_t n = write(gFd, bytes + done, length - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    done += static_cast<std::size_t>(n);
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

const char *Capability(const char *name) {
  char *s = tigetstr(const_cast<char *>(name));
  return s == reinterpret_cast<char *>(-1) ? nullptr : s;
}

int TerminalFd() {
  return gFd;
}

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
  // ncurses refuses a type it has no description of, and one that cannot
  // place the cursor ("dumb" and the like); a printing terminal it takes,
  // but the dialogs cannot be drawn there either.
  gScreen = newterm(type, gOut, gIn);
  if (gScreen != nullptr) {
    set_term(gScreen);
    if (Capability("cup") == nullptr || tigetflag(const_cast<char *>("hc")) > 0) {
      endwin();
      delscreen(gScreen);
      gScreen = nullptr;
    }
  }
  if (gScreen == nullptr) {
    RestoreSignals();
    tcsetattr(gFd, TCSADRAIN, &gFound);
    CloseFiles();
    *why = std::string("cannot draw the dialog on terminal \"") + type +
           "\": its type is unknown, or it cannot place the cursor";
    return false;
  }
  gType = type;
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  set_escdelay(25);
  mouseinterval(0);
  mousemask(BUTTON1_PRESSED, nullptr);
  PrepareInput();
  WriteToTerminal(kBracketedPasteOn);
  gRestoreLength = 0;
  AddRestore(kBracketedPasteOff);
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
      WriteToTerminal(kBracketedPasteOff);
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
  gCursorVisible = false;
  if (!gLost)
    erase();
}

namespace {

attr_t CursesAttributes(unsigned attributes) {
  attr_t a = A_NORMAL;
  if ((attributes & kBold) != 0)
    a |= A_BOLD;
  if ((attributes & kReverse) != 0)
    a |= A_REVERSE;
  if ((attributes & kUnderline) != 0)
    a |= A_UNDERLINE;
  return a;
}

class ScreenCanvas final : public Canvas {
public:
  int Rows() const override { return LINES; }
  int Columns() const override { return COLS; }

  void Put(int y, int x, const std::u32string &text, int width, unsigned attributes) override {
    if (gLost || y < 0 || y >= LINES)
      return;
    attr_t a = CursesAttributes(attributes);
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
        setcchar(&cc, wc, a, 0, nullptr);
        mvadd_wch(y, col, &cc);
      }
      col += cw;
    }
  }

  void HorizontalLine(int y, int x, int width) override {
    if (gLost || y < 0 || y >= LINES)
      return;
    for (int c = std::max(x, 0); c < x + width && c < COLS; ++c)
      mvadd_wch(y, c, WACS_HLINE);
  }

  void Frame(int y, int x, int height, int width) override {
    if (gLost || height < 2 || width < 2)
      return;
    std::u32string blank(static_cast<std::size_t>(width), U' ');
    for (int r = y; r < y + height; ++r)
      Put(r, x, blank, width, kPlain);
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

  void PlaceCursor(int y, int x) override {
    gCursorY = y;
    gCursorX = x;
    gCursorVisible = y >= 0;
  }
};

ScreenCanvas gCanvas;

} // namespace

Canvas &Painter() {
  return gCanvas;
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

void Beep() {
  if (gRefs > 0 && !gLost)
    beep();
}

std::string TypeName() {
  return gType;
}

} // namespace screen
} // namespace hvl::term
