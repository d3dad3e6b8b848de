// Drives the dialogs of the Qt front end as a person would: steps run one
// after the other from a timer that fires while the dialog waits for events.
#ifndef HVL_TESTS_SUPPORT_QT_SCRIPT_H
#define HVL_TESTS_SUPPORT_QT_SCRIPT_H

#include <functional>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QObject>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

namespace hvl::test {

// Each step runs once the window it needs is there (polled every 20 ms, for
// 10 s at most); a script stuck that long fails the test and rejects every
// dialog shown, so that the call under test returns.
class Script : public QObject {
public:
  using Step = std::function<bool()>; // true when done, false to try again
  explicit Script(std::vector<Step> steps) : steps_(std::move(steps)) {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    timer_.start();
  }
  bool Finished() const { return next_ == steps_.size(); }

private:
  void Tick() {
    if (++ticks_ > 500) {
      ADD_FAILURE() << "script stuck at step " << next_;
      for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<QDialog *>(w); d != nullptr && d->isVisible())
          d->reject();
      timer_.stop();
      return;
    }
    if (next_ < steps_.size() && steps_[next_]())
      ++next_;
    if (Finished())
      timer_.stop();
  }
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  int ticks_ = 0;
  QTimer timer_;
};

// Types `text` as a keyboard (or an input method) delivers it: one key event
// per character, a character beyond U+FFFF whole in one event. QTest's own
// key clicks know only Latin-1 keys.
inline void TypeText(QWidget *w, const QString &text) {
  for (qsizetype i = 0; i < text.size();) {
    qsizetype n = text.at(i).isHighSurrogate() ? 2 : 1;
    QString one = text.mid(i, n);
    QTest::sendKeyEvent(QTest::Press, w, Qt::Key_unknown, one, Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Release, w, Qt::Key_unknown, one, Qt::NoModifier);
    i += n;
  }
}

} // namespace hvl::test

#endif
