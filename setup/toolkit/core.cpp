/*
 * Keeps the registry that every window and control reference handed in is checked against, and an
 * event queue whose handlers run only inside WaitNextEvent. Each CoreWindow owns its CoreControls;
 * controls_ and byWidget_ point into them for lookup by reference and by back-end widget, and a
 * per-control serial tells a freed control from a newer one at the same address. Back-end reports
 * (Hit, ValueChanged, Drawn) and the program's own changes all end in Queue, which wakes the back
 * end. Dispatch delivers the queued events and drops those whose control has gone. ClosedByUser
 * only flags a window; PurgeClosed disposes of it at the end of the wait.
 */
#include "toolkit/core.h"

#include <algorithm>
#include <utility>

#include "toolkit/utf16.h"

namespace hvl {

class ToolkitCore::CoreControl final : public Control {
public:
  CoreWindow *window = nullptr;
  BackendWidget *widget = nullptr;
  std::string name;
  ControlKind kind = ControlKind::Group;
  std::int32_t maximum = -1; // SetControlMaximum's, -1: the item or page count
  // Taken from ++serial_, so it is unique per control and starts at 1. Each queued event copies
  // it, and Alive compares the two to reject events for a freed control.
  std::uint64_t serial = 0;
  // Each flag is true while an event of its kind is queued for this control. Dispatch clears it
  // before delivery, so repeats in between add nothing to the queue.
  bool drawPending = false;
  bool changePending = false;
  ControlHandlers handlers;
};

class ToolkitCore::CoreWindow final : public Window {
public:
  BackendWindow *backend = nullptr;
  // Set by ClosedByUser. From then on IsWindowVisible reads false, although the window stays in
  // windows_ until PurgeClosed disposes of it.
  bool closedByUser = false;
  std::vector<std::unique_ptr<CoreControl>> controls; // in the order looked up
};

// Points the back end's core_ at this core. The destructor nulls it again only after
// DisposeAllWindows, since disposing still goes through the back end.
ToolkitCore::ToolkitCore(WidgetBackend &backend) : backend_(backend) {
  backend_.core_ = this;
}

ToolkitCore::~ToolkitCore() {
  DisposeAllWindows();
  backend_.core_ = nullptr;
}

void ToolkitCore::DisposeAllWindows() {
  // Disposes of the last window each time, so windows go newest first. Each DisposeWindow erases
  // one entry, so the loop ends.
  while (!windows_.empty())
    DisposeWindow(windows_.back().get());
}

// Compares addresses only, so an unknown pointer is never dereferenced.
ToolkitCore::CoreWindow *ToolkitCore::Live(WindowRef ref) const {
  for (const auto &w : windows_)
    if (w.get() == ref)
      return w.get();
  return nullptr;
}

// A control reference is followed only while the registry holds it: a
// stale one (its window gone) or one of another toolkit reads as null.
ToolkitCore::CoreControl *ToolkitCore::Ctl(ControlRef ref) const {
  auto it = controls_.find(ref);
  return it != controls_.end() ? it->second : nullptr;
}

// A widget never returned by GetControlByID has no entry, so its reports are ignored.
ToolkitCore::CoreControl *ToolkitCore::Looked(BackendWidget *widget) const {
  auto it = byWidget_.find(widget);
  return it != byWidget_.end() ? it->second : nullptr;
}

BackendWindow *ToolkitCore::WindowBehind(WindowRef ref) const {
  CoreWindow *w = Live(ref);
  return w != nullptr ? w->backend : nullptr;
}

BackendWidget *ToolkitCore::WidgetBehind(ControlRef ref) const {
  CoreControl *c = Ctl(ref);
  return c != nullptr ? c->widget : nullptr;
}

WindowRef ToolkitCore::WindowOf(ControlRef ref) const {
  CoreControl *c = Ctl(ref);
  return c != nullptr ? c->window : nullptr;
}

// --- The event queue

// A control freed with its window may leave its address to a newer one: the
// serial tells them apart.
bool ToolkitCore::Alive(const CoreControl *c, std::uint64_t serial) const {
  auto it = controls_.find(c);
  return it != controls_.end() && it->second->serial == serial;
}

void ToolkitCore::Queue(CoreControl *c, EventKind kind) {
  // The serial is copied now and checked at delivery. Wake lets a back end blocked in Wait return.
  queue_.push_back({c, c->serial, kind});
  backend_.Wake();
}

// Draws of one control coalesce until they are delivered: a handler that
// redraws other controls cannot feed itself an endless stream.
void ToolkitCore::QueueDraw(CoreControl *c) {
  if (c->drawPending)
    return;
  c->drawPending = true;
  Queue(c, EventKind::ControlDraw);
}

void ToolkitCore::QueueValueChanged(CoreControl *c) {
  if (!c->changePending) {
    c->changePending = true;
    Queue(c, EventKind::ControlValueChanged);
  }
  // A value change always brings a draw as well, coalesced like any other draw.
  QueueDraw(c);
}

// Runs the events queued before it began; those its handlers queue wait for
// the next wait, so that a handler that redraws its own control is called
// once per wait, never in an endless loop inside one.
bool ToolkitCore::Dispatch() {
  bool any = false;
  // due is fixed at the count on entry. For example, with 2 events queued and the first handler
  // queueing 1 more, the loop runs twice and the third event waits. The empty check covers
  // handlers that dispose a window and so erase queued events.
  for (std::size_t due = queue_.size(); due > 0 && !queue_.empty(); --due) {
    Queued p = queue_.front();
    queue_.pop_front();
    if (!Alive(p.control, p.serial))
      continue;
    // The flag is cleared before handlers run, so a draw a handler asks for is queued afresh for
    // the next wait.
    if (p.kind == EventKind::ControlDraw)
      p.control->drawPending = false;
    else if (p.kind == EventKind::ControlValueChanged)
      p.control->changePending = false;
    Event event{p.kind, p.control};
    Delivered(event);
    // Delivered may be overridden and may dispose of the window, so liveness is checked again.
    if (!Alive(p.control, p.serial))
      continue;
    // Run is handed a liveness test because a handler may dispose of the control's window.
    if (p.control->handlers.Run(event, [&] { return Alive(p.control, p.serial); }))
      any = true;
  }
  return any;
}

bool ToolkitCore::Pending() const {
  return !queue_.empty() || closed_;
}

void ToolkitCore::Hit(BackendWidget *widget) {
  if (CoreControl *c = Looked(widget))
    Queue(c, EventKind::ControlHit);
}

void ToolkitCore::ValueChanged(BackendWidget *widget) {
  if (CoreControl *c = Looked(widget))
    QueueValueChanged(c);
}

void ToolkitCore::Drawn(BackendWidget *widget) {
  if (CoreControl *c = Looked(widget))
    QueueDraw(c);
}

void ToolkitCore::ClosedByUser(BackendWindow *window) {
  // A second report for the same window changes nothing. Disposal waits for PurgeClosed at the end
  // of WaitNextEvent.
  for (auto &w : windows_)
    if (w->backend == window && !w->closedByUser) {
      w->closedByUser = true;
      closed_ = true;
      backend_.Wake();
    }
}

template <class Change> void ToolkitCore::Changing(CoreControl *c, Change change) {
  // Only a real difference queues an event. For example, a value of 2 before and 2 after queues
  // nothing; 2 before and 1 after queues ValueChanged plus a draw.
  std::int32_t before = backend_.Value(*c->widget);
  change();
  if (backend_.Value(*c->widget) != before)
    QueueValueChanged(c);
}

// --- Windows

OSStatus ToolkitCore::OpenWindow(const std::string &resourcesDir, const std::string &name,
                                 const std::string &window, WindowRef *out) {
  if (out == nullptr)
    return kErrParam;
  *out = nullptr;
  BackendWindow *made = nullptr;
  OSStatus status = backend_.OpenWindow(resourcesDir, name, window, &made);
  if (status != noErr) {
    // A window the back end made despite failing is destroyed here, since no CoreWindow will own
    // it.
    if (made != nullptr)
      backend_.DestroyWindow(made);
    return status;
  }
  // Success without a window is reported as not found.
  if (made == nullptr)
    return kErrWindowNotFound;
  auto w = std::make_unique<CoreWindow>();
  w->backend = made;
  *out = w.get();
  windows_.push_back(std::move(w));
  return noErr;
}

void ToolkitCore::ShowWindow(WindowRef ref) {
  CoreWindow *w = Live(ref);
  if (w == nullptr)
    return;
  backend_.ShowWindow(*w->backend);
  // Only controls already looked up, and visible within the window, get a draw.
  for (auto &c : w->controls)
    if (backend_.IsVisibleInWindow(*c->widget))
      QueueDraw(c.get());
}

bool ToolkitCore::IsWindowVisible(WindowRef ref) {
  CoreWindow *w = Live(ref);
  return w != nullptr && !w->closedByUser && backend_.IsWindowShown(*w->backend);
}

void ToolkitCore::DisposeWindow(WindowRef ref) {
  auto it =
      std::find_if(windows_.begin(), windows_.end(), [&](const auto &w) { return w.get() == ref; });
  if (it == windows_.end())
    return;
  std::unique_ptr<CoreWindow> w = std::move(*it);
  windows_.erase(it);
  // Events for this window's controls are removed, and the registries drop those controls, so Ctl
  // and Looked read their references as null from here on.
  queue_.erase(std::remove_if(queue_.begin(), queue_.end(),
                              [&](const Queued &p) { return p.control->window == w.get(); }),
               queue_.end());
  for (auto &c : w->controls) {
    controls_.erase(c.get());
    byWidget_.erase(c->widget);
  }
  backend_.DestroyWindow(w->backend);
  w.reset();
  // Wakes the back end so that a wait returns and the dialog sees the window gone.
  backend_.Wake();
}

// Windows the user closed are freed once the wait that saw them go ends;
// their dialogs read them as gone and return.
void ToolkitCore::PurgeClosed() {
  if (!closed_)
    return;
  closed_ = false;
  // References are collected first because DisposeWindow erases from windows_, which would break a
  // loop over it.
  std::vector<WindowRef> closed;
  for (auto &w : windows_)
    if (w->closedByUser)
      closed.push_back(w.get());
  for (WindowRef w : closed)
    DisposeWindow(w);
}

void ToolkitCore::SetWindowTitle(WindowRef ref, const PlatformString &title) {
  if (CoreWindow *w = Live(ref))
    backend_.SetWindowTitle(*w->backend, title);
}

// --- Controls

OSStatus ToolkitCore::GetControlByID(WindowRef ref, ControlID id, ControlRef *out) {
  if (out == nullptr)
    return kErrParam;
  *out = nullptr;
  CoreWindow *w = Live(ref);
  if (w == nullptr)
    return kErrParam;
  // The window's known controls are searched first; only an unknown name is asked of the back end.
  std::string name = ControlName(id);
  for (auto &c : w->controls)
    if (c->name == name) {
      *out = c.get();
      return noErr;
    }
  BackendWidget *widget = backend_.FindWidget(*w->backend, name);
  if (widget == nullptr)
    return kErrParam;
  // One control per widget: a second name for it returns the control already made, with no new
  // registry entry.
  if (CoreControl *known = Looked(widget)) { // the same widget by another name
    *out = known;
    return noErr;
  }
  auto c = std::make_unique<CoreControl>();
  c->window = w;
  c->widget = widget;
  c->name = name;
  c->kind = backend_.KindOf(*widget);
  c->serial = ++serial_;
  controls_[c.get()] = c.get();
  byWidget_[widget] = c.get();
  *out = c.get();
  w->controls.push_back(std::move(c));
  return noErr;
}

std::int32_t ToolkitCore::GetControlValue(ControlRef ref) {
  CoreControl *c = Ctl(ref);
  // An unknown reference reads 0.
  return c != nullptr ? backend_.Value(*c->widget) : 0;
}

void ToolkitCore::SetControlValue(ControlRef ref, std::int32_t value) {
  CoreControl *c = Ctl(ref);
  if (c == nullptr)
    return;
  // A check box stores 0 or 1, so 5 becomes 1. A pop-up or tab control is clamped to 1..count,
  // where count is capped by maximum. For example, 4 items with maximum 3 turns value 7 into 3 and
  // value 0 into 1. An empty control, or any other kind, ignores the call.
  switch (c->kind) {
  case ControlKind::Check: value = value != 0 ? 1 : 0; break;
  case ControlKind::Popup:
  case ControlKind::Tabs: {
    std::int32_t count = backend_.Count(*c->widget);
    if (count <= 0)
      return;
    if (c->maximum >= 0)
      count = std::min(count, c->maximum);
    // With maximum 0, count is 0 here, and max(count, 1) keeps the clamp's upper bound at 1.
    value = std::clamp(value, 1, std::max(count, 1));
    break;
  }
  default: return;
  }
  Changing(c, [&] { backend_.SetValue(*c->widget, value); });
  // The draw is queued even when the value did not change.
  QueueDraw(c);
}

std::int32_t ToolkitCore::GetControlMaximum(ControlRef ref) {
  CoreControl *c = Ctl(ref);
  if (c == nullptr)
    return 0;
  // An explicit maximum wins over the item or page count.
  if (c->maximum >= 0)
    return c->maximum;
  switch (c->kind) {
  case ControlKind::Popup:
  case ControlKind::Tabs: return backend_.Count(*c->widget);
  case ControlKind::Check: return 1;
  default: return 0;
  }
}

void ToolkitCore::SetControlMaximum(ControlRef ref, std::int32_t maximum) {
  // Negative values are stored as 0, so after any call the count fallback no longer applies to
  // this control.
  if (CoreControl *c = Ctl(ref))
    c->maximum = std::max(maximum, 0);
}

namespace {

// Which controls have text of which tag: every text field takes both text
// tags, labels, buttons, check boxes and text boxes only 'cfst'.
bool TakesText(ControlKind kind, std::uint32_t tag) {
  switch (kind) {
  case ControlKind::Edit:
  case ControlKind::Password: return tag == kTagCFString || tag == kTagPassword;
  case ControlKind::Label:
  case ControlKind::Button:
  case ControlKind::Check:
  case ControlKind::TextBox: return tag == kTagCFString;
  default: return false;
  }
}

bool TextPart(std::int16_t part) {
  // Only the whole control or its edit-text part carries text.
  return part == kPartEntire || part == kPartEditText;
}

} // namespace

OSStatus ToolkitCore::SetControlString(ControlRef ref, std::int16_t part, std::uint32_t tag,
                                       const PlatformString &text) {
  CoreControl *c = Ctl(ref);
  // A bad reference or part gives kErrParam; a kind that does not take the tag gives
  // kErrDataNotSupported.
  if (c == nullptr || !TextPart(part))
    return kErrParam;
  if (!TakesText(c->kind, tag))
    return kErrDataNotSupported;
  backend_.SetText(*c->widget, text);
  return noErr;
}

OSStatus ToolkitCore::GetControlString(ControlRef ref, std::int16_t part, std::uint32_t tag,
                                       PlatformString *out) {
  CoreControl *c = Ctl(ref);
  if (c == nullptr || out == nullptr || !TextPart(part))
    return kErrParam;
  if (!TakesText(c->kind, tag))
    return kErrDataNotSupported;
  *out = backend_.Text(*c->widget);
  return noErr;
}

OSStatus ToolkitCore::SetControlBytes(ControlRef ref, std::int16_t part, std::uint32_t tag,
                                      std::string_view bytes) {
  CoreControl *c = Ctl(ref);
  if (c == nullptr)
    return kErrParam;
  // The tag is checked before the part, so a wrong tag gives kErrDataNotSupported even when the
  // part is wrong too.
  if (tag != kTagText)
    return kErrDataNotSupported;
  if (!TextPart(part))
    return kErrParam;
  if (!TakesText(c->kind, kTagCFString))
    return kErrDataNotSupported;
  // The UTF-8 bytes are converted to UTF-16 and then set as 'cfst' text would be.
  backend_.SetText(*c->widget, detail::Utf8ToUtf16(bytes));
  return noErr;
}

void ToolkitCore::SetControlVisibility(ControlRef ref, bool visible, bool drawNow) {
  CoreControl *c = Ctl(ref);
  if (c == nullptr)
    return;
  backend_.SetVisible(*c->widget, visible);
  // Hiding queues nothing, and showing queues a draw only when drawNow is set.
  if (visible && drawNow)
    QueueDraw(c);
}

// Showing what is shown draws nothing: that is what keeps a draw handler
// that shows its own control from calling itself for ever.
void ToolkitCore::ShowControl(ControlRef ref) {
  CoreControl *c = Ctl(ref);
  if (c == nullptr)
    return;
  bool was = backend_.IsVisibleInWindow(*c->widget);
  backend_.SetVisible(*c->widget, true);
  // A control whose parent is hidden stays invisible in the window even after SetVisible, so it
  // gets no draw.
  if (!was && backend_.IsVisibleInWindow(*c->widget))
    QueueDraw(c);
}

bool ToolkitCore::IsControlVisible(ControlRef ref) {
  CoreControl *c = Ctl(ref);
  return c != nullptr && backend_.IsVisibleInWindow(*c->widget);
}

void ToolkitCore::Draw1Control(ControlRef ref) {
  if (CoreControl *c = Ctl(ref)) {
    // The back end repaints now, and a ControlDraw is also queued for the handlers.
    backend_.Redraw(*c->widget);
    QueueDraw(c);
  }
}

std::int32_t ToolkitCore::CountMenuItems(ControlRef ref) {
  CoreControl *c = Ctl(ref);
  return c != nullptr && c->kind == ControlKind::Popup ? backend_.Count(*c->widget) : 0;
}

void ToolkitCore::DeleteMenuItems(ControlRef ref, std::int32_t first, std::int32_t count) {
  CoreControl *c = Ctl(ref);
  // first and count are 1-based, and values below 1 are ignored; the upper bounds are left to the
  // back end.
  if (c == nullptr || c->kind != ControlKind::Popup || first < 1 || count < 1)
    return;
  Changing(c, [&] { backend_.DeleteItems(*c->widget, first, count); });
}

void ToolkitCore::AppendMenuItemText(ControlRef ref, const PlatformString &text) {
  CoreControl *c = Ctl(ref);
  if (c == nullptr || c->kind != ControlKind::Popup)
    return;
  Changing(c, [&] { backend_.AppendItem(*c->widget, text); });
}

OSStatus ToolkitCore::CopyMenuItemText(ControlRef ref, std::int32_t item, PlatformString *out) {
  CoreControl *c = Ctl(ref);
  // item must lie in 1..Count.
  if (c == nullptr || out == nullptr || c->kind != ControlKind::Popup || item < 1 ||
      item > backend_.Count(*c->widget))
    return kErrParam;
  *out = backend_.ItemText(*c->widget, item);
  return noErr;
}

void ToolkitCore::AdvanceKeyboardFocus(WindowRef ref) {
  if (CoreWindow *w = Live(ref))
    backend_.AdvanceFocus(*w->backend);
}

void ToolkitCore::ClearKeyboardFocus(WindowRef ref) {
  if (CoreWindow *w = Live(ref))
    backend_.ClearFocus(*w->backend);
}

void ToolkitCore::SetKeyboardFocus(ControlRef ref) {
  if (CoreControl *c = Ctl(ref))
    backend_.SetFocus(*c->widget);
}

// --- Handlers and the wait

OSStatus ToolkitCore::InstallEventHandler(ControlRef ref, EventKind kind, EventHandlerProc proc,
                                          void *userData, EventHandlerRef *out) {
  // Cleared first, so failures leave *out null.
  if (out != nullptr)
    *out = nullptr;
  CoreControl *c = Ctl(ref);
  if (c == nullptr || proc == nullptr)
    return kErrParam;
  EventHandlerRef h = c->handlers.Add(kind, proc, userData);
  if (out != nullptr)
    *out = h;
  return noErr;
}

OSStatus ToolkitCore::RemoveEventHandler(EventHandlerRef ref) {
  if (ref == nullptr)
    return kErrNoSuchHandler;
  // Searches the handlers of every live control; handlers of disposed windows went with them.
  for (auto &w : windows_)
    for (auto &c : w->controls)
      if (c->handlers.Remove(ref))
        return noErr;
  return kErrNoSuchHandler;
}

bool ToolkitCore::WaitNextEvent(std::uint32_t ticks) {
  // Events already queued run first. The back end is waited on only when none was handled and no
  // close is pending, and the events it brings are dispatched at once.
  bool handled = Dispatch();
  if (!handled && !closed_) {
    backend_.Wait(ticks);
    handled = Dispatch();
  }
  // Closed windows are purged before Settled, so the back end settles without them.
  PurgeClosed();
  backend_.Settled();
  return handled;
}

std::int32_t ToolkitCore::RunAlert(const AlertDefinition &alert) {
  return backend_.RunAlert(alert);
}

} // namespace hvl
