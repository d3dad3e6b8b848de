// Text as the terminal shows it: whole characters (char32_t), converted to
// and from the toolkit's UTF-16 and the definitions' UTF-8 by the kit's one
// codec, measured in cells, wrapped into lines, and read for mnemonics.
#ifndef HVL_TERMINAL_TERMTEXT_H
#define HVL_TERMINAL_TERMTEXT_H

#include <string>
#include <vector>

namespace hvl::term {

// Makes the thread's character type UTF-8 (C.UTF-8) while it lives: the
// session reads and writes UTF-8 and measures text by its true widths
// whatever locale the host set, and the host's is back afterwards.
class Utf8Scope {
public:
  Utf8Scope();
  ~Utf8Scope();
  Utf8Scope(const Utf8Scope &) = delete;
  Utf8Scope &operator=(const Utf8Scope &) = delete;

private:
  void *saved_;
};

// What cannot be read or has no form (a bad byte, a lone surrogate, a value
// outside Unicode) comes out as U+FFFD, never as another character.
std::u32string FromUtf8(const std::string &s);
std::u32string FromUtf16(const std::u16string &s);
std::u16string ToUtf16(const std::u32string &s);
std::string ToUtf8(const std::u32string &s);

// Cells taken on the terminal (wcwidth under a UTF-8 locale; a character
// that has none takes one cell). Call under a Utf8Scope.
int CharWidth(char32_t c);
int TextWidth(const std::u32string &s);
// `text` broken into lines of at most `width` cells, at spaces where it can;
// a word wider than the line is cut. Line ends in the text are kept.
std::vector<std::u32string> Wrap(const std::u32string &text, int width);

// Text with a mnemonic: "&Host:" shows as "Host:" with 'H' marked, "&&"
// is one '&'.
struct Mnemonic {
  std::u32string shown;
  int index = -1;   // of the marked character in `shown`, or -1
  char32_t key = 0; // that character in lower case, or 0
};
Mnemonic ParseMnemonic(const std::u32string &text);
// A typed character as a mnemonic compares it: lower case.
char32_t MnemonicKey(char32_t typed);

// A character a text field can hold: no control character (C0, DEL, C1) and
// one that takes a cell; Tab is allowed in pastes only.
bool IsPrintable(char32_t c);

} // namespace hvl::term

#endif
