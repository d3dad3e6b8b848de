// Alerts of the Qt front end: a resource file's alert as a modal message box.
#ifndef HVL_QT_QTALERT_H
#define HVL_QT_QTALERT_H

#include <cstdint>

#include "toolkit/toolkit.h"

namespace hvl {

// Shows the alert modally (a QApplication must exist) and returns the number,
// from 1, of the button pressed; Escape presses the first.
std::int32_t RunMessageBox(const AlertDefinition &alert);

} // namespace hvl

#endif
