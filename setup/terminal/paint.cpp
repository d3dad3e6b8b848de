/*
 * Paints a form: the window frame, title and close mark go on the screen canvas, then the widget
 * tree is painted through a PageCanvas that shifts page coordinates to the body's place on the
 * screen and drops rows scrolled out of it. After the tree come the marks for more content above
 * and below, the open pop-up list on top of everything, and the line of keys. All positions come
 * from the geometry the form's last Arrange computed.
 */
#include "paint.h"

#include <algorithm>

#include "kinds.h"
#include "termtext.h"

namespace hvl::term {
namespace {

// The window's page: widgets paint in its coordinates, it moves them to the
// screen and drops the rows scrolled out of the frame.
class PageCanvas final : public Canvas {
public:
  PageCanvas(Canvas &screen, const Geometry &g) : screen_(screen), g_(g) {}
  int Rows() const override { return g_.pageHeight; }
  int Columns() const override { return g_.bodyColumns; }
  void Put(int y, int x, const std::u32string &text, int width, unsigned attributes) override {
    if (Inside(y))
      screen_.Put(ScreenY(y), g_.bodyLeft + x, text, width, attributes);
  }
  void HorizontalLine(int y, int x, int width) override {
    if (Inside(y))
      screen_.HorizontalLine(ScreenY(y), g_.bodyLeft + x, width);
  }
  void Frame(int y, int x, int height, int width) override {
    screen_.Frame(ScreenY(y), g_.bodyLeft + x, height, width);
  }
  void PlaceCursor(int y, int x) override {
    if (Inside(y))
      screen_.PlaceCursor(ScreenY(y), g_.bodyLeft + x);
  }

private:
  // A page row shows while it lies within the scrolled window: with scroll 3 and 10 body rows,
  // rows 3 to 12 show and row 3 lands on bodyTop.
  bool Inside(int y) const { return y >= g_.scroll && y < g_.scroll + g_.bodyRows; }
  int ScreenY(int y) const { return g_.bodyTop + y - g_.scroll; }
  Canvas &screen_;
  const Geometry &g_;
};

// A hidden widget hides everything in it; a tab control paints only its current page, and other
// kinds paint their children only when they hold others.
void PaintTree(const Widget &w, const Widget *focus, Canvas &page) {
  if (!w.visible)
    return;
  Ops(w.kind).paint(w, &w == focus, page);
  if (w.kind == ControlKind::Tabs) {
    std::vector<Widget *> pages = w.Pages();
    if (w.current >= 0 && w.current < static_cast<int>(pages.size()))
      PaintTree(*pages[static_cast<std::size_t>(w.current)], focus, page);
  } else if (w.HoldsOthers()) {
    for (const auto &child : w.children)
      PaintTree(*child, focus, page);
  }
}

// A mark on a frame's line where more lies beyond it.
void More(Canvas &canvas, int y, int right, const char32_t *mark) {
  std::u32string text = mark;
  // The mark ends two columns left of `right`, inside the frame's border.
  canvas.Put(y, right - TextWidth(text) - 1, text, TextWidth(text), kBold);
}

void PaintMenu(const Form &form, Canvas &canvas) {
  const Geometry &g = form.Where();
  const Widget &p = *form.OpenPopup();
  int n = static_cast<int>(p.items.size());
  canvas.Frame(g.menuTop, g.menuLeft, g.menuRows + 2, g.menuWidth + 2);
  // Rows start at the first one scrolled into view and stop at the last item even when the list
  // has room left.
  for (int r = 0; r < g.menuRows && g.menuFirst + r < n; ++r) {
    int i = g.menuFirst + r;
    unsigned attr = i == form.PopupChoice() ? kReverse : kPlain;
    // Blanking the whole row first lets the reverse highlight of the choice span the list's width,
    // not only its text.
    canvas.Put(g.menuTop + 1 + r, g.menuLeft + 1,
               std::u32string(static_cast<std::size_t>(g.menuWidth), U' '), g.menuWidth, attr);
    canvas.Put(g.menuTop + 1 + r, g.menuLeft + 2, p.items[static_cast<std::size_t>(i)],
               g.menuWidth - 2, attr);
  }
  // One column past the list frame's right border, so the marks end one column inside it.
  int right = g.menuLeft + g.menuWidth + 2;
  if (g.menuFirst > 0)
    More(canvas, g.menuTop, right, U"\u2191more");
  if (g.menuFirst + g.menuRows < n)
    More(canvas, g.menuTop + g.menuRows + 1, right, U"\u2193more");
}

} // namespace

void Paint(Form &form, const std::u32string &title, bool keysLine, Canvas &canvas) {
  const Geometry &g = form.Where();
  // Only the message is drawn; on a screen narrower than it, it starts at column 0.
  if (g.tooSmall) {
    std::u32string say = FromUtf8("Needs a " + std::to_string(g.neededColumns) + "x" +
                                  std::to_string(g.neededRows) + " terminal (Esc cancels)");
    canvas.Put(std::max(0, g.rows / 2), std::max(0, (g.columns - TextWidth(say)) / 2), say,
               g.columns, kBold);
    return;
  }
  canvas.Frame(g.top, g.left, g.height, g.width);
  if (!title.empty()) {
    std::u32string t = U" " + title + U" ";
    // The title leaves six columns to the corners and the "[x]" at width - 4: a window 40 wide
    // shows at most 34.
    int tw = std::min(TextWidth(t), g.width - 6);
    canvas.Put(g.top, g.left + std::max(1, (g.width - tw) / 2), t, tw, kBold);
  }
  canvas.Put(g.top, g.left + g.width - 4, U"[x]", 3, kPlain);
  PageCanvas page(canvas, g);
  // While a pop-up is open no widget is painted as focused, so no text field's cursor is placed
  // under the list.
  Widget *focus = form.OpenPopup() == nullptr ? form.Focus() : nullptr;
  PaintTree(form.Root(), focus, page);
  int right = g.left + g.width - 1;
  // The marks sit on the frame's lines just above and below the body.
  if (g.scroll > 0)
    More(canvas, g.bodyTop - 1, right, U"\u2191more");
  if (g.scroll + g.bodyRows < g.pageHeight)
    More(canvas, g.bodyTop + g.bodyRows, right, U"\u2193more");
  if (form.OpenPopup() != nullptr)
    PaintMenu(form, canvas);
  if (keysLine)
    canvas.Put(g.rows - 1, 0, form.KeysLine(), g.columns, kPlain);
}

} // namespace hvl::term
