/*
 * Decides, from the environment and a few short probes, where a dialog can be shown and which
 * front end shows it. An X server is probed by connecting through libxcb loaded at run time, a
 * Wayland compositor by connecting to its socket, and a terminal by opening /dev/tty and asking
 * the terminal description library about its type. ChooseFrontEndHere honours HVL_FRONTEND first
 * and probes the display only when that gives no front end, and the terminal only when no display
 * answers. Each probe closes any connection or descriptor it opens.
 */
#include "toolkit/display.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace hvl::display {

namespace {

bool EnvSet(const char *name) {
  const char *v = std::getenv(name);
  // Unset and empty variables are treated alike.
  return v != nullptr && v[0] != '\0';
}

} // namespace

// Asked before Qt's xcb platform is started, because that platform aborts its
// host when it cannot connect. libxcb is loaded for the question only, so
// that the setup library itself links no part of a window system.
bool XServerAnswers() {
  if (!EnvSet("DISPLAY"))
    return false;
  // RTLD_LOCAL keeps libxcb's symbols out of the global namespace; without the library, the answer
  // is false.
  void *xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (xcb == nullptr)
    return false;
  using Connect = void *(*)(const char *, int *);
  using HasError = int (*)(void *);
  using Disconnect = void (*)(void *);
  auto connect = reinterpret_cast<Connect>(dlsym(xcb, "xcb_connect"));
  auto hasError = reinterpret_cast<HasError>(dlsym(xcb, "xcb_connection_has_error"));
  auto disconnect = reinterpret_cast<Disconnect>(dlsym(xcb, "xcb_disconnect"));
  bool ok = false;
  if (connect != nullptr && hasError != nullptr && disconnect != nullptr) {
    // A null display name makes xcb use DISPLAY; a connection with an error still has to be
    // disconnected.
    void *c = connect(nullptr, nullptr);
    ok = c != nullptr && hasError(c) == 0;
    if (c != nullptr)
      disconnect(c);
  }
  dlclose(xcb);
  return ok;
}

bool WaylandListening() {
  if (!EnvSet("WAYLAND_DISPLAY"))
    return false;
  std::string socketPath = std::getenv("WAYLAND_DISPLAY");
  // A relative name is joined to XDG_RUNTIME_DIR, so "wayland-0" under "/run/user/1000" becomes
  // "/run/user/1000/wayland-0".
  if (socketPath[0] != '/') {
    if (!EnvSet("XDG_RUNTIME_DIR"))
      return false;
    socketPath = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/" + socketPath;
  }
  sockaddr_un address{};
  // The path and its terminating null must fit in sun_path; a longer one answers false rather than
  // being cut.
  if (socketPath.size() >= sizeof address.sun_path)
    return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return false;
  bool listening = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
  close(fd);
  return listening;
}

std::string AskedQtPlatform() {
  const char *asked = std::getenv("QT_QPA_PLATFORM");
  if (asked == nullptr)
    return {};
  std::string name = asked;
  // Options after the first colon are dropped, so "xcb:foo" gives "xcb"; without a colon the whole
  // value is kept.
  return name.substr(0, name.find(':'));
}

bool GraphicalDisplayReachable() {
  std::string asked = AskedQtPlatform();
  if (!asked.empty()) {
    if (asked == "xcb")
      return XServerAnswers();
    // rfind at position 0 is a prefix test, so "wayland" and "wayland-egl" both qualify.
    if (asked.rfind("wayland", 0) == 0)
      return WaylandListening();
    return true; // offscreen, minimal, vnc, ...: they need no server
  }
  // With no platform asked for, X is tried first, then Wayland.
  return XServerAnswers() || WaylandListening();
}

bool ControllingTerminal() {
  // O_NOCTTY keeps the open from making /dev/tty a controlling terminal.
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0)
    return false;
  close(fd);
  return true;
}

