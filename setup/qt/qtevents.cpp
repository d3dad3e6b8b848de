/*
 * Queues control events with the serial each control had when queued and delivers them later from
 * Dispatch, dropping any whose control has left the live windows or whose serial has changed
 * since.
 */
#include "qtevents.h"

#include <algorithm>
#include <utility>

namespace hvl {

void QtEventQueue::Queue(QtControl *c, EventKind kind) {
  queue_.push_back({c, c->serial, kind});
  if (loop != nullptr)
    loop->quit();
}

void QtEventQueue::QueueDraw(QtControl *c) {
  // drawPending is cleared in Dispatch just before the handlers run, so a handler's own redraw
  // queues one new draw rather than being lost.
  if (c->drawPending)
    return;
  c->drawPending = true;
  Queue(c, EventKind::ControlDraw);
}

bool QtEventQueue::Alive(QtControl *c, std::uint64_t serial) const {
  for (const auto &w : windows_) {
    auto it = std::find_if(w->controls.begin(), w->controls.end(),
                           [&](const auto &p) { return p.second.get() == c; });
    if (it != w->controls.end())
      return it->second->serial == serial;
  }
  return false;
}

bool QtEventQueue::Dispatch() {
  bool any = false;
  while (!queue_.empty()) {
    Pending p = queue_.front();
    queue_.pop_front();
    if (!Alive(p.control, p.serial))
      continue;
    if (p.kind == EventKind::ControlDraw)
      p.control->drawPending = false;
    // Run is given a check of whether the control still lives with its queued serial, so a handler
    // that removes the control can be noticed.
    if (p.control->handlers.Run({p.kind, p.control}, [&] { return Alive(p.control, p.serial); }))
      any = true;
  }
  return any;
}

void QtEventQueue::Forget(const QtWindow &w) {
  // Only events still waiting are dropped; one being dispatched has already been popped from the
  // queue.
  queue_.erase(std::remove_if(queue_.begin(), queue_.end(),
                              [&](const Pending &p) { return p.control->window == &w; }),
               queue_.end());
}

} // namespace hvl
