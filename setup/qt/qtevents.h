// The event queue of the Qt front end. Control events are not run from Qt's
// signals: they are queued and run from WaitNextEvent, so that the dialogs'
// handlers only ever run inside their modal wait, on the waiting thread, and
// never in the middle of a toolkit call that happened to make Qt emit a
// signal.
#ifndef HVL_QT_QTEVENTS_H
#define HVL_QT_QTEVENTS_H

#include <QEventLoop>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "qtobjects.h"

namespace hvl {

class QtEventQueue {
public:
  // `windows` are the toolkit's live windows: an event of a control that is
  // no longer among their controls is dropped.
  explicit QtEventQueue(const std::vector<std::unique_ptr<QtWindow>> &windows)
      : windows_(windows) {}

  // Queues an event of the control, and ends the wait's loop so that it is
  // delivered.
  void Queue(QtControl *c, EventKind kind);
  // Draws of one control coalesce until they are delivered: a handler that
  // redraws other controls cannot feed itself an endless stream.
  void QueueDraw(QtControl *c);
  // Runs the handlers of every queued event, in order; true when any ran.
  bool Dispatch();
  // Drops the events of a window's controls.
  void Forget(const QtWindow &w);
  bool Empty() const { return queue_.empty(); }

  // The loop the wait runs while nothing is queued, or null.
  QEventLoop *loop = nullptr;

private:
  bool Alive(QtControl *c, std::uint64_t serial) const;

  struct Pending {
    QtControl *control;
    std::uint64_t serial;
    EventKind kind;
  };
  const std::vector<std::unique_ptr<QtWindow>> &windows_;
  std::deque<Pending> queue_;
};

} // namespace hvl

#endif
