#include "layout.h"

#include <algorithm>

#include "kinds.h"

namespace hvl::term {
namespace {

void PlaceLayout(Layout &l, int x, int y, int width, int height);

int ItemMinWidth(const LayoutItem &i) {
  if (i.widget != nullptr)
    return i.widget->minWidth;
  if (i.layout)
    return i.layout->minWidth;
  return 0;
}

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

int Stretch(const Layout &l, int column) {
  return column < static_cast<int>(l.columnStretch.size())
             ? l.columnStretch[static_cast<std::size_t>(column)]
             : 0;
}

// A grid's columns: each at least as wide as its single-column items, a
// spanning item widening the last column it spans, and what is left over
// shared by the columns' stretch (the last column when none stretches).
std::vector<int> GridColumns(const Layout &l, int width) {
  int columns = 0;
  for (const auto &i : l.items)
    columns = std::max(columns, i.column + i.columnSpan);
  std::vector<int> col(static_cast<std::size_t>(columns), 0);
  for (const auto &i : l.items)
    if (i.columnSpan == 1)
      col[static_cast<std::size_t>(i.column)] =
          std::max(col[static_cast<std::size_t>(i.column)], ItemMinWidth(i));
  for (const auto &i : l.items) {
    if (i.columnSpan == 1)
      continue;
    int have = i.columnSpan - 1;
    for (int c = i.column; c < i.column + i.columnSpan; ++c)
      have += col[static_cast<std::size_t>(c)];
    int need = ItemMinWidth(i);
    if (need > have)
      col[static_cast<std::size_t>(i.column + i.columnSpan - 1)] += need - have;
  }
  if (width < 0 || columns == 0)
    return col;
  int total = columns - 1;
  for (int c : col)
    total += c;
  int extra = width - total;
  if (extra <= 0)
    return col;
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
  col[static_cast<std::size_t>(last)] += extra - given;
  return col;
}

int SpanWidth(const std::vector<int> &col, int first, int span) {
  int w = span - 1;
  for (int c = first; c < first + span; ++c)
    w += col[static_cast<std::size_t>(c)];
  return w;
}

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
    int extra = std::max(0, width - l.minWidth);
    int at = x;
    bool first = true;
    int spacerIndex = 0;
    for (auto &i : l.items) {
      if (i.spacer) {
        at += extra / spacers + (spacerIndex < extra % spacers ? 1 : 0);
        ++spacerIndex;
        continue;
      }
      if (!first)
        at += 1;
      first = false;
      int w = ItemMinWidth(i);
      ItemPlace(i, at, y, w, height);
      at += w;
    }
    break;
  }
  case Layout::Type::Grid: {
    std::vector<int> col = GridColumns(l, width);
    std::vector<int> row = GridRows(l, col);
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

void MeasureTree(Widget &w) {
  for (auto &c : w.children)
    MeasureTree(*c);
  w.minWidth = std::max(0, Ops(w.kind).minWidth(w));
}

} // namespace

int LayoutMinWidth(Layout &l) {
  int w = 0;
  for (auto &i : l.items)
    if (i.layout)
      LayoutMinWidth(*i.layout);
  switch (l.type) {
  case Layout::Type::VBox:
    for (const auto &i : l.items)
      w = std::max(w, ItemMinWidth(i));
    break;
  case Layout::Type::HBox: {
    int n = 0;
    for (const auto &i : l.items) {
      if (i.spacer)
        continue;
      w += ItemMinWidth(i);
      ++n;
    }
    w += std::max(0, n - 1);
    break;
  }
  case Layout::Type::Grid: {
    std::vector<int> col = GridColumns(l, -1);
    w = col.empty() ? 0 : SpanWidth(col, 0, static_cast<int>(col.size()));
    break;
  }
  }
  l.minWidth = w;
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
    return h + std::max(0, n - 1);
  }
  case Layout::Type::HBox:
    for (const auto &i : l.items)
      h = std::max(h, ItemHeight(i, std::max(ItemMinWidth(i), 1)));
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
  if (w.kind == WidgetKind::TabWidget) {
    for (Widget *p : w.Pages())
      Place(*p, x + 1, y + 2, width - 2, height - 3);
  } else if (w.layout) {
    PlaceLayout(*w.layout, x, y, width, height);
  }
}

} // namespace hvl::term
