/*
 * Turns a parsed .ui element tree into a Widget tree with its Layouts, then measures and places it
 * in terminal cells. BuildWindow finds the named top widget, and Builder::MakeWidget recurses over
 * its properties, child widgets and layouts, recording names and document order. The focus chain
 * is the tabstops in their listed order, then every other widget in document order. Layout is two
 * passes: MinWidth and HeightAt measure bottom-up, caching minimum widths in the minWidth fields
 * until ForgetLayout resets them to -1, then Place hands out rectangles top-down. It also carries
 * the text conversions, widths, wrapping and mnemonic parsing these passes use.
 */
#include "uidef.h"

#include <locale.h>
#include <wchar.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "unicode/utf16.h"
#include "unicode/utf8.h"

namespace hvl::term {

Utf8Scope::Utf8Scope() {
  locale_t utf8 = unicode::CaseLocale();
  // uselocale returns the previous thread locale, which the destructor puts back; a null
  // CaseLocale leaves the thread as it was.
  saved_ = utf8 != nullptr ? static_cast<void *>(uselocale(utf8)) : nullptr;
}

Utf8Scope::~Utf8Scope() {
  if (saved_ != nullptr)
    uselocale(static_cast<locale_t>(saved_));
}

// ---- Text -------------------------------------------------------------------

// The terminal's text is whole characters; the conversions are the kit's one
// codec. What cannot be read or has no form (a bad byte, a lone surrogate, a
// value outside Unicode) is shown as U+FFFD.
std::u32string FromUtf8(const std::string &s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t c = 0xFFFD;
    std::size_t n = unicode::DecodeUtf8(s, i, &c);
    out.push_back(n != 0 ? c : char32_t{0xFFFD});
    // A decode of 0 bytes becomes one U+FFFD and skips one byte, so the loop always advances.
    i += n != 0 ? n : 1;
  }
  return out;
}

std::string ToUtf8(const std::u32string &s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s)
    unicode::EncodeUtf8(unicode::IsScalarValue(c) ? c : char32_t{0xFFFD}, &out);
  return out;
}

std::u32string FromUtf16(const std::u16string &s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t c = 0xFFFD;
    std::size_t n = unicode::DecodeUtf16(s, i, &c);
    out.push_back(n != 0 ? c : char32_t{0xFFFD});
    i += n != 0 ? n : 1;
  }
  return out;
}

std::u16string ToUtf16(const std::u32string &s) {
  std::u16string out;
  out.reserve(s.size());
  for (char32_t c : s)
    unicode::EncodeUtf16(unicode::IsScalarValue(c) ? c : char32_t{0xFFFD}, &out);
  return out;
}

int CharWidth(char32_t c) {
  int w = wcwidth(static_cast<wchar_t>(c));
  // Characters wcwidth cannot measure (-1) take one cell; zero-width ones stay 0.
  return w < 0 ? 1 : w;
}

int TextWidth(const std::u32string &s) {
  int n = 0;
  for (char32_t c : s)
    n += CharWidth(c);
  return n;
}

std::vector<std::u32string> Wrap(const std::u32string &text, int width) {
  std::vector<std::u32string> lines;
  width = std::max(width, 1);
  std::size_t start = 0;
  // The `<=` gives empty text one empty line and keeps a last empty line after a trailing '\n'.
  while (start <= text.size()) {
    std::size_t nl = text.find(U'\n', start);
    std::u32string para = text.substr(start, nl == std::u32string::npos ? nl : nl - start);
    // Greedy: as many words as fit, a word wider than the line cut at it.
    std::u32string line;
    int lineWidth = 0;
    std::size_t i = 0;
    while (i < para.size()) {
      std::size_t end = para.find(U' ', i);
      if (end == std::u32string::npos)
        end = para.size();
      std::u32string word = para.substr(i, end - i);
      int ww = TextWidth(word);
      int need = (line.empty() ? 0 : 1) + ww;
      if (lineWidth + need <= width) {
        if (!line.empty())
          line.push_back(U' ');
        line += word;
        lineWidth += need;
      } else if (ww <= width) {
        lines.push_back(line);
        line = word;
        lineWidth = ww;
      } else {
        // A word wider than the line is cut character by character, each piece filling the line
        // before the next starts.
        for (char32_t c : word) {
          if (lineWidth + CharWidth(c) > width) {
            lines.push_back(line);
            line.clear();
            lineWidth = 0;
          }
          line.push_back(c);
          lineWidth += CharWidth(c);
        }
      }
      i = end + 1;
    }
    lines.push_back(line);
    if (nl == std::u32string::npos)
      break;
    start = nl + 1;
  }
  return lines;
}

