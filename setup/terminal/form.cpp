#include "form.h"

#include <algorithm>

#include "kinds.h"
#include "layout.h"
#include "termtext.h"

namespace hvl::term {

Form::Form(std::unique_ptr<UiDefinition> definition) : def_(std::move(definition)) {}

namespace {

// The page's width: what its widest row needs, widened to a comfortable
// width for forms and to what the definition asks, never wider than the
// screen leaves inside the frame.
int ContentWidth(const UiDefinition &def, int columns) {
  int min = def.root->minWidth;
  bool form = false;
  for (Widget *w : def.focusChain)
    form = form || w->IsTextField();
  int wanted = std::max({def.root->naturalWidth, def.minimumWidthPx / 8, form ? 64 : 44});
  return std::max(std::min(wanted, columns - 4), min);
}

Input Activate() {
  Input in;
  in.action = Action::Activate;
  return in;
}

} // namespace

void Form::Arrange(int rows, int columns) {
  Geometry g;
  g.rows = rows;
  g.columns = columns;
  Widget &root = Root();
  Measure(root);
  // A list whose pop-up the program emptied or hid closes.
  if (popup_ != nullptr && (popup_->items.empty() || !popup_->Shown()))
    popup_ = nullptr;
  g.neededColumns = std::max(kSmallestColumns, root.minWidth + 4);
  g.neededRows = kSmallestRows;
  if (rows < g.neededRows || columns < g.neededColumns) {
    g.tooSmall = true;
    popup_ = nullptr;
    geometry_ = g;
    return;
  }
  int content = ContentWidth(*def_, columns);
  g.pageHeight = HeightAt(root, content);
  int space = rows - 1; // the last row holds the line of keys
  g.height = std::min(g.pageHeight + 4, space);
  g.width = content + 4;
  g.top = (space - g.height) / 2;
  g.left = (columns - g.width) / 2;
  g.bodyTop = g.top + 2;
  g.bodyLeft = g.left + 2;
  g.bodyRows = g.height - 4;
  g.bodyColumns = content;
  Place(root, 0, 0, content, g.pageHeight);
  // The page scrolls as little as shows the focus (a tab control's bar).
  if (Widget *f = Focus()) {
    int rowsOfIt = f->kind == ControlKind::Tabs ? 1 : std::min(f->h, g.bodyRows);
    if (f->y < scroll_)
      scroll_ = f->y;
    if (f->y + rowsOfIt > scroll_ + g.bodyRows)
      scroll_ = f->y + rowsOfIt - g.bodyRows;
  }
  scroll_ = std::clamp(scroll_, 0, std::max(0, g.pageHeight - g.bodyRows));
  g.scroll = scroll_;
  geometry_ = g;
  PlaceMenu();
}

// The open list goes below its pop-up when it fits there, else where more
// of it fits, scrolled so that the choice is in it.
void Form::PlaceMenu() {
  if (popup_ == nullptr)
    return;
  Geometry &g = geometry_;
  const Widget &p = *popup_;
  int n = static_cast<int>(p.items.size());
  int y = g.bodyTop + p.y - g.scroll;
  int x = g.bodyLeft + p.x;
  int widest = p.w - 2;
  for (const auto &item : p.items)
    widest = std::max(widest, TextWidth(item) + 2);
  widest = std::min(widest, std::max(g.columns - x - 2, 8));
  int below = (g.rows - 1) - (y + 1) - 2; // items that fit under it, frame and keys aside
  int above = y - 2;
  int shown = std::max(1, std::min(n, std::max(below, above)));
  g.menuTop = shown <= below ? y + 1 : std::max(0, y - shown - 2);
  g.menuLeft = x;
  g.menuRows = shown;
  g.menuWidth = widest;
  if (popupChoice_ < menuFirst_)
    menuFirst_ = popupChoice_;
  if (popupChoice_ >= menuFirst_ + shown)
    menuFirst_ = popupChoice_ - shown + 1;
  menuFirst_ = std::clamp(menuFirst_, 0, std::max(0, n - shown));
  g.menuFirst = menuFirst_;
}

std::vector<FormEvent> Form::TakeEvents() {
  std::vector<FormEvent> out;
  out.swap(events_);
  return out;
}

int Form::TakeRefusals() {
  int n = refusals_;
  refusals_ = 0;
  return n;
}

Widget *Form::Focus() {
  if (focus_ != nullptr && focus_->TakesFocus())
    return focus_;
  return NextFocus(nullptr, false, true);
}

Widget *Form::NextFocus(Widget *from, bool textOnly, bool forward) {
  std::vector<Widget *> &chain = def_->focusChain;
  int n = static_cast<int>(chain.size());
  if (n == 0)
    return nullptr;
  int start = forward ? -1 : 0;
  for (int i = 0; i < n; ++i)
    if (chain[static_cast<std::size_t>(i)] == from)
      start = i;
  for (int k = 1; k <= n; ++k) {
    int i = ((start + (forward ? k : -k)) % n + n) % n;
    Widget *c = chain[static_cast<std::size_t>(i)];
    if (c->TakesFocus() && (!textOnly || c->IsTextField()))
      return c;
  }
  return nullptr;
}

// As in the Qt front end: from text field to text field, and any control
// that takes focus in a window without one.
void Form::AdvanceTextFocus() {
  Widget *next = NextFocus(focus_, true, true);
  if (next == nullptr)
    next = NextFocus(focus_, false, true);
  if (next != nullptr)
    SetFocus(next);
}

void Form::SetFocus(Widget *w) {
  if (focus_ != nullptr && focus_ != w)
    focus_->selected = false;
  focus_ = w;
}

// The focus moved by a key (Tab, Shift+Tab, a mnemonic) selects a text
// field's text, as on the desktop, so that typing replaces it.
void Form::FocusByKey(Widget *w) {
  if (w == nullptr)
    return;
  SetFocus(w);
  if (w->IsTextField()) {
    w->selected = true;
    w->cursor = static_cast<int>(w->text.size());
  }
}

void Form::MoveFocus(bool forward) {
  FocusByKey(NextFocus(Focus(), false, forward));
}

void Form::Press(Widget *button) {
  Emit(button, EventKind::ControlHit);
}

void Form::Toggle(Widget *box) {
  box->checked = !box->checked;
  Emit(box, EventKind::ControlHit);
  Emit(box, EventKind::ControlValueChanged);
}

void Form::ChoosePage(Widget *tabs, int page) {
  std::vector<Widget *> pages = tabs->Pages();
  if (pages.empty())
    return;
  page = std::clamp(page, 0, static_cast<int>(pages.size()) - 1);
  // The user's choice of a page is a hit, also of the page shown.
  bool changed = tabs->current != page;
  tabs->current = page;
  pages[static_cast<std::size_t>(page)]->visible = true;
  Emit(tabs, EventKind::ControlHit);
  Emit(tabs, changed ? EventKind::ControlValueChanged : EventKind::ControlDraw);
}

void Form::OpenMenu(Widget *popup) {
  if (popup->items.empty()) {
    Refuse();
    return;
  }
  popup_ = popup;
  popupChoice_ = std::clamp(popup->current, 0, static_cast<int>(popup->items.size()) - 1);
  menuFirst_ = 0;
  PlaceMenu();
}

void Form::ChooseItem(int item) {
  Widget *p = popup_;
  popup_ = nullptr;
  if (p == nullptr || item < 0 || item >= static_cast<int>(p->items.size()))
    return;
  bool changed = p->current != item;
  p->current = item;
  Emit(p, EventKind::ControlHit);
  if (changed)
    Emit(p, EventKind::ControlValueChanged);
}

Widget *Form::DefaultButton() {
  for (Widget *c : def_->focusChain)
    if (c->kind == ControlKind::Button && c->isDefault && c->TakesFocus())
      return c;
  return nullptr;
}

// The tab control the focus is in, else the first one shown.
Widget *Form::TabsOfFocus() {
  if (Widget *f = Focus())
    for (Widget *p = f; p != nullptr; p = p->parent)
      if (p->kind == ControlKind::Tabs)
        return p;
  for (Widget *c : def_->focusChain)
    if (c->kind == ControlKind::Tabs && c->Shown())
      return c;
  return nullptr;
}

// A mnemonic: a button is pressed, a check box toggled, a tab chosen, a
// label gives the focus to its buddy.
bool Form::PressMnemonic(char32_t ch) {
  char32_t key = MnemonicKey(ch);
  for (Widget *c : def_->focusChain) {
    if (c->kind == ControlKind::Tabs && c->Shown() && c->enabled) {
      std::vector<Widget *> pages = c->Pages();
      for (std::size_t i = 0; i < pages.size(); ++i)
        if (ParseMnemonic(pages[i]->title).key == key) {
          ChoosePage(c, static_cast<int>(i));
          return true;
        }
    }
    if (!c->Shown() || !c->enabled || ParseMnemonic(c->text).key != key)
      continue;
    if (c->kind == ControlKind::Button || c->kind == ControlKind::Check) {
      SetFocus(c);
      Ops(c->kind).act(*this, *c, Activate());
      return true;
    }
    if (c->kind == ControlKind::Label && !c->buddy.empty())
      for (Widget *b : def_->focusChain)
        if (b->name == c->buddy && b->TakesFocus()) {
          FocusByKey(b);
          return true;
        }
  }
  return false;
}

void Form::MenuInput(const Input &in) {
  int n = static_cast<int>(popup_->items.size());
  int page = std::max(1, geometry_.menuRows - 1);
  switch (in.action) {
  case Action::Accept:
  case Action::Activate: ChooseItem(popupChoice_); break;
  case Action::Cancel:
  case Action::Next:
  case Action::Previous: popup_ = nullptr; break;
  case Action::Up: popupChoice_ = std::max(0, popupChoice_ - 1); break;
  case Action::Down: popupChoice_ = std::min(n - 1, popupChoice_ + 1); break;
  case Action::PageUp: popupChoice_ = std::max(0, popupChoice_ - page); break;
  case Action::PageDown: popupChoice_ = std::min(n - 1, popupChoice_ + page); break;
  case Action::Home: popupChoice_ = 0; break;
  case Action::End: popupChoice_ = n - 1; break;
  case Action::Type:
    // The next item that begins with the letter typed.
    for (int k = 1; k <= n; ++k) {
      int i = (popupChoice_ + k) % n;
      const std::u32string &item = popup_->items[static_cast<std::size_t>(i)];
      if (!item.empty() && MnemonicKey(item[0]) == MnemonicKey(in.ch)) {
        popupChoice_ = i;
        break;
      }
    }
    break;
  case Action::Click: {
    const Geometry &g = geometry_;
    int row = in.y - (g.menuTop + 1);
    if (row >= 0 && row < g.menuRows && in.x > g.menuLeft && in.x <= g.menuLeft + g.menuWidth)
      ChooseItem(menuFirst_ + row);
    else
      popup_ = nullptr;
    break;
  }
  default: Refuse(); break;
  }
  PlaceMenu();
}

void Form::Click(int y, int x) {
  const Geometry &g = geometry_;
  if (y == g.top && x >= g.left + g.width - 4 && x < g.left + g.width) {
    closed_ = true; // the [x] of the frame
    return;
  }
  if (y < g.bodyTop || y >= g.bodyTop + g.bodyRows)
    return;
  int py = y - g.bodyTop + g.scroll;
  int px = x - g.bodyLeft;
  for (Widget *c : def_->focusChain) {
    if (!c->Shown() || !c->enabled || c->HoldsOthers())
      continue;
    if (c->kind == ControlKind::Tabs) {
      int page = py == c->y ? PageAt(*c, px) : -1;
      if (page >= 0) {
        SetFocus(c);
        ChoosePage(c, page);
        return;
      }
      continue;
    }
    if (py < c->y || py >= c->y + c->h || px < c->x || px >= c->x + c->w)
      continue;
    if (c->kind == ControlKind::Label) {
      for (Widget *b : def_->focusChain)
        if (!c->buddy.empty() && b->name == c->buddy && b->TakesFocus())
          SetFocus(b);
      return;
    }
    SetFocus(c);
    if (c->IsTextField())
      c->cursor = static_cast<int>(c->text.size());
    else
      Ops(c->kind).act(*this, *c, Activate());
    return;
  }
}

void Form::Handle(const Input &in) {
  if (in.action == Action::None || in.action == Action::Resize)
    return;
  if (geometry_.tooSmall) {
    // Nothing to work in until the terminal grows; it can still be left.
    if (in.action == Action::Cancel)
      closed_ = true;
    else if (in.action != Action::Click)
      Refuse();
    return;
  }
  if (in.action == Action::Paste) {
    // Text for the focused field, never keys: a pasted Tab or line end
    // neither moves the focus nor presses a button.
    Widget *f = popup_ == nullptr ? Focus() : nullptr;
    if (f == nullptr || !f->IsTextField() || !in.whole || !InsertText(*f, in.text))
      Refuse();
    return;
  }
  if (popup_ != nullptr) {
    MenuInput(in);
    return;
  }
  switch (in.action) {
  case Action::Click: Click(in.y, in.x); return;
  case Action::Mnemonic:
    if (!PressMnemonic(in.ch))
      Refuse();
    return;
  case Action::Cancel: closed_ = true; return;
  case Action::Next: MoveFocus(true); return;
  case Action::Previous: MoveFocus(false); return;
  case Action::NextPage:
  case Action::PreviousPage:
    if (Widget *tabs = TabsOfFocus()) {
      int n = static_cast<int>(tabs->Pages().size());
      if (n > 0)
        ChoosePage(tabs, (tabs->current + (in.action == Action::NextPage ? 1 : n - 1)) % n);
    }
    return;
  default: break;
  }
  Widget *f = Focus();
  if (f != nullptr && Ops(f->kind).act(*this, *f, in))
    return;
  switch (in.action) {
  case Action::Accept:
    if (Widget *d = DefaultButton())
      Press(d);
    return;
  case Action::Type:
    // Outside a text field a letter is a mnemonic without Alt.
    if (in.ch > U' ' && !PressMnemonic(in.ch))
      Refuse();
    return;
  case Action::Down:
  case Action::Right: MoveFocus(true); return;
  case Action::Up:
  case Action::Left: MoveFocus(false); return;
  default: return;
  }
}

std::u32string Form::KeysLine() {
  if (geometry_.tooSmall)
    return U"";
  if (popup_ != nullptr)
    return U"Up/Down choose  Enter take  Esc close";
  std::u32string line;
  auto add = [&line](const std::u32string &part) {
    if (part.empty())
      return;
    if (!line.empty())
      line += U"  ";
    line += part;
  };
  Widget *f = Focus();
  if (f != nullptr)
    add(Ops(f->kind).keys);
  add(U"Tab next");
  if (f == nullptr || f->kind != ControlKind::Button)
    if (Widget *d = DefaultButton())
      add(U"Enter " + ParseMnemonic(d->text).shown);
  add(U"Esc cancel");
  return line;
}

} // namespace hvl::term
