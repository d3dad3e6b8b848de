// The terminal's form model without a terminal: what a person presses, as
// a table of (window, size, keys) -> (focus, field text, result), over the
// window definitions that ship, and what a frame shows at small sizes.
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
#include "paint.h"
#include "text.h"

namespace hvl::term {
namespace {

// Builds the window named "Dialog" from XML text. A failed build fails the test with the builder's
// error and returns null; `notFound` is not read.
std::unique_ptr<UiDefinition> LoadText(const std::string &text) {
  std::string error;
  bool notFound = false;
  Utf8Scope utf8;
  auto def = BuildWindow(text, "Dialog", &notFound, &error);
  EXPECT_TRUE(def) << error;
  return def;
}

// "alert" is generated from an AlertDefinition instead of read from a file. Any other name is read
// from `<HVL_RESOURCES_SOURCE>/<window>.ui`, and a file that cannot be opened reads as empty text.
std::unique_ptr<UiDefinition> Load(const std::string &window) {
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

// Looks only through the focus chain, so a control outside it is reported as nullptr.
Widget *Find(Form &form, const std::string &name) {
  for (Widget *w : form.Definition().focusChain)
    if (w->name == name)
      return w;
  return nullptr;
}

Key CharKey(char32_t c, bool alt = false) {
  Key k;
  k.type = Key::Type::Char;
  k.ch = c;
  k.alt = alt;
  return k;
}

Key FunctionKeyOf(FunctionKey code) {
  Key k;
  k.type = Key::Type::Function;
  k.code = code;
  return k;
}

// One step of a key sequence: "<tab>", "<a-y>" (Alt+y), "<paste:text>",
// "<click:NAME>" (button 1 on a control where the frame shows it), or a
// character typed.
struct Step {
  // The click position is not stored here; Play works it out at the moment of the step, from the
  // layout then in force.
  Key key;
  // Non-empty only for a "<click:NAME>" step.
  std::string clickOn;
};

std::vector<Step> Parse(const std::u32string &keys) {
  // Built once and shared by all calls.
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
    // A character other than '<', or a '<' with no later '>', is typed as itself. For example,
    // "a<b" gives three characters: 'a', '<' and 'b'.
    std::size_t close = keys.find(U'>', i);
    if (keys[i] != U'<' || close == std::u32string::npos) {
      steps.push_back({CharKey(keys[i]), ""});
      continue;
    }
    // The token is everything between '<' and the next '>', so "<paste:x y>" yields "paste:x y".
    std::string token = ToUtf8(keys.substr(i + 1, close - i - 1));
    // The loop's `++i` then steps past the '>'.
    i = close;
    Step s;
    // `rfind(prefix, 0) == 0` matches only at position 0, which makes it a prefix test.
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
      // Only the first character after "a-" is used, sent with Alt.
      s.key = CharKey(FromUtf8(token.substr(2))[0], true);
    } else {
      // An unknown name fails the test and plays a default Key, so the rest of the sequence still
      // runs.
      EXPECT_EQ(named.count(token), 1u) << token;
      s.key = named.count(token) != 0 ? named.at(token) : Key{};
    }
    steps.push_back(s);
  }
  return steps;
}

// What a control shows as its value: a field's text, a pop-up's item, a
// check box's mark, a tab control's page.
std::u32string Shows(const Widget &w) {
  // A pop-up whose `current` is outside its items shows an empty string. A tab control shows the
  // `shown` part of its current page's title as returned by ParseMnemonic.
  switch (w.kind) {
  case WidgetKind::ComboBox:
    return w.current >= 0 && w.current < static_cast<int>(w.items.size())
               ? w.items[static_cast<std::size_t>(w.current)]
               : U"";
  case WidgetKind::CheckBox: return w.checked ? U"[x]" : U"[ ]";
  case WidgetKind::TabWidget: return ParseMnemonic(w.Pages()[std::size_t(w.current)]->title).shown;
  default: return w.text;
  }
}

// What a play leaves: the form, the control names from ControlHit events joined by single spaces,
// and the total of refusals over all steps.
struct Played {
  std::unique_ptr<Form> form;
  std::string hits; // the controls hit, in order
  int refusals = 0;
};

// Plays `keys` as the adapter does: the window laid out before each key,
// and checks after each that the focus is on the page's shown rows and
// every shown control inside the frame.
Played Play(const std::string &window, int columns, int rows, const std::u32string &keys,
            const std::map<std::string, std::u32string> &texts = {}) {
  Played p;
  p.form = std::make_unique<Form>(Load(window));
  Form &form = *p.form;
  // Texts are set before any key, with the cursor after the last character. Typing without Tab
  // therefore appends, as in the case that expects "salesx".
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
    // Laid out before each key because the form handles input, and the click coordinates below are
    // computed, against the current geometry.
    form.Arrange(rows, columns);
    Key key = step.key;
    if (!step.clickOn.empty()) {
      const Widget *w = Find(form, step.clickOn);
      const Geometry &g = form.Where();
      // Screen row of the control: the body's top plus the control's row minus the scroll. For
      // example, bodyTop 2, y 10 and scroll 4 give row 8. The column is one inside the control's
      // left edge. An unknown control gives -1, -1.
      key.mouseY = w != nullptr ? g.bodyTop + w->y - g.scroll : -1;
      key.mouseX = w != nullptr ? g.bodyLeft + w->x + 1 : -1;
    }
    form.Handle(Translate(key));
    // Events are drained after every key, so each ControlHit is recorded once and in order.
    for (const FormEvent &e : form.TakeEvents())
      if (e.kind == EventKind::ControlHit)
        p.hits += (p.hits.empty() ? "" : " ") + e.control->name;
    p.refusals += form.TakeRefusals();
    // Laid out again so the checks below see the result of this key.
    form.Arrange(rows, columns);
    const Geometry &g = form.Where();
    // The layout checks are skipped when the form asks for a larger terminal or is closed.
    if (g.tooSmall || form.Closed())
      continue;
    // The focused control's row must lie in the visible rows from `scroll` up to, but not
    // including, `scroll + bodyRows`.
    if (Widget *f = form.Focus()) {
      EXPECT_GE(f->y, g.scroll) << f->name;
      EXPECT_LT(f->y, g.scroll + g.bodyRows) << f->name;
    }
    // Every shown control in the focus chain must end within the body's width.
    for (Widget *w : form.Definition().focusChain) {
      if (w->Shown()) {
        EXPECT_LE(w->x + w->w, g.bodyColumns) << w->name;
      }
    }
    EXPECT_LE(g.left + g.width, columns);
    // The frame must leave the terminal's last row free.
    EXPECT_LE(g.top + g.height, rows - 1); // the last row is the line of keys
  }
  return p;
}

