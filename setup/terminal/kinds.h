// What a widget kind does, one small table of operations per kind, each in
// a file of its own (kind_*.cpp): a new kind adds a file and a row here,
// not a case to every function.
#ifndef HVL_TERMINAL_KINDS_H
#define HVL_TERMINAL_KINDS_H

#include "canvas.h"
#include "keys.h"
#include "layout.h"
#include "widget.h"

namespace hvl::term {

class Form;

struct KindOps {
  // Whether it takes the keyboard focus (when shown and enabled).
  bool takesFocus;
  // The narrowest width it can take and the one it takes when there is
  // room; its children are measured already.
  Widths (*widths)(Widget &w);
  // The rows it needs at `width`.
  int (*height)(const Widget &w, int width);
  // Paints it where the layout put it; the canvas is the window's page. A
  // focused text field places the cursor.
  void (*paint)(const Widget &w, bool focused, Canvas &canvas);
  // Its answer to an input while it has the focus: true when it took it;
  // what it leaves the form does (focus moves, the default button).
  bool (*act)(Form &form, Widget &w, const Input &in);
  // The keys it takes, for the line of keys: "Space toggle".
  const char32_t *keys;
};

// The table of a kind. Kinds that behave alike share one: a password field
// is a text field that shows stars, a tab control's page is a container,
// and a text box (which no window definition builds yet) is static text.
const KindOps &Ops(ControlKind kind);

extern const KindOps kButtonOps;    // Button
extern const KindOps kEditOps;      // Edit, Password
extern const KindOps kPopupOps;     // Popup
extern const KindOps kCheckOps;     // Check
extern const KindOps kLabelOps;     // Label, TextBox
extern const KindOps kTabsOps;      // Tabs
extern const KindOps kContainerOps; // Pane, Group

// Shared by the kinds that show a mnemonic.
void PutMnemonic(Canvas &canvas, int y, int x, const std::u32string &text, int width,
                 unsigned attributes);
bool NoInput(Form &form, Widget &w, const Input &in);
// The page whose title is under column x of a tab control's bar, or -1.
int PageAt(const Widget &tabs, int x);
// Puts `text` into a text field at its cursor (over its text when that is
// selected), whole or not at all: false, with nothing changed, when the
// field would grow beyond its maximum length or the text holds a control
// character other than Tab (a line end has no place in one line).
bool InsertText(Widget &edit, const std::u32string &text);

} // namespace hvl::term

#endif
