// The confirmation box: a small modal window with a message and the buttons
// Yes and No, asking the user to confirm a step (driver configuration asks
// before it overwrites a registered driver).
#ifndef HVL_DIALOGS_CONFIRMADM_H
#define HVL_DIALOGS_CONFIRMADM_H

#include <cstdint>

#include "pelmarinst.h"
#include "toolkit/toolkit.h"

namespace hvl {

// What the box shares with its two handlers while it is open. `window` is
// null once a handler has closed it; `result` is 1 for Yes, 0 otherwise.
struct ConfirmDlg {
  WindowRef window = nullptr;
  std::int32_t result = 0;
};

// Shows the box with `title` as the window title and `message` as its text,
// and waits until the user answers. Returns 1 for Yes; 0 for No, for Escape
// or the window closed by the window system, and when the window cannot be
// opened (then "Can't load Window. Err: <status>\n" goes to standard error).
// `parent` is passed on and never used: the caller decides whether to ask.
// `title` may be null: the window keeps the title of its definition, as it
// does for a narrow title that is not ASCII text. `message` must not be null.
// confirmbox takes UTF-8 text (the message's bytes go to the box as they
// are), confirmboxw wide text.
int confirmbox(HWND parent, const char *title, const char *message);
int confirmboxw(HWND parent, const wchar_t *title, const wchar_t *message);

// The box itself: `title` and `message` are narrow text when wideFlag is 0,
// wide text otherwise.
int create_confirmadm(HWND parent, const void *title, const void *message, int wideFlag);

// The Yes and No handlers; userData is the box's ConfirmDlg. Each closes the
// window and sets the result (1 for Yes, 0 for No). With null user data they
// do nothing. Both return noErr.
OSStatus confirmadm_yes_clicked(EventHandlerCallRef call, Event *event, void *userData);
OSStatus confirmadm_no_clicked(EventHandlerCallRef call, Event *event, void *userData);

} // namespace hvl

#endif