Mnemonic ParseMnemonic(const std::u32string &text) {
  Mnemonic m;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == U'&' && i + 1 < text.size()) {
      ++i;
      if (text[i] != U'&' && m.index < 0) {
        m.index = static_cast<int>(m.shown.size());
        char32_t k = text[i];
        // Only ASCII is lower-cased here, through std::tolower; any other character keeps its case
        // as the key.
        m.key = k < 0x80 ? static_cast<char32_t>(std::tolower(static_cast<int>(k))) : k;
      }
    }
    m.shown.push_back(text[i]);
  }
  return m;
}

// ---- Widgets ------------------------------------------------------------------

std::vector<Widget *> Widget::Pages() {
  // Only Container children of a TabWidget count as pages, so page numbers and `current` skip any
  // other child.
  std::vector<Widget *> pages;
  if (kind == WidgetKind::TabWidget)
    for (auto &c : children)
      if (c->kind == WidgetKind::Container)
        pages.push_back(c.get());
  return pages;
}

bool Widget::Shown() const {
  // Walks up to the root: a widget is hidden if it or any ancestor is invisible, or if one of them
  // is a tab page other than its tab widget's current one.
  for (const Widget *c = this; c != nullptr; c = c->parent) {
    if (!c->visible)
      return false;
    Widget *p = c->parent;
    if (p != nullptr && p->kind == WidgetKind::TabWidget) {
      std::vector<Widget *> pages = p->Pages();
      auto at = std::find(pages.begin(), pages.end(), c);
      // A child that is not a page is not hidden by the tab's current page.
      if (at != pages.end() && at - pages.begin() != p->current)
        return false;
    }
  }
  return true;
}

bool Widget::TakesFocus() const {
  // Labels and Containers never take focus; the other kinds take it only while enabled and shown.
  return (kind == WidgetKind::LineEdit || kind == WidgetKind::ComboBox ||
          kind == WidgetKind::CheckBox || kind == WidgetKind::PushButton ||
          kind == WidgetKind::TabWidget) &&
         enabled && Shown();
}

namespace {

WidgetKind KindOf(const std::string &cls) {
  static const std::map<std::string, WidgetKind> kinds = {
      {"QLabel", WidgetKind::Label},           {"QLineEdit", WidgetKind::LineEdit},
      {"QComboBox", WidgetKind::ComboBox},     {"QCheckBox", WidgetKind::CheckBox},
      {"QRadioButton", WidgetKind::CheckBox},  {"QPushButton", WidgetKind::PushButton},
      {"QToolButton", WidgetKind::PushButton}, {"QTabWidget", WidgetKind::TabWidget},
  };
  auto it = kinds.find(cls);
  // Any class not in the table, including a missing one, becomes a Container.
  return it == kinds.end() ? WidgetKind::Container : it->second;
}

// The value of a <property> or <attribute>: its one child element's text.
const XmlElement *ValueOf(const XmlElement &prop) {
  // Only the first child element is read; further children are ignored.
  return prop.children.empty() ? nullptr : prop.children.front().get();
}

int Number(const XmlElement *v, int fallback) {
  if (v == nullptr)
    return fallback;
  char *end = nullptr;
  long n = std::strtol(v->text.c_str(), &end, 10);
  // Text without leading digits, or outside ±1000000, gives the fallback; "12px" reads as 12,
  // since only the start must be a number.
  if (end == v->text.c_str() || n < -1000000 || n > 1000000)
    return fallback;
  return static_cast<int>(n);
}

// Labels that hold markup show their text without it.
std::u32string PlainText(const std::string &text) {
  // Text with no '<' is taken as it is, so an entity such as "&amp;" in it stays literal.
  if (text.find('<') == std::string::npos)
    return FromUtf8(text);
  std::string out;
  bool inTag = false;
  for (char c : text) {
    if (c == '<')
      inTag = true;
    else if (c == '>')
      inTag = false;
    else if (!inTag)
      out.push_back(c);
  }
  // Tags are stripped before entities are turned back, so "&lt;b&gt;" shows as "<b>". "&amp;"
  // comes last so "&amp;lt;" ends as "&lt;" rather than "<".
  for (auto [from, to] : {std::pair<const char *, const char *>{"&lt;", "<"},
                          {"&gt;", ">"},
                          {"&nbsp;", " "},
                          {"&amp;", "&"}}) {
    for (std::size_t at; (at = out.find(from)) != std::string::npos;)
      out.replace(at, std::char_traits<char>::length(from), to);
  }
  return FromUtf8(out);
}

class Builder {
public:
  // byName keeps the first widget of each name; order lists every widget built, parent before
  // children, and seeds the focus chain.
  std::map<std::string, Widget *> byName;
  std::vector<Widget *> order;

