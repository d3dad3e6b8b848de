// An in-memory toolkit for tests of dialog code: the toolkit core on a back
// end of its own that reads the window definitions that ship (the .ui files
// of the bundle), keeps each widget's state in plain fields, logs the calls
// that change what a user sees, and plays user input from a script, one step
// per wait.
#ifndef HVL_TESTS_SUPPORT_FAKE_TOOLKIT_H
#define HVL_TESTS_SUPPORT_FAKE_TOOLKIT_H

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/core.h"
#include "toolkit/platform.h"

namespace hvl::test {

// The folder of the window definitions as they ship (the sources of the
// bundle's Resources).
std::string ShippedWindows();

class FakeWindow;

class FakeControl final : public BackendWidget {
public:
  FakeWindow *window = nullptr;
  FakeControl *parent = nullptr;
  std::string name;      // the object name: "CNTL_131", "tabs_128", "label_dsn"
  std::string className; // "QLineEdit"
  ControlKind kind = ControlKind::Group;
  std::int32_t value = 0; // a check box's 1/0, a pop-up's item, a tab control's page (from 1)
  PlatformString text;    // of a field, label, button or check box; a page's title
  std::int32_t maxLength = 32767;    // a field's bound: typing is held to it, the program is not
  std::vector<PlatformString> items; // pop-up items, item n at n - 1
  bool visible = true;
  int draws = 0; // draw events delivered

  const std::string &Name() const { return name; }
  // The pages of a tab control, in order.
  std::vector<FakeControl *> Pages() const;
};

class FakeWindow final : public BackendWindow {
public:
  std::string definition;
  PlatformString title;
  bool shown = false;
  FakeControl *focus = nullptr;
  std::vector<std::unique_ptr<FakeControl>> controls; // the window first, document order
  std::vector<FakeControl *> tabOrder;                // the definition's tab stops

  FakeControl *Find(std::int32_t id, std::uint32_t signature = kSigControl);
  FakeControl *Named(const std::string &name);
  // Whether a user sees the control once the window is shown: it and every
  // widget above it are visible, and every page above it is its tab
  // control's chosen one.
  bool Shown(const FakeControl &c) const;
};

class FakeToolkit final : private WidgetBackend, public ToolkitCore {
public:
  // Installs itself as the active toolkit; the destructor puts back the one
  // there before.
  FakeToolkit();
  ~FakeToolkit() override;

  // Changes every window of the definition `name` once it is read, before
  // the dialog sees it: a variant of a shipped window (a field missing, a
  // definition saved on another page) without a copy of it.
  void Adjust(const std::string &name, std::function<void(FakeWindow &)> change);
  // Opening the definition `name` fails from now on as if its file were
  // missing (kErrFileNotFound).
  void Missing(const std::string &name) { missing_.push_back(name); }

  // One step runs per wait that finds no event pending. When the steps are
  // used up, the next such wait closes every window as a user would with
  // the window manager, and sets `exhausted`.
  using Step = std::function<void(FakeToolkit &)>;
  void Script(std::vector<Step> steps);
  bool exhausted = false;

  // What a user does, from a step. Each reports what a real front end would
  // to the core; the handlers run in the wait.
  void Click(FakeControl *control); // hit
  void Type(FakeControl *control, const PlatformString &text);
  void Choose(FakeControl *popup, std::int32_t item); // value changed and hit
  void Toggle(FakeControl *check);                    // value flips, hit
  // A click on tab `page` of a tab control: the value becomes the page and
  // a hit follows, also for the tab already chosen; a value change when it
  // changed.
  void ClickTab(FakeControl *tabs, std::int32_t page);

  // The window opened last that is still open, or null.
  FakeWindow *Current();
  // A control of the current window, or null.
  FakeControl *Get(std::int32_t id, std::uint32_t signature = kSigControl);
  // The widget behind a control reference, or null for a stale one.
  FakeControl *Widget(ControlRef control) const;

  std::vector<std::string> log;        // "vis CNTL_141 0", "text CNTL_137 Name", ...
  std::vector<AlertDefinition> alerts; // alerts shown, in order
  std::int32_t alertAnswer = 1;
  int opened = 0;   // windows opened
  int disposed = 0; // windows disposed of

  // The core's operations, some logged; the back end's of the same names
  // are private.
  using ToolkitCore::OpenWindow;
  using ToolkitCore::SetWindowTitle;
  using ToolkitCore::ShowWindow;
  OSStatus SetControlBytes(ControlRef control, std::int16_t part, std::uint32_t tag,
                           std::string_view bytes) override;
  void ShowControl(ControlRef control) override;
  void Draw1Control(ControlRef control) override;
  OSStatus InstallEventHandler(ControlRef control, EventKind kind, EventHandlerProc proc,
                               void *userData, EventHandlerRef *out) override;
  OSStatus RemoveEventHandler(EventHandlerRef handler) override;
  std::int32_t RunAlert(const AlertDefinition &alert) override;

protected:
  void Delivered(const Event &event) override;

private:
  // WidgetBackend
  OSStatus OpenWindow(const std::string &resourcesDir, const std::string &name,
                      const std::string &window, BackendWindow **out) override;
  void ShowWindow(BackendWindow &window) override;
  bool IsWindowShown(BackendWindow &window) override;
  void DestroyWindow(BackendWindow *window) override;
  void SetWindowTitle(BackendWindow &window, const PlatformString &title) override;
  BackendWidget *FindWidget(BackendWindow &window, const std::string &name) override;
  ControlKind KindOf(BackendWidget &widget) override;
  std::int32_t Value(BackendWidget &widget) override;
  void SetValue(BackendWidget &widget, std::int32_t value) override;
  std::int32_t Count(BackendWidget &widget) override;
  void SetText(BackendWidget &widget, const PlatformString &text) override;
  PlatformString Text(BackendWidget &widget) override;
  void SetVisible(BackendWidget &widget, bool visible) override;
  bool IsVisibleInWindow(BackendWidget &widget) override;
  void DeleteItems(BackendWidget &popup, std::int32_t first, std::int32_t count) override;
  void AppendItem(BackendWidget &popup, const PlatformString &text) override;
  PlatformString ItemText(BackendWidget &popup, std::int32_t item) override;
  void AdvanceFocus(BackendWindow &window) override;
  void ClearFocus(BackendWindow &window) override;
  void SetFocus(BackendWidget &widget) override;
  void Wait(std::uint32_t ticks) override;

  Toolkit *before_ = nullptr;
  std::map<std::string, std::function<void(FakeWindow &)>> adjust_;
  std::vector<std::string> missing_;
  std::vector<FakeWindow *> windows_; // open, in the order opened
  std::deque<Step> steps_;
  bool quiet_ = false; // a logged core operation is under way: its back end calls log nothing
};

// Reads the window `window` of a window definition (.ui text) as the fake
// holds it. noErr, kErrDefinitionUnreadable (the text is no definition;
// *error says why) or kErrWindowNotFound.
OSStatus ReadWindowDefinition(const std::string &text, const std::string &window,
                              std::unique_ptr<FakeWindow> *out, std::string *error);

// The text of a toolkit string as UTF-8, for messages and comparisons.
std::string U8(const PlatformString &s);
PlatformString U16(const std::string &s);

} // namespace hvl::test

#endif
