/*
 * Binds buttons to hit handlers and runs one modal dialog. InstallHitHandlers looks up each button
 * by its 'CNTL' number and installs its handler for ControlHit events. RunDialog opens the window
 * "Dialog" from the bundle's resources, then calls prepare, shows the window, and calls afterShow
 * when one is given. It then polls the window once a second until it is gone. The caller's *window
 * is the state shared with the dialog's handlers: a handler that disposes of the window and sets
 * it to null ends the loop.
 */
#include "toolkit/runner.h"

#include <cstdio>

#include "toolkit/platform.h"

namespace hvl {

void InstallHitHandlers(WindowRef window, std::span<const HitHandler> handlers, void *userData) {
  Toolkit &toolkit = ActiveToolkit();
  for (const HitHandler &h : handlers) {
    ControlRef button = nullptr;
    if (toolkit.GetControlByID(window, {kSigControl, h.id}, &button) == noErr && button != nullptr)
      toolkit.InstallEventHandler(button, EventKind::ControlHit, h.proc, userData, nullptr);
  }
}

namespace {

void RunModalLoop(Toolkit &toolkit, WindowRef *window) {
  // A second at a time, so that a window gone by other means than the
  // dialog's buttons ends the dialog soon.
  constexpr std::uint32_t kWaitTicks = 60;
  // The loop ends in two ways: a handler disposes of the window and nulls *window, or the window
  // stops being visible because the user closed it.
  while (*window != nullptr && toolkit.IsWindowVisible(*window))
    toolkit.WaitNextEvent(kWaitTicks);
  // Only a window that went by other means is still set here; DisposeWindow accepts a stale
  // reference, so disposing of it cannot touch freed memory.
  if (*window != nullptr) {
    toolkit.DisposeWindow(*window);
    *window = nullptr;
  }
}

} // namespace

void RunDialog(const char *definition, WindowRef *window, const DialogStep &prepare,
               const DialogStep &afterShow) {
  Toolkit &toolkit = ActiveToolkit();
  const Bundle *bundle = GetBundleWithIdentifier(kBundleIdentifier);
  WindowRef opened = nullptr;
  OSStatus err = bundle != nullptr
                     ? toolkit.OpenWindow(bundle->resources, definition, "Dialog", &opened)
                     : kErrFileNotFound;
  // A toolkit that reports success without handing out a window is treated as having no such
  // window.
  if (err == noErr && opened == nullptr)
    err = kErrWindowNotFound;
  if (err != noErr) {
    std::fprintf(stderr, "Can't load Window. Err: %d\n", static_cast<int>(err));
    return;
  }
  *window = opened;
  prepare(toolkit, opened);
  toolkit.ShowWindow(opened);
  if (afterShow)
    afterShow(toolkit, opened);
  RunModalLoop(toolkit, window);
}

} // namespace hvl
