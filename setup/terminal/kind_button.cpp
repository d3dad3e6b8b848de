// A push button: Enter or Space presses it; the default one is bold and
// takes Enter from wherever the focus is.
#include "form.h"
#include "kinds.h"
#include "termtext.h"

namespace hvl::term {
namespace {

Widths MinWidth(Widget &w) {
  int n = 4 + TextWidth(ParseMnemonic(w.text).shown);
  return {n, n};
}

int Height(const Widget &, int) {
  return 1;
}

void Paint(const Widget &w, bool focused, Canvas &canvas) {
  unsigned attr = (focused ? kReverse : kPlain) | (w.isDefault ? kBold : kPlain);
  int tw = TextWidth(ParseMnemonic(w.text).shown);
  canvas.Put(w.y, w.x, U"[ ", 2, attr);
  PutMnemonic(canvas, w.y, w.x + 2, w.text, tw, attr);
  canvas.Put(w.y, w.x + 2 + tw, U" ]", 2, attr);
}

bool Act(Form &form, Widget &w, const Input &in) {
  if (in.action != Action::Accept && in.action != Action::Activate)
    return false;
  form.Press(&w);
  return true;
}

} // namespace

const KindOps kButtonOps = {true, MinWidth, Height, Paint, Act, U"Enter/Space press"};

} // namespace hvl::term