  std::unique_ptr<Widget> MakeWidget(const XmlElement &e, Widget *parent) {
    auto w = std::make_unique<Widget>();
    const std::string *cls = e.Attribute("class");
    const std::string *name = e.Attribute("name");
    w->kind = KindOf(cls != nullptr ? *cls : "");
    w->name = name != nullptr ? *name : "";
    w->parent = parent;
    bool plainFormat = false;
    // textFormat is found in a first pass so the text property is read the same way whether it
    // comes before or after it.
    for (const auto &c : e.children)
      if (c->name == "property" && c->Attribute("name") && *c->Attribute("name") == "textFormat")
        plainFormat =
            ValueOf(*c) != nullptr && ValueOf(*c)->text.find("PlainText") != std::string::npos;
    for (const auto &c : e.children) {
      if (c->name == "property")
        Property(*w, *c, plainFormat);
      else if (c->name == "attribute" && c->Attribute("name") && *c->Attribute("name") == "title" &&
               ValueOf(*c) != nullptr)
        w->title = FromUtf8(ValueOf(*c)->text);
      else if (c->name == "item" && w->kind == WidgetKind::ComboBox)
        for (const auto &p : c->children)
          if (p->name == "property" && p->Attribute("name") && *p->Attribute("name") == "text")
            w->items.push_back(ValueOf(*p) != nullptr ? FromUtf8(ValueOf(*p)->text) : U"");
    }
    // A combo box with items but no usable currentIndex starts on its first item.
    if (w->kind == WidgetKind::ComboBox && w->current < 0 && !w->items.empty())
      w->current = 0;
    if (w->kind == WidgetKind::LineEdit)
      w->cursor = static_cast<int>(w->text.size());
    if (!w->name.empty() && byName.count(w->name) == 0)
      byName[w->name] = w.get();
    // Recorded before the children are built, so `order` is pre-order.
    order.push_back(w.get());
    for (const auto &c : e.children) {
      if (c->name == "widget") {
        w->children.push_back(MakeWidget(*c, w.get()));
      } else if (c->name == "layout" && !w->layout) {
        w->layout = MakeLayout(*c, *w);
      }
    }
    // Clamped only after the children exist, since Pages needs them: currentIndex 5 with two pages
    // becomes 1, and no pages gives -1.
    if (w->kind == WidgetKind::TabWidget) {
      int pages = static_cast<int>(w->Pages().size());
      w->current = pages == 0 ? -1 : std::clamp(w->current, 0, pages - 1);
    }
    return w;
  }

  void Property(Widget &w, const XmlElement &p, bool plainFormat) {
    const std::string *pn = p.Attribute("name");
    const XmlElement *v = ValueOf(p);
    if (pn == nullptr || v == nullptr)
      return;
    const std::string &n = *pn;
    // Labels lose their markup unless textFormat names PlainText; every other kind takes the text
    // as it is.
    if (n == "text")
      w.text = w.kind == WidgetKind::Label && !plainFormat ? PlainText(v->text) : FromUtf8(v->text);
    else if (n == "maxLength")
      w.maxLength = std::max(0, Number(v, 32767));
    else if (n == "echoMode")
      w.password = v->text.find("Password") != std::string::npos &&
                   v->text.find("PasswordEchoOnEdit") == std::string::npos;
    else if (n == "default")
      w.isDefault = v->text == "true";
    else if (n == "wordWrap")
      w.wordWrap = v->text == "true";
    else if (n == "checked")
      w.checked = v->text == "true";
    else if (n == "enabled")
      w.enabled = v->text != "false";
    else if (n == "visible")
      w.visible = v->text != "false";
    else if (n == "buddy")
      w.buddy = v->text;
    else if (n == "currentIndex")
      w.current = Number(v, 0);
  }

