// A window definition (.ui file) as the terminal front end holds it: the
// widget tree with the properties that a terminal can show, the box and grid
// layouts that place the widgets, and the tab order. The widgets are the
// back end's widgets, which the toolkit core hands out as controls, so they
// carry their state (text, value, visibility) and where the last layout put
// them.
#ifndef HVL_TERMINAL_WIDGET_H
#define HVL_TERMINAL_WIDGET_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/backend.h"
#include "toolkit/control_kind.h"

namespace hvl::term {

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
  int minWidth = 0;     // set by Measure: the narrowest it can be
  int naturalWidth = 0; // and the width it takes when there is room
};

struct Widget final : BackendWidget {
  ControlKind kind = ControlKind::Group; // decided by the builder from the .ui class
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
  int maxLength = 32767; // of a line edit, in characters
  bool isDefault = false;
  bool wordWrap = false;
  bool checked = false;
  bool visible = true;
  bool enabled = true;
  std::string buddy;
  int cursor = 0;        // of a line edit, in characters
  bool selected = false; // a line edit's whole text is selected: typing replaces it

  // Where the last layout put it, in cells of the window's page (before the
  // page scrolls), and its widths as the last Measure found them: the
  // narrowest it can take (a field shortened, a label wrapped) and the one
  // it takes when there is room.
  int x = 0, y = 0, w = 0, h = 0;
  int minWidth = 0, naturalWidth = 0;

  // A text field, its text shown or hidden.
  bool IsTextField() const { return kind == ControlKind::Edit || kind == ControlKind::Password; }
  // Only holds others: a container, the window, the page of a tab control.
  bool HoldsOthers() const { return kind == ControlKind::Group || kind == ControlKind::Pane; }
  // The pages of a tab control: its children that are panes.
  std::vector<Widget *> Pages() const;
  // Whether a user sees it, the window aside: it and every widget above it
  // are visible, and every page above it is its tab control's chosen one.
  bool Shown() const;
  // Shown, enabled and of a kind that takes the keyboard focus.
  bool TakesFocus() const;
};

struct UiDefinition {
  std::unique_ptr<Widget> root; // the window
  std::u32string windowTitle;
  int minimumWidthPx = 0;
  std::vector<Widget *> focusChain; // tab stops first, then document order; every widget once
};

} // namespace hvl::term

#endif
