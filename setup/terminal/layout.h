// The layout in cells: box and grid layouts of the definition turned into
// rows and columns. Measure first (after any change of text or items), then
// ask heights and place.
#ifndef HVL_TERMINAL_LAYOUT_H
#define HVL_TERMINAL_LAYOUT_H

#include "widget.h"

namespace hvl::term {

// Sets the narrowest width of every widget and layout of the tree, children
// before their parents. Call under a Utf8Scope.
void Measure(Widget &root);
// The rows `w` needs at `width`, from the last Measure.
int HeightAt(const Widget &w, int width);
// Places `w` and everything in it inside x, y, width, height.
void Place(Widget &w, int x, int y, int width, int height);

struct Widths {
  int min = 0;     // the narrowest
  int natural = 0; // where there is room
};

// For the kinds that hold a layout: measures it and the layouts in it.
Widths MeasureLayout(Layout &l);
int LayoutHeight(const Layout &l, int width);

} // namespace hvl::term

#endif