  // Widgets inside a layout are children of the widget that holds it.
  std::unique_ptr<Layout> MakeLayout(const XmlElement &e, Widget &owner) {
    auto l = std::make_unique<Layout>();
    const std::string *cls = e.Attribute("class");
    std::string kind = cls != nullptr ? *cls : "";
    // QFormLayout is laid out as a grid; any other unknown class as a vertical box.
    l->type = kind == "QHBoxLayout"                            ? Layout::Type::HBox
              : kind == "QGridLayout" || kind == "QFormLayout" ? Layout::Type::Grid
                                                               : Layout::Type::VBox;
    if (const std::string *stretch = e.Attribute("columnstretch")) {
      std::size_t i = 0;
      // "1,0,2" gives stretches 1, 0 and 2, each clamped to 0–100. A part that is not a number
      // counts as 0, and an empty attribute gives one 0.
      while (i <= stretch->size()) {
        std::size_t comma = stretch->find(',', i);
        std::string part = stretch->substr(i, comma == std::string::npos ? comma : comma - i);
        l->columnStretch.push_back(std::clamp(std::atoi(part.c_str()), 0, 100));
        if (comma == std::string::npos)
          break;
        i = comma + 1;
      }
    }
    int sequence = 0;
    for (const auto &item : e.children) {
      if (item->name != "item")
        continue;
      LayoutItem li;
      auto attr = [&](const char *key, int fallback) {
        const std::string *a = item->Attribute(key);
        return a != nullptr ? std::clamp(std::atoi(a->c_str()), 0, 1000) : fallback;
      };
      // A grid item without a row goes to row 0; box items take their position as row, counting
      // every <item>, even ones dropped below.
      li.row = attr("row", l->type == Layout::Type::Grid ? 0 : sequence);
      li.column = attr("column", 0);
      li.rowSpan = std::max(1, attr("rowspan", 1));
      li.columnSpan = std::max(1, attr("colspan", 1));
      ++sequence;
      for (const auto &c : item->children) {
        if (c->name == "widget") {
          // Widgets inside a layout become children of the owner widget, with `parent` set to it,
          // while the LayoutItem keeps a pointer for placing them.
          owner.children.push_back(MakeWidget(*c, &owner));
          li.widget = owner.children.back().get();
        } else if (c->name == "layout") {
          li.layout = MakeLayout(*c, owner);
        } else if (c->name == "spacer") {
          li.spacer = true;
        }
      }
      // An item holding no widget, layout or spacer is not kept.
      if (li.widget != nullptr || li.layout || li.spacer)
        l->items.push_back(std::move(li));
    }
    return l;
  }
};

const XmlElement *FindWidget(const XmlElement &e, const std::string &name, int depth) {
  // The depth limit bounds recursion on deeply nested input; past it the search reports nothing
  // found.
  if (depth > 300)
    return nullptr;
  for (const auto &c : e.children) {
    if (c->name == "widget") {
      const std::string *n = c->Attribute("name");
      if (n != nullptr && *n == name)
        return c.get();
    }
    // Depth-first, so the first widget with the name in document order wins, however deep it sits.
    if (const XmlElement *found = FindWidget(*c, name, depth + 1))
      return found;
  }
  return nullptr;
}

} // namespace

