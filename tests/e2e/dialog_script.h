// Driving the real setup dialog of the Qt front end (offscreen) as a person
// would. The dialog runs its own modal loop inside the call under test, so
// the steps run from a timer that fires while that loop waits for events.
#ifndef HVL_TESTS_E2E_DIALOG_SCRIPT_H
#define HVL_TESTS_E2E_DIALOG_SCRIPT_H

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include "qt_script.h"

namespace hvl::test {

// The visible setup dialog, or null.
inline QDialog *setup_window() {
  for (QWidget *w : QApplication::topLevelWidgets())
    if (w->objectName() == "Dialog" && w->isVisible())
      return qobject_cast<QDialog *>(w);
  return nullptr;
}

// Any other visible top-level window: the About alert.
inline QWidget *alert_window() {
  for (QWidget *w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->isWindow() && w->objectName() != "Dialog")
      return w;
  return nullptr;
}

template <class T> T *control(QDialog *d, const char *name) {
  T *c = d != nullptr ? d->findChild<T *>(name) : nullptr;
  EXPECT_NE(c, nullptr) << name;
  return c;
}

} // namespace hvl::test

#endif
