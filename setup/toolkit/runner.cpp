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

bool RunDialog(const char *definition, WindowRef *window,
               const std::function<void(WindowRef)> &prepare,
               const std::function<void(WindowRef)> &afterShow) {
  Toolkit &toolkit = ActiveToolkit();
  const Bundle *bundle = GetBundleWithIdentifier(kBundleIdentifier);
  WindowRef opened = nullptr;
  OSStatus err = bundle != nullptr
                     ? toolkit.OpenWindow(bundle->resources, definition, "Dialog", &opened)
                     : kErrFileNotFound;
  if (err == noErr && opened == nullptr)
    err = kErrWindowNotFound;
  if (err != noErr) {
    std::fprintf(stderr, "Can't load Window. Err: %d\n", static_cast<int>(err));
    return false;
  }
  *window = opened;
  prepare(opened);
  toolkit.ShowWindow(opened);
  if (afterShow)
    afterShow(opened);
  RunModalLoop(window);
  return true;
}

} // namespace hvl