std::unique_ptr<UiDefinition> BuildWindow(const XmlElement &ui, const std::string &window,
                                          bool *notFound, std::string *error) {
  *notFound = false;
  // `error` is written only here; a missing window is told by `notFound` instead.
  if (ui.name != "ui") {
    *error = "the root element is <" + ui.name + ">, not <ui>";
    return nullptr;
  }
  const XmlElement *top = FindWidget(ui, window, 0);
  if (top == nullptr) {
    *notFound = true;
    return nullptr;
  }
  Builder b;
  auto def = std::make_unique<UiDefinition>();
  def->root = b.MakeWidget(*top, nullptr);
  for (const auto &p : top->children) {
    const std::string *n = p->Attribute("name");
    if (p->name != "property" || n == nullptr || ValueOf(*p) == nullptr)
      continue;
    // Only the top widget's own properties give the title and minimum width; a minimumSize without
    // a readable width leaves 0.
    if (*n == "windowTitle")
      def->windowTitle = FromUtf8(ValueOf(*p)->text);
    else if (*n == "minimumSize")
      if (const XmlElement *width = ValueOf(*p)->Child("width"))
        def->minimumWidthPx = Number(width, 0);
  }
  // Tabstops come first in their listed order, skipping unknown names and repeats.
  if (const XmlElement *stops = ui.Child("tabstops"))
    for (const auto &s : stops->children) {
      auto it = b.byName.find(s->text);
      if (s->name == "tabstop" && it != b.byName.end() &&
          std::find(def->focusChain.begin(), def->focusChain.end(), it->second) ==
              def->focusChain.end())
        def->focusChain.push_back(it->second);
    }
  // Every widget not yet listed follows in pre-order, so the chain holds each widget, Labels and
  // Containers included, exactly once.
  for (Widget *w : b.order)
    if (std::find(def->focusChain.begin(), def->focusChain.end(), w) == def->focusChain.end())
      def->focusChain.push_back(w);
  return def;
}

// ---- Layout --------------------------------------------------------------------

namespace {

// A line edit's text area is its maxLength held between these bounds, in cells.
constexpr int kEditMin = 6;
constexpr int kEditNatural = 12;

int MinWidth(const Layout &l);
int HeightAt(const Layout &l, int width);
void Place(Layout &l, int x, int y, int width, int height);

int ItemMinWidth(const LayoutItem &i) {
  if (i.widget != nullptr)
    return MinWidth(*i.widget);
  if (i.layout)
    return MinWidth(*i.layout);
  return 0;
}

int ItemHeight(const LayoutItem &i, int width) {
  if (i.widget != nullptr)
    return HeightAt(*i.widget, width);
  if (i.layout)
    return HeightAt(*i.layout, width);
  return 0;
}

void ItemPlace(LayoutItem &i, int x, int y, int width, int height) {
  if (i.widget != nullptr)
    Place(*i.widget, x, y, width, height);
  else if (i.layout)
    Place(*i.layout, x, y, width, height);
}

// A grid's columns: each at least as wide as its single-column items, a
// spanning item widening the last column it spans, and what is left over
// shared by the columns' stretch (the last column when none stretches).
std::vector<int> GridColumns(const Layout &l, int width) {
  // The column count is the furthest column any item reaches, with its span.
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
    // A spanning item already has the gaps between its columns: one spanning columns of widths 5
    // and 8 has 1+5+8 = 14, so needing 20 it widens the second column by 6.
    int have = i.columnSpan - 1;
    for (int c = i.column; c < i.column + i.columnSpan; ++c)
      have += col[static_cast<std::size_t>(c)];
    int need = ItemMinWidth(i);
    if (need > have)
      col[static_cast<std::size_t>(i.column + i.columnSpan - 1)] += need - have;
  }
  // A negative width asks only for minimum widths, as LayoutMinWidth does.
  if (width < 0)
    return col;
  // A one-cell gap separates neighbouring columns.
  int total = columns > 0 ? columns - 1 : 0;
  for (int c : col)
    total += c;
  int extra = width - total;
  if (extra > 0 && columns > 0) {
    int weights = 0;
    for (int c = 0; c < columns; ++c)
      weights += c < static_cast<int>(l.columnStretch.size())
                     ? l.columnStretch[static_cast<std::size_t>(c)]
                     : 0;
    if (weights == 0) {
      col.back() += extra;
    } else {
      int given = 0, last = -1;
      for (int c = 0; c < columns; ++c) {
        int s = c < static_cast<int>(l.columnStretch.size())
                    ? l.columnStretch[static_cast<std::size_t>(c)]
                    : 0;
        if (s == 0)
          continue;
        // Shares are rounded down, and the rest goes to the last stretching column. With extra 10
        // and stretches 1 and 2, weights is 3, shares are 3 and 6, and the last column gets 1
        // more: 3 and 7.
        int share = extra * s / weights;
        col[static_cast<std::size_t>(c)] += share;
        given += share;
        last = c;
      }
      // `last` is a real column here, since weights above zero means some column in range has a
      // stretch.
      col[static_cast<std::size_t>(last)] += extra - given;
    }
  }
  return col;
}