TEST(TerminalForm, KeySequences) {
  // Each default in Case is the expected outcome when a case leaves that field out: no focus, no
  // field checked, no hits, not closed, no refusals. Designated initializers must name fields in
  // the order declared here.
  struct Case {
    const char *what;
    const char *window;
    int columns = 80, rows = 24;
    std::map<std::string, std::u32string> texts = {};
    std::u32string keys = {};
    const char *focus = "";
    // An empty name skips the value check for that case.
    const char *field = "";  // a control whose value is checked
    std::u32string shows = {}; // its value afterwards
    const char *hits = "";   // the controls hit, in order
    bool closed = false;
    int refusals = 0;
  } const cases[] = {
      // Focus order: the definition's tab stops, round and back.
      {.what = "the first tab stop has the focus", .window = "hvlsetup", .keys = U"",
       .focus = "CNTL_131"},
      {.what = "Tab", .window = "hvlsetup", .keys = U"<tab>", .focus = "CNTL_132"},
      {.what = "Shift+Tab from the first goes round to the last", .window = "hvlsetup",
       .keys = U"<btab>", .focus = "CNTL_130"},
      {.what = "sixteen Tabs come round", .window = "hvlsetup",
       .keys = U"<tab><tab><tab><tab><tab><tab><tab><tab><tab><tab><tab><tab><tab><tab><tab><tab>",
       .focus = "CNTL_131"},
      {.what = "Down and Up outside a field move the focus", .window = "hvlsetup",
       .keys = U"<a-y><down><down><up>", .focus = "CNTL_144", .hits = "CNTL_143"},
      // Enter, Escape, Ctrl+C.
      {.what = "typing into the empty first field, Enter presses OK", .window = "hvlsetup",
       .keys = U"db2<enter>", .focus = "CNTL_131", .field = "CNTL_131", .shows = U"db2",
       .hits = "CNTL_128"},
      {.what = "Enter on a focused button presses it, not the default", .window = "hvlsetup",
       .keys = U"<btab><btab><enter>", .focus = "CNTL_129", .hits = "CNTL_129"},
      {.what = "Escape closes with no hit", .window = "hvlsetup", .keys = U"abc<esc>",
       .focus = "CNTL_131", .closed = true},
      {.what = "Ctrl+C closes", .window = "hvllogin", .keys = U"<c-c>", .focus = "tabs_128",
       .closed = true},
      // Tabbing into a filled field selects its text: typing replaces it.
      {.what = "Tab then typing replaces", .window = "hvlsetup",
       .texts = {{"CNTL_132", U"old text"}}, .keys = U"<tab>new", .focus = "CNTL_132",
       .field = "CNTL_132", .shows = U"new"},
      {.what = "Shift+Tab selects too", .window = "hvlsetup", .texts = {{"CNTL_131", U"sales"}},
       .keys = U"<tab><btab>x", .focus = "CNTL_131", .field = "CNTL_131", .shows = U"x"},
      {.what = "the focus the window opens with selects nothing", .window = "hvlsetup",
       .texts = {{"CNTL_131", U"sales"}}, .keys = U"x", .focus = "CNTL_131",
       .field = "CNTL_131", .shows = U"salesx"},
      {.what = "an arrow ends the selection and keeps the text", .window = "hvlsetup",
       .texts = {{"CNTL_132", U"old"}}, .keys = U"<tab><end>!", .focus = "CNTL_132",
       .field = "CNTL_132", .shows = U"old!"},
      {.what = "Backspace on a selection clears it", .window = "hvlsetup",
       .texts = {{"CNTL_132", U"old"}}, .keys = U"<tab><bs>", .focus = "CNTL_132",
       .field = "CNTL_132", .shows = U""},
      {.what = "a paste replaces a selection", .window = "hvlsetup",
       .texts = {{"CNTL_132", U"old"}}, .keys = U"<tab><paste:new one>", .focus = "CNTL_132",
       .field = "CNTL_132", .shows = U"new one"},
      // Editing keys.
      {.what = "Home, Right, Delete, End, Backspace", .window = "hvlsetup",
       .texts = {{"CNTL_131", U"abcdef"}}, .keys = U"<home><right><del><end><bs>",
       .focus = "CNTL_131", .field = "CNTL_131", .shows = U"acde"},
      {.what = "Ctrl+K cuts to the end", .window = "hvlsetup", .texts = {{"CNTL_131", U"abc"}},
       .keys = U"<left><c-k>", .focus = "CNTL_131", .field = "CNTL_131", .shows = U"ab"},
      {.what = "Ctrl+U cuts to the start", .window = "hvlsetup", .texts = {{"CNTL_131", U"abc"}},
       .keys = U"<left><c-u>", .focus = "CNTL_131", .field = "CNTL_131", .shows = U"c"},
      {.what = "Ctrl+A and Ctrl+E", .window = "hvlsetup", .texts = {{"CNTL_131", U"bc"}},
       .keys = U"<c-a>a<c-e>d", .focus = "CNTL_131", .field = "CNTL_131", .shows = U"abcd"},
      {.what = "a space is text in a field", .window = "hvlsetup", .keys = U"a b",
       .focus = "CNTL_131", .field = "CNTL_131", .shows = U"a b"},
      {.what = "wide and astral characters are one character each", .window = "hvlsetup",
       .keys = U"東\U0001F600<bs>", .focus = "CNTL_131", .field = "CNTL_131", .shows = U"東"},
      // Bounds: the port takes 6 characters.
      {.what = "a seventh character is refused", .window = "hvlsetup",
       .keys = U"<tab><tab><tab><tab><tab>1234567", .focus = "CNTL_136", .field = "CNTL_136",
       .shows = U"123456", .refusals = 1},
      {.what = "a paste beyond the bound is refused whole", .window = "hvlsetup",
       .texts = {{"CNTL_136", U"12"}}, .keys = U"<a-p><end><paste:34567>", .focus = "CNTL_136",
       .field = "CNTL_136", .shows = U"12", .refusals = 1},
      {.what = "a paste within the bound", .window = "hvlsetup", .texts = {{"CNTL_136", U"12"}},
       .keys = U"<a-p><end><paste:3456>", .focus = "CNTL_136", .field = "CNTL_136",
       .shows = U"123456"},
      {.what = "a pasted line end is no Enter", .window = "hvlsetup",
       .keys = U"<paste:a\nb>", .focus = "CNTL_131", .field = "CNTL_131", .shows = U"",
       .refusals = 1},
      {.what = "a paste that did not come whole", .window = "hvlsetup", .keys = U"<bad-paste>",
       .focus = "CNTL_131", .field = "CNTL_131", .shows = U"", .refusals = 1},
      {.what = "a paste on a button", .window = "confirmation", .keys = U"<paste:y>",
       .focus = "CNTL_3001", .refusals = 1},
      // Mnemonics: Alt anywhere, a letter alone outside a field.
      {.what = "a label's mnemonic focuses its field and selects", .window = "hvlsetup",
       .texts = {{"CNTL_132", U"old"}}, .keys = U"<a-e>x", .focus = "CNTL_132",
       .field = "CNTL_132", .shows = U"x"},
      {.what = "a check box's mnemonic toggles it", .window = "hvlsetup", .keys = U"<a-y>",
       .focus = "CNTL_143", .field = "CNTL_143", .shows = U"[x]", .hits = "CNTL_143"},
      {.what = "a letter outside a field is a mnemonic", .window = "hvlsetup",
       .keys = U"<a-y>n", .focus = "CNTL_144", .field = "CNTL_144", .shows = U"[x]",
       .hits = "CNTL_143 CNTL_144"},
      {.what = "a letter in a field is text", .window = "hvlsetup", .keys = U"n",
       .focus = "CNTL_131", .field = "CNTL_144", .shows = U"[ ]"},
      {.what = "a mnemonic nobody has", .window = "hvlsetup", .keys = U"<a-q>",
       .focus = "CNTL_131", .refusals = 1},
      {.what = "a button's mnemonic presses it", .window = "hvlsetup", .keys = U"<a-a>",
       .focus = "CNTL_130", .hits = "CNTL_130"},
      // Check boxes.
      {.what = "Space toggles, twice back", .window = "hvlsetup", .keys = U"<a-y> ",
       .focus = "CNTL_143", .field = "CNTL_143", .shows = U"[ ]",
       .hits = "CNTL_143 CNTL_143"},
      {.what = "a click toggles", .window = "hvlsetup", .keys = U"<click:CNTL_145>",
       .focus = "CNTL_145", .field = "CNTL_145", .shows = U"[x]", .hits = "CNTL_145"},
      // Pop-ups.
      {.what = "Down opens the list, Down and Enter choose", .window = "hvlsetup",
       .keys = U"<tab><tab><tab><down><down><enter>", .focus = "CNTL_134", .field = "CNTL_134",
       .shows = U"Named pipes", .hits = "CNTL_134"},
      {.what = "Escape closes the list only", .window = "hvlsetup",
       .keys = U"<tab><tab><tab><down><down><esc>", .focus = "CNTL_134", .field = "CNTL_134",
       .shows = U"TCP/IP"},
      {.what = "a letter in the list goes to its item", .window = "hvlsetup",
       .keys = U"<tab><tab><tab> s<enter>", .focus = "CNTL_134", .field = "CNTL_134",
       .shows = U"Shared memory", .hits = "CNTL_134"},
      {.what = "End goes to the last item", .window = "hvlsetup",
       .keys = U"<tab><tab><tab> <end> ", .focus = "CNTL_134", .field = "CNTL_134",
       .shows = U"IPX/SPX", .hits = "CNTL_134"},
      {.what = "an empty pop-up opens no list, nor is a letter its mnemonic",
       .window = "hvlsetup", .keys = U"<tab><tab> x", .focus = "CNTL_133", .refusals = 2},
      // Pages.
      {.what = "Ctrl+PgDn chooses the next page", .window = "hvllogin", .keys = U"<c-pgdn>",
       .focus = "tabs_128", .field = "tabs_128", .shows = U"Server", .hits = "tabs_128"},
      {.what = "Ctrl+PgUp goes round", .window = "hvllogin", .keys = U"<c-pgup>",
       .focus = "tabs_128", .field = "tabs_128", .shows = U"Options", .hits = "tabs_128"},
      {.what = "Right on the bar", .window = "hvllogin", .keys = U"<right>", .focus = "tabs_128",
       .field = "tabs_128", .shows = U"Server", .hits = "tabs_128"},
      {.what = "a page's mnemonic, then Tab skips the hidden pages", .window = "hvllogin",
       .keys = U"<a-p><tab>", .focus = "CNTL_160", .field = "tabs_128", .shows = U"Options",
       .hits = "tabs_128"},
      {.what = "a click on a title", .window = "hvllogin", .keys = U"<click:tabs_128>",
       .focus = "tabs_128", .field = "tabs_128", .shows = U"Login", .hits = "tabs_128"},
      {.what = "a field on a hidden page takes no mnemonic", .window = "hvllogin",
       .keys = U"<a-h>", .focus = "tabs_128", .refusals = 1},
      // The confirmation box and a generated alert.
      {.what = "Enter answers the default, No", .window = "confirmation", .keys = U"<enter>",
       .focus = "CNTL_3001", .hits = "CNTL_3001"},
      {.what = "y answers Yes", .window = "confirmation", .keys = U"y", .focus = "CNTL_3000",
       .hits = "CNTL_3000"},
      {.what = "Right and Space", .window = "confirmation", .keys = U"<right> ",
       .focus = "CNTL_3000", .hits = "CNTL_3000"},
      {.what = "the alert's first button is the default", .window = "alert", .keys = U"<enter>",
       .focus = "button_1", .hits = "button_1"},
      {.what = "the alert's mnemonics", .window = "alert", .keys = U"k", .focus = "button_2",
       .hits = "button_2"},
      {.what = "the alert takes no text", .window = "alert", .keys = U"<paste:x><esc>",
       .focus = "button_1", .closed = true, .refusals = 1},
      // Small sizes: the page scrolls to the focus down to 60x16; below, a
      // request for a larger terminal that Escape still leaves.
      {.what = "60x16: the last button is reached", .window = "hvlsetup", .columns = 60,
       .rows = 16, .keys = U"<btab><enter>", .focus = "CNTL_130", .hits = "CNTL_130"},
      {.what = "60x16: back to the top", .window = "hvlsetup", .columns = 60, .rows = 16,
       .keys = U"<btab><tab>a", .focus = "CNTL_131", .field = "CNTL_131", .shows = U"a"},
      {.what = "60x20: the login's options", .window = "hvllogin", .columns = 60, .rows = 20,
       .keys = U"<a-p><tab> ", .focus = "CNTL_160", .field = "CNTL_160", .shows = U" ",
       .hits = "tabs_128"},
      {.what = "60x16: the list fits above or below", .window = "hvllogin", .columns = 60,
       .rows = 16, .keys = U"<c-pgdn><a-o><down><up><up><enter>", .focus = "CNTL_156",
       .field = "CNTL_156", .shows = U"TCP/IP", .hits = "tabs_128 CNTL_156"},
      {.what = "59 columns: keys wait", .window = "hvlsetup", .columns = 59, .rows = 24,
       .keys = U"ab<enter>", .focus = "CNTL_131", .field = "CNTL_131", .shows = U"",
       .refusals = 3},
      {.what = "40x12: Escape still cancels", .window = "confirmation", .columns = 40,
       .rows = 12, .keys = U"<esc>", .focus = "CNTL_3001", .closed = true},
  };
  // SCOPED_TRACE adds the case's `what` to every failure inside this iteration.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Played p = Play(c.window, c.columns, c.rows, c.keys, c.texts);
    Form &form = *p.form;
    Widget *focus = form.Focus();
    // No focus compares as the empty name.
    EXPECT_EQ(focus != nullptr ? focus->name : "", c.focus);
    if (*c.field != '\0') {
      Widget *w = Find(form, c.field);
      // ASSERT returns from the whole TEST, so the cases after a missing field are not run.
      ASSERT_NE(w, nullptr);
      // Compared as UTF-8 so that failures print readable text.
      EXPECT_EQ(ToUtf8(Shows(*w)), ToUtf8(c.shows));
    }
    EXPECT_EQ(p.hits, c.hits);
    EXPECT_EQ(form.Closed(), c.closed);
    EXPECT_EQ(p.refusals, c.refusals);
  }
}

