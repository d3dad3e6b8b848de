/*
 * Measures and places widget trees in terminal cells. Measure walks the widgets children first and
 * asks each kind's table for its widths; MeasureLayout stores the narrowest and natural widths on
 * every layout it reaches. Heights are then asked at a given width, and Place sets each widget's
 * rectangle and hands its layout to PlaceLayout, which divides the space among the items by box or
 * grid rules. Placing reads the widths stored by the last measure, so a change of text or items
 * needs a new Measure before placing.
 */
#include "layout.h"

#include <algorithm>

#include "kinds.h"

namespace hvl::term {
namespace {

// Declared ahead because ItemPlace recurses into nested layouts before PlaceLayout is defined.
void PlaceLayout(Layout &l, int x, int y, int width, int height);

// An item holds a widget, a nested layout, or neither (a spacer), and neither counts as width 0;
// the widths come from the last measure.
int ItemWidth(const LayoutItem &i, bool natural) {
  if (i.widget != nullptr)
    return natural ? i.widget->naturalWidth : i.widget->minWidth;
  if (i.layout)
    return natural ? i.layout->naturalWidth : i.layout->minWidth;
  return 0;
}

int ItemMinWidth(const LayoutItem &i) {
  return ItemWidth(i, false);
}

int ItemNaturalWidth(const LayoutItem &i) {
  return ItemWidth(i, true);
}

int Sum(const std::vector<int> &v) {
  int n = 0;
  for (int x : v)
    n += x;
  return n;
}

// A spacer needs no rows; a widget asks its kind, a nested layout sums or maxes its own items.
int ItemHeight(const LayoutItem &i, int width) {
  if (i.widget != nullptr)
    return HeightAt(*i.widget, width);
  if (i.layout)
    return LayoutHeight(*i.layout, width);
  return 0;
}

void ItemPlace(LayoutItem &i, int x, int y, int width, int height) {
  if (i.widget != nullptr)
    Place(*i.widget, x, y, width, height);
  else if (i.layout)
    PlaceLayout(*i.layout, x, y, width, height);
}

// Columns past the end of columnStretch do not stretch: with columnStretch {0, 2}, column 3 gets
// 0.
int Stretch(const Layout &l, int column) {
  return column < static_cast<int>(l.columnStretch.size())
             ? l.columnStretch[static_cast<std::size_t>(column)]
             : 0;
}

// A grid's columns at their natural or narrowest widths: each as wide as
// its single-column items, a spanning item widening the last column it spans.
std::vector<int> ColumnsOf(const Layout &l, bool natural) {
  int columns = 0;
  for (const auto &i : l.items)
    columns = std::max(columns, i.column + i.columnSpan);
  std::vector<int> col(static_cast<std::size_t>(columns), 0);
  for (const auto &i : l.items)
    if (i.columnSpan == 1)
      col[static_cast<std::size_t>(i.column)] =
          std::max(col[static_cast<std::size_t>(i.column)], ItemWidth(i, natural));
  for (const auto &i : l.items) {
    if (i.columnSpan == 1)
      continue;
    // The one-cell gaps between spanned columns count toward the span: across columns 5 and 6
    // wide, have is 1 + 5 + 6 = 12, so an item needing 15 widens the last of them by 3.
    int have = i.columnSpan - 1;
    for (int c = i.column; c < i.column + i.columnSpan; ++c)
      have += col[static_cast<std::size_t>(c)];
    int need = ItemWidth(i, natural);
    if (need > have)
      col[static_cast<std::size_t>(i.column + i.columnSpan - 1)] += need - have;
  }
  return col;
}

// A grid's columns at `width`: where the natural widths fit, what is left
// over goes to the columns that stretch (the last one when none does);
// where they do not, the columns give up what they can spare above their
// narrowest, each in proportion to it.
std::vector<int> GridColumns(const Layout &l, int width) {
  std::vector<int> col = ColumnsOf(l, true);
  auto columns = static_cast<int>(col.size());
  if (columns == 0)
    return col;
  // What remains after the natural columns and their gaps: columns 10, 8 and 6 at width 30 leave
  // 30 - 2 - 24 = 4.
  int extra = width - (columns - 1) - Sum(col);
  if (extra < 0) {
    std::vector<int> least = ColumnsOf(l, false);
    int spare = 0;
    for (std::size_t c = 0; c < col.size(); ++c) {
      // Raising each column to at least its narrowest keeps spare from going negative.
      col[c] = std::max(col[c], least[c]);
      spare += col[c] - least[c];
    }
    // Capped at spare: columns never shrink below their narrowest, so at a width too small the
    // grid stays wider than asked.
    int deficit = std::min((columns - 1) + Sum(col) - width, spare);
    if (deficit <= 0)
      return col;
    int taken = 0;
    for (std::size_t c = 0; c < col.size(); ++c) {
      // Shares round down; the cells still missing are taken one at a time from the last column
      // back. Deficit 5 over spares 4 and 3 gives 2 and 2, and one more cell comes from the last
      // column with room.
      int share = deficit * (col[c] - least[c]) / spare;
      col[c] -= share;
      taken += share;
    }
    for (std::size_t c = col.size(); c-- > 0 && taken < deficit;)
      for (; col[c] > least[c] && taken < deficit; ++taken)
        --col[c];
    return col;
  }
  int weights = 0;
  for (int c = 0; c < columns; ++c)
    weights += Stretch(l, c);
  if (weights == 0) {
    col.back() += extra;
    return col;
  }
  int given = 0, last = -1;
  for (int c = 0; c < columns; ++c) {
    if (Stretch(l, c) == 0)
      continue;
    int share = extra * Stretch(l, c) / weights;
    col[static_cast<std::size_t>(c)] += share;
    given += share;
    last = c;
  }
  // Rounding leaves a few cells; the last stretching column takes them: extra 5 over weights 1 and
  // 1 gives 2 and 2, and the last gets 3.
  col[static_cast<std::size_t>(last)] += extra - given;
  return col;
}

int SpanWidth(const std::vector<int> &col, int first, int span) {
  int w = span - 1;
  for (int c = first; c < first + span; ++c)
    w += col[static_cast<std::size_t>(c)];
  return w;
}

// A row is as tall as its single-row items at the width of the columns they span; items spanning
// several rows raise no row, and rows have no gap between them.
std::vector<int> GridRows(const Layout &l, const std::vector<int> &col) {
  int rows = 0;
  for (const auto &i : l.items)
    rows = std::max(rows, i.row + i.rowSpan);
  std::vector<int> row(static_cast<std::size_t>(rows), 0);
  for (const auto &i : l.items)
    if (i.rowSpan == 1)
      row[static_cast<std::size_t>(i.row)] =
          std::max(row[static_cast<std::size_t>(i.row)],
                   ItemHeight(i, SpanWidth(col, i.column, i.columnSpan)));
  return row;
}

// Box layouts put one blank line between the items of a column (the fields
// and the buttons below them) and one cell between those of a row.
void PlaceLayout(Layout &l, int x, int y, int width, int height) {
  switch (l.type) {
  case Layout::Type::VBox: {
    // Each item takes the full width and its own height at it, with one blank line after it.
    int at = y;
    for (auto &i : l.items) {
      if (i.spacer)
        continue;
      int h = ItemHeight(i, width);
      ItemPlace(i, x, at, width, h);
      at += h + 1;
    }
    break;
  }
  case Layout::Type::HBox: {
    int spacers = 0;
    for (const auto &i : l.items)
      spacers += i.spacer;
    // Items take their natural widths where they fit, else give up what
    // they can spare down to their narrowest, the first ones first.
    int extra = std::max(0, width - l.naturalWidth);
    int deficit = std::max(0, l.naturalWidth - width);
    int at = x;
    bool first = true;
    int spacerIndex = 0;
    for (auto &i : l.items) {
      if (i.spacer) {
        if (spacers > 0)
          at += extra / spacers + (spacerIndex < extra % spacers ? 1 : 0);
        ++spacerIndex;
        continue;
      }
      if (!first)
        at += 1;
      first = false;
      int w = ItemNaturalWidth(i);
      int give = std::min(deficit, std::max(0, w - ItemMinWidth(i)));
      w -= give;
      deficit -= give;
      ItemPlace(i, at, y, w, height);
      at += w;
    }
    break;
  }
  case Layout::Type::Grid: {
    std::vector<int> col = GridColumns(l, width);
    std::vector<int> row = GridRows(l, col);
    // colX[c] is the left edge of column c, one gap cell past the end of column c - 1; row edges
    // have no gap.
    std::vector<int> colX(col.size() + 1, x), rowY(row.size() + 1, y);
    for (std::size_t c = 0; c < col.size(); ++c)
      colX[c + 1] = colX[c] + col[c] + 1;
    for (std::size_t r = 0; r < row.size(); ++r)
      rowY[r + 1] = rowY[r] + row[r];
    for (auto &i : l.items) {
      auto r = static_cast<std::size_t>(i.row);
      ItemPlace(i, colX[static_cast<std::size_t>(i.column)], rowY[r],
                SpanWidth(col, i.column, i.columnSpan),
                rowY[static_cast<std::size_t>(i.row + i.rowSpan)] - rowY[r]);
    }
    break;
  }
  }
}

// Children first: a container's widths read those stored on its children. The narrowest is clamped
// at 0 and the natural width at least the narrowest.
void MeasureTree(Widget &w) {
  for (auto &c : w.children)
    MeasureTree(*c);
  Widths widths = Ops(w.kind).widths(w);
  w.minWidth = std::max(0, widths.min);
  w.naturalWidth = std::max(w.minWidth, widths.natural);
}

} // namespace

// Nested layouts first, since their stored widths feed this one's.
Widths MeasureLayout(Layout &l) {
  for (auto &i : l.items)
    if (i.layout)
      MeasureLayout(*i.layout);
  Widths w;
  switch (l.type) {
  case Layout::Type::VBox:
    for (const auto &i : l.items) {
      w.min = std::max(w.min, ItemMinWidth(i));
      w.natural = std::max(w.natural, ItemNaturalWidth(i));
    }
    break;
  case Layout::Type::HBox: {
    int n = 0;
    for (const auto &i : l.items) {
      if (i.spacer)
        continue;
      w.min += ItemMinWidth(i);
      w.natural += ItemNaturalWidth(i);
      ++n;
    }
    // One cell between each pair of non-spacer items, as PlaceLayout leaves them; spacers take no
    // width here.
    w.min += std::max(0, n - 1);
    w.natural += std::max(0, n - 1);
    break;
  }
  case Layout::Type::Grid: {
    std::vector<int> least = ColumnsOf(l, false), natural = ColumnsOf(l, true);
    if (!least.empty()) {
      // The sum across all columns with their gaps; an empty grid stays 0 wide.
      w.min = SpanWidth(least, 0, static_cast<int>(least.size()));
      w.natural = std::max(w.min, SpanWidth(natural, 0, static_cast<int>(natural.size())));
    }
    break;
  }
  }
  l.minWidth = w.min;
  l.naturalWidth = w.natural;
  return w;
}

int LayoutHeight(const Layout &l, int width) {
  int h = 0;
  switch (l.type) {
  case Layout::Type::VBox: {
    int n = 0;
    for (const auto &i : l.items) {
      if (i.spacer)
        continue;
      h += ItemHeight(i, width);
      ++n;
    }
    // Plus one blank line between items, matching the VBox placing.
    return h + std::max(0, n - 1);
  }
  case Layout::Type::HBox:
    for (const auto &i : l.items)
      h = std::max(h, ItemHeight(i, std::max(ItemNaturalWidth(i), 1)));
    return h;
  case Layout::Type::Grid: {
    std::vector<int> row = GridRows(l, GridColumns(l, width));
    for (int r : row)
      h += r;
    return h;
  }
  }
  return 0;
}

void Measure(Widget &root) {
  MeasureTree(root);
}

int HeightAt(const Widget &w, int width) {
  return Ops(w.kind).height(w, width);
}

void Place(Widget &w, int x, int y, int width, int height) {
  w.x = x;
  w.y = y;
  w.w = width;
  w.h = height;
  // A tab control's pages lie inside its bar and lines; a container's
  // widgets follow its layout.
  if (w.kind == ControlKind::Tabs) {
    // Pages sit inside the control: a tab control at 0, 0 and 30 by 10 puts its pages at 1, 2 and
    // 28 by 7.
    for (Widget *p : w.Pages())
      Place(*p, x + 1, y + 2, width - 2, height - 3);
  } else if (w.layout) {
    PlaceLayout(*w.layout, x, y, width, height);
  }
}

} // namespace hvl::term
