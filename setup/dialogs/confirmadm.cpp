#include "dialogs/confirmadm.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "dialogs/confirmation_controls.h"
#include "text/hvltext.h"
#include "toolkit/platform.h"

namespace hvl {

namespace {

// The modal wait: a second at a time, so that a window gone by other means
// than the buttons ends the box soon.
constexpr std::uint32_t kWaitTicks = 60;

// A narrow title is taken as US-ASCII: text with any other byte makes no
// string, and the window keeps its own title.
std::optional<PlatformString> AsciiString(const char *text) {
  PlatformString out;
  for (const char *p = text; *p != 0; ++p) {
    auto byte = static_cast<unsigned char>(*p);
    if (byte >= 0x80)
      return std::nullopt;
    out.push_back(static_cast<char16_t>(byte));
  }
  return out;
}

// The record's window is cleared with the window, so that the modal loop
// never asks about a window that is gone.
void close_box(ConfirmDlg *box, std::int32_t result) {
  ActiveToolkit().DisposeWindow(box->window);
  box->window = nullptr;
  box->result = result;
}

} // namespace

OSStatus confirmadm_yes_clicked(EventHandlerCallRef, Event *, void *userData) {
  if (auto *box = static_cast<ConfirmDlg *>(userData))
    close_box(box, 1);
  return noErr;
}

OSStatus confirmadm_no_clicked(EventHandlerCallRef, Event *, void *userData) {
  if (auto *box = static_cast<ConfirmDlg *>(userData))
    close_box(box, 0);
  return noErr;
}

int create_confirmadm(HWND, const void *title, const void *message, int wideFlag) {
  Toolkit &toolkit = ActiveToolkit();
  const Bundle *bundle = GetBundleWithIdentifier(kBundleIdentifier);
  WindowRef window = nullptr;
  OSStatus err = bundle != nullptr
                     ? toolkit.OpenWindow(bundle->resources, kConfirmDefinition, "Dialog", &window)
                     : kErrFileNotFound;
  if (err != noErr || window == nullptr) {
    std::fprintf(stderr, "Can't load Window. Err: %d\n", static_cast<int>(err));
    return 0;
  }

  if (title != nullptr) {
    std::optional<PlatformString> text =
        wideFlag != 0 ? convert_wchar_to_CFString(static_cast<const wchar_t *>(title))
                      : AsciiString(static_cast<const char *>(title));
    if (text)
      toolkit.SetWindowTitle(window, *text);
  }

  ConfirmDlg box;
  struct {
    std::int32_t id;
    EventHandlerProc proc;
  } const buttons[] = {{kConfirmYes, confirmadm_yes_clicked}, {kConfirmNo, confirmadm_no_clicked}};
  for (const auto &b : buttons) {
    ControlRef button = nullptr;
    if (toolkit.GetControlByID(window, {kSigControl, b.id}, &button) == noErr && button != nullptr)
      toolkit.InstallEventHandler(button, EventKind::ControlHit, b.proc, &box, nullptr);
  }

  ControlRef text = nullptr;
  if (message != nullptr &&
      toolkit.GetControlByID(window, {kSigControl, kConfirmMessage}, &text) == noErr &&
      text != nullptr) {
    if (wideFlag != 0) {
      if (std::optional<PlatformString> s =
              convert_wchar_to_CFString(static_cast<const wchar_t *>(message)))
        toolkit.SetControlString(text, kPartEntire, kTagCFString, *s);
    } else {
      const char *bytes = static_cast<const char *>(message);
      toolkit.SetControlBytes(text, kPartEntire, kTagText,
                              std::string_view(bytes, std::strlen(bytes)));
    }
    toolkit.Draw1Control(text);
  }

  box.window = window;
  box.result = 0;
  toolkit.ShowWindow(window);
  while (box.window != nullptr && toolkit.IsWindowVisible(box.window))
    toolkit.WaitNextEvent(kWaitTicks);

  // Closed by the window system (Escape, the close button): the answer is No.
  if (box.window != nullptr) {
    toolkit.DisposeWindow(box.window);
    box.window = nullptr;
  }
  return box.result;
}

int confirmbox(HWND parent, const char *title, const char *message) {
  return create_confirmadm(parent, title, message, 0);
}

int confirmboxw(HWND parent, const wchar_t *title, const wchar_t *message) {
  return create_confirmadm(parent, title, message, 2);
}

} // namespace hvl
