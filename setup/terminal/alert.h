// An alert as a window of its own, generated from its definition, so that
// the same form runs it as every other window.
#ifndef HVL_TERMINAL_ALERT_H
#define HVL_TERMINAL_ALERT_H

#include <memory>

#include "widget.h"

namespace hvl::term {

// Its message and informative text wrapped, and its buttons in a row at the
// bottom right (one "OK" when it names none). The first button is the
// default, and its answer when the user closes the window; ButtonNumber
// gives a button's answer, 1 for the first.
std::unique_ptr<UiDefinition> MakeAlertWindow(const AlertDefinition &alert);
int ButtonNumber(const UiDefinition &alert, const Widget *button);

} // namespace hvl::term

#endif