int SpanWidth(const std::vector<int> &col, int first, int span) {
  // The width covers the spanned columns and the span-1 gaps between them.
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
  // Only single-row items size rows; items spanning rows add nothing. Rows, unlike columns, have
  // no gap between them.
  for (const auto &i : l.items)
    if (i.rowSpan == 1)
      row[static_cast<std::size_t>(i.row)] =
          std::max(row[static_cast<std::size_t>(i.row)],
                   ItemHeight(i, SpanWidth(col, i.column, i.columnSpan)));
  return row;
}

// Box layouts put one blank line between the items of a column (the fields
// and the buttons below them) and one cell between those of a row.
int LayoutMinWidth(const Layout &l);

int MinWidth(const Layout &l) {
  // -1 means not yet measured. The cache is written through const_cast, so ForgetLayout must clear
  // it when content changes.
  if (l.minWidth < 0)
    const_cast<Layout &>(l).minWidth = LayoutMinWidth(l);
  return l.minWidth;
}

int LayoutMinWidth(const Layout &l) {
  int w = 0;
  switch (l.type) {
  case Layout::Type::VBox:
    for (const auto &i : l.items)
      w = std::max(w, ItemMinWidth(i));
    return w;
  case Layout::Type::HBox: {
    int n = 0;
    for (const auto &i : l.items) {
      if (i.spacer)
        continue;
      w += ItemMinWidth(i);
      ++n;
    }
    // Spacers add no minimum width; one cell separates each pair of other items.
    return w + std::max(0, n - 1);
  }
  case Layout::Type::Grid: {
    std::vector<int> col = GridColumns(l, -1);
    return col.empty() ? 0 : SpanWidth(col, 0, static_cast<int>(col.size()));
  }
  }
  return 0;
}

int HeightAt(const Layout &l, int width) {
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
    // One blank line between items; spacers take no lines.
    return h + std::max(0, n - 1);
  }
  case Layout::Type::HBox:
    for (const auto &i : l.items)
      h = std::max(h, ItemHeight(i, std::max(ItemMinWidth(i), 1)));
    return h;
  case Layout::Type::Grid: {
    // Heights are taken at the given width, so a wrapping label in a stretched column needs fewer
    // rows.
    std::vector<int> row = GridRows(l, GridColumns(l, width));
    for (int r : row)
      h += r;
    return h;
  }
  }
  return 0;
}

void Place(Layout &l, int x, int y, int width, int height) {
  switch (l.type) {
  case Layout::Type::VBox: {
    int at = y;
    for (auto &i : l.items) {
      if (i.spacer)
        continue;
      int h = ItemHeight(i, width);
      ItemPlace(i, x, at, width, h);
      // Each item is followed by one blank line, as HeightAt counts.
      at += h + 1;
    }
    break;
  }
  case Layout::Type::HBox: {
    int spacers = 0;
    for (const auto &i : l.items)
      spacers += i.spacer;
    // All extra width goes to spacers, spread evenly, with the first ones taking any remainder:
    // extra 9 over two spacers gives 5 and 4. The division is reached only on a spacer, so
    // `spacers` is at least 1 there.
    int extra = std::max(0, width - MinWidth(l));
    int at = x;
    bool first = true;
    int spacerIndex = 0;
    for (auto &i : l.items) {
      if (i.spacer) {
        int share = extra / spacers + (spacerIndex < extra % spacers ? 1 : 0);
        at += share;
        ++spacerIndex;
        continue;
      }
      if (!first)
        at += 1;
      first = false;
      int w = ItemMinWidth(i);
      // Every item gets just its minimum width and the row's full height.
      ItemPlace(i, at, y, w, height);
      at += w;
    }
    break;
  }
  case Layout::Type::Grid: {
    std::vector<int> col = GridColumns(l, width);
    std::vector<int> row = GridRows(l, col);
    std::vector<int> colX(col.size() + 1, x), rowY(row.size() + 1, y);
    // Column starts include the one-cell gap; row starts do not.
    for (std::size_t c = 0; c < col.size(); ++c)
      colX[c + 1] = colX[c] + col[c] + 1;
    for (std::size_t r = 0; r < row.size(); ++r)
      rowY[r + 1] = rowY[r] + row[r];
    for (auto &i : l.items) {
      int w = SpanWidth(col, i.column, i.columnSpan);
      int h =
          rowY[static_cast<std::size_t>(i.row + i.rowSpan)] - rowY[static_cast<std::size_t>(i.row)];
      ItemPlace(i, colX[static_cast<std::size_t>(i.column)], rowY[static_cast<std::size_t>(i.row)],
                w, h);
    }
    break;
  }
  }
  (void)height;
}

