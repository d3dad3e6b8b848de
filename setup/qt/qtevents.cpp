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
    // Handlers may remove themselves and install others while they run:
    // only those installed when the event came are called, each only if it
    // is still installed.
    std::vector<std::pair<QtHandler *, std::uint64_t>> due;
    for (auto &h : p.control->handlers)
      if (h->kind == p.kind)
        due.emplace_back(h.get(), h->serial);
    for (const auto &entry : due) {
      // Copies rather than a structured binding: clang before 16 cannot capture one.
      auto h = entry.first;
      auto serial = entry.second;
      if (!Alive(p.control, p.serial))
        break;
      auto &hs = p.control->handlers;
      bool installed = std::any_of(
          hs.begin(), hs.end(), [&](const auto &x) { return x.get() == h && x->serial == serial; });
      if (!installed)
        continue;
      Event event{p.kind, p.control};
      h->proc(nullptr, &event, h->userData);
      any = true;
    }
  }
  return any;
}

void QtEventQueue::Forget(const QtWindow &w) {
  queue_.erase(std::remove_if(queue_.begin(), queue_.end(),
                              [&](const Pending &p) { return p.control->window == &w; }),
               queue_.end());
}

} // namespace hvl
