// What a frame of the terminal shows, painted on a grid of characters: the
// size needed on a terminal too small, a scrolled page and a scrolled list
// with marks where more lies, and the line of keys.
#include <gtest/gtest.h>

#include "form_play.h"
#include "paint.h"

namespace hvl::term {
namespace {

// A canvas that keeps the characters, for reading frames back.
class GridCanvas final : public Canvas {
public:
  GridCanvas(int rows, int columns)
      : lines_(static_cast<std::size_t>(rows),
               std::u32string(static_cast<std::size_t>(columns), U' ')) {}
  int Rows() const override { return static_cast<int>(lines_.size()); }
  int Columns() const override { return static_cast<int>(lines_[0].size()); }
  void Put(int y, int x, const std::u32string &text, int width, unsigned) override {
    for (std::size_t i = 0; i < text.size() && static_cast<int>(i) < width; ++i)
      Set(y, x + static_cast<int>(i), text[i]);
  }
  void HorizontalLine(int y, int x, int width) override {
    for (int i = 0; i < width; ++i)
      Set(y, x + i, U'-');
  }
  void Frame(int y, int x, int height, int width) override {
    for (int r = y; r < y + height; ++r)
      for (int c = x; c < x + width; ++c)
        Set(r, c,
            r == y || r == y + height - 1  ? U'-'
            : c == x || c == x + width - 1 ? U'|'
                                           : U' ');
  }
  void PlaceCursor(int, int) override {}
  std::string Text() const {
    std::string all;
    for (const auto &l : lines_)
      all += ToUtf8(l) + "\n";
    return all;
  }
  bool Has(const char *s) const { return Text().find(s) != std::string::npos; }

private:
  void Set(int y, int x, char32_t c) {
    if (y >= 0 && y < Rows() && x >= 0 && x < Columns())
      lines_[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = c;
  }
  std::vector<std::u32string> lines_;
};

std::string Frame(Played &p, int columns, int rows) {
  Utf8Scope utf8;
  GridCanvas canvas(rows, columns);
  p.form->Arrange(rows, columns);
  Paint(*p.form, p.form->Definition().windowTitle, true, canvas);
  return canvas.Text();
}

TEST(TerminalFrame, SmallSizesScrollAndSaySo) {
  // Too small: one line with the size needed, nothing of the window.
  Played tiny = Play("hvlsetup", 40, 12, U"");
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
  EXPECT_EQ(frame.find("Cancel ]"), std::string::npos) << frame;
  EXPECT_NE(frame.find("Enter OK"), std::string::npos) << frame; // the line of keys
  Played bottom = Play("hvlsetup", 60, 16, U"<btab>");
  frame = Frame(bottom, 60, 16);
  EXPECT_NE(frame.find("Cancel ]"), std::string::npos) << frame;
  EXPECT_NE(frame.find("\u2191more"), std::string::npos) << frame;
  // At 80x24 everything fits and nothing scrolls.
  Played whole = Play("hvlsetup", 80, 24, U"");
  frame = Frame(whole, 80, 24);
  EXPECT_NE(frame.find("Cancel ]"), std::string::npos) << frame;
  EXPECT_EQ(frame.find("more"), std::string::npos) << frame;
}

TEST(TerminalFrame, ALongListScrollsWithMarks) {
  std::string ui = "<ui><widget class='QDialog' name='Dialog'><layout class='QVBoxLayout'>"
                   "<item><widget class='QComboBox' name='list'>";
  for (int i = 1; i <= 40; ++i)
    ui += "<item><property name='text'><string>item " + std::to_string(i) +
          "</string></property></item>";
  ui += "</widget></item></layout></widget></ui>";
  Form form(LoadText(ui));
  Utf8Scope utf8;
  auto press = [&](Key key) {
    form.Arrange(24, 80);
    form.Handle(Translate(key));
    form.Arrange(24, 80);
  };
  press(CharKey(U' '));
  const Geometry &g = form.Where();
  ASSERT_NE(form.OpenPopup(), nullptr);
  EXPECT_LT(g.menuRows, 40);
  EXPECT_LE(g.menuTop + g.menuRows + 2, 23); // above the line of keys
  GridCanvas canvas(24, 80);
  Paint(form, U"", true, canvas);
  EXPECT_TRUE(canvas.Has("\u2193more"));
  EXPECT_FALSE(canvas.Has("\u2191more"));
  press(FunctionKeyOf(FunctionKey::End));
  EXPECT_EQ(form.Where().menuFirst + form.Where().menuRows, 40);
  GridCanvas end(24, 80);
  Paint(form, U"", true, end);
  EXPECT_TRUE(end.Has("\u2191more"));
  EXPECT_FALSE(end.Has("\u2193more"));
  EXPECT_TRUE(end.Has("item 40"));
  press(FunctionKeyOf(FunctionKey::PageUp));
  EXPECT_GT(form.Where().menuFirst, 0);
  press(CharKey(13));
  EXPECT_EQ(form.OpenPopup(), nullptr);
  EXPECT_EQ(ToUtf8(Shows(*Find(form, "list"))).rfind("item ", 0), 0u);
}

} // namespace
} // namespace hvl::term
