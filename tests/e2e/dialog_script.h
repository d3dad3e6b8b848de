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

// Runs `steps` one after the other while a dialog waits, each once the window
// it needs is there (polled every 20 ms, for 10 s at most; then the test
// fails and the setup dialog is cancelled, so that a wrong turn never hangs).
// Nothing runs unless something waits for events: a call that opens no
// dialog leaves the script where it was.
class Script : public QObject {
public:
  using Step = std::function<bool()>; // true when done, false to try again
  explicit Script(std::vector<Step> steps) : steps_(std::move(steps)) {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    timer_.start();
  }
  bool finished() const { return next_ == steps_.size(); }

private:
  void tick() {
    if (++ticks_ > 500) {
      ADD_FAILURE() << "script stuck at step " << next_;
      if (QDialog *d = setup_window())
        d->reject();
      timer_.stop();
      return;
    }
    if (next_ < steps_.size() && steps_[next_]())
      ++next_;
    if (finished())
      timer_.stop();
  }
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  int ticks_ = 0;
  QTimer timer_;
};

} // namespace hvl::test

#endif
