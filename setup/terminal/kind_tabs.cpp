// A tab control: a bar of page titles over the chosen page. Left and Right
// choose the page while the bar has the focus; Ctrl+PgUp and Ctrl+PgDn and
// the titles' mnemonics from anywhere.
#include <algorithm>

#include "form.h"
#include "kinds.h"
#include "layout.h"
#include "termtext.h"

namespace hvl::term {
namespace {

int BarWidth(const Widget &w) {
  int n = 1;
  for (Widget *p : w.Pages())
    n += TextWidth(ParseMnemonic(p->title).shown) + 3;
  return n;
}

Widths MinWidth(Widget &w) {
  Widths widths{BarWidth(w), BarWidth(w)};
  for (Widget *p : w.Pages()) {
    widths.min = std::max(widths.min, p->minWidth + 2);
    widths.natural = std::max(widths.natural, p->naturalWidth + 2);
  }
  return widths;
}

int Height(const Widget &w, int width) {
  int tallest = 0;
  for (Widget *p : w.Pages())
    tallest = std::max(tallest, HeightAt(*p, width - 2));
  return 2 + tallest + 1; // the bar, the line under it, the pages, a closing line
}

void Paint(const Widget &w, bool focused, Canvas &canvas) {
  std::vector<Widget *> pages = w.Pages();
  int at = w.x + 1;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    bool current = static_cast<int>(i) == w.current;
    int tw = TextWidth(ParseMnemonic(pages[i]->title).shown);
    unsigned attr = current ? (focused ? kReverse | kBold : kBold) : kPlain;
    canvas.Put(w.y, at, current ? U"[" : U" ", 1, kPlain);
    PutMnemonic(canvas, w.y, at + 1, pages[i]->title, tw, attr);
    canvas.Put(w.y, at + 1 + tw, current ? U"]" : U" ", 1, kPlain);
    at += tw + 3;
  }
  canvas.HorizontalLine(w.y + 1, w.x, w.w);
  canvas.HorizontalLine(w.y + w.h - 1, w.x, w.w);
}

bool Act(Form &form, Widget &w, const Input &in) {
  int n = static_cast<int>(w.Pages().size());
  if (n == 0 || (in.action != Action::Left && in.action != Action::Right))
    return false;
  form.ChoosePage(&w, (w.current + (in.action == Action::Right ? 1 : n - 1)) % n);
  return true;
}

} // namespace

const KindOps kTabsOps = {true, MinWidth, Height, Paint, Act, U"Left/Right page"};

// The page title under column x of the bar, or -1.
int PageAt(const Widget &tabs, int x) {
  int at = tabs.x + 1;
  std::vector<Widget *> pages = tabs.Pages();
  for (std::size_t i = 0; i < pages.size(); ++i) {
    int tw = TextWidth(ParseMnemonic(pages[i]->title).shown) + 2;
    if (x >= at && x < at + tw)
      return static_cast<int>(i);
    at += tw + 1;
  }
  return -1;
}

} // namespace hvl::term
