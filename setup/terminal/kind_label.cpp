// A label: text, wrapped when the definition says so. As on the desktop,
// only a label with a buddy has a mnemonic, which gives its buddy the focus.
#include <algorithm>

#include "kinds.h"
#include "termtext.h"

namespace hvl::term {
namespace {

// A wrapped label never asks for more than this: it takes more lines instead.
constexpr int kWrapWidth = 30;

std::u32string Shown(const Widget &w) {
  return w.buddy.empty() ? w.text : ParseMnemonic(w.text).shown;
}

// A label takes one line where it fits and wraps where it does not, down
// to its longest word.
Widths MinWidth(Widget &w) {
  std::u32string text = Shown(w);
  int natural = TextWidth(text);
  if (w.wordWrap)
    natural = std::min(natural, kWrapWidth);
  int word = 0, longest = 0;
  for (char32_t c : text) {
    word = c == U' ' || c == U'\n' ? 0 : word + CharWidth(c);
    longest = std::max(longest, word);
  }
  return {std::min(longest, natural), natural};
}

bool Wraps(const Widget &w, int width) {
  return w.wordWrap || TextWidth(Shown(w)) > width;
}

int Height(const Widget &w, int width) {
  return Wraps(w, width) ? static_cast<int>(Wrap(Shown(w), width).size()) : 1;
}

void Paint(const Widget &w, bool, Canvas &canvas) {
  if (Wraps(w, w.w)) {
    std::vector<std::u32string> lines = Wrap(Shown(w), w.w);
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
