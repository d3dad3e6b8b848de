// Painting a window's form on a canvas: its frame and title, the page as
// far as it is scrolled, the open pop-up list, and the line of keys; on a
// screen too small for it, one line that says what size it needs.
#ifndef HVL_TERMINAL_PAINT_H
#define HVL_TERMINAL_PAINT_H

#include <string>

#include "canvas.h"
#include "form.h"

namespace hvl::term {

// Paints `form` as its last Arrange placed it. `keysLine`: also the line of
// keys (the window on top). Call under a Utf8Scope.
void Paint(Form &form, const std::u32string &title, bool keysLine, Canvas &canvas);

} // namespace hvl::term

#endif
