#include "keys.h"

#include "termtext.h"

namespace hvl::term {
namespace {

struct CharBinding {
  char32_t ch;
  Action action;
};

// Characters that are keys rather than text.
constexpr CharBinding kCharKeys[] = {
    {27, Action::Cancel},       // Escape
    {3, Action::Cancel},        // Ctrl+C
    {13, Action::Accept},       // Enter
    {10, Action::Accept},       // Ctrl+J, a line end
    {9, Action::Next},          // Tab
    {U' ', Action::Activate},   // Space (typed as text in a field)
    {8, Action::EraseBack},     // Ctrl+H
    {127, Action::EraseBack},   // Backspace as most terminals send it
    {1, Action::Home},          // Ctrl+A
    {5, Action::End},           // Ctrl+E
    {21, Action::EraseToStart}, // Ctrl+U
    {11, Action::EraseToEnd},   // Ctrl+K
};

struct FunctionBinding {
  FunctionKey key;
  Action action;
};

constexpr FunctionBinding kFunctionKeys[] = {
    {FunctionKey::Up, Action::Up},
    {FunctionKey::Down, Action::Down},
    {FunctionKey::Left, Action::Left},
    {FunctionKey::Right, Action::Right},
    {FunctionKey::Home, Action::Home},
    {FunctionKey::End, Action::End},
    {FunctionKey::PageUp, Action::PageUp},
    {FunctionKey::PageDown, Action::PageDown},
    {FunctionKey::CtrlPageUp, Action::PreviousPage},
    {FunctionKey::CtrlPageDown, Action::NextPage},
    {FunctionKey::Backspace, Action::EraseBack},
    {FunctionKey::Delete, Action::EraseForward},
    {FunctionKey::BackTab, Action::Previous},
    {FunctionKey::Enter, Action::Accept},
};

} // namespace

Input Translate(const Key &key) {
  Input in;
  switch (key.type) {
  case Key::Type::Char:
    if (key.alt) {
      // Alt with a character is its mnemonic; Alt with a key is the key.
      in.action = key.ch > U' ' && key.ch != 127 ? Action::Mnemonic : Action::None;
      in.ch = key.ch;
      return in;
    }
    for (const CharBinding &b : kCharKeys)
      if (b.ch == key.ch) {
        in.action = b.action;
        in.ch = key.ch;
        return in;
      }
    if (key.ch >= U' ' && !(key.ch >= 0x7F && key.ch < 0xA0)) {
      in.action = Action::Type;
      in.ch = key.ch;
    }
    return in;
  case Key::Type::Function:
    for (const FunctionBinding &b : kFunctionKeys)
      if (b.key == key.code)
        in.action = b.action;
    return in;
  case Key::Type::Paste:
    in.action = Action::Paste;
    in.text = key.text;
    in.whole = key.whole;
    return in;
  case Key::Type::Mouse:
    in.action = Action::Click;
    in.y = key.mouseY;
    in.x = key.mouseX;
    return in;
  case Key::Type::Resize: in.action = Action::Resize; return in;
  case Key::Type::None:
  case Key::Type::Lost: return in;
  }
  return in;
}

} // namespace hvl::term
