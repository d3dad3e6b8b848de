/*
 * Answers the questions the front end asks of a widget: which children are a tab control's pages,
 * whether a user can see it, whether it can take the focus, and which operations table serves its
 * kind. PutMnemonic draws a label with its marked character underlined.
 */
#include "widget.h"

#include <algorithm>

#include "kinds.h"
#include "termtext.h"

namespace hvl::term {

// Only a tab control has pages, and only its pane children count; any other kind gets an empty
// list.
std::vector<Widget *> Widget::Pages() const {
  std::vector<Widget *> pages;
  if (kind == ControlKind::Tabs)
    for (const auto &c : children)
      if (c->kind == ControlKind::Pane)
        pages.push_back(c.get());
  return pages;
}

bool Widget::Shown() const {
  // Walks from the widget up to the root, failing at the first hidden level. When a parent is a
  // tab control, its page must be the one at index `current`, so a tab control whose `current` is
  // -1 shows none of its pages.
  for (const Widget *c = this; c != nullptr; c = c->parent) {
    if (!c->visible)
      return false;
    const Widget *p = c->parent;
    if (p != nullptr && p->kind == ControlKind::Tabs) {
      std::vector<Widget *> pages = p->Pages();
      auto at = std::find(pages.begin(), pages.end(), c);
      if (at != pages.end() && at - pages.begin() != p->current)
        return false;
    }
  }
  return true;
}

bool Widget::TakesFocus() const {
  return Ops(kind).takesFocus && enabled && Shown();
}

// Kinds that the switch does not list fall back to the container operations.
const KindOps &Ops(ControlKind kind) {
  switch (kind) {
  case ControlKind::Button: return kButtonOps;
  case ControlKind::Edit:
  case ControlKind::Password: return kEditOps;
  case ControlKind::Popup: return kPopupOps;
  case ControlKind::Check: return kCheckOps;
  case ControlKind::Label:
  case ControlKind::TextBox: return kLabelOps;
  case ControlKind::Tabs: return kTabsOps;
  case ControlKind::Pane:
  case ControlKind::Group: return kContainerOps;
  }
  return kContainerOps;
}

// Draws the whole shown text, then draws the marked character again, underlined, at its offset in
// cells. For "Sa&ve" the text shows as "Save" with index 2, so 'v' goes at x + 2 with width - 2.
// When the offset is at or past `width`, no underline is drawn.
void PutMnemonic(Canvas &canvas, int y, int x, const std::u32string &text, int width,
                 unsigned attributes) {
  Mnemonic m = ParseMnemonic(text);
  canvas.Put(y, x, m.shown, width, attributes);
  if (m.index >= 0) {
    int before = TextWidth(m.shown.substr(0, static_cast<std::size_t>(m.index)));
    if (before < width)
      canvas.Put(y, x + before, m.shown.substr(static_cast<std::size_t>(m.index), 1),
                 width - before, attributes | kUnderline);
  }
}

bool NoInput(Form &, Widget &, const Input &) {
  return false;
}

} // namespace hvl::term
