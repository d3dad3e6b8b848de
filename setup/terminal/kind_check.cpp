// A check box: Space toggles it.
#include "form.h"
#include "kinds.h"
#include "termtext.h"

namespace hvl::term {
namespace {

// Four cells for the box and its space, plus the label as shown: "Save" gives 8, for both the
// least and the natural width.
Widths MinWidth(Widget &w) {
  int n = 4 + TextWidth(ParseMnemonic(w.text).shown);
  return {n, n};
}

int Height(const Widget &, int) {
  return 1;
}

void Paint(const Widget &w, bool focused, Canvas &canvas) {
  canvas.Put(w.y, w.x, w.checked ? U"[x]" : U"[ ]", 3, focused ? kReverse : kPlain);
  PutMnemonic(canvas, w.y, w.x + 4, w.text, w.w - 4, kPlain);
}

// Only Activate toggles; returning false leaves other keys to the form, so Enter presses the
// default button.
bool Act(Form &form, Widget &w, const Input &in) {
  if (in.action != Action::Activate)
    return false;
  form.Toggle(&w);
  return true;
}

} // namespace

const KindOps kCheckOps = {true, MinWidth, Height, Paint, Act, U"Space check/uncheck"};

} // namespace hvl::term
