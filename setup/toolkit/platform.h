// What the setup library has of its platform besides windows: the active
// toolkit, the bundle it was loaded from, per-user preferences, and the
// resource files that hold alerts. No Qt here: the front end is reached only
// through ActiveToolkit().
#ifndef HVL_TOOLKIT_PLATFORM_H
#define HVL_TOOLKIT_PLATFORM_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/toolkit.h"

namespace hvl {

// ---- The active toolkit ----------------------------------------------------

// The toolkit the dialogs use; never null. Unless a test installed one, the
// first call chooses a front end (display.h: HVL_FRONTEND, else a reachable
// display, else a controlling terminal) and loads its plugin from
// "<bundle>/Contents/PlugIns": hvlqt.so or hvlterm.so (once per process; it
// stays loaded). When it cannot be loaded, a message goes to standard error
// and a toolkit is returned whose OpenWindow fails with kErrNoFrontEnd; with
// neither a display nor a terminal it fails with kErrNoDisplay, and the
// choice is made again on the next call. Either way the dialogs take their
// failure paths.
Toolkit &ActiveToolkit();

// Installs `toolkit` (not owned; null goes back to the default) for the calls
// that follow. Returns the toolkit installed before, null for the default.
Toolkit *SetActiveToolkit(Toolkit *toolkit);

// True once a front end plugin has been loaded into the process.
bool FrontEndLoaded();
// The file name of the plugin loaded ("hvlqt.so", "hvlterm.so"), or null.
const char *LoadedFrontEnd();

// ---- The bundle -------------------------------------------------------------

// The bundle "com.halvernsw.vantor": the folder tree the setup library was
// loaded from, ".../<name>.bundle/Contents/MacOS/<executable>".
inline constexpr char kBundleIdentifier[] = "com.halvernsw.vantor";

struct Bundle {
  std::string directory;  // ".../Halvern Generic ODBC Driver.bundle"
  std::string contents;   // directory + "/Contents"
  std::string executable; // contents + "/MacOS/<name>": the setup library
  std::string resources;  // contents + "/Resources"
  std::string plugins;    // contents + "/PlugIns"
};

// The bundle with that identifier, or null for any other identifier or when
// the library's own path cannot be found. Not owned; lives as long as the
// process.
const Bundle *GetBundleWithIdentifier(const char *identifier);

// A value of the bundle's information: "CFBundleExecutablePath" (the
// library's path), "CFBundleIdentifier". Returns false for other keys or a
// null bundle.
bool BundleGetInfoValue(const Bundle *bundle, const char *key, PlatformString *out);

// For programs that link the library's code statically (the tests): makes
// the bundle the one at `bundleDirectory` ("....bundle") instead of the
// folder found through the loaded code. An empty string goes back to that.
void SetBundleDirectory(const std::string &bundleDirectory);

// ---- Preferences ---------------------------------------------------------------

// A preference value. A list's items that are not strings read as nullopt.
struct PrefValue {
  enum class Type { String, List, Other } type = Type::Other;
  PlatformString string;
  std::vector<std::optional<PlatformString>> list;
};

enum class PrefRead { Absent, Found, Unreadable };

// Reads `key` of the application domain `domain` from
// "$XDG_CONFIG_HOME/<domain>.json" (default ~/.config). Absent when the file
// or the key does not exist; Unreadable when the file exists but cannot be
// read (nothing is changed then). A damaged file, one read whole that holds
// no JSON object, is renamed "<file>.damaged-<UTC time>" beside itself, said
// on standard error, and reads as absent.
PrefRead PreferencesCopyAppValue(const std::string &key, const std::string &domain, PrefValue *out);

// Stores a list of strings under `key`, keeping the file's other keys. The
// file is replaced atomically (a new file renamed over the old, under a lock
// shared by the user's processes), so readers see the old or the new file,
// never a mix. A damaged file is set aside first, as above. Returns false,
// changing nothing, when the folder cannot be made, the existing file is
// unreadable, or writing fails.
bool PreferencesSetAppValue(const std::string &key, const std::string &domain,
                            const std::vector<PlatformString> &list);

// Every store is written through at once; kept for the callers' sequence.
bool PreferencesAppSynchronize(const std::string &domain);

// The file that holds `domain`, or an empty string when no folder is known
// (neither XDG_CONFIG_HOME nor HOME set).
std::string PreferencesPath(const std::string &domain);

// ---- Resource files and alerts -------------------------------------------------

// Parses the text of a resource file (format: setup/resources/README.md).
// Returns the alerts by number, or nullopt with `error` saying the first bad
// line ("line N: ...").
std::optional<std::map<std::int16_t, AlertDefinition>> ParseResourceText(const std::string &text,
                                                                         std::string *error);

// Reads alert `id` of the resource file at `path`. noErr with *out set, or
// kErrFileNotFound (no such file), kErrDefinitionUnreadable (the file cannot
// be read or has an error: nothing of it is used), kErrResourceNotFound (no
// such alert in it), kErrParam (null out).
OSStatus LoadAlert(const std::string &path, std::int16_t id, AlertDefinition *out);

} // namespace hvl

#endif
