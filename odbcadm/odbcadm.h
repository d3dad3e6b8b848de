// What the commands of odbcadm share. A command is a handler that runs on its
// parsed command line, and one row of the table in commands() (odbcadm.cpp)
// that names it, says which options it takes and gives its help text. A
// command kept in a file of its own declares its handler here and adds its
// row there.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "pelmarinst.h"

namespace odbcadm {

// Exit statuses: a failed request, and a mistake in the command line.
enum Exit : int { kOk = 0, kFailed = 1, kUsage = 2 };

enum class Scope { Unset, User, System, Both };

// The parsed command line of one command: its options and the words that are
// not options, in order.
struct Invocation {
  Scope scope = Scope::Unset;
  bool window = true;
  bool help = false;
  std::string driver; // --driver
  std::vector<std::string> words;
};

struct Command {
  const char *name;
  const char *synopsis;
  const char *summary;
  const char *details;
  // Which options the command accepts.
  bool takesScope;
  bool takesWindow;
  bool takesDriver;
  int (*run)(const Invocation &);
};

// Text as it may safely reach a terminal: control characters (C0, DEL, C1),
// bytes that are not UTF-8 and the backslash are written as \xNN (\\ for the
// backslash), so that a name can neither drive the terminal nor pass for
// another name. Everything the commands print that comes from a file, a
// library or the command line goes through it.
std::string printable(std::string_view text);

// Prints "odbcadm: message" on standard error, the message made printable.
void complain(const std::string &message);

// complain, then a hint at --help; returns kUsage.
int usageError(const std::string &message);

// Prints every error that the installer library posted for its last call, one
// line each, and returns how many there were. Must come right after that
// call: every other installer call empties the queue.
int printInstallerErrors();

// printInstallerErrors, or whatFailed when the library posted none; returns
// kFailed.
int failWithInstallerErrors(const std::string &whatFailed);

// Splits a list of NUL-terminated strings ended by an empty string, reading
// no further than size bytes; a string cut off by the end is dropped.
std::vector<std::string> splitList(const char *list, std::size_t size);

// The installer library's configuration mode for a scope (both when unset),
// and the scope's name as the commands print it.
UWORD modeOf(Scope scope);
const char *nameOf(Scope scope);

// Whether a dialog can be shown: a display, a Qt platform of its own, or a
// terminal (HVL_FRONTEND=terminal, or a controlling terminal).
bool hasDisplay();

// The window handle to pass to the installer library: any non-null value
// makes a setup library show its dialog.
HWND windowFor(const Invocation &inv);

} // namespace odbcadm
