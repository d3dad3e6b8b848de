// The form model of one window: the keyboard focus, the open pop-up list,
// the page's scroll, and what each key does, with no terminal below it. The
// adapter feeds it inputs (keys already named by the key table) and the
// terminal's size; it answers with the events the user caused (hits and
// draws, in order) and with where everything stands, for painting.
#ifndef HVL_TERMINAL_FORM_H
#define HVL_TERMINAL_FORM_H

#include <memory>
#include <string>
#include <vector>

#include "keys.h"
#include "widget.h"

namespace hvl::term {

// The smallest terminal a window is drawn on, also when it would fit a
// smaller one: below it one line says what size is needed.
inline constexpr int kSmallestColumns = 60;
inline constexpr int kSmallestRows = 16;

struct FormEvent {
  Widget *control;
  EventKind kind;
};

// Where the last Arrange put the window on the screen. Widgets are placed
// on the window's page, whose row `scroll` is the first row shown, at
// screen row bodyTop and column bodyLeft.
struct Geometry {
  int rows = 0, columns = 0; // of the screen
  bool tooSmall = false;     // then only neededRows/neededColumns mean anything
  int neededRows = 0, neededColumns = 0;
  int top = 0, left = 0, height = 0, width = 0; // the frame
  int bodyTop = 0, bodyLeft = 0, bodyRows = 0, bodyColumns = 0;
  int pageHeight = 0;
  int scroll = 0;
  // The open pop-up list: its frame, and the first item shown.
  int menuTop = 0, menuLeft = 0, menuRows = 0, menuWidth = 0, menuFirst = 0;
};

class Form {
public:
  explicit Form(std::unique_ptr<UiDefinition> definition);

  UiDefinition &Definition() { return *def_; }
  const UiDefinition &Definition() const { return *def_; }
  Widget &Root() { return *def_->root; }

  // Lays the window out on a screen of `rows` by `columns`, the last row
  // kept for the line of keys; scrolls the page to the focus.
  void Arrange(int rows, int columns);
  const Geometry &Where() const { return geometry_; }

  // One input. Events it causes are kept for TakeEvents.
  void Handle(const Input &in);
  std::vector<FormEvent> TakeEvents();
  // True once the user closed the window (Escape, Ctrl+C, its [x]).
  bool Closed() const { return closed_; }
  void Close() { closed_ = true; }
  // How many inputs were refused (the adapter rings the bell for each).
  int TakeRefusals();

  // The control the keys go to: the focus, or, when there is none or it
  // went with a hidden page or control, the first control that takes it.
  Widget *Focus();
  Widget *OpenPopup() const { return popup_; }
  int PopupChoice() const { return popupChoice_; }
  // The line of keys that apply to the focused control.
  std::u32string KeysLine();

  // The program's own focus moves, as in the toolkit interface.
  void AdvanceTextFocus();
  void ClearFocus() { focus_ = nullptr; }
  void SetFocus(Widget *w);

  // What the widget kinds do to the form.
  void Press(Widget *button);
  void Toggle(Widget *box);
  void ChoosePage(Widget *tabs, int page);
  void OpenMenu(Widget *popup);
  void MoveFocus(bool forward);
  void Refuse() { ++refusals_; }
  void Emit(Widget *control, EventKind kind) { events_.push_back({control, kind}); }

private:
  Widget *NextFocus(Widget *from, bool textOnly, bool forward);
  void FocusByKey(Widget *w);
  void MenuInput(const Input &in);
  void ChooseItem(int item);
  bool PressMnemonic(char32_t ch);
  void Click(int y, int x);
  Widget *DefaultButton();
  Widget *TabsOfFocus();
  void PlaceMenu();

  std::unique_ptr<UiDefinition> def_;
  Geometry geometry_;
  Widget *focus_ = nullptr;
  Widget *popup_ = nullptr;
  int popupChoice_ = 0;
  int menuFirst_ = 0;
  int scroll_ = 0;
  bool closed_ = false;
  int refusals_ = 0;
  std::vector<FormEvent> events_;
};

} // namespace hvl::term

#endif
