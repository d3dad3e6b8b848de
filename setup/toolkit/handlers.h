// The event handlers of one control, as a front end keeps them: installed in
// order, removed by the reference InstallEventHandler handed out, and run so
// that a handler may remove itself, install others or dispose of its window
// while it runs. Both front ends use it; like toolkit.h it includes nothing
// but the interface itself.
#ifndef HVL_TOOLKIT_HANDLERS_H
#define HVL_TOOLKIT_HANDLERS_H

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "toolkit/toolkit.h"

namespace hvl {

class ControlHandlers {
public:
  // Installs proc for the control's events of `kind`; the reference that
  // RemoveEventHandler takes.
  EventHandlerRef Add(EventKind kind, EventHandlerProc proc, void *userData) {
    auto h = std::make_unique<Installed>();
    h->kind = kind;
    h->proc = proc;
    h->userData = userData;
    h->serial = ++serial_;
    list_.push_back(std::move(h));
    return list_.back().get();
  }

  // Removes the handler `ref` names; false when it is not one of these.
  bool Remove(EventHandlerRef ref) {
    auto it =
        std::find_if(list_.begin(), list_.end(), [&](const auto &h) { return h.get() == ref; });
    if (it == list_.end())
      return false;
    list_.erase(it);
    return true;
  }

  // Calls the handlers of event.kind that are installed now, in order, each
  // only if it is still installed when its turn comes (a handler installed
  // at the address of a removed one is not taken for it). alive() is asked
  // before each: false once the control is gone with its window, and then
  // nothing of this object is read again. True when any handler ran.
  template <class Alive> bool Run(const Event &event, Alive alive) {
    std::vector<std::pair<const Installed *, std::uint64_t>> due;
    for (const auto &h : list_)
      if (h->kind == event.kind)
        due.emplace_back(h.get(), h->serial);
    bool any = false;
    for (const auto &entry : due) {
      // Copies rather than a structured binding: clang before 16 cannot capture one.
      const Installed *h = entry.first;
      std::uint64_t serial = entry.second;
      if (!alive())
        break;
      bool installed = std::any_of(list_.begin(), list_.end(), [&](const auto &x) {
        return x.get() == h && x->serial == serial;
      });
      if (!installed)
        continue;
      Event copy = event;
      h->proc(nullptr, &copy, h->userData);
      any = true;
    }
    return any;
  }

private:
  struct Installed final : EventHandler {
    EventKind kind{};
    EventHandlerProc proc = nullptr;
    void *userData = nullptr;
    std::uint64_t serial = 0;
  };
  std::vector<std::unique_ptr<Installed>> list_;
  std::uint64_t serial_ = 0;
};

} // namespace hvl

#endif
