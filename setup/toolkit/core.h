// The toolkit core: the half of hvl::Toolkit that every front end shares,
// written once over a WidgetBackend (backend.h) that each front end
// implements. The Qt and terminal plugins and the tests' in-memory toolkit
// are each a core on a back end of their own.
//
// What the core keeps:
// - the registry of windows and controls: every reference a dialog hands
//   in is checked against it, so a stale or foreign one is ignored (or
//   answered with kErrParam) and never followed;
// - controls looked up by object name ("CNTL_131"), one per widget, living
//   as long as their window;
// - the event queue: events are queued and their handlers run only inside
//   WaitNextEvent, on the waiting thread. Draws of one control coalesce
//   until delivered, value changes too, and an event whose control went
//   with its window (or whose address a newer control took) is dropped;
// - the handlers of each control (handlers.h);
// - windows closed by the user: they read as gone at once, and the core
//   frees them at the end of the wait; a later DisposeWindow is ignored.
//
// Events a dialog gets:
// - ControlHit from the user only: a button pressed, a check box or a tab
//   clicked (the chosen tab too), a pop-up item chosen;
// - ControlValueChanged when the value of a check box, pop-up or tab
//   control changes, by the user or the program (SetControlValue, and the
//   item that deleting or appending items chooses);
// - ControlDraw when the control is shown (with its window or alone), after
//   each SetControlValue and value change, and on Draw1Control. Showing a
//   control that is shown draws nothing.
#ifndef HVL_TOOLKIT_CORE_H
#define HVL_TOOLKIT_CORE_H

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "toolkit/backend.h"
#include "toolkit/handlers.h"
#include "toolkit/toolkit.h"

namespace hvl {

class ToolkitCore : public Toolkit {
public:
  // The back end must outlive the core; the core reports to nothing but it.
  // Windows still open when the core goes are destroyed through it; a class
  // that is both calls DisposeAllWindows in its own destructor, while its
  // back end half is whole.
  explicit ToolkitCore(WidgetBackend &backend);
  ~ToolkitCore() override;
  ToolkitCore(const ToolkitCore &) = delete;
  ToolkitCore &operator=(const ToolkitCore &) = delete;

  // --- What the back end reports, from its Wait or from inside one of its
  // own calls. Widgets never looked up, and windows the core does not know,
  // are ignored.

  // The user pressed, clicked or chose the widget.
  void Hit(BackendWidget *widget);
  // The widget's value changed (by the user; the core sees the program's
  // own changes itself, and a second report of one change costs nothing).
  void ValueChanged(BackendWidget *widget);
  // The widget was shown or painted anew.
  void Drawn(BackendWidget *widget);
  // The user closed the window (Escape, the window manager's close button).
  void ClosedByUser(BackendWindow *window);
  // An event is queued or a window was closed: a wait should return.
  bool Pending() const;

  // Disposes of every window, newest first.
  void DisposeAllWindows();

  // The back end's objects behind a live reference, else null (for tests
  // and back ends that need to reach their own widgets).
  BackendWindow *WindowBehind(WindowRef window) const;
  BackendWidget *WidgetBehind(ControlRef control) const;
  // The window of a live control, else null.
  WindowRef WindowOf(ControlRef control) const;

  // Toolkit
  OSStatus OpenWindow(const std::string &resourcesDir, const std::string &name,
                      const std::string &window, WindowRef *out) override;
  void ShowWindow(WindowRef window) override;
  bool IsWindowVisible(WindowRef window) override;
  void DisposeWindow(WindowRef window) override;
  void SetWindowTitle(WindowRef window, const PlatformString &title) override;
  OSStatus GetControlByID(WindowRef window, ControlID id, ControlRef *out) override;
  std::int32_t GetControlValue(ControlRef control) override;
  void SetControlValue(ControlRef control, std::int32_t value) override;
  std::int32_t GetControlMaximum(ControlRef control) override;
  void SetControlMaximum(ControlRef control, std::int32_t maximum) override;
  OSStatus SetControlString(ControlRef control, std::int16_t part, std::uint32_t tag,
                            const PlatformString &text) override;
  OSStatus GetControlString(ControlRef control, std::int16_t part, std::uint32_t tag,
                            PlatformString *out) override;
  OSStatus SetControlBytes(ControlRef control, std::int16_t part, std::uint32_t tag,
                           std::string_view bytes) override;
  void SetControlVisibility(ControlRef control, bool visible, bool drawNow) override;
  void ShowControl(ControlRef control) override;
  bool IsControlVisible(ControlRef control) override;
  void Draw1Control(ControlRef control) override;
  std::int32_t CountMenuItems(ControlRef popup) override;
  void DeleteMenuItems(ControlRef popup, std::int32_t first, std::int32_t count) override;
  void AppendMenuItemText(ControlRef popup, const PlatformString &text) override;
  OSStatus CopyMenuItemText(ControlRef popup, std::int32_t item, PlatformString *out) override;
  void AdvanceKeyboardFocus(WindowRef window) override;
  void ClearKeyboardFocus(WindowRef window) override;
  void SetKeyboardFocus(ControlRef control) override;
  OSStatus InstallEventHandler(ControlRef control, EventKind kind, EventHandlerProc proc,
                               void *userData, EventHandlerRef *out) override;
  OSStatus RemoveEventHandler(EventHandlerRef handler) override;
  bool WaitNextEvent(std::uint32_t ticks) override;
  std::int32_t RunAlert(const AlertDefinition &alert) override;

protected:
  // Called for every event delivered, before its handlers run (a recording
  // toolkit counts them here).
  virtual void Delivered(const Event &) {}

private:
  class CoreWindow;
  class CoreControl;
  struct Queued {
    CoreControl *control;
    std::uint64_t serial;
    EventKind kind;
  };

  CoreWindow *Live(WindowRef ref) const;
  CoreControl *Ctl(ControlRef ref) const;
  CoreControl *Looked(BackendWidget *widget) const;
  bool Alive(const CoreControl *c, std::uint64_t serial) const;
  void Queue(CoreControl *c, EventKind kind);
  void QueueDraw(CoreControl *c);
  void QueueValueChanged(CoreControl *c);
  bool Dispatch();
  void PurgeClosed();
  // Runs `change` on the control and reports the value change it made.
  template <class Change> void Changing(CoreControl *c, Change change);

  WidgetBackend &backend_;
  std::vector<std::unique_ptr<CoreWindow>> windows_;
  std::unordered_map<const Control *, CoreControl *> controls_;
  std::unordered_map<const BackendWidget *, CoreControl *> byWidget_;
  std::deque<Queued> queue_;
  std::uint64_t serial_ = 0;
  bool closed_ = false; // a window was closed by the user since the last purge
};

} // namespace hvl

#endif
