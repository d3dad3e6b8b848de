// A container: a widget that only holds others, in its layout.
#include "kinds.h"
#include "layout.h"

namespace hvl::term {
namespace {

Widths MinWidth(Widget &w) {
  return w.layout ? MeasureLayout(*w.layout) : Widths{};
}

int Height(const Widget &w, int width) {
  return w.layout ? LayoutHeight(*w.layout, width) : 0;
}

void Paint(const Widget &, bool, Canvas &) {}

} // namespace

const KindOps kContainerOps = {false, MinWidth, Height, Paint, NoInput, U""};

} // namespace hvl::term
