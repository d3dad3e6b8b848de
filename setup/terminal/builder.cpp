/*
 * Turns a .ui document into a UiDefinition in two passes. First, expat callbacks copy the whole
 * document into a tree of Element records owned by a Reader. Then Builder walks the element of the
 * named top widget, making a Widget for each <widget> and a Layout for each <layout>. Builder
 * records widgets by name, the first of a name winning, and in the order they are made.
 * BuildWindow uses those records to put the <tabstops> first in the focus chain and every other
 * widget after them.
 */
#include "builder.h"

#include <expat.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <map>

#include "termtext.h"

namespace hvl::term {
namespace {

// The document as expat hands it over, kept only while the widgets are
// built from it: a window definition opens a window, so its elements are
// allocated in one run and freed together.
struct Element {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<Element *> children; // kept by the reader
  std::string text;                // the element's own character data, concatenated
  // Set from HoldsOnlyElements when the element opens; OnText then drops its character data.
  bool structural = false;

  // Linear search that returns the first attribute with that key, or null when there is none.
  const std::string *Attribute(std::string_view key) const {
    for (const auto &[k, v] : attributes)
      if (k == key)
        return &v;
    return nullptr;
  }
  const Element *Child(std::string_view childName) const {
    for (const Element *c : children)
      if (c->name == childName)
        return c;
    return nullptr;
  }
  bool Named(std::string_view elementName, std::string_view nameAttribute) const {
    const std::string *n = Attribute("name");
    return name == elementName && n != nullptr && *n == nameAttribute;
  }
};

// Deeper than any window definition is; a deeper document is refused
// rather than read, so that the recursion below stays bounded.
constexpr int kDeepest = 256;

// `open` is the stack of elements not yet closed, innermost last, and its size is the current
// depth. `tooDeep` records that OnStart stopped the parse.
struct Reader {
  XML_Parser parser = nullptr;
  std::deque<Element> elements; // the first is the root
  std::vector<Element *> open;
  bool tooDeep = false;
};

// Elements that only hold others: their character data is the layout of
// the file, never read, and not kept.
bool HoldsOnlyElements(const std::string &name) {
  static const char *const kStructural[] = {"ui",       "widget",    "layout",   "item",
                                            "property", "attribute", "tabstops", "spacer"};
  for (const char *s : kStructural)
    if (name == s)
      return true;
  return false;
}

extern "C" void OnStart(void *data, const XML_Char *name, const XML_Char **attributes) {
  auto *r = static_cast<Reader *>(data);
  // With 256 elements open, the parse is stopped instead of adding a 257th level.
  if (static_cast<int>(r->open.size()) >= kDeepest) {
    r->tooDeep = true;
    XML_StopParser(r->parser, XML_FALSE);
    return;
  }
  // A deque's emplace_back leaves the earlier elements where they are, which the `children` and
  // `open` pointers rely on.
  Element &e = r->elements.emplace_back();
  e.name = name;
  e.structural = HoldsOnlyElements(e.name);
  std::size_t n = 0;
  // expat passes name/value pairs in one null-terminated array; counting stops at the first null.
  while (attributes[n] != nullptr && attributes[n + 1] != nullptr)
    n += 2;
  e.attributes.reserve(n / 2);
  for (std::size_t i = 0; i < n; i += 2)
    e.attributes.emplace_back(attributes[i], attributes[i + 1]);
  // Only the first element has no open parent, and it stays at the front of the deque as the root.
  if (!r->open.empty())
    r->open.back()->children.push_back(&e);
  r->open.push_back(&e);
}

extern "C" void OnEnd(void *data, const XML_Char *) {
  auto *r = static_cast<Reader *>(data);
  if (!r->open.empty())
    r->open.pop_back();
}

extern "C" void OnText(void *data, const XML_Char *text, int length) {
  auto *r = static_cast<Reader *>(data);
  // expat may hand one run of text over in several calls, hence the append.
  if (!r->open.empty() && !r->open.back()->structural)
    r->open.back()->text.append(text, static_cast<std::size_t>(length));
}

// The root element of the document, or null with `error` set.
const Element *Parse(std::string_view text, Reader &r, std::string *error) {
  r.parser = XML_ParserCreate("UTF-8");
  if (r.parser == nullptr) {
    *error = "line 0: out of memory";
    return nullptr;
  }
  XML_SetUserData(r.parser, &r);
  XML_SetElementHandler(r.parser, OnStart, OnEnd);
  XML_SetCharacterDataHandler(r.parser, OnText);
  bool ok = true;
  // expat takes lengths as int: a document is fed in pieces.
  constexpr std::size_t kPiece = 1 << 20;
  std::size_t at = 0;
  do {
    std::size_t n = std::min(kPiece, text.size() - at);
    bool last = at + n == text.size();
    ok = XML_Parse(r.parser, text.data() + at, static_cast<int>(n), last ? 1 : 0) == XML_STATUS_OK;
    at += n;
  } while (ok && at < text.size());
  // On any failure every element is dropped, so the function returns null.
  if (!ok || r.tooDeep) {
    *error = "line " + std::to_string(XML_GetCurrentLineNumber(r.parser)) + ": " +
             (r.tooDeep ? "elements nest too deep" : XML_ErrorString(XML_GetErrorCode(r.parser)));
    r.elements.clear();
  }
  XML_ParserFree(r.parser);
  return r.elements.empty() ? nullptr : &r.elements.front();
}

// The kind of a widget of class `cls` under `parent`; a text field's echo
// mode, read with its properties, may make it a password field.
ControlKind KindOf(const std::string &cls, const Widget *parent) {
  // Both kinds of check box map to Check, and both kinds of push button map to Button.
  static const std::map<std::string, ControlKind> kinds = {
      {"QLabel", ControlKind::Label},       {"QLineEdit", ControlKind::Edit},
      {"QComboBox", ControlKind::Popup},    {"QCheckBox", ControlKind::Check},
      {"QRadioButton", ControlKind::Check}, {"QPushButton", ControlKind::Button},
      {"QToolButton", ControlKind::Button}, {"QTabWidget", ControlKind::Tabs},
  };
  auto it = kinds.find(cls);
  if (it != kinds.end())
    return it->second;
  // Any other widget holds others; under a tab control it is a page.
  return parent != nullptr && parent->kind == ControlKind::Tabs ? ControlKind::Pane
                                                                : ControlKind::Group;
}

// The value of a <property> or <attribute>: its one child element's text.
const Element *ValueOf(const Element &prop) {
  return prop.children.empty() ? nullptr : prop.children.front();
}

// Falls back when the element is missing, holds no number, or lies outside ±1,000,000. strtol
// stops at the first non-digit, so "12px" gives 12.
int Number(const Element *v, int fallback) {
  if (v == nullptr)
    return fallback;
  char *end = nullptr;
  long n = std::strtol(v->text.c_str(), &end, 10);
  if (end == v->text.c_str() || n < -1000000 || n > 1000000)
    return fallback;
  return static_cast<int>(n);
}

// Labels that hold markup show their text without it.
std::u32string PlainText(const std::string &text) {
  // Text between '<' and '>' is dropped, and the four entities are then replaced one kind at a
  // time. "<b>x &lt; y</b>" becomes "x < y". Because &amp; comes last, "&amp;lt;" ends as "&lt;".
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
  for (auto [from, to] : {std::pair<const char *, const char *>{"&lt;", "<"},
                          {"&gt;", ">"},
                          {"&nbsp;", " "},
                          {"&amp;", "&"}}) {
    for (std::size_t at; (at = out.find(from)) != std::string::npos;)
      out.replace(at, std::char_traits<char>::length(from), to);
  }
  return FromUtf8(out);
}

// `order` lists widgets in creation order, each widget before its children.
class Builder {
public:
  std::map<std::string, Widget *> byName;
  std::vector<Widget *> order;