namespace {

// Whether the terminal description of `type` can place the cursor, asked of
// the terminal description library as the terminal front end's ncurses
// will. The library stays loaded: what it keeps of the answer belongs to it.
// True when the library cannot be had, and the front end is left to say.
bool TypeCanPlaceCursor(const char *type, int fd) {
  // Falls back to ncursesw, which also carries the terminfo calls. RTLD_NODELETE keeps the library
  // loaded.
  void *tinfo = dlopen("libtinfo.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (tinfo == nullptr)
    tinfo = dlopen("libncursesw.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (tinfo == nullptr)
    return true;
  using SetupTerm = int (*)(const char *, int, int *);
  using GetString = char *(*)(const char *);
  using GetFlag = int (*)(const char *);
  using SetCurrent = void *(*)(void *);
  using Delete = int (*)(void *);
  auto setupTerm = reinterpret_cast<SetupTerm>(dlsym(tinfo, "setupterm"));
  auto getString = reinterpret_cast<GetString>(dlsym(tinfo, "tigetstr"));
  auto getFlag = reinterpret_cast<GetFlag>(dlsym(tinfo, "tigetflag"));
  auto setCurrent = reinterpret_cast<SetCurrent>(dlsym(tinfo, "set_curterm"));
  auto remove = reinterpret_cast<Delete>(dlsym(tinfo, "del_curterm"));
  if (setupTerm == nullptr || getString == nullptr || getFlag == nullptr || setCurrent == nullptr ||
      remove == nullptr)
    return true;
  // The description in use (a host's own, if any) is put back afterwards.
  void *before = setCurrent(nullptr);
  setCurrent(before);
  int error = 0;
  bool usable = false;
  if (setupTerm(type, fd, &error) == 0) { // OK
    char *cup = getString("cup");
    // tigetstr returns (char *)-1 for a name that is not a string capability. tigetflag gives 1
    // only when "hc" is set, so 0 or -1 counts as no hard copy.
    usable = cup != nullptr && cup != reinterpret_cast<char *>(-1) && getFlag("hc") <= 0;
  }
  // Restoring returns the description setupterm made; it is deleted unless it is null or is the
  // one restored.
  void *ours = setCurrent(before);
  if (ours != nullptr && ours != before)
    remove(ours);
  return usable;
}

} // namespace

bool TerminalCanDrawDialogs(std::string *why) {
  const char *type = std::getenv("TERM");
  // `why` is written on every failing path, so it must not be null.
  if (type == nullptr || type[0] == '\0') {
    *why = "cannot draw the dialog on the terminal: TERM is not set";
    return false;
  }
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *why = "no terminal (/dev/tty cannot be opened)";
    return false;
  }
  std::string named = std::string("terminal \"") + type + "\"";
  bool ok = true;
  winsize size{};
  if (!TypeCanPlaceCursor(type, fd)) {
    *why = "cannot draw the dialog on " + named +
           ": its type is unknown, or it cannot place the cursor";
    ok = false;
  } else if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0 &&
             (size.ws_row < kTerminalDialogLines || size.ws_col < kTerminalDialogColumns)) {
    *why = "cannot draw the dialog on " + named + " of " + std::to_string(size.ws_row) +
           " lines and " + std::to_string(size.ws_col) + " columns: it needs at least " +
           std::to_string(kTerminalDialogLines) + " lines and " +
           std::to_string(kTerminalDialogColumns) + " columns";
    ok = false;
  }
  close(fd);
  return ok;
}

FrontEnd ChooseFrontEnd(const FrontEndFacts &facts, bool *unknown) {
  if (unknown != nullptr)
    *unknown = false;
  if (facts.forced != nullptr && facts.forced[0] != '\0') {
    // The match is exact, so "Qt" or "QT" counts as unknown.
    if (std::strcmp(facts.forced, "qt") == 0)
      return FrontEnd::Qt;
    if (std::strcmp(facts.forced, "terminal") == 0)
      return FrontEnd::Terminal;
    if (unknown != nullptr)
      *unknown = true;
  }
  // A display wins over a terminal.
  if (facts.display)
    return FrontEnd::Qt;
  if (facts.terminal)
    return FrontEnd::Terminal;
  return FrontEnd::None;
}

FrontEnd ChooseFrontEndHere(FrontEndFacts *asked) {
  FrontEndFacts facts;
  facts.forced = std::getenv("HVL_FRONTEND");
  if (asked != nullptr)
    *asked = facts;
  bool unknown = false;
  FrontEnd forced = ChooseFrontEnd(facts, &unknown);
  // A valid forced front end returns before any probe runs.
  if (forced != FrontEnd::None)
    return forced;
  if (unknown)
    std::fprintf(stderr,
                 "Halvern Generic ODBC Driver: HVL_FRONTEND=%s is neither qt nor terminal; "
                 "choosing by the display\n",
                 facts.forced);
  facts.display = GraphicalDisplayReachable();
  // The terminal is asked only when no display answers, so otherwise it reads false in *asked.
  facts.terminal = !facts.display && ControllingTerminal();
  if (asked != nullptr)
    *asked = facts;
  return ChooseFrontEnd(facts);
}

} // namespace hvl::display
