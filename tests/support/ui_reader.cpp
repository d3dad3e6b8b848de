// The fake toolkit's reader of window definitions: expat reads the XML, and
// this builds only what the fake keeps of each widget.
#include <expat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/fake_toolkit.h"
#include "toolkit/utf16.h"

namespace hvl::test {
namespace {

// One element of the parsed XML: its tag, its attributes, the character data found directly inside
// it, and the children it owns in document order.
struct Node {
  std::string name;
  std::map<std::string, std::string> attrs;
  std::string text;
  std::vector<std::unique_ptr<Node>> children;

  // Returns the first direct child with tag `n`, or nullptr; the search does not go below direct
  // children.
  const Node *Child(const std::string &n) const {
    for (const auto &c : children)
      if (c->name == n)
        return c.get();
    return nullptr;
  }
  // A missing attribute reads as an empty string, so a missing name and an empty name compare the
  // same.
  std::string Attr(const std::string &n) const {
    auto it = attrs.find(n);
    return it != attrs.end() ? it->second : std::string();
  }
};

// State shared by the three expat callbacks through the parser's user data. `root` owns the whole
// tree; `open` holds the elements whose start tag has been seen but whose end tag has not,
// innermost at the back.
struct Parse {
  std::unique_ptr<Node> root;
  std::vector<Node *> open;
};

// expat passes `attrs` as alternating name and value strings ending in a null name, so the loop
// steps by two.
void XMLCALL Start(void *data, const XML_Char *name, const XML_Char **attrs) {
  auto *p = static_cast<Parse *>(data);
  auto node = std::make_unique<Node>();
  node->name = name;
  for (const XML_Char **a = attrs; a[0] != nullptr; a += 2)
    node->attrs[a[0]] = a[1];
  // The raw pointer is taken before the move empties `node`. It stays valid when the parent's
  // vector grows, because only the unique_ptr moves, not the Node.
  Node *raw = node.get();
  if (p->open.empty())
    p->root = std::move(node);
  else
    p->open.back()->children.push_back(std::move(node));
  p->open.push_back(raw);
}

// Called once for each Start, so it pops the element that Start pushed.
void XMLCALL End(void *data, const XML_Char *) {
  static_cast<Parse *>(data)->open.pop_back();
}

// Character data can come in several pieces for one element, so it is appended. Data seen while no
// element is open is dropped. Whitespace between child elements also collects in the parent's
// text.
void XMLCALL Text(void *data, const XML_Char *s, int len) {
  auto *p = static_cast<Parse *>(data);
  if (!p->open.empty())
    p->open.back()->text.append(s, static_cast<std::size_t>(len));
}

// The value of a <property> or <attribute>: the text of its one element
// (<string>, <number>, <bool>, <enum>, <cstring>).
std::string ValueOf(const Node &property) {
  // An empty element, such as `<property/>`, gives an empty value.
  return property.children.empty() ? std::string() : property.children.front()->text;
}

// Depth-first search in document order that goes only through widget, layout and item elements, so
// widgets nested under other elements are never found. The first match wins.
const Node *FindWidget(const Node &n, const std::string &name) {
  if (n.name == "widget" && n.Attr("name") == name)
    return &n;
  for (const auto &c : n.children)
    if (c->name == "widget" || c->name == "layout" || c->name == "item")
      if (const Node *found = FindWidget(*c, name))
        return found;
  return nullptr;
}

// The first matching class decides the kind. Any echoMode other than "QLineEdit::Normal" makes a
// line edit a Password. A class not listed becomes a Pane when its parent is Tabs and a Group
// otherwise.
ControlKind KindOf(const std::string &cls, const std::map<std::string, std::string> &props,
                   const FakeControl *parent) {
  if (cls == "QPushButton")
    return ControlKind::Button;
  if (cls == "QLineEdit") {
    auto it = props.find("echoMode");
    bool hidden = it != props.end() && it->second != "QLineEdit::Normal";
    return hidden ? ControlKind::Password : ControlKind::Edit;
  }
  if (cls == "QComboBox")
    return ControlKind::Popup;
  if (cls == "QCheckBox")
    return ControlKind::Check;
  if (cls == "QLabel")
    return ControlKind::Label;
  if (cls == "QTabWidget")
    return ControlKind::Tabs;
  if (cls == "QPlainTextEdit" || cls == "QTextEdit")
    return ControlKind::TextBox;
  if (parent != nullptr && parent->kind == ControlKind::Tabs)
    return ControlKind::Pane;
  return ControlKind::Group;
}

// Declared ahead because Build and BuildChildren call each other.
void Build(const Node &n, FakeControl *parent, FakeWindow &w);

// The widgets a widget holds: its own children and those of its layouts.
void BuildChildren(const Node &n, FakeControl *parent, FakeWindow &w) {
  // A layout's items are walked through BuildChildren, so an item holding a widget builds it and
  // an item holding a nested layout is descended. Items with neither add nothing.
  for (const auto &c : n.children) {
    if (c->name == "widget")
      Build(*c, parent, w);
    else if (c->name == "layout")
      for (const auto &item : c->children)
        if (item->name == "item")
          BuildChildren(*item, parent, w);
  }
}

void Build(const Node &n, FakeControl *parent, FakeWindow &w) {
  // Only direct `<property>` children are read. A repeated property name keeps its last value.
  std::map<std::string, std::string> props;
  for (const auto &c : n.children)
    if (c->name == "property")
      props[c->Attr("name")] = ValueOf(*c);
  // The control is added to the window before its children, so `controls` lists each parent ahead
  // of what it holds. `c` stays valid because the vector moves only the pointer.
  auto owned = std::make_unique<FakeControl>();
  FakeControl &c = *owned;
  c.window = &w;
  c.parent = parent;
  c.name = n.Attr("name");
  c.className = n.Attr("class");
  c.kind = KindOf(c.className, props, parent);
  w.controls.push_back(std::move(owned));
  // A "title" attribute is read after the "text" property and overwrites it.
  if (auto it = props.find("text"); it != props.end())
    c.text = detail::Utf8ToUtf16(it->second);
  for (const auto &a : n.children)
    if (a->name == "attribute" && a->Attr("name") == "title")
      c.text = detail::Utf8ToUtf16(ValueOf(*a));
  // `std::stoi` throws on text that starts with no number; ReadWindowDefinition catches this.
  if (auto it = props.find("maxLength"); it != props.end())
    c.maxLength = std::stoi(it->second);
  // Only the exact text "true" checks the box; any other value leaves it unchecked.
  if (auto it = props.find("checked"); it != props.end())
    c.value = it->second == "true" ? 1 : 0;
  // A pop-up item without a text property still adds an empty entry, which keeps later items at
  // their indexes.
  if (c.kind == ControlKind::Popup)
    for (const auto &item : n.children)
      if (item->name == "item") {
        const Node *text = nullptr;
        for (const auto &p : item->children)
          if (p->name == "property" && p->Attr("name") == "text")
            text = p.get();
        c.items.push_back(text != nullptr ? detail::Utf8ToUtf16(ValueOf(*text)) : u"");
      }
  // currentIndex is read now but applied only after BuildChildren, because a tab control's pages
  // exist only once its children are built.
  int current = 0;
  if (auto it = props.find("currentIndex"); it != props.end())
    current = std::stoi(it->second);
  BuildChildren(n, &c, w);
  // `value` is 1-based and clamped to the items. For example, currentIndex 5 with 3 items clamps
  // to 2 and stores 3; with no currentIndex it stores 1. An empty pop-up leaves `value` unchanged.
  if (c.kind == ControlKind::Popup && !c.items.empty())
    c.value = std::clamp(current, 0, static_cast<int>(c.items.size()) - 1) + 1;
  // Same clamp over the tab control's pages.
  if (c.kind == ControlKind::Tabs && !c.Pages().empty())
    c.value = std::clamp(current, 0, static_cast<int>(c.Pages().size()) - 1) + 1;
}

} // namespace

OSStatus ReadWindowDefinition(const std::string &text, const std::string &window,
                              std::unique_ptr<FakeWindow> *out, std::string *error) {
  // Cleared first, so every failure returns with `*out` empty.
  out->reset();
  Parse parse;
  XML_Parser parser = XML_ParserCreate("UTF-8");
  if (parser == nullptr) {
    *error = "out of memory";
    return kErrDefinitionUnreadable;
  }
  XML_SetUserData(parser, &parse);
  XML_SetElementHandler(parser, Start, End);
  XML_SetCharacterDataHandler(parser, Text);
  // The whole text is parsed in one call marked final, so the callbacks have built the full tree
  // before this returns.
  bool ok = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
  // The line number and error code are read here because they come from the parser, which is freed
  // next.
  if (!ok)
    *error = "line " + std::to_string(XML_GetCurrentLineNumber(parser)) + ": " +
             XML_ErrorString(XML_GetErrorCode(parser));
  XML_ParserFree(parser);
  if (!ok)
    return kErrDefinitionUnreadable;
  if (!parse.root || parse.root->name != "ui") {
    *error = "no <ui> element";
    return kErrDefinitionUnreadable;
  }
  // Returns without setting `*error` when the window is missing.
  const Node *top = FindWidget(*parse.root, window);
  if (top == nullptr)
    return kErrWindowNotFound;
  auto w = std::make_unique<FakeWindow>();
  try {
    Build(*top, nullptr, *w);
  } catch (const std::exception &) { // a number that is none
    *error = "a number property holds no number";
    return kErrDefinitionUnreadable;
  }
  // The title comes from the top widget's own properties.
  for (const auto &c : top->children)
    if (c->name == "property" && c->Attr("name") == "windowTitle")
      w->title = detail::Utf8ToUtf16(ValueOf(*c));
  // Tab stops follow their order in the document. A name that Named does not resolve is skipped.
  if (const Node *stops = parse.root->Child("tabstops"))
    for (const auto &s : stops->children)
      if (FakeControl *c = w->Named(s->text))
        w->tabOrder.push_back(c);
  *out = std::move(w);
  return noErr;
}

} // namespace hvl::test