  std::unique_ptr<Widget> MakeWidget(const Element &e, Widget *parent) {
    auto w = std::make_unique<Widget>();
    const std::string *cls = e.Attribute("class");
    const std::string *name = e.Attribute("name");
    w->kind = KindOf(cls != nullptr ? *cls : "", parent);
    w->name = name != nullptr ? *name : "";
    w->parent = parent;
    // The text format is scanned before any property is applied, so a "text" property is read
    // under it whatever their order. When several are given, the last one wins.
    bool plainFormat = false;
    for (const Element *c : e.children)
      if (c->Named("property", "textFormat"))
        plainFormat =
            ValueOf(*c) != nullptr && ValueOf(*c)->text.find("PlainText") != std::string::npos;
    for (const Element *c : e.children) {
      if (c->name == "property")
        Property(*w, *c, plainFormat);
      else if (c->Named("attribute", "title") && ValueOf(*c) != nullptr)
        w->title = FromUtf8(ValueOf(*c)->text);
      else if (c->name == "item" && w->kind == ControlKind::Popup)
        for (const Element *p : c->children)
          if (p->Named("property", "text"))
            w->items.push_back(ValueOf(*p) != nullptr ? FromUtf8(ValueOf(*p)->text) : U"");
    }
    // A popup with items and no valid current index starts at its first item.
    if (w->kind == ControlKind::Popup && w->current < 0 && !w->items.empty())
      w->current = 0;
    if (w->IsTextField())
      w->cursor = static_cast<int>(w->text.size());
    // The first widget of a name keeps it; a later one of the same name is still built but not
    // found by name.
    if (!w->name.empty() && byName.count(w->name) == 0)
      byName[w->name] = w.get();
    order.push_back(w.get());
    // Children are built after this widget's own properties, so KindOf sees this widget's kind and
    // makes pages of a tab control's children. Only the first <layout> is used.
    for (const Element *c : e.children) {
      if (c->name == "widget")
        w->children.push_back(MakeWidget(*c, w.get()));
      else if (c->name == "layout" && !w->layout)
        w->layout = MakeLayout(*c, *w);
    }
    // This clamp runs after the children exist, because the pages are counted from them. A
    // currentIndex of 5 with 3 pages gives 2, and no pages gives -1.
    if (w->kind == ControlKind::Tabs) {
      int pages = static_cast<int>(w->Pages().size());
      w->current = pages == 0 ? -1 : std::clamp(w->current, 0, pages - 1);
    }
    return w;
  }

