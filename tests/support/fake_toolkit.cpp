/*
 * An in-memory widget back end for the toolkit core, so that dialog code can run in tests without
 * a screen. Windows come from the shipped .ui files, with any adjustment registered for the
 * definition applied once read, and each widget keeps its state in plain fields. User actions from
 * scripted steps change those fields and report hits and value changes to the core; the steps run
 * one per wait. The core operations a user would notice, and back-end calls made outside them, add
 * lines to `log`, while `quiet_` keeps a logged operation's own back-end calls out of it.
 */
#include "support/fake_toolkit.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "toolkit/utf16.h"

namespace hvl::test {

std::string ShippedWindows() {
  // A macro the build defines, so the folder is fixed at compile time.
  return HVL_SHIPPED_WINDOWS;
}

std::string U8(const PlatformString &s) {
  return detail::Utf16ToUtf8(s);
}
PlatformString U16(const std::string &s) {
  return detail::Utf8ToUtf16(s);
}

std::vector<FakeControl *> FakeControl::Pages() const {
  std::vector<FakeControl *> pages;
  // Only a tab control has pages, and they come in the window's document order, so page n is the
  // n-th pane child met there.
  if (window != nullptr && kind == ControlKind::Tabs)
    for (const auto &c : window->controls)
      if (c->parent == this && c->kind == ControlKind::Pane)
        pages.push_back(c.get());
  return pages;
}

FakeControl *FakeWindow::Find(std::int32_t id, std::uint32_t signature) {
  return Named(ControlName({signature, id}));
}

FakeControl *FakeWindow::Named(const std::string &name) {
  for (auto &c : controls)
    if (c->name == name)
      return c.get();
  return nullptr;
}

bool FakeWindow::Shown(const FakeControl &c) const {
  // Walks from the control up through its parents, so a hidden group or an unchosen page anywhere
  // above hides it.
  for (const FakeControl *at = &c; at != nullptr; at = at->parent) {
    if (!at->visible)
      return false;
    if (at->kind == ControlKind::Pane && at->parent != nullptr) {
      std::vector<FakeControl *> pages = at->parent->Pages();
      auto it = std::find(pages.begin(), pages.end(), at);
      // Pages count from 1, as the tab control's value does: with pages A, B and C and a value of
      // 2, only B passes.
      if (it - pages.begin() + 1 != at->parent->value)
        return false;
    }
  }
  return true;
}

namespace {

// The control names a log line gives.
const std::string &NameOf(const BackendWidget &w) {
  // Every widget this back end hands out is a FakeControl, which makes the downcast hold.
  return static_cast<const FakeControl &>(w).name;
}

bool TakesFocus(ControlKind kind) {
  switch (kind) {
  case ControlKind::Button:
  case ControlKind::Edit:
  case ControlKind::Password:
  case ControlKind::Popup:
  case ControlKind::Check:
  case ControlKind::Tabs:
  case ControlKind::TextBox: return true;
  default: return false;
  }
}

} // namespace

// WidgetBackend is the first base, so it is already built when the core takes a reference to it
// here.
FakeToolkit::FakeToolkit() : ToolkitCore(static_cast<WidgetBackend &>(*this)) {
  before_ = SetActiveToolkit(this);
}

FakeToolkit::~FakeToolkit() {
  // Windows are disposed of while this toolkit is still the active one, and each disposal passes
  // through DestroyWindow, which logs it.
  DisposeAllWindows();
  SetActiveToolkit(before_);
}

void FakeToolkit::Adjust(const std::string &name, std::function<void(FakeWindow &)> change) {
  adjust_[name] = std::move(change);
}

void FakeToolkit::Script(std::vector<Step> steps) {
  // Replaces any steps left over and clears `exhausted`, so one toolkit can run several scripts.
  steps_.assign(steps.begin(), steps.end());
  exhausted = false;
}

// --- What a user does

void FakeToolkit::Click(FakeControl *c) {
  // A null control is ignored, so a step can pass a Get result that found nothing.
  if (c != nullptr)
    Hit(c);
}

void FakeToolkit::Type(FakeControl *c, const PlatformString &text) {
  // The text changes without any event reaching the core; handlers see it only when they read the
  // field.
  if (c != nullptr)
    c->text = text;
}

void FakeToolkit::Choose(FakeControl *popup, std::int32_t item) {
  if (popup == nullptr)
    return;
  // Choosing the item already chosen only hits: a pop-up on item 2 given Choose(2) reports no
  // value change.
  if (popup->value != item) {
    popup->value = item;
    ValueChanged(popup);
  }
  Hit(popup);
}

void FakeToolkit::Toggle(FakeControl *check) {
  if (check == nullptr)
    return;
  // Any non-zero value counts as checked and becomes 0.
  check->value = check->value != 0 ? 0 : 1;
  ValueChanged(check);
  Hit(check);
}

void FakeToolkit::ClickTab(FakeControl *tabs, std::int32_t page) {
  if (tabs == nullptr)
    return;
  // Taken before the hit is reported, since the comparison has to use the value the user saw.
  bool changed = tabs->value != page;
  Hit(tabs);
  if (changed) {
    quiet_ = true; // the user's choice, not the program's
    // SetValue also shows the chosen page and hides the others.
    SetValue(*tabs, page);
    quiet_ = false;
    ValueChanged(tabs);
  }
}

FakeWindow *FakeToolkit::Current() {
  return windows_.empty() ? nullptr : windows_.back();
}

FakeControl *FakeToolkit::Get(std::int32_t id, std::uint32_t signature) {
  FakeWindow *w = Current();
  return w != nullptr ? w->Find(id, signature) : nullptr;
}

FakeControl *FakeToolkit::Widget(ControlRef control) const {
  // WidgetBehind gives null for a stale reference, and the cast keeps that null.
  return static_cast<FakeControl *>(WidgetBehind(control));
}

// --- The core's operations that the log records

OSStatus FakeToolkit::SetControlBytes(ControlRef ref, std::int16_t part, std::uint32_t tag,
                                      std::string_view bytes) {
  FakeControl *c = Widget(ref);
  if (c != nullptr)
    log.push_back("bytes " + c->name + " " + std::string(bytes));
  // The core's own back-end calls would log "text" or "value" lines besides the "bytes" line
  // above.
  quiet_ = true;
  OSStatus s = ToolkitCore::SetControlBytes(ref, part, tag, bytes);
  quiet_ = false;
  return s;
}

void FakeToolkit::ShowControl(ControlRef ref) {
  quiet_ = true;
  ToolkitCore::ShowControl(ref);
  quiet_ = false;
  // Logged after the core's work, so a "showctl" line follows any other lines the core caused.
  if (FakeControl *c = Widget(ref))
    log.push_back("showctl " + c->name);
}

void FakeToolkit::Draw1Control(ControlRef ref) {
  if (FakeControl *c = Widget(ref))
    log.push_back("draw " + c->name);
  // Not made quiet: back-end changes made by a draw are logged as well.
  ToolkitCore::Draw1Control(ref);
}

OSStatus FakeToolkit::InstallEventHandler(ControlRef ref, EventKind kind, EventHandlerProc proc,
                                          void *userData, EventHandlerRef *out) {
  OSStatus s = ToolkitCore::InstallEventHandler(ref, kind, proc, userData, out);
  if (s == noErr) {
    // Any kind other than draw and value change is logged as a hit handler.
    const char *what = kind == EventKind::ControlDraw           ? "install draw "
                       : kind == EventKind::ControlValueChanged ? "install change "
                                                                : "install hit ";
    // A successful install implies a live control, so the widget is not null here.
    log.push_back(what + Widget(ref)->name);
  }
  return s;
}

OSStatus FakeToolkit::RemoveEventHandler(EventHandlerRef ref) {
  OSStatus s = ToolkitCore::RemoveEventHandler(ref);
  if (s == noErr)
    log.push_back("remove");
  return s;
}

std::int32_t FakeToolkit::RunAlert(const AlertDefinition &alert) {
  alerts.push_back(alert);
  // No alert is shown; the scripted `alertAnswer` goes back at once, as though that button were
  // pressed.
  return alertAnswer;
}

void FakeToolkit::Delivered(const Event &event) {
  if (event.kind == EventKind::ControlDraw)
    if (FakeControl *c = Widget(event.control))
      ++c->draws;
}

// --- The back end

OSStatus FakeToolkit::OpenWindow(const std::string &resourcesDir, const std::string &name,
                                 const std::string &window, BackendWindow **out) {
  *out = nullptr;
  // A name marked missing fails before the file is opened, whether or not it exists.
  if (std::find(missing_.begin(), missing_.end(), name) != missing_.end())
    return kErrFileNotFound;
  std::ifstream file(resourcesDir + "/" + name + ".ui", std::ios::binary);
  if (!file)
    return kErrFileNotFound;
  std::stringstream text;
  text << file.rdbuf();
  std::unique_ptr<FakeWindow> w;
  std::string error;
  OSStatus s = ReadWindowDefinition(text.str(), window, &w, &error);
  if (s != noErr)
    return s;
  w->definition = name;
  // Adjustments run before the window is recorded or handed out, so the dialog sees only the
  // changed window.
  if (auto it = adjust_.find(name); it != adjust_.end())
    it->second(*w);
  // `windows_` keeps a plain pointer; the window itself passes to the core and comes back through
  // DestroyWindow.
  windows_.push_back(w.get());
  *out = w.release();
  ++opened;
  log.push_back("open " + name);
  return noErr;
}

void FakeToolkit::ShowWindow(BackendWindow &ref) {
  static_cast<FakeWindow &>(ref).shown = true;
  log.push_back("show window");
}

bool FakeToolkit::IsWindowShown(BackendWindow &ref) {
  return static_cast<FakeWindow &>(ref).shown;
}

void FakeToolkit::DestroyWindow(BackendWindow *ref) {
  // Takes ownership back, so the window is freed once it leaves `windows_`.
  std::unique_ptr<FakeWindow> w(static_cast<FakeWindow *>(ref));
  windows_.erase(std::remove(windows_.begin(), windows_.end(), w.get()), windows_.end());
  ++disposed;
  log.push_back("dispose");
}

void FakeToolkit::SetWindowTitle(BackendWindow &ref, const PlatformString &title) {
  static_cast<FakeWindow &>(ref).title = title;
}

BackendWidget *FakeToolkit::FindWidget(BackendWindow &ref, const std::string &name) {
  return static_cast<FakeWindow &>(ref).Named(name);
}

ControlKind FakeToolkit::KindOf(BackendWidget &w) {
  return static_cast<FakeControl &>(w).kind;
}

std::int32_t FakeToolkit::Value(BackendWidget &w) {
  return static_cast<FakeControl &>(w).value;
}

// A tab control shows the chosen page and hides the others, as Qt's does.
void FakeToolkit::SetValue(BackendWidget &w, std::int32_t value) {
  auto &c = static_cast<FakeControl &>(w);
  c.value = value;
  std::vector<FakeControl *> pages = c.Pages();
  // With three pages and a value of 2, only page 2 is shown; a value of 0 hides every page. A
  // control with no pages just stores the value.
  for (std::size_t i = 0; i < pages.size(); ++i)
    pages[i]->visible = static_cast<std::int32_t>(i) + 1 == value;
  if (!quiet_)
    log.push_back("value " + c.name + " " + std::to_string(value));
}

std::int32_t FakeToolkit::Count(BackendWidget &w) {
  auto &c = static_cast<FakeControl &>(w);
  // A tab control counts pages rather than items.
  if (c.kind == ControlKind::Tabs)
    return static_cast<std::int32_t>(c.Pages().size());
  return static_cast<std::int32_t>(c.items.size());
}

void FakeToolkit::SetText(BackendWidget &w, const PlatformString &text) {
  auto &c = static_cast<FakeControl &>(w);
  c.text = text;
  if (!quiet_)
    log.push_back("text " + c.name + " " + U8(text));
}

PlatformString FakeToolkit::Text(BackendWidget &w) {
  return static_cast<FakeControl &>(w).text;
}

void FakeToolkit::SetVisible(BackendWidget &w, bool visible) {
  auto &c = static_cast<FakeControl &>(w);
  c.visible = visible;
  if (!quiet_)
    log.push_back("vis " + c.name + (visible ? " 1" : " 0"));
}

bool FakeToolkit::IsVisibleInWindow(BackendWidget &w) {
  auto &c = static_cast<FakeControl &>(w);
  return c.window->Shown(c);
}

// As a combo box does: deleting the chosen item chooses the next one left,
// the first appended to an empty list is chosen.
void FakeToolkit::DeleteItems(BackendWidget &w, std::int32_t first, std::int32_t count) {
  auto &c = static_cast<FakeControl &>(w);
  auto size = static_cast<std::int32_t>(c.items.size());
  // `first` counts from 1; a range running past the end is cut at the last item.
  if (first > size)
    return;
  std::int32_t end = std::min(size, first - 1 + count);
  c.items.erase(c.items.begin() + (first - 1), c.items.begin() + end);
  auto left = static_cast<std::int32_t>(c.items.size());
  // Example: items a, b, c, d with item 3 chosen and DeleteItems(2, 2) leaves a, d with `end` 3; 3
  // is not above 3 but is at least 2, so the choice becomes min(2, 2), which is d. A chosen item 4
  // would move down by two to 2, still d.
  if (left == 0)
    c.value = 0;
  else if (c.value > end)
    c.value -= end - (first - 1);
  else if (c.value >= first)
    c.value = std::min(first, left);
}

void FakeToolkit::AppendItem(BackendWidget &w, const PlatformString &text) {
  auto &c = static_cast<FakeControl &>(w);
  c.items.push_back(text);
  // A value of 0 means nothing is chosen.
  if (c.value == 0)
    c.value = 1;
}

PlatformString FakeToolkit::ItemText(BackendWidget &w, std::int32_t item) {
  // Items count from 1, so item n is at index n - 1.
  return static_cast<FakeControl &>(w).items[static_cast<std::size_t>(item - 1)];
}

// As the Qt front end: from text field to text field in the definition's
// tab order, and any control that takes focus in a window without one.
void FakeToolkit::AdvanceFocus(BackendWindow &ref) {
  auto &w = static_cast<FakeWindow &>(ref);
  // The definition's tab stops come first, then every other control in document order.
  std::vector<FakeControl *> order = w.tabOrder;
  for (auto &c : w.controls)
    if (std::find(order.begin(), order.end(), c.get()) == order.end())
      order.push_back(c.get());
  std::size_t start = 0;
  // Searching begins just after the focused control, or at the start when none has focus.
  for (std::size_t i = 0; i < order.size(); ++i)
    if (order[i] == w.focus)
      start = i + 1;
  // The first pass looks only at text fields, and the second takes any control that can have
  // focus. The search wraps around, so the focused field can get focus back when it is the only
  // one left. When nothing qualifies, focus stays as it was and nothing is logged.
  for (bool textOnly : {true, false})
    for (std::size_t k = 0; k < order.size(); ++k) {
      FakeControl &c = *order[(start + k) % order.size()];
      bool text = c.kind == ControlKind::Edit || c.kind == ControlKind::Password;
      if (w.Shown(c) && TakesFocus(c.kind) && (text || !textOnly)) {
        w.focus = &c;
        log.push_back("focus " + c.name);
        return;
      }
    }
}

void FakeToolkit::ClearFocus(BackendWindow &ref) {
  static_cast<FakeWindow &>(ref).focus = nullptr;
  log.push_back("focus none");
}

void FakeToolkit::SetFocus(BackendWidget &w) {
  auto &c = static_cast<FakeControl &>(w);
  // A request for a control that cannot take focus, or that a user could not see, is ignored
  // without a log line.
  if (!TakesFocus(c.kind) || !c.window->Shown(c))
    return;
  c.window->focus = &c;
  log.push_back("focus " + NameOf(c));
}

// The tick count is ignored: a wait either runs one step or, when none are left, closes every
// window.
void FakeToolkit::Wait(std::uint32_t) {
  if (steps_.empty()) {
    exhausted = true;
    // Iterates over a copy, because closing a window can dispose of it and take it out of
    // `windows_`.
    for (FakeWindow *w : std::vector<FakeWindow *>(windows_))
      ClosedByUser(w);
    return;
  }
  Step step = std::move(steps_.front());
  // Removed before it runs, so a step that calls Script does not lose its new steps to this pop.
  steps_.pop_front();
  step(*this);
}

} // namespace hvl::test
