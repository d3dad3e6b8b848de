// Where painting goes: the terminal's screen in the front end, a grid of
// characters in tests. Coordinates are rows and columns from the top left;
// what falls outside is dropped.
#ifndef HVL_TERMINAL_CANVAS_H
#define HVL_TERMINAL_CANVAS_H

#include <string>

namespace hvl::term {

enum Attribute : unsigned {
  kPlain = 0,
  kBold = 1,
  kReverse = 2,
  kUnderline = 4,
};

class Canvas {
public:
  virtual ~Canvas() = default;
  virtual int Rows() const = 0;
  virtual int Columns() const = 0;
  // Writes `text` at row y, column x, cut at `width` cells; a wide character
  // that does not fit whole is left out.
  virtual void Put(int y, int x, const std::u32string &text, int width, unsigned attributes) = 0;
  virtual void HorizontalLine(int y, int x, int width) = 0;
  // A box with a line border, its inside cleared.
  virtual void Frame(int y, int x, int height, int width) = 0;
  // Where the terminal's cursor stands after the frame; none when y < 0.
  virtual void PlaceCursor(int y, int x) = 0;
};

} // namespace hvl::term

#endif