// The keys a person can press, said for the control they are on.
TEST(TerminalForm, TheLineOfKeysFollowsTheFocus) {
  // `says` is a piece that must appear somewhere in KeysLine, not the whole line.
  struct Case {
    const char *window;
    std::u32string keys;
    std::u32string says;
  } const cases[] = {
      {"hvlsetup", U"", U"Ctrl+U clear"},        // a field
      {"hvlsetup", U"", U"Enter OK"},            // the default button
      {"hvlsetup", U"<a-y>", U"Space check"},    // a check box
      {"hvlsetup", U"<tab><tab><tab>", U"list"}, // a pop-up
      {"hvlsetup", U"<tab><tab><tab> ", U"Up/Down choose"},
      {"hvllogin", U"", U"Left/Right page"},
      {"confirmation", U"", U"Enter/Space press"},
  };
  for (const auto &c : cases) {
    // Every case is played at 80x24.
    Played p = Play(c.window, 80, 24, c.keys);
    std::u32string line = p.form->KeysLine();
    EXPECT_NE(line.find(c.says), std::u32string::npos) << c.window << ": " << ToUtf8(line);
  }
}

// A canvas that keeps the characters, for reading frames back.
class GridCanvas final : public Canvas {
public:
  // Starts as `rows` lines of `columns` spaces each.
  GridCanvas(int rows, int columns)
      : lines_(static_cast<std::size_t>(rows),
               std::u32string(static_cast<std::size_t>(columns), U' ')) {}
  int Rows() const override { return static_cast<int>(lines_.size()); }
  // Reads the width from the first line, so the canvas needs at least one row.
  int Columns() const override { return static_cast<int>(lines_[0].size()); }
  // Writes at most `width` characters, one cell per char32_t, with no wide-character handling. The
  // attribute argument is ignored, and Set drops anything outside the grid.
  void Put(int y, int x, const std::u32string &text, int width, unsigned) override {
    for (std::size_t i = 0; i < text.size() && static_cast<int>(i) < width; ++i)
      Set(y, x + static_cast<int>(i), text[i]);
  }
  void HorizontalLine(int y, int x, int width) override {
    for (int i = 0; i < width; ++i)
      Set(y, x + i, U'-');
  }
  // Fills the whole rectangle: '-' on the top and bottom rows (corners included, because rows are
  // tested first), '|' on the side columns, and spaces inside, which clears what was there.
  void Frame(int y, int x, int height, int width) override {
    for (int r = y; r < y + height; ++r)
      for (int c = x; c < x + width; ++c)
        Set(r, c, r == y || r == y + height - 1 ? U'-' : c == x || c == x + width - 1 ? U'|' : U' ');
  }
  void PlaceCursor(int, int) override {}
  // Joins the lines, each ending in a newline.
  std::string Text() const {
    std::string all;
    for (const auto &l : lines_)
      all += ToUtf8(l) + "\n";
    return all;
  }
  // Searches the joined text, so a pattern without a newline matches only within one line.
  bool Has(const char *s) const { return Text().find(s) != std::string::npos; }

private:
  // Cells outside the grid are silently ignored.
  void Set(int y, int x, char32_t c) {
    if (y >= 0 && y < Rows() && x >= 0 && x < Columns())
      lines_[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = c;
  }
  std::vector<std::u32string> lines_;
};

// Lays the form out at the canvas's size before painting, so the frame matches the size read back.
std::string Frame(Played &p, int columns, int rows) {
  Utf8Scope utf8;
  GridCanvas canvas(rows, columns);
  p.form->Arrange(rows, columns);
  Paint(*p.form, p.form->Definition().windowTitle, true, canvas);
  return canvas.Text();
}

TEST(TerminalForm, SmallSizesScrollAndSaySo) {
  // Too small: one line with the size needed, nothing of the window.
  Played tiny = Play("hvlsetup", 40, 12, U"");
  // At 40x12 the frame must carry the request for 60x16 and none of the window, so no "OK".
  std::string frame = Frame(tiny, 40, 12);
  EXPECT_NE(frame.find("Needs a 60x16 terminal (Esc cancels)"), std::string::npos) << frame;
  EXPECT_EQ(frame.find("OK"), std::string::npos) << frame;
  // At 60x16 the page shows its top and says there is more below; at its
  // last button, the bottom and that there is more above.
  Played top = Play("hvlsetup", 60, 16, U"");
  frame = Frame(top, 60, 16);
  EXPECT_NE(frame.find("Description:"), std::string::npos) << frame;
  EXPECT_NE(frame.find("\u2193more"), std::string::npos) << frame;
  EXPECT_EQ(frame.find("\u2191more"), std::string::npos) << frame;
  // "Cancel ]" is how the Cancel button's text reads on the canvas; at the top of the page it is
  // not visible.
  EXPECT_EQ(frame.find("Cancel ]"), std::string::npos) << frame;
  EXPECT_NE(frame.find("Enter OK"), std::string::npos) << frame; // the line of keys
  // Shift+Tab from the first stop goes round to the last button, so the page scrolls to its
  // bottom.
  Played bottom = Play("hvlsetup", 60, 16, U"<btab>");
  frame = Frame(bottom, 60, 16);
  EXPECT_NE(frame.find("Cancel ]"), std::string::npos) << frame;
  EXPECT_NE(frame.find("\u2191more"), std::string::npos) << frame;
  // At 80x24 everything fits and nothing scrolls.
  Played whole = Play("hvlsetup", 80, 24, U"");
  frame = Frame(whole, 80, 24);
  EXPECT_NE(frame.find("Cancel ]"), std::string::npos) << frame;
  // No "more" mark of either kind when nothing scrolls.
  EXPECT_EQ(frame.find("more"), std::string::npos) << frame;
}

TEST(TerminalForm, ALongListScrollsWithMarks) {
  // A dialog holding a single pop-up with 40 items, "item 1" to "item 40", so its list cannot fit
  // in 24 rows.
  std::string ui = "<ui><widget class='QDialog' name='Dialog'><layout class='QVBoxLayout'>"
                   "<item><widget class='QComboBox' name='list'>";
  for (int i = 1; i <= 40; ++i)
    ui += "<item><property name='text'><string>item " + std::to_string(i) +
          "</string></property></item>";
  ui += "</widget></item></layout></widget></ui>";
  Form form(LoadText(ui));
  Utf8Scope utf8;
  // Arranges before and after each key, as Play does.
  auto press = [&](Key key) {
    form.Arrange(24, 80);
    form.Handle(Translate(key));
    form.Arrange(24, 80);
  };
  // A space opens the focused pop-up's list.
  press(CharKey(U' '));
  const Geometry &g = form.Where();
  ASSERT_NE(form.OpenPopup(), nullptr);
  // The list shows fewer rows than it has items, so it must scroll.
  EXPECT_LT(g.menuRows, 40);
  // With 24 rows, the line of keys is row 23; the list's rows plus two more must not pass it.
  EXPECT_LE(g.menuTop + g.menuRows + 2, 23); // above the line of keys
  GridCanvas canvas(24, 80);
  Paint(form, U"", true, canvas);
  EXPECT_TRUE(canvas.Has("\u2193more"));
  EXPECT_FALSE(canvas.Has("\u2191more"));
  press(FunctionKeyOf(FunctionKey::End));
  // After End, the visible rows end exactly at the 40th item.
  EXPECT_EQ(form.Where().menuFirst + form.Where().menuRows, 40);
  GridCanvas end(24, 80);
  Paint(form, U"", true, end);
  EXPECT_TRUE(end.Has("\u2191more"));
  EXPECT_FALSE(end.Has("\u2193more"));
  EXPECT_TRUE(end.Has("item 40"));
  // One PageUp from the end must not reach the top of a 40-item list.
  press(FunctionKeyOf(FunctionKey::PageUp));
  EXPECT_GT(form.Where().menuFirst, 0);
  // Enter closes the list and keeps an item chosen, so the pop-up shows one of the "item N" texts.
  press(CharKey(13));
  EXPECT_EQ(form.OpenPopup(), nullptr);
  EXPECT_EQ(ToUtf8(Shows(*Find(form, "list"))).rfind("item ", 0), 0u);
}

} // namespace
} // namespace hvl::term
