// Playing keys to a window's form without a terminal, for the form and
// paint tests: the shipped definitions (or a generated alert) loaded, key
// sequences written as "<tab>x<enter>", and the adapter's order of layout
// and input kept.
#ifndef HVL_TESTS_TERMINAL_FORM_PLAY_H
#define HVL_TESTS_TERMINAL_FORM_PLAY_H
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "alert.h"
#include "builder.h"
#include "form.h"
#include "keys.h"
#include "termtext.h"

namespace hvl::term {

inline std::unique_ptr<UiDefinition> LoadText(const std::string &text) {
  std::string error;
  bool notFound = false;
  Utf8Scope utf8;
  auto def = BuildWindow(text, "Dialog", &notFound, &error);
  EXPECT_TRUE(def) << error;
  return def;
}

inline std::unique_ptr<UiDefinition> Load(const std::string &window) {
  if (window == "alert") {
    AlertDefinition alert;
    alert.title = "Driver";
    alert.message = "The driver is installed already. Replace it with this one?";
    alert.buttons = {"&Replace", "&Keep"};
    return MakeAlertWindow(alert);
  }
  std::ifstream in(std::string(HVL_RESOURCES_SOURCE) + "/" + window + ".ui");
  std::stringstream s;
  s << in.rdbuf();
  return LoadText(s.str());
}

inline Widget *Find(Form &form, const std::string &name) {
  for (Widget *w : form.Definition().focusChain)
    if (w->name == name)
      return w;
  return nullptr;
}

inline Key CharKey(char32_t c, bool alt = false) {
  Key k;
  k.type = Key::Type::Char;
  k.ch = c;
  k.alt = alt;
  return k;
}

inline Key FunctionKeyOf(FunctionKey code) {
  Key k;
  k.type = Key::Type::Function;
  k.code = code;
  return k;
}

// One step of a key sequence: "<tab>", "<a-y>" (Alt+y), "<paste:text>",
// "<click:NAME>" (button 1 on a control where the frame shows it), or a
// character typed.
struct Step {
  Key key;
  std::string clickOn;
};

inline std::vector<Step> Parse(const std::u32string &keys) {
  static const std::map<std::string, Key> named = {
      {"tab", CharKey(9)},
      {"enter", CharKey(13)},
      {"esc", CharKey(27)},
      {"c-c", CharKey(3)},
      {"c-u", CharKey(21)},
      {"c-k", CharKey(11)},
      {"c-a", CharKey(1)},
      {"c-e", CharKey(5)},
      {"bs", CharKey(127)},
      {"btab", FunctionKeyOf(FunctionKey::BackTab)},
      {"up", FunctionKeyOf(FunctionKey::Up)},
      {"down", FunctionKeyOf(FunctionKey::Down)},
      {"left", FunctionKeyOf(FunctionKey::Left)},
      {"right", FunctionKeyOf(FunctionKey::Right)},
      {"home", FunctionKeyOf(FunctionKey::Home)},
      {"end", FunctionKeyOf(FunctionKey::End)},
      {"del", FunctionKeyOf(FunctionKey::Delete)},
      {"pgdn", FunctionKeyOf(FunctionKey::PageDown)},
      {"c-pgdn", FunctionKeyOf(FunctionKey::CtrlPageDown)},
      {"c-pgup", FunctionKeyOf(FunctionKey::CtrlPageUp)},
  };
  std::vector<Step> steps;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    std::size_t close = keys.find(U'>', i);
    if (keys[i] != U'<' || close == std::u32string::npos) {
      steps.push_back({CharKey(keys[i]), ""});
      continue;
    }
    std::string token = ToUtf8(keys.substr(i + 1, close - i - 1));
    i = close;
    Step s;
    if (token.rfind("paste:", 0) == 0) {
      s.key.type = Key::Type::Paste;
      s.key.text = FromUtf8(token.substr(6));
    } else if (token == "bad-paste") {
      s.key.type = Key::Type::Paste;
      s.key.whole = false;
    } else if (token.rfind("click:", 0) == 0) {
      s.key.type = Key::Type::Mouse;
      s.clickOn = token.substr(6);
    } else if (token.rfind("a-", 0) == 0) {
      s.key = CharKey(FromUtf8(token.substr(2))[0], true);
    } else {
      EXPECT_EQ(named.count(token), 1u) << token;
      s.key = named.count(token) != 0 ? named.at(token) : Key{};
    }
    steps.push_back(s);
  }
  return steps;
}

// What a control shows as its value: a field's text, a pop-up's item, a
// check box's mark, a tab control's page.
inline std::u32string Shows(const Widget &w) {
  switch (w.kind) {
  case ControlKind::Popup:
    return w.current >= 0 && w.current < static_cast<int>(w.items.size())
               ? w.items[static_cast<std::size_t>(w.current)]
               : U"";
  case ControlKind::Check: return w.checked ? U"[x]" : U"[ ]";
  case ControlKind::Tabs: return ParseMnemonic(w.Pages()[std::size_t(w.current)]->title).shown;
  default: return w.text;
  }
}

struct Played {
  std::unique_ptr<Form> form;
  std::string hits; // the controls hit, in order
  int refusals = 0;
};

// Plays `keys` as the adapter does: the window laid out before each key,
// and checks after each that the focus is on the page's shown rows and
// every shown control inside the frame.
inline Played Play(const std::string &window, int columns, int rows, const std::u32string &keys,
                   const std::map<std::string, std::u32string> &texts = {}) {
  Played p;
  p.form = std::make_unique<Form>(Load(window));
  Form &form = *p.form;
  for (const auto &[name, text] : texts) {
    Widget *w = Find(form, name);
    EXPECT_NE(w, nullptr) << name;
    if (w != nullptr) {
      w->text = text;
      w->cursor = static_cast<int>(text.size());
    }
  }
  Utf8Scope utf8;
  for (const Step &step : Parse(keys)) {
    form.Arrange(rows, columns);
    Key key = step.key;
    if (!step.clickOn.empty()) {
      const Widget *w = Find(form, step.clickOn);
      const Geometry &g = form.Where();
      key.mouseY = w != nullptr ? g.bodyTop + w->y - g.scroll : -1;
      key.mouseX = w != nullptr ? g.bodyLeft + w->x + 1 : -1;
    }
    form.Handle(Translate(key));
    for (const FormEvent &e : form.TakeEvents())
      if (e.kind == EventKind::ControlHit)
        p.hits += (p.hits.empty() ? "" : " ") + e.control->name;
    p.refusals += form.TakeRefusals();
    form.Arrange(rows, columns);
    const Geometry &g = form.Where();
    if (g.tooSmall || form.Closed())
      continue;
    if (Widget *f = form.Focus()) {
      EXPECT_GE(f->y, g.scroll) << f->name;
      EXPECT_LT(f->y, g.scroll + g.bodyRows) << f->name;
    }
    for (Widget *w : form.Definition().focusChain) {
      if (w->Shown()) {
        EXPECT_LE(w->x + w->w, g.bodyColumns) << w->name;
      }
    }
    EXPECT_LE(g.left + g.width, columns);
    EXPECT_LE(g.top + g.height, rows - 1); // the last row is the line of keys
  }
  return p;
}

} // namespace hvl::term

#endif
