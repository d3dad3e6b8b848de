// A text field, one line, masked when it holds a password. Tabbing into it
// selects its text, so that typing replaces it; the editing keys are those
// of a shell's line.
#include <algorithm>

#include "form.h"
#include "kinds.h"
#include "termtext.h"

namespace hvl::term {
namespace {

// A field is as wide as its maximum length asks, between these, and
// shortened down to the least on a narrow terminal: it scrolls its text.
constexpr int kEditMin = 6;
constexpr int kEditNatural = 12;

Widths MinWidth(Widget &w) {
  int natural = std::clamp(w.maxLength, kEditMin, kEditNatural) + 2;
  return {std::min(natural, kEditMin + 2), natural};
}

int Height(const Widget &, int) {
  return 1;
}

void Paint(const Widget &w, bool focused, Canvas &canvas) {
  int inner = std::max(w.w - 2, 1);
  std::u32string shown =
      w.kind == ControlKind::Password ? std::u32string(w.text.size(), U'*') : w.text;
  int cursor = std::clamp(w.cursor, 0, static_cast<int>(shown.size()));
  // The focused field scrolls so that the cursor stays inside it; the
  // others show their text from its start.
  std::size_t first = 0;
  while (focused &&
         TextWidth(shown.substr(first, static_cast<std::size_t>(cursor) - first)) >= inner &&
         first < static_cast<std::size_t>(cursor))
    ++first;
  unsigned attr = focused && w.selected && !w.text.empty() ? kReverse : kUnderline;
  canvas.Put(w.y, w.x, U"[", 1, kPlain);
  canvas.Put(w.y, w.x + 1, std::u32string(static_cast<std::size_t>(inner), U' '), inner,
             kUnderline);
  canvas.Put(w.y, w.x + 1, shown.substr(first), inner, attr);
  canvas.Put(w.y, w.x + 1 + inner, U"]", 1, kPlain);
  if (focused)
    canvas.PlaceCursor(
        w.y, w.x + 1 + TextWidth(shown.substr(first, static_cast<std::size_t>(cursor) - first)));
}

bool Act(Form &form, Widget &w, const Input &in) {
  auto n = static_cast<int>(w.text.size());
  w.cursor = std::clamp(w.cursor, 0, n);
  bool selected = w.selected && n > 0;
  w.selected = false;
  auto at = static_cast<std::size_t>(w.cursor);
  switch (in.action) {
  case Action::Type:
  case Action::Activate:
    w.selected = selected; // typing replaces a selection
    if (!IsPrintable(in.ch) || !InsertText(w, std::u32string(1, in.ch)))
      form.Refuse();
    return true;
  case Action::Left: w.cursor = selected ? 0 : std::max(0, w.cursor - 1); return true;
  case Action::Right: w.cursor = selected ? n : std::min(n, w.cursor + 1); return true;
  case Action::Home: w.cursor = 0; return true;
  case Action::End: w.cursor = n; return true;
  case Action::EraseBack:
  case Action::EraseForward:
    if (selected) {
      w.text.clear();
      w.cursor = 0;
    } else if (in.action == Action::EraseBack && w.cursor > 0) {
      w.text.erase(static_cast<std::size_t>(--w.cursor), 1);
    } else if (in.action == Action::EraseForward && w.cursor < n) {
      w.text.erase(at, 1);
    }
    return true;
  case Action::EraseToStart:
    w.text.erase(0, selected ? w.text.size() : at);
    w.cursor = 0;
    return true;
  case Action::EraseToEnd:
    w.text.erase(selected ? 0 : at);
    w.cursor = static_cast<int>(w.text.size());
    return true;
  default: w.selected = selected; return false;
  }
}

} // namespace

bool InsertText(Widget &e, const std::u32string &text) {
  for (char32_t c : text)
    if ((c < 0x20 && c != U'\t') || (c >= 0x7F && c < 0xA0))
      return false;
  bool replace = e.selected && !e.text.empty();
  std::size_t kept = replace ? 0 : e.text.size();
  // The bound counts characters, as the stored value does.
  if (kept + text.size() > static_cast<std::size_t>(e.maxLength))
    return false;
  if (replace) {
    e.text.clear();
    e.cursor = 0;
  }
  e.selected = false;
  e.cursor = std::clamp(e.cursor, 0, static_cast<int>(e.text.size()));
  e.text.insert(static_cast<std::size_t>(e.cursor), text);
  e.cursor += static_cast<int>(text.size());
  return true;
}

const KindOps kEditOps = {true, MinWidth, Height, Paint, Act, U"Ctrl+U clear"};

} // namespace hvl::term
