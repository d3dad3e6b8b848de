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

const char *variable(const char *name) {
  const char *value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

bool connectUnix(const std::string &path, bool abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::size_t offset = abstract ? 1 : 0;
  if (path.size() + offset >= sizeof address.sun_path) {
    return false;
  }
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() +
                                            (abstract ? 0 : 1));
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return false;
  }
  bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&address), length) == 0;
  ::close(fd);
  return ok;
}

bool connectTcp(const std::string &host, int port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
    return false;
  }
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
bool xServerAnswers(const std::string &display) {
  if (!display.empty() && display[0] == '/') {
    std::string path = display.substr(0, display.rfind(':'));
    return connectUnix(path, false) || connectUnix(display, false);
  }
  std::size_t colon = display.rfind(':');
  if (colon == std::string::npos) {
    return false;
  }
  std::string host = display.substr(0, colon);
  std::string number = display.substr(colon + 1);
  number = number.substr(0, number.find('.'));
  char *end = nullptr;
  long n = std::strtol(number.c_str(), &end, 10);
  if (number.empty() || *end != '\0' || n < 0 || n > 10000) {
    return false;
  }
  if (host.empty() || host == "unix") {
    std::string path = "/tmp/.X11-unix/X" + number;
    return connectUnix(path, true) || connectUnix(path, false);
  }
  return connectTcp(host, 6000 + static_cast<int>(n));
}

bool waylandAnswers(const std::string &display) {
  if (display[0] == '/') {
    return connectUnix(display, false);
  }
  const char *runtime = variable("XDG_RUNTIME_DIR");
  return runtime != nullptr && connectUnix(std::string(runtime) + "/" + display, false);
}

// Where a Qt platform is asked for: xcb and wayland start only with their
// server, every other platform (offscreen, minimal, ...) always.
bool askedPlatformStarts(const std::string &platform) {
  std::string name = platform.substr(0, platform.find(':'));
  const char *x = variable("DISPLAY");
  const char *wayland = variable("WAYLAND_DISPLAY");
  if (name == "xcb") {
    return x != nullptr && xServerAnswers(x);
  }
  if (name == "wayland") {
    return wayland != nullptr && waylandAnswers(wayland);
  }
  return true;
}

bool terminalOpens() {
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  ::close(fd);
  return true;
}

// Why no graphical display can be had, for the user.
std::string whyNoDisplay() {
  const char *platform = variable("QT_QPA_PLATFORM");
  const char *x = variable("DISPLAY");
  const char *wayland = variable("WAYLAND_DISPLAY");
  if (x == nullptr && wayland == nullptr) {
    return platform != nullptr
               ? std::string("no display for QT_QPA_PLATFORM=") + platform + " (DISPLAY is not set)"
               : "no display (DISPLAY is not set)";
  }
  std::string named = x != nullptr ? std::string("DISPLAY=") + x : std::string();
  if (wayland != nullptr) {
    named += (named.empty() ? "" : ", ") + std::string("WAYLAND_DISPLAY=") + wayland;
  }
  return "no display reachable (" + named + " answers no connection)";
}

bool displayReachable() {
  if (const char *platform = variable("QT_QPA_PLATFORM")) {
    return askedPlatformStarts(platform);
  }
  const char *wayland = variable("WAYLAND_DISPLAY");
  if (wayland != nullptr && waylandAnswers(wayland)) {
    return true;
  }
  const char *x = variable("DISPLAY");
  return x != nullptr && xServerAnswers(x);
}

} // namespace

DialogPlace dialogPlace() {
  // The setup library's choice of a front end, asked the same way.
  const char *forced = variable("HVL_FRONTEND");
  bool onlyQt = forced != nullptr && std::strcmp(forced, "qt") == 0;
  bool onlyTerminal = forced != nullptr && std::strcmp(forced, "terminal") == 0;
  if (!onlyTerminal && displayReachable()) {
    return {true, {}};
  }
  if (!onlyQt && terminalOpens()) {
    return {true, {}};
  }
  if (onlyTerminal) {
    return {false, "no terminal (HVL_FRONTEND=terminal, and /dev/tty cannot be opened)"};
  }
  return {false, whyNoDisplay() + (onlyQt ? "" : ", and no terminal")};
}

} // namespace odbcadm
