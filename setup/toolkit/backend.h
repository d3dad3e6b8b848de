// The widget back end: the narrow half of a front end, which the toolkit
// core (core.h) drives. The core keeps what every front end shares: the
// window registry and its reference checks, controls looked up by name, the
// event queue with its serial check and draw coalescing, event handlers, and
// windows closed by the user. A back end only builds windows from their
// definitions, keeps its widgets' state, shows them, waits for the user and
// tells the core what the user did.
//
// Like toolkit.h this header is shared with the front end plugins and needs
// nothing of the setup library.
#ifndef HVL_TOOLKIT_BACKEND_H
#define HVL_TOOLKIT_BACKEND_H

#include <cstdint>
#include <string>

#include "toolkit/control_kind.h"
#include "toolkit/toolkit.h"

namespace hvl {

class ToolkitCore;

// A window and a widget as a back end holds them. The core only hands them
// back to the back end that made them; it never frees them.
class BackendWindow {
public:
  virtual ~BackendWindow() = default;

protected:
  BackendWindow() = default;
};

class BackendWidget {
public:
  virtual ~BackendWidget() = default;

protected:
  BackendWidget() = default;
};

// Every call comes from the core, on the thread that runs the dialogs, with
// a window or widget that is alive: the core checks the references the
// dialogs hand in before it passes them on.
class WidgetBackend {
public:
  virtual ~WidgetBackend() = default;

  // --- Windows

  // Builds the window `window` of the definition "<resourcesDir>/<name>.ui",
  // hidden. noErr with *out set to a window that the back end owns until
  // DestroyWindow, or the status of Toolkit::OpenWindow with *out null.
  virtual OSStatus OpenWindow(const std::string &resourcesDir, const std::string &name,
                              const std::string &window, BackendWindow **out) = 0;
  virtual void ShowWindow(BackendWindow &window) = 0;
  // Whether the window is on the screen. The core adds what the user closed.
  virtual bool IsWindowShown(BackendWindow &window) = 0;
  // Takes the window off the screen and frees it with its widgets.
  virtual void DestroyWindow(BackendWindow *window) = 0;
  virtual void SetWindowTitle(BackendWindow &window, const PlatformString &title) = 0;

  // --- Widgets

  // The widget whose object name is `name` in the window, or null. The same
  // object each time; it lives until its window is destroyed. From the
  // first lookup on, the back end reports the widget's events to the core.
  virtual BackendWidget *FindWidget(BackendWindow &window, const std::string &name) = 0;
  virtual ControlKind KindOf(BackendWidget &widget) = 0;

  // The value as the toolkit reads it: 1 or 0 for a check box, the chosen
  // item (from 1; 0 for none) of a pop-up, the chosen page (from 1) of a
  // tab control, 0 for other kinds.
  virtual std::int32_t Value(BackendWidget &widget) = 0;
  // Sets the value of a check box (0 or 1), a pop-up or a tab control (an
  // item or page the core has checked against Count). A program's change is
  // no hit: the back end reports nothing for it.
  virtual void SetValue(BackendWidget &widget, std::int32_t value) = 0;
  // The items of a pop-up, the pages of a tab control, 0 for other kinds.
  virtual std::int32_t Count(BackendWidget &widget) = 0;

  // The text of a field, label, button, check box or text box; the core has
  // checked the tag against the kind. SetText shows the text whole, longer
  // than the field's bound too: only the user is held to the bound.
  virtual void SetText(BackendWidget &widget, const PlatformString &text) = 0;
  virtual PlatformString Text(BackendWidget &widget) = 0;

  // The widget's own visibility, and whether it is visible within its
  // window: it and every widget that holds it are, a tab control's pages
  // other than the chosen one are not, whether or not the window is shown.
  virtual void SetVisible(BackendWidget &widget, bool visible) = 0;
  virtual bool IsVisibleInWindow(BackendWidget &widget) = 0;
  // Repaints the widget soon; the core queues its draw event itself.
  virtual void Redraw(BackendWidget &) {}

  // The items of a pop-up. DeleteItems gets first >= 1 and count >= 1 and
  // deletes those that exist; ItemText an item in 1..Count. Deleting or
  // appending keeps a chosen item when there is one to choose.
  virtual void DeleteItems(BackendWidget &popup, std::int32_t first, std::int32_t count) = 0;
  virtual void AppendItem(BackendWidget &popup, const PlatformString &text) = 0;
  virtual PlatformString ItemText(BackendWidget &popup, std::int32_t item) = 0;

  // Keyboard focus, as Toolkit's operations of the same names.
  virtual void AdvanceFocus(BackendWindow &window) = 0;
  virtual void ClearFocus(BackendWindow &window) = 0;
  virtual void SetFocus(BackendWidget &widget) = 0;

  // --- Waiting and alerts

  // Waits up to `ticks` sixtieths of a second for the user and tells the
  // core what they do (ToolkitCore::Hit and its kin). Returns early once
  // ToolkitCore::Pending() is true. Called by WaitNextEvent when no event
  // was queued; with no window shown it returns at once.
  virtual void Wait(std::uint32_t ticks) = 0;
  // The core queued an event or a window went: a Wait under way returns.
  virtual void Wake() {}
  // The end of each WaitNextEvent, once the windows closed by the user are
  // gone: a back end that paints by itself paints now.
  virtual void Settled() {}

  virtual std::int32_t RunAlert(const AlertDefinition &alert) = 0;

protected:
  // The core this back end reports to; null until a core is made on it.
  ToolkitCore *Core() const { return core_; }

private:
  friend class ToolkitCore;
  ToolkitCore *core_ = nullptr;
};

} // namespace hvl

#endif
