#include "widget.h"

#include <algorithm>

#include "kinds.h"
#include "termtext.h"

namespace hvl::term {

std::vector<Widget *> Widget::Pages() const {
  std::vector<Widget *> pages;
  if (kind == WidgetKind::TabWidget)
    for (const auto &c : children)
      if (c->kind == WidgetKind::Container)
        pages.push_back(c.get());
  return pages;
}

bool Widget::Shown() const {
  for (const Widget *c = this; c != nullptr; c = c->parent) {
    if (!c->visible)
      return false;
    const Widget *p = c->parent;
    if (p != nullptr && p->kind == WidgetKind::TabWidget) {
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

const KindOps &Ops(WidgetKind kind) {
  switch (kind) {
  case WidgetKind::Container: return kContainerOps;
  case WidgetKind::Label: return kLabelOps;
  case WidgetKind::LineEdit: return kLineEditOps;
  case WidgetKind::ComboBox: return kComboBoxOps;
  case WidgetKind::CheckBox: return kCheckBoxOps;
  case WidgetKind::PushButton: return kPushButtonOps;
  case WidgetKind::TabWidget: return kTabWidgetOps;
  }
  return kContainerOps;
}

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
