// A window definition (.ui file) as the terminal front end holds it: the
// widget tree with the properties that a terminal can show, the layouts that
// place the widgets, and the tab order. Widgets are the front end's controls,
// so they carry their state (text, value, visibility) too; layout turns the
// definition's box and grid layouts into character cells.
#ifndef HVL_TERMINAL_UIDEF_H
#define HVL_TERMINAL_UIDEF_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/handlers.h"
#include "toolkit/toolkit.h"
#include "xml.h"

namespace hvl::term {

enum class WidgetKind { Container, Label, LineEdit, ComboBox, CheckBox, PushButton, TabWidget };

// Text with a mnemonic: "&Host:" shows as "Host:" with 'H' marked.
struct Mnemonic {
  std::u32string shown;
  int index = -1;   // of the marked character in `shown`, or -1
  char32_t key = 0; // that character in lower case, or 0
};
Mnemonic ParseMnemonic(const std::u32string &text);

struct Widget;
struct Layout;

struct LayoutItem {
  Widget *widget = nullptr;       // owned by the widget tree
  std::unique_ptr<Layout> layout; // or a nested layout
  bool spacer = false;            // or an empty stretch
  int row = 0, column = 0, rowSpan = 1, columnSpan = 1;
};

struct Layout {
  enum class Type { VBox, HBox, Grid } type = Type::VBox;
  std::vector<LayoutItem> items;
  std::vector<int> columnStretch;
  int minWidth = -1; // MinWidth's answer until ForgetLayout
};

struct Widget final : Control {
  WidgetKind kind = WidgetKind::Container;
  std::string name;
  Widget *parent = nullptr;
  std::vector<std::unique_ptr<Widget>> children; // document order
  std::unique_ptr<Layout> layout;

  // From the definition, changed by the toolkit calls and the user.
  std::u32string text;  // label, button, check box, line edit
  std::u32string title; // a tab page's title
  std::vector<std::u32string> items;
  int current = -1;      // chosen item of a pop-up, page of a tab control
  int maximum = -1;      // SetControlMaximum of a pop-up or tab control; -1: own count
  int maxLength = 32767; // of a line edit, in UTF-16 units as the toolkit counts
  bool password = false;
  bool isDefault = false;
  bool wordWrap = false;
  bool checked = false;
  bool visible = true;
  bool enabled = true;
  std::string buddy;
  int cursor = 0; // of a line edit, in characters

  // The front end's bookkeeping.
  bool lookedUp = false; // handed out by GetControlByID: draws are queued for it
  bool drawPending = false;
  std::uint64_t serial = 0;
  ControlHandlers handlers;
  int x = 0, y = 0, w = 0, h = 0; // where the last layout put it, in cells
  int minWidth = -1;              // MinWidth's answer until ForgetLayout

  // The pages of a tab control: its container children.
  std::vector<Widget *> Pages();
  // Whether a user sees it, the window aside: it and every widget above it
  // are visible, and every page above it is its tab control's chosen one.
  bool Shown() const;
  bool TakesFocus() const;
};

struct UiDefinition {
  std::unique_ptr<Widget> root; // the window
  std::u32string windowTitle;
  int minimumWidthPx = 0;
  std::vector<Widget *> focusChain; // tab stops first, then document order
};

// Builds the window named `window` of the parsed definition. nullopt-like
// null with `error` set when the document is no window definition;
// *notFound is set when it is one but has no widget of that name.
std::unique_ptr<UiDefinition> BuildWindow(const XmlElement &ui, const std::string &window,
                                          bool *notFound, std::string *error);

// Makes the thread's character type UTF-8 (C.UTF-8) while it lives: the
// session reads and writes UTF-8 and measures text by its true widths
// whatever locale the host set, and the host's is back afterwards.
class Utf8Scope {
public:
  Utf8Scope();
  ~Utf8Scope();
  Utf8Scope(const Utf8Scope &) = delete;
  Utf8Scope &operator=(const Utf8Scope &) = delete;

private:
  void *saved_;
};

// Text in cells (wcwidth under a UTF-8 locale; a character that has none
// takes one cell).
int CharWidth(char32_t c);
int TextWidth(const std::u32string &s);
// `text` broken into lines of at most `width` cells, at spaces where it can.
std::vector<std::u32string> Wrap(const std::u32string &text, int width);

// Layout in cells: the narrowest width the window can take, the height it
// needs at a width, and the placing of every widget inside x, y, w, h.
// MinWidth keeps its answers in the tree, so that nested layouts cost time in
// proportion to their size; ForgetLayout drops them after a change of text
// or items.
void ForgetLayout(Widget &w);
int MinWidth(const Widget &w);
int HeightAt(const Widget &w, int width);
void Place(Widget &w, int x, int y, int width, int height);

std::u32string FromUtf8(const std::string &s);
std::u32string FromUtf16(const std::u16string &s);
std::u16string ToUtf16(const std::u32string &s);
std::string ToUtf8(const std::u32string &s);

} // namespace hvl::term

#endif
