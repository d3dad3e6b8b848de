// The one way the library's dialogs run: open their window from the bundle,
// let the dialog bind it and install its handlers, show it, run the modal
// loop of the toolkit until the window has gone, and dispose of what is left.
#ifndef HVL_TOOLKIT_RUNNER_H
#define HVL_TOOLKIT_RUNNER_H

#include <cstdint>
#include <functional>
#include <span>

#include "toolkit/toolkit.h"

namespace hvl {

// A button of a window and the handler its hits run.
struct HitHandler {
  std::int32_t id; // 'CNTL' number
  EventHandlerProc proc;
};

// Installs each handler on its button, with `userData`; a button the window
// lacks is passed over (its handler is never called).
void InstallHitHandlers(WindowRef window, std::span<const HitHandler> handlers, void *userData);

// Runs the dialog of the window "Dialog" of the definition `definition`
// ("hvlsetup", ...) in the bundle's resources:
//   1. opens the window; when it cannot be opened writes
//      "Can't load Window. Err: <status>\n" to standard error and returns false;
//   2. sets *window to it and calls prepare(toolkit, window), which binds the
//      controls, installs the handlers, shows the values and may place the
//      keyboard focus;
//   3. shows the window, calls afterShow(toolkit, window) when given;
//   4. runs the modal loop, a second at a time while *window is shown: the
//      dialog's handlers end it by disposing of the window and setting
//      *window to null, and a window that went otherwise (the user closed it:
//      Escape, Ctrl+C in a terminal, the window manager's close button) is
//      disposed of here and *window set to null, which the dialogs read as
//      Cancel.
// `toolkit` is the active one, looked up once per dialog. Returns once the
// window has gone, *window null.
using DialogStep = std::function<void(Toolkit &toolkit, WindowRef window)>;
void RunDialog(const char *definition, WindowRef *window, const DialogStep &prepare,
               const DialogStep &afterShow = {});

} // namespace hvl

#endif
