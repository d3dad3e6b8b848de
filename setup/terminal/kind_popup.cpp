// A pop-up: its chosen item; Space, Up or Down opens its list, which the
// form runs while it is open.
#include <algorithm>

#include "form.h"
#include "kinds.h"
#include "termtext.h"

namespace hvl::term {
namespace {

// A pop-up is as wide as its widest item, up to this; on a narrow terminal
// as narrow as the least, its item cut (the open list shows it whole).
constexpr int kWidestItem = 24;
constexpr int kLeastItem = 10;

Widths MinWidth(Widget &w) {
  int widest = 4;
  for (const auto &item : w.items)
    widest = std::max(widest, TextWidth(item));
  int natural = std::min(widest, kWidestItem) + 4;
  return {std::min(natural, kLeastItem + 4), natural};
}

int Height(const Widget &, int) {
  return 1;
}

void Paint(const Widget &w, bool focused, Canvas &canvas) {
  std::u32string item = w.current >= 0 && w.current < static_cast<int>(w.items.size())
                            ? w.items[static_cast<std::size_t>(w.current)]
                            : U"";
  int inner = std::max(w.w - 4, 1);
  unsigned attr = focused ? kReverse : kPlain;
  canvas.Put(w.y, w.x, U"[" + std::u32string(static_cast<std::size_t>(inner + 1), U' ') + U"v]",
             w.w, attr);
  canvas.Put(w.y, w.x + 1, item, inner, attr);
}

bool Act(Form &form, Widget &w, const Input &in) {
  if (in.action != Action::Activate && in.action != Action::Up && in.action != Action::Down)
    return false;
  form.OpenMenu(&w);
  return true;
}

} // namespace

const KindOps kPopupOps = {true, MinWidth, Height, Paint, Act, U"Space/Down list"};

} // namespace hvl::term
