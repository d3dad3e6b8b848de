// Driving the real dialogs of the Qt front end (offscreen) as a person
// would. The dialog runs its own modal loop inside the call under test, so
// the steps run from a timer that fires while that loop waits for events.
#ifndef HVL_TESTS_SUPPORT_DIALOG_SCRIPT_H
#define HVL_TESTS_SUPPORT_DIALOG_SCRIPT_H

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include "support/qt_script.h"

namespace hvl::test {

// The visible dialog, or null: the setup dialog, the login dialog or the
// confirmation box (each window definition's top object is "Dialog").
inline QDialog *DialogWindow() {
  for (QWidget *w : QApplication::topLevelWidgets())
    if (w->objectName() == "Dialog" && w->isVisible())
      return qobject_cast<QDialog *>(w);
  return nullptr;
}

// Any other visible top-level window: the About alert.
inline QWidget *AlertWindow() {
  for (QWidget *w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->isWindow() && w->objectName() != "Dialog")
      return w;
  return nullptr;
}

template <class T> T *Control(QDialog *d, const char *name) {
  T *c = d != nullptr ? d->findChild<T *>(name) : nullptr;
  EXPECT_NE(c, nullptr) << name;
  return c;
}

} // namespace hvl::test

#endif
