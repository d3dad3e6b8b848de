#include "dialogs/confirmadm.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "dialogs/confirmation_controls.h"
#include "toolkit/runner.h"
#include "text/hvltext.h"
#include "toolkit/platform.h"

namespace hvl {

namespace {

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
void CloseBox(ConfirmDlg *box, std::int32_t result) {
  ActiveToolkit().DisposeWindow(box->window);
  box->window = nullptr;
  box->result = result;
}

} // namespace

OSStatus confirmadm_yes_clicked(EventHandlerCallRef, Event *, void *userData) {
  if (auto *box = static_cast<ConfirmDlg *>(userData))
    CloseBox(box, 1);
  return noErr;
}

OSStatus confirmadm_no_clicked(EventHandlerCallRef, Event *, void *userData) {
  if (auto *box = static_cast<ConfirmDlg *>(userData))
    CloseBox(box, 0);
  return noErr;
}

int create_confirmadm(HWND, const void *title, const void *message, int wideFlag) {
  static constexpr HitHandler kButtons[] = {{kConfirmYes, confirmadm_yes_clicked},
                                            {kConfirmNo, confirmadm_no_clicked}};
  ConfirmDlg box;
  RunDialog(kConfirmDefinition, &box.window, [&](Toolkit &toolkit, WindowRef window) {
    if (title != nullptr) {
      std::optional<PlatformString> text =
          wideFlag != 0 ? convert_wchar_to_CFString(static_cast<const wchar_t *>(title))
                        : AsciiString(static_cast<const char *>(title));
      if (text)
        toolkit.SetWindowTitle(window, *text);
    }
    InstallHitHandlers(window, kButtons, &box);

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
  });
  // A box that did not open, or that was closed by the window system
  // (Escape, the close button), answers No.
  return box.result;
}

int confirmbox(HWND parent, const char *title, const char *message) {
  return create_confirmadm(parent, title, message, 0);
}

int confirmboxw(HWND parent, const wchar_t *title, const wchar_t *message) {
  return create_confirmadm(parent, title, message, 2);
}

} // namespace hvl
