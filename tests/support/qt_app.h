// The one Qt application of a test program. Qt wants one QApplication per
// process, made before any widget and kept until the process ends; the tests
// run it offscreen, so that they need no display.
#ifndef HVL_TESTS_SUPPORT_QT_APP_H
#define HVL_TESTS_SUPPORT_QT_APP_H

#include <stdlib.h>

#include <QApplication>
#include <QCoreApplication>

namespace hvl::test {

// Whether QT_QPA_PLATFORM from the environment wins over offscreen.
enum class Platform { Offscreen, AsSetElseOffscreen };

// The process's application: made on the first call, named `name`, on the
// offscreen platform (or, with AsSetElseOffscreen, the one QT_QPA_PLATFORM
// already names); later calls return the same one. Never destroyed: Qt's
// plugins may still be loaded when the process ends.
inline QApplication *OffscreenApplication(const char *name,
                                          Platform platform = Platform::Offscreen) {
  if (QCoreApplication::instance() != nullptr)
    return qobject_cast<QApplication *>(QCoreApplication::instance());
  setenv("QT_QPA_PLATFORM", "offscreen", platform == Platform::Offscreen ? 1 : 0);
  static int argc = 1;
  static char *argv[] = {const_cast<char *>(name), nullptr};
  return new QApplication(argc, argv);
}

} // namespace hvl::test

#endif
