#include "window.h"

#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

namespace odbcadm {

namespace {

const char *Variable(const char *name) {
  const char *value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

bool ConnectUnix(const std::string &path, bool abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::size_t offset = abstract ? 1 : 0;
  if (path.size() + offset >= sizeof address.sun_path)
    return false;
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() +
                                            (abstract ? 0 : 1));
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return false;
  bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&address), length) == 0;
  ::close(fd);
  return ok;
}

bool ConnectTcp(const std::string &host, int port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
    return false;
  bool ok = false;
  for (addrinfo *a = found; a != nullptr && !ok; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd >= 0) {
      ok = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0;
      ::close(fd);
    }
  }
  ::freeaddrinfo(found);
  return ok;
}

// DISPLAY is [host]:number[.screen] (or a socket path, as XQuartz writes).
bool XServerAnswers(const std::string &display) {
  if (!display.empty() && display[0] == '/') {
    std::string path = display.substr(0, display.rfind(':'));
    return ConnectUnix(path, false) || ConnectUnix(display, false);
  }
  std::size_t colon = display.rfind(':');
  if (colon == std::string::npos)
    return false;
  std::string host = display.substr(0, colon);
  std::string number = display.substr(colon + 1);
  number = number.substr(0, number.find('.'));
  char *end = nullptr;
  long n = std::strtol(number.c_str(), &end, 10);
  if (number.empty() || *end != '\0' || n < 0 || n > 10000)
    return false;
  if (host.empty() || host == "unix") {
    std::string path = "/tmp/.X11-unix/X" + number;
    return ConnectUnix(path, true) || ConnectUnix(path, false);
  }
  return ConnectTcp(host, 6000 + static_cast<int>(n));
}

bool WaylandAnswers(const std::string &display) {
  if (display[0] == '/')
    return ConnectUnix(display, false);
  const char *runtime = Variable("XDG_RUNTIME_DIR");
  return runtime != nullptr && ConnectUnix(std::string(runtime) + "/" + display, false);
}

// Where a Qt platform is asked for: xcb and wayland start only with their
// server, every other platform (offscreen, minimal, ...) always.
bool AskedPlatformStarts(const std::string &platform) {
  std::string name = platform.substr(0, platform.find(':'));
  const char *x = Variable("DISPLAY");
  const char *wayland = Variable("WAYLAND_DISPLAY");
  if (name == "xcb")
    return x != nullptr && XServerAnswers(x);
  if (name == "wayland")
    return wayland != nullptr && WaylandAnswers(wayland);
  return true;
}

bool TerminalOpens() {
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0)
    return false;
  ::close(fd);
  return true;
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

bool DisplayReachable() {
  if (const char *platform = Variable("QT_QPA_PLATFORM"))
    return AskedPlatformStarts(platform);
  const char *wayland = Variable("WAYLAND_DISPLAY");
  if (wayland != nullptr && WaylandAnswers(wayland))
    return true;
  const char *x = Variable("DISPLAY");
  return x != nullptr && XServerAnswers(x);
}

} // namespace

DialogPlace FindDialogPlace() {
  // The setup library's choice of a front end, asked the same way.
  const char *forced = Variable("HVL_FRONTEND");
  bool onlyQt = forced != nullptr && std::strcmp(forced, "qt") == 0;
  bool onlyTerminal = forced != nullptr && std::strcmp(forced, "terminal") == 0;
  if (!onlyTerminal && DisplayReachable())
    return {true, {}};
  if (!onlyQt && TerminalOpens())
    return {true, {}};
  if (onlyTerminal)
    return {false, "no terminal (HVL_FRONTEND=terminal, and /dev/tty cannot be opened)"};
  return {false, WhyNoDisplay() + (onlyQt ? "" : ", and no terminal")};
}

} // namespace odbcadm