int TabBarWidth(Widget &w) {
  // One leading cell, then each title's shown width plus 3 cells: "&General" and "&Network" give
  // 1+10+10 = 21.
  int n = 1;
  for (Widget *p : w.Pages())
    n += TextWidth(ParseMnemonic(p->title).shown) + 3;
  return n;
}

} // namespace

namespace {

void ForgetLayout(Layout &l) {
  // Clears the cached widths of this layout and its nested layouts so they are measured again.
  l.minWidth = -1;
  for (auto &i : l.items)
    if (i.layout)
      ForgetLayout(*i.layout);
}

int WidgetMinWidth(Widget &w);

} // namespace

void ForgetLayout(Widget &w) {
  // Clears this widget, its layout and every descendant, so changed text or items reach every
  // cached width above it.
  w.minWidth = -1;
  if (w.layout)
    ForgetLayout(*w.layout);
  for (auto &c : w.children)
    ForgetLayout(*c);
}

int MinWidth(const Widget &cw) {
  auto &w = const_cast<Widget &>(cw);
  if (w.minWidth < 0)
    w.minWidth = WidgetMinWidth(w);
  return w.minWidth;
}

namespace {

int WidgetMinWidth(Widget &w) {
  switch (w.kind) {
  case WidgetKind::Label: {
    // With a buddy the '&' marks a mnemonic and is not shown; without one the text is measured as
    // written. A wrapping label asks for at most 30 cells.
    int tw = TextWidth(w.buddy.empty() ? w.text : ParseMnemonic(w.text).shown);
    return w.wordWrap ? std::min(tw, 30) : tw;
  }
  // Text area plus 2 cells: maxLength 4 gives 8, and the default 32767 gives 14.
  case WidgetKind::LineEdit: return std::clamp(w.maxLength, kEditMin, kEditNatural) + 2;
  case WidgetKind::ComboBox: {
    // The widest item, at least 4 and at most 24 cells, plus 4 cells.
    int widest = 4;
    for (const auto &item : w.items)
      widest = std::max(widest, TextWidth(item));
    return std::min(widest, 24) + 4;
  }
  // 4 cells around the label's shown text.
  case WidgetKind::CheckBox: return 4 + TextWidth(ParseMnemonic(w.text).shown);
  case WidgetKind::PushButton: return 4 + TextWidth(ParseMnemonic(w.text).shown);
  case WidgetKind::TabWidget: {
    int widest = TabBarWidth(w);
    for (Widget *p : w.Pages())
      widest = std::max(widest, MinWidth(*p) + 2);
    return widest;
  }
  case WidgetKind::Container: return w.layout ? MinWidth(*w.layout) : 0;
  }
  return 0;
}

} // namespace

int HeightAt(const Widget &cw, int width) {
  auto &w = const_cast<Widget &>(cw);
  switch (w.kind) {
  // Wrap returns at least one line, so a wrapping label is never 0 lines high.
  case WidgetKind::Label: return w.wordWrap ? static_cast<int>(Wrap(w.text, width).size()) : 1;
  case WidgetKind::LineEdit:
  case WidgetKind::ComboBox:
  case WidgetKind::CheckBox:
  case WidgetKind::PushButton: return 1;
  case WidgetKind::TabWidget: {
    int tallest = 0;
    for (Widget *p : w.Pages())
      tallest = std::max(tallest, HeightAt(*p, width - 2));
    return 2 + tallest + 1; // the tabs, the line under them, the pages, a closing line
  }
  case WidgetKind::Container: return w.layout ? HeightAt(*w.layout, width) : 0;
  }
  return 0;
}

void Place(Widget &w, int x, int y, int width, int height) {
  w.x = x;
  w.y = y;
  w.w = width;
  w.h = height;
  if (w.kind == WidgetKind::TabWidget) {
    for (Widget *p : w.Pages())
      Place(*p, x + 1, y + 2, width - 2, height - 3);
  } else if (w.layout) {
    // The layout is placed across the widget's whole rectangle; its widgets are children of this
    // one.
    Place(*w.layout, x, y, width, height);
  }
}

} // namespace hvl::term
