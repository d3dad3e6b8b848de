// A label: text, wrapped when the definition says so. As on the desktop,
// only a label with a buddy has a mnemonic, which gives its buddy the focus.
#include <algorithm>

#include "kinds.h"
#include "text.h"

namespace hvl::term {
namespace {

// A wrapped label never asks for more than this: it takes more lines instead.
constexpr int kWrapWidth = 30;

int MinWidth(Widget &w) {
  int tw = TextWidth(w.buddy.empty() ? w.text : ParseMnemonic(w.text).shown);
  return w.wordWrap ? std::min(tw, kWrapWidth) : tw;
}

int Height(const Widget &w, int width) {
  return w.wordWrap ? static_cast<int>(Wrap(w.text, width).size()) : 1;
}

void Paint(const Widget &w, bool, Canvas &canvas) {
  if (w.wordWrap) {
    std::vector<std::u32string> lines = Wrap(w.text, w.w);
    for (std::size_t i = 0; i < lines.size() && static_cast<int>(i) < w.h; ++i)
      canvas.Put(w.y + static_cast<int>(i), w.x, lines[i], w.w, kPlain);
  } else if (w.buddy.empty()) {
    canvas.Put(w.y, w.x, w.text, w.w, kPlain);
  } else {
    PutMnemonic(canvas, w.y, w.x, w.text, w.w, kPlain);
  }
}

} // namespace

const KindOps kLabelOps = {false, MinWidth, Height, Paint, NoInput, U""};

} // namespace hvl::term
