/*
 * Builds an alert's window by hand as a UiDefinition, the same tree a window definition yields, so
 * the form runs it like any other window. The root gets one layout holding the wrapped message,
 * the informative text when it has any, and then a row of buttons. The focus chain lists the root,
 * the labels and then the buttons in their given order. ButtonNumber counts buttons along that
 * chain, so the chain's order is what gives each button its answer.
 */
#include "alert.h"

#include "termtext.h"

namespace hvl::term {
namespace {

// An alert is as wide as this, whatever its text, when the screen allows.
constexpr int kAlertWidth = 56;
constexpr int kCellPixels = 8;

// The new widget is owned by `parent.children` and also recorded in the layout item. Its address
// stays valid after the move because the unique_ptr only changes hands.
Widget *Add(Widget &parent, LayoutItem *item, ControlKind kind) {
  auto w = std::make_unique<Widget>();
  w->kind = kind;
  w->parent = &parent;
  parent.children.push_back(std::move(w));
  item->widget = parent.children.back().get();
  return item->widget;
}

Widget *AddLabel(Widget &root, Layout &column, const std::string &text) {
  LayoutItem item;
  Widget *label = Add(root, &item, ControlKind::Label);
  label->text = FromUtf8(text);
  label->wordWrap = true;
  column.items.push_back(std::move(item));
  return label;
}

} // namespace

std::unique_ptr<UiDefinition> MakeAlertWindow(const AlertDefinition &alert) {
  auto def = std::make_unique<UiDefinition>();
  def->windowTitle = FromUtf8(alert.title);
  // The width is given in pixels: 56 cells of 8 pixels is 448.
  def->minimumWidthPx = kAlertWidth * kCellPixels;
  def->root = std::make_unique<Widget>();
  Widget &root = *def->root;
  root.layout = std::make_unique<Layout>();
  Layout &column = *root.layout;
  def->focusChain.push_back(&root);
  def->focusChain.push_back(AddLabel(root, column, alert.message));
  if (!alert.informative.empty())
    def->focusChain.push_back(AddLabel(root, column, alert.informative));
  LayoutItem rowItem;
  rowItem.layout = std::make_unique<Layout>();
  Layout &row = *rowItem.layout;
  row.type = Layout::Type::HBox;
  // The stretch comes before every button in the row, which pushes the buttons to its right end.
  LayoutItem stretch;
  stretch.spacer = true;
  row.items.push_back(std::move(stretch));
  std::vector<std::string> names = alert.buttons;
  if (names.empty())
    names.emplace_back("OK");
  for (std::size_t i = 0; i < names.size(); ++i) {
    LayoutItem item;
    Widget *button = Add(root, &item, ControlKind::Button);
    button->text = FromUtf8(names[i]);
    // Buttons are named button_1, button_2 and so on, in the order the alert lists them.
    button->name = "button_" + std::to_string(i + 1);
    button->isDefault = i == 0;
    row.items.push_back(std::move(item));
    def->focusChain.push_back(button);
  }
  column.items.push_back(std::move(rowItem));
  return def;
}

// Returns the 1-based position of `button` among the chain's buttons, or 0 when it is not one of
// them. For a chain of root, label, first button, second button, the second button gives 2.
int ButtonNumber(const UiDefinition &alert, const Widget *button) {
  int n = 0;
  for (const Widget *w : alert.focusChain)
    if (w->kind == ControlKind::Button) {
      ++n;
      if (w == button)
        return n;
    }
  return 0;
}

} // namespace hvl::term