  // Properties with no name or no value element are ignored. An unparsable maxLength becomes 32767
  // and a negative one 0. Any echo mode naming Password, other than PasswordEchoOnEdit, makes a
  // text field a password field. Enabled and visible stay true unless the value is exactly
  // "false".
  static void Property(Widget &w, const Element &p, bool plainFormat) {
    const std::string *pn = p.Attribute("name");
    const Element *v = ValueOf(p);
    if (pn == nullptr || v == nullptr)
      return;
    const std::string &n = *pn;
    if (n == "text")
      w.text =
          w.kind == ControlKind::Label && !plainFormat ? PlainText(v->text) : FromUtf8(v->text);
    else if (n == "maxLength")
      w.maxLength = std::max(0, Number(v, 32767));
    else if (n == "echoMode" && w.IsTextField())
      w.kind = v->text.find("Password") != std::string::npos &&
                       v->text.find("PasswordEchoOnEdit") == std::string::npos
                   ? ControlKind::Password
                   : ControlKind::Edit;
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
  std::unique_ptr<Layout> MakeLayout(const Element &e, Widget &owner) {
    auto l = std::make_unique<Layout>();
    const std::string *cls = e.Attribute("class");
    std::string kind = cls != nullptr ? *cls : "";
    // QHBoxLayout is HBox, grid and form layouts are Grid, and every other class is VBox.
    l->type = kind == "QHBoxLayout"                            ? Layout::Type::HBox
              : kind == "QGridLayout" || kind == "QFormLayout" ? Layout::Type::Grid
                                                               : Layout::Type::VBox;
    // Splits on commas and clamps each part to 0..100, with a non-number counting as 0. "1,2"
    // gives {1, 2}, and "1," gives {1, 0}.
    if (const std::string *stretch = e.Attribute("columnstretch")) {
      std::size_t i = 0;
      while (i <= stretch->size()) {
        std::size_t comma = stretch->find(',', i);
        std::string part = stretch->substr(i, comma == std::string::npos ? comma : comma - i);
        l->columnStretch.push_back(std::clamp(std::atoi(part.c_str()), 0, 100));
        if (comma == std::string::npos)
          break;
        i = comma + 1;
      }
    }
    // Outside a grid, an item without a row takes its index among the <item> elements. Items
    // dropped below are still counted.
    int sequence = 0;
    for (const Element *item : e.children) {
      if (item->name != "item")
        continue;
      LayoutItem li;
      auto attr = [&](const char *key, int fallback) {
        const std::string *a = item->Attribute(key);
        // Numbers are clamped to 0..1000, and the spans are then raised to at least 1.
        return a != nullptr ? std::clamp(std::atoi(a->c_str()), 0, 1000) : fallback;
      };
      li.row = attr("row", l->type == Layout::Type::Grid ? 0 : sequence);
      li.column = attr("column", 0);
      li.rowSpan = std::max(1, attr("rowspan", 1));
      li.columnSpan = std::max(1, attr("colspan", 1));
      ++sequence;
      for (const Element *c : item->children) {
        if (c->name == "widget") {
          // Widgets of nested layouts also become children of `owner`, since the same owner is
          // passed down.
          owner.children.push_back(MakeWidget(*c, &owner));
          li.widget = owner.children.back().get();
        } else if (c->name == "layout") {
          li.layout = MakeLayout(*c, owner);
        } else if (c->name == "spacer") {
          li.spacer = true;
        }
      }
      // An item with no widget, layout or spacer is left out.
      if (li.widget != nullptr || li.layout || li.spacer)
        l->items.push_back(std::move(li));
    }
    return l;
  }
};

// Searches depth-first, children before later siblings, and returns the first match. `e` itself is
// never matched, so the <ui> root cannot be.
const Element *FindWidget(const Element &e, const std::string &name) {
  for (const Element *c : e.children) {
    if (c->Named("widget", name))
      return c;
    if (const Element *found = FindWidget(*c, name))
      return found;
  }
  return nullptr;
}

} // namespace

// `*notFound` is cleared first, so it is only true for a well-formed definition that lacks the
// window.
std::unique_ptr<UiDefinition> BuildWindow(std::string_view text, const std::string &window,
                                          bool *notFound, std::string *error) {
  *notFound = false;
  Reader reader;
  const Element *ui = Parse(text, reader, error);
  if (ui == nullptr)
    return nullptr;
  if (ui->name != "ui") {
    *error = "the root element is <" + ui->name + ">, not <ui>";
    return nullptr;
  }
  const Element *top = FindWidget(*ui, window);
  if (top == nullptr) {
    *notFound = true;
    return nullptr;
  }
  Builder b;
  auto def = std::make_unique<UiDefinition>();
  def->root = b.MakeWidget(*top, nullptr);
  // The title and minimum width come from the top widget's own properties only. A width that is
  // missing or invalid gives 0.
  for (const Element *p : top->children) {
    const std::string *n = p->Attribute("name");
    if (p->name != "property" || n == nullptr || ValueOf(*p) == nullptr)
      continue;
    if (*n == "windowTitle")
      def->windowTitle = FromUtf8(ValueOf(*p)->text);
    else if (*n == "minimumSize")
      if (const Element *width = ValueOf(*p)->Child("width"))
        def->minimumWidthPx = Number(width, 0);
  }
  // A tab stop is kept only when it names a widget of this window that is not listed yet, so
  // unknown and repeated names are skipped.
  if (const Element *stops = ui->Child("tabstops"))
    for (const Element *s : stops->children) {
      auto it = b.byName.find(s->text);
      if (s->name == "tabstop" && it != b.byName.end() &&
          std::find(def->focusChain.begin(), def->focusChain.end(), it->second) ==
              def->focusChain.end())
        def->focusChain.push_back(it->second);
    }
  // Widgets not named as tab stops follow in creation order, starting with the root unless it was
  // one.
  for (Widget *w : b.order)
    if (std::find(def->focusChain.begin(), def->focusChain.end(), w) == def->focusChain.end())
      def->focusChain.push_back(w);
  return def;
}

} // namespace hvl::term
