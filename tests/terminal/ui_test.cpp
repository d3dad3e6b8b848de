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
#include "uidef.h"
#include "xml.h"

namespace hvl::term {
namespace {

std::unique_ptr<UiDefinition> Load(const std::string &file) {
  std::ifstream in(std::string(HVL_RESOURCES_SOURCE) + "/" + file);
  std::stringstream s;
  s << in.rdbuf();
  std::string error;
  std::unique_ptr<XmlElement> ui = ParseXml(s.str(), &error);
  EXPECT_TRUE(ui) << file << ": " << error;
  if (!ui)
    return nullptr;
  bool notFound = false;
  auto def = BuildWindow(*ui, "Dialog", &notFound, &error);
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
      WidgetKind want = WidgetKind::Container;
      switch (spec.kind) {
      case ControlKind::Button: want = WidgetKind::PushButton; break;
      case ControlKind::Edit:
      case ControlKind::Password: want = WidgetKind::LineEdit; break;
      case ControlKind::Popup: want = WidgetKind::ComboBox; break;
      case ControlKind::Check: want = WidgetKind::CheckBox; break;
      case ControlKind::Label: want = WidgetKind::Label; break;
      case ControlKind::Tabs: want = WidgetKind::TabWidget; break;
      case ControlKind::Pane:
      case ControlKind::TextBox:
      case ControlKind::Group: want = WidgetKind::Container; break;
      }
      EXPECT_EQ(w->kind, want) << file << " " << w->name;
      EXPECT_EQ(w->password, spec.kind == ControlKind::Password) << file << " " << w->name;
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

TEST(TerminalDefinitions, EveryWindowFitsEightyByTwentyFour) {
  Utf8Scope utf8;
  for (const char *file : {"hvlsetup.ui", "hvllogin.ui", "confirmation.ui"}) {
    auto def = Load(file);
    ASSERT_TRUE(def);
    int width = MinWidth(*def->root);
    EXPECT_LE(width + 4, 80) << file;
    EXPECT_LE(HeightAt(*def->root, 76) + 4, 24) << file;
    // The size odbcadm asks of a terminal before it opens a dialog there is
    // enough for each.
    EXPECT_LE(width + 4, display::kTerminalDialogColumns) << file;
    EXPECT_LE(HeightAt(*def->root, display::kTerminalDialogColumns - 4) + 4,
              display::kTerminalDialogLines)
        << file;
    // Laid out at the full width, no control leaves the window or overlaps
    // another on its row.
    Place(*def->root, 2, 2, 76, HeightAt(*def->root, 76));
    std::vector<Widget *> shown;
    for (Widget *w : def->focusChain)
      if (w->Shown() && w->kind != WidgetKind::Container && w->kind != WidgetKind::TabWidget)
        shown.push_back(w);
    for (Widget *a : shown) {
      EXPECT_GE(a->x, 2) << file << " " << a->name;
      EXPECT_LE(a->x + a->w, 78) << file << " " << a->name;
      for (Widget *b : shown) {
        if (a != b && a->y == b->y) {
          EXPECT_TRUE(a->x + a->w <= b->x || b->x + b->w <= a->x)
              << file << " " << a->name << " " << b->name;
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

TEST(TerminalXml, BadDocumentsAreRefusedWithAReason) {
  struct {
    const char *text;
    const char *reason;
  } const cases[] = {
      {"", "no root element"},
      {"<ui><widget></ui>", "does not close"},
      {"<ui a=b/>", "without quotes"},
      {"<ui>&bogus;</ui>", "unknown entity"},
      {"<ui>&#0;</ui>", "bad character reference"},
      {"<ui>&#xD800;</ui>", "bad character reference"},
      {"<ui/><ui/>", "second root"},
      {"<ui", "unterminated tag"},
      {"<!-- only a comment", "unterminated"},
      {"<ui a='<'/>", "'<' in an attribute"},
  };
  for (const auto &c : cases) {
    std::string error;
    EXPECT_EQ(ParseXml(c.text, &error), nullptr) << c.text;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << ": " << error;
  }
  // Nested deeper than a window definition ever is.
  std::string deep;
  for (int i = 0; i < 300; ++i)
    deep += "<a>";
  std::string error;
  EXPECT_EQ(ParseXml(deep, &error), nullptr);
  EXPECT_NE(error.find("too deep"), std::string::npos) << error;
  // What is read: entities, references, CDATA, markup passed over.
  auto doc = ParseXml("<?xml version='1.0'?><!DOCTYPE ui><ui x=\"&amp;&#x41;\"><!-- c -->"
                      "<s>a&lt;b&#246;<![CDATA[<raw>]]></s></ui>",
                      &error);
  ASSERT_TRUE(doc) << error;
  EXPECT_EQ(*doc->Attribute("x"), "&A");
  EXPECT_EQ(doc->Child("s")->text, "a<b\xC3\xB6<raw>");
  // A document that is no window definition, or lacks the window.
  bool notFound = false;
  auto html = ParseXml("<html/>", &error);
  ASSERT_TRUE(html);
  EXPECT_EQ(BuildWindow(*html, "Dialog", &notFound, &error), nullptr);
  EXPECT_FALSE(notFound);
  auto ui = ParseXml("<ui><widget class='QDialog' name='Other'/></ui>", &error);
  ASSERT_TRUE(ui);
  EXPECT_EQ(BuildWindow(*ui, "Dialog", &notFound, &error), nullptr);
  EXPECT_TRUE(notFound);
}

} // namespace
} // namespace hvl::term
