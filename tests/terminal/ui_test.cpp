// The terminal front end's reading of window definitions: the bundle's three
// windows come out with every control their dialog's table names, of the
// right kind and on the right page, and lay out within 80 x 24 cells; bad
// documents are refused with a reason, never read half.
#include <fstream>
#include <map>
#include <span>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "dialogs/confirmation_controls.h"
#include "dialogs/controls.h"
#include "dialogs/login_controls.h"
#include "toolkit/display.h"
#include "builder.h"
#include "form.h"
#include "layout.h"
#include "termtext.h"

namespace hvl::term {
namespace {

std::unique_ptr<UiDefinition> Load(const std::string &file) {
  std::ifstream in(std::string(HVL_RESOURCES_SOURCE) + "/" + file);
  std::stringstream s;
  s << in.rdbuf();
  std::string error;
  bool notFound = false;
  Utf8Scope utf8;
  auto def = BuildWindow(s.str(), "Dialog", &notFound, &error);
  EXPECT_TRUE(def) << file << ": " << error;
  return def;
}

Widget *Find(UiDefinition &def, ControlID id) {
  std::string name = ControlName(id);
  for (Widget *w : def.focusChain)
    if (w->name == name)
      return w;
  return nullptr;
}

TEST(TerminalDefinitions, EveryControlOfTheTablesIsThere) {
  const std::map<std::string, std::span<const ControlSpec>> tables = {
      {"hvlsetup.ui", kSetupControls},
      {"hvllogin.ui", kLoginControls},
      {"confirmation.ui", kConfirmControls},
  };
  for (const auto &[file, specs] : tables) {
    auto def = Load(file);
    ASSERT_TRUE(def);
    for (const ControlSpec &spec : specs) {
      Widget *w = Find(*def, spec.id);
      ASSERT_NE(w, nullptr) << file << " " << spec.id.id;
      EXPECT_EQ(w->kind, spec.kind) << file << " " << w->name;
      if (spec.pane != 0 && spec.kind != ControlKind::Pane) {
        // Inside the pane of its page.
        Widget *pane = Find(*def, {kSigTabs, spec.pane});
        bool inside = false;
        for (Widget *p = w->parent; p != nullptr; p = p->parent)
          inside = inside || p == pane;
        EXPECT_TRUE(inside) << file << " " << w->name;
      }
    }
  }
}

// Each widget gets its kind from its class as it is read; a line edit's
// echo mode makes it a password field, and a tab control's pages are panes.
TEST(TerminalDefinitions, EachClassGivesItsKind) {
  auto widget = [](const char *cls, const char *name, const std::string &inside = "") {
    return std::string("<widget class='") + cls + "' name='" + name + "'>" + inside + "</widget>";
  };
  auto echo = [](const char *mode) {
    return std::string("<property name='echoMode'><enum>QLineEdit::") + mode + "</enum></property>";
  };
  std::string page = widget("QGroupBox", "group", widget("QLabel", "onPage"));
  std::string body = widget("QLineEdit", "edit") + widget("QLineEdit", "hidden", echo("Password")) +
                     widget("QLineEdit", "normal", echo("Normal")) +
                     widget("QLineEdit", "onEdit", echo("PasswordEchoOnEdit")) +
                     widget("QLabel", "echoLabel", echo("Password")) +
                     widget("QComboBox", "popup") + widget("QCheckBox", "check") +
                     widget("QRadioButton", "radio") + widget("QPushButton", "button") +
                     widget("QToolButton", "tool") + widget("QLabel", "label") +
                     widget("QFrame", "frame") +
                     widget("QTabWidget", "tabs",
                            widget("QWidget", "page1", page) + widget("QWidget", "page2") +
                                widget("QTabWidget", "inner", widget("QWidget", "innerPage")));
  std::string error;
  bool notFound = false;
  auto def = BuildWindow("<ui>" + widget("QDialog", "Dialog", body) + "</ui>", "Dialog", &notFound,
                         &error);
  ASSERT_TRUE(def) << error;
  const std::map<std::string, ControlKind> want = {
      {"Dialog", ControlKind::Group},    {"edit", ControlKind::Edit},
      {"hidden", ControlKind::Password}, {"normal", ControlKind::Edit},
      {"onEdit", ControlKind::Edit},     {"echoLabel", ControlKind::Label},
      {"popup", ControlKind::Popup},     {"check", ControlKind::Check},
      {"radio", ControlKind::Check},     {"button", ControlKind::Button},
      {"tool", ControlKind::Button},     {"label", ControlKind::Label},
      {"frame", ControlKind::Group},     {"tabs", ControlKind::Tabs},
      {"page1", ControlKind::Pane},      {"group", ControlKind::Group},
      {"onPage", ControlKind::Label},    {"page2", ControlKind::Pane},
      {"inner", ControlKind::Tabs},      {"innerPage", ControlKind::Pane},
  };
  ASSERT_EQ(def->focusChain.size(), want.size());
  std::map<std::string, Widget *> byName;
  for (Widget *w : def->focusChain) {
    byName[w->name] = w;
    ASSERT_EQ(want.count(w->name), 1u) << w->name;
    EXPECT_EQ(w->kind, want.at(w->name)) << w->name;
  }
  // The pages of the outer tab control: its panes, not the tab control
  // that is one of its children.
  EXPECT_EQ(byName["tabs"]->Pages(), (std::vector<Widget *>{byName["page1"], byName["page2"]}));
}

TEST(TerminalDefinitions, WhatTheDefinitionsSayIsKept) {
  auto setup = Load("hvlsetup.ui");
  ASSERT_TRUE(setup);
  EXPECT_EQ(ToUtf8(setup->windowTitle), "Halvern Generic ODBC Data Source Setup");
  EXPECT_EQ(Find(*setup, {kSigControl, 131})->maxLength, 32);
  EXPECT_TRUE(Find(*setup, {kSigControl, kSetupOk})->isDefault);
  EXPECT_EQ(ParseMnemonic(Find(*setup, {kSigControl, 143})->text).key, U'y'); // Read onl&y
  EXPECT_EQ(Find(*setup, {kSigControl, 134})->items.size(), 4u);              // the protocols
  // The tab order of the definition comes first.
  auto login = Load("hvllogin.ui");
  ASSERT_TRUE(login);
  EXPECT_EQ(login->focusChain[0]->name, "tabs_128");
  EXPECT_EQ(login->focusChain[1]->name, "CNTL_140");
  EXPECT_EQ(login->focusChain[3]->name, "CNTL_142");
  Widget *tabs = Find(*login, {kSigTabs, kLoginTabs});
  ASSERT_EQ(tabs->Pages().size(), 3u);
  EXPECT_EQ(ParseMnemonic(tabs->Pages()[2]->title).shown, U"Options");
  // Only the chosen page is shown.
  EXPECT_TRUE(Find(*login, {kSigControl, 142})->Shown());
  EXPECT_FALSE(Find(*login, {kSigControl, 155})->Shown());
  auto confirm = Load("confirmation.ui");
  ASSERT_TRUE(confirm);
  EXPECT_TRUE(Find(*confirm, {kSigControl, kConfirmNo})->isDefault);
}

TEST(TerminalDefinitions, EveryWindowFitsTheSmallestTerminal) {
  // What odbcadm asks of a terminal before it opens a dialog there is the
  // front end's own smallest size.
  EXPECT_EQ(display::kTerminalDialogColumns, kSmallestColumns);
  EXPECT_EQ(display::kTerminalDialogLines, kSmallestRows);
  Utf8Scope utf8;
  for (const char *file : {"hvlsetup.ui", "hvllogin.ui", "confirmation.ui"}) {
    auto def = Load(file);
    ASSERT_TRUE(def);
    Measure(*def->root);
    int width = def->root->minWidth;
    EXPECT_LE(width + 4, kSmallestColumns) << file;
    EXPECT_LE(HeightAt(*def->root, 76) + 4, 23) << file; // all of it at 80x24
    // Laid out at the smallest width and at the full one, no control leaves
    // the window or overlaps another on its row.
    for (int content : {width, kSmallestColumns - 4, 76}) {
      Place(*def->root, 0, 0, content, HeightAt(*def->root, content));
      std::vector<Widget *> shown;
      for (Widget *w : def->focusChain)
        if (w->Shown() && !w->HoldsOthers() && w->kind != ControlKind::Tabs)
          shown.push_back(w);
      for (Widget *a : shown) {
        EXPECT_GE(a->x, 0) << file << " " << a->name;
        EXPECT_LE(a->x + a->w, content) << file << " " << a->name;
        for (Widget *b : shown) {
          if (a != b && a->y == b->y) {
            EXPECT_TRUE(a->x + a->w <= b->x || b->x + b->w <= a->x)
                << file << " " << a->name << " " << b->name;
          }
        }
      }
    }
  }
}

TEST(TerminalText, WidthsAndWrapping) {
  Utf8Scope utf8;
  EXPECT_EQ(TextWidth(U"Köln"), 4);
  EXPECT_EQ(TextWidth(U"東京"), 4);
  EXPECT_EQ(FromUtf8("K\xC3\xB6ln \xE6\x9D\xB1"), U"Köln 東");
  EXPECT_EQ(FromUtf8("a\xFF"
                     "b"),
            U"a\uFFFDb"); // a stray byte
  EXPECT_EQ(FromUtf16(ToUtf16(U"a\U0001F600")), U"a\U0001F600");
  EXPECT_EQ(ToUtf8(U"db \U0001F600 \U0001D54F"), "db \xF0\x9F\x98\x80 \xF0\x9D\x95\x8F");
  EXPECT_EQ(TextWidth(U"db \U0001F600 \U0001D54F"), 7); // the emoji takes two columns
  // What has no character is shown as U+FFFD, never as another character.
  EXPECT_EQ(FromUtf8("\xC0\xAF"), U"\uFFFD\uFFFD"); // an overlong slash
  EXPECT_EQ(FromUtf16({u'\xD83D', u'x', u'\xDE00'}), U"\uFFFDx\uFFFD");
  EXPECT_EQ(ToUtf16({char32_t{0x110000}, char32_t{0xD800}}), u"\uFFFD\uFFFD");
  EXPECT_EQ(ToUtf8({char32_t{0x110000}}), "\xEF\xBF\xBD");
  EXPECT_EQ(
      Wrap(U"Are you sure you want to overwrite this driver", 20),
      (std::vector<std::u32string>{U"Are you sure you", U"want to overwrite", U"this driver"}));
  EXPECT_EQ(Wrap(U"東京東京東京", 5), (std::vector<std::u32string>{U"東京", U"東京", U"東京"}));
  Mnemonic m = ParseMnemonic(U"Fish && &Chips");
  EXPECT_EQ(m.shown, U"Fish & Chips");
  EXPECT_EQ(m.index, 7);
  EXPECT_EQ(m.key, U'c');
}

TEST(TerminalDefinitions, BadDocumentsAreRefusedWithAReason) {
  struct {
    const char *text;
    const char *reason;
  } const cases[] = {
      {"", "line 1: no element found"},                        // empty
      {"<ui><widget></ui>", "line 1: mismatched tag"},         // an element left open
      {"<ui a=b/>", "line 1: not well-formed"},                // an attribute without quotes
      {"<ui>\n&bogus;</ui>", "line 2: undefined entity"},      // the line is the entity's
      {"<ui>&#0;</ui>", "reference to invalid character"},     // NUL
      {"<ui>&#xD800;</ui>", "reference to invalid character"}, // a surrogate
      {"<ui/><ui/>", "junk after document element"},           // a second root
      {"<ui", "line 1: unclosed token"},                       // cut short
      {"<ui a='\xC0\xAF'/>", "not well-formed"},               // an overlong form
      {"<ui a='<'/>", "not well-formed"},                      // '<' in an attribute
      {"<html/>", "the root element is <html>, not <ui>"},     // no window definition
      // An entity that grows a short document beyond measure.
      {"<!DOCTYPE ui [<!ENTITY a 'aaaaaaaaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;'>"
       "<!ENTITY c '&b;&b;&b;&b;&b;&b;&b;&b;'><!ENTITY d '&c;&c;&c;&c;&c;&c;&c;&c;'>"
       "<!ENTITY e '&d;&d;&d;&d;&d;&d;&d;&d;'><!ENTITY f '&e;&e;&e;&e;&e;&e;&e;&e;'>"
       "<!ENTITY g '&f;&f;&f;&f;&f;&f;&f;&f;'><!ENTITY h '&g;&g;&g;&g;&g;&g;&g;&g;'>]>"
       "<ui>&h;&h;&h;&h;&h;&h;&h;&h;</ui>",
       "amplification"},
  };
  for (const auto &c : cases) {
    std::string error;
    bool notFound = true;
    EXPECT_EQ(BuildWindow(c.text, "Dialog", &notFound, &error), nullptr) << c.text;
    EXPECT_FALSE(notFound) << c.text;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << ": " << error;
  }
  // Nested deeper than a window definition ever is.
  std::string deep = "<ui>";
  for (int i = 0; i < 300; ++i)
    deep += "<a>";
  std::string error;
  bool notFound = false;
  EXPECT_EQ(BuildWindow(deep, "Dialog", &notFound, &error), nullptr);
  EXPECT_NE(error.find("line 1: elements nest too deep"), std::string::npos) << error;
  // What is read: entities, references, CDATA, markup passed over.
  auto def = BuildWindow("<?xml version='1.0'?><!DOCTYPE ui><ui><!-- c -->"
                         "<widget class='QDialog' name='Dialog'><layout class='QVBoxLayout'>"
                         "<item><widget class='QLineEdit' name='e'><property name='text'>"
                         "<string>a&lt;b&#246;<![CDATA[<raw>]]></string></property>"
                         "</widget></item></layout></widget></ui>",
                         "Dialog", &notFound, &error);
  ASSERT_TRUE(def) << error;
  EXPECT_EQ(ToUtf8(def->focusChain.back()->text), "a<b\xC3\xB6<raw>");
  // A definition that lacks the window.
  EXPECT_EQ(
      BuildWindow("<ui><widget class='QDialog' name='Other'/></ui>", "Dialog", &notFound, &error),
      nullptr);
  EXPECT_TRUE(notFound);
}

} // namespace
} // namespace hvl::term
