// The terminal front end of the dialog toolkit, built as a plugin of the
// setup library's bundle and loaded with dlopen on the first window when the
// process has a controlling terminal and no display (or HVL_FRONTEND says
// so). This is its thin adapter: a widget back end of the toolkit core,
// which keeps the windows, the controls and the event queue. It reads the
// window definitions (builder), hands each window's form the keys the screen
// reads, tells the core what the user did, and paints.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "alert.h"
#include "builder.h"
#include "form.h"
#include "keys.h"
#include "paint.h"
#include "screen.h"
#include "termtext.h"
#include "toolkit/core.h"

namespace hvl::term {
namespace {

class TermWindow final : public BackendWindow {
public:
  explicit TermWindow(std::unique_ptr<UiDefinition> def) : form(std::move(def)) {
    title = form.Definition().windowTitle;
  }
  Form form;
  std::u32string title;
  bool shown = false;
  bool alert = false; // run by RunAlert, unknown to the core
  int answer = 0;     // of an alert: the button chosen, from 1
};

Widget &W(BackendWidget &widget) {
  return static_cast<Widget &>(widget);
}

class TermBackend final : public WidgetBackend {
public:
  OSStatus OpenWindow(const std::string &resourcesDir, const std::string &name,
                      const std::string &window, BackendWindow **out) override {
    *out = nullptr;
    std::string path = resourcesDir + "/" + name + ".ui";
    std::ifstream file(path, std::ios::binary);
    if (!file)
      return kErrFileNotFound;
    std::stringstream text;
    text << file.rdbuf();
    if (file.bad()) {
      std::fprintf(stderr, "hvlterm: cannot read %s\n", path.c_str());
      return kErrDefinitionUnreadable;
    }
    std::string error;
    bool notFound = false;
    std::unique_ptr<UiDefinition> def;
    {
      Utf8Scope utf8;
      def = BuildWindow(text.str(), window, &notFound, &error);
    }
    if (!def) {
      if (notFound)
        return kErrWindowNotFound;
      std::fprintf(stderr, "hvlterm: cannot load %s: %s\n", path.c_str(), error.c_str());
      return kErrDefinitionUnreadable;
    }
    // Each window holds the terminal session; the last one gone puts the
    // terminal back.
    std::string why;
    if (!screen::Begin(&why)) {
      std::fprintf(stderr, "hvlterm: %s\n", why.c_str());
      return kErrNoDisplay;
    }
    auto w = std::make_unique<TermWindow>(std::move(def));
    *out = w.get();
    windows_.push_back(std::move(w));
    return noErr;
  }

  void ShowWindow(BackendWindow &window) override {
    static_cast<TermWindow &>(window).shown = true;
    Render();
  }

  bool IsWindowShown(BackendWindow &window) override {
    return static_cast<TermWindow &>(window).shown;
  }

  void DestroyWindow(BackendWindow *window) override {
    auto it = std::find_if(windows_.begin(), windows_.end(),
                           [&](const auto &w) { return w.get() == window; });
    if (it == windows_.end())
      return;
    windows_.erase(it);
    screen::End();
    Render();
  }

  void SetWindowTitle(BackendWindow &window, const PlatformString &title) override {
    static_cast<TermWindow &>(window).title = FromUtf16(title);
  }

  BackendWidget *FindWidget(BackendWindow &window, const std::string &name) override {
    for (Widget *c : static_cast<TermWindow &>(window).form.Definition().focusChain)
      if (c->name == name)
        return c;
    return nullptr;
  }

  ControlKind KindOf(BackendWidget &widget) override { return W(widget).kind; }

  std::int32_t Value(BackendWidget &widget) override {
    Widget &c = W(widget);
    switch (c.kind) {
    case ControlKind::Check: return c.checked ? 1 : 0;
    case ControlKind::Popup:
    case ControlKind::Tabs: return c.current + 1;
    default: return 0;
    }
  }

  void SetValue(BackendWidget &widget, std::int32_t value) override {
    Widget &c = W(widget);
    if (c.kind == ControlKind::Check) {
      c.checked = value != 0;
    } else if (c.kind == ControlKind::Popup) {
      c.current = value - 1;
    } else if (c.kind == ControlKind::Tabs) {
      std::vector<Widget *> pages = c.Pages();
      if (value >= 1 && value <= static_cast<int>(pages.size())) {
        c.current = value - 1;
        pages[static_cast<std::size_t>(c.current)]->visible = true;
      }
    }
  }

  std::int32_t Count(BackendWidget &widget) override {
    Widget &c = W(widget);
    if (c.kind == ControlKind::Popup)
      return static_cast<std::int32_t>(c.items.size());
    if (c.kind == ControlKind::Tabs)
      return static_cast<std::int32_t>(c.Pages().size());
    return 0;
  }

  void SetText(BackendWidget &widget, const PlatformString &text) override {
    Widget &c = W(widget);
    c.text = FromUtf16(text);
    c.selected = false;
    c.cursor = static_cast<int>(c.text.size());
  }

  PlatformString Text(BackendWidget &widget) override { return ToUtf16(W(widget).text); }

  void SetVisible(BackendWidget &widget, bool visible) override { W(widget).visible = visible; }

  bool IsVisibleInWindow(BackendWidget &widget) override { return W(widget).Shown(); }

  void DeleteItems(BackendWidget &popup, std::int32_t first, std::int32_t count) override {
    Widget &c = W(popup);
    for (std::int32_t i = 0; i < count && first - 1 < static_cast<int>(c.items.size()); ++i)
      c.items.erase(c.items.begin() + (first - 1));
    int n = static_cast<int>(c.items.size());
    if (n == 0)
      c.current = -1;
    else if (c.current >= n || c.current < 0)
      c.current = c.current < 0 ? 0 : n - 1;
  }

  void AppendItem(BackendWidget &popup, const PlatformString &text) override {
    Widget &c = W(popup);
    c.items.push_back(FromUtf16(text));
    if (c.current < 0)
      c.current = 0;
  }

  PlatformString ItemText(BackendWidget &popup, std::int32_t item) override {
    return ToUtf16(W(popup).items[static_cast<std::size_t>(item - 1)]);
  }

  void AdvanceFocus(BackendWindow &window) override {
    static_cast<TermWindow &>(window).form.AdvanceTextFocus();
  }

  void ClearFocus(BackendWindow &window) override {
    static_cast<TermWindow &>(window).form.ClearFocus();
  }

  void SetFocus(BackendWidget &widget) override {
    Widget &c = W(widget);
    if (!c.TakesFocus())
      return;
    if (TermWindow *w = WindowOf(c))
      w->form.SetFocus(&c);
  }

  void Wait(std::uint32_t ticks) override {
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::milliseconds(ticks * 1000ULL / 60);
    while (screen::Active() && Top() != nullptr && !Core()->Pending()) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0)
        break;
      Step(static_cast<int>(std::min<long long>(left, 1000)));
    }
  }

  void Settled() override { Render(); }

  // The alert is a window like the others, on top of them while it runs;
  // its buttons answer, and closing it answers as its first button does.
  std::int32_t RunAlert(const AlertDefinition &alert) override {
    std::string why;
    if (!screen::Begin(&why)) {
      std::fprintf(stderr, "hvlterm: %s\n", why.c_str());
      return kErrNoDisplay;
    }
    auto owned = std::make_unique<TermWindow>(MakeAlertWindow(alert));
    TermWindow *w = owned.get();
    w->alert = true;
    w->shown = true;
    windows_.push_back(std::move(owned));
    while (w->answer == 0 && !w->form.Closed() && !screen::Lost())
      Step(1000);
    int answer = w->answer != 0 ? w->answer : 1;
    DestroyWindow(w);
    return answer;
  }

private:
  TermWindow *WindowOf(const Widget &c) {
    const Widget *root = &c;
    while (root->parent != nullptr)
      root = root->parent;
    for (auto &w : windows_)
      if (&w->form.Root() == root)
        return w.get();
    return nullptr;
  }

  // The window the keys go to: the newest one shown.
  TermWindow *Top() {
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
      if ((*it)->shown && !(*it)->form.Closed())
        return it->get();
    return nullptr;
  }

  // The one place keys are read: a frame, one key for the window on top,
  // and what it did told to the core (or, for an alert, kept as its answer).
  void Step(int milliseconds) {
    Render();
    Key key = screen::Read(milliseconds);
    if (key.type == Key::Type::Lost || screen::Lost()) {
      // A signal ended the session: every window reads as closed.
      for (auto &w : windows_) {
        w->form.Close();
        if (!w->alert)
          Core()->ClosedByUser(w.get());
      }
      return;
    }
    TermWindow *top = Top();
    if (top == nullptr)
      return;
    top->form.Handle(Translate(key));
    for (int n = top->form.TakeRefusals(); n > 0; --n)
      screen::Beep();
    for (const FormEvent &e : top->form.TakeEvents()) {
      if (top->alert) {
        if (e.kind == EventKind::ControlHit && top->answer == 0)
          top->answer = ButtonNumber(top->form.Definition(), e.control);
      } else if (e.kind == EventKind::ControlHit) {
        Core()->Hit(e.control);
      } else if (e.kind == EventKind::ControlValueChanged) {
        Core()->ValueChanged(e.control);
      } else {
        Core()->Drawn(e.control);
      }
    }
    if (top->form.Closed() && !top->alert)
      Core()->ClosedByUser(top);
  }

  void Render() {
    if (!screen::Active() || screen::Lost())
      return;
    Utf8Scope utf8;
    screen::Clear();
    Canvas &canvas = screen::Painter();
    TermWindow *top = Top();
    for (auto &w : windows_) {
      if (!w->shown || w->form.Closed())
        continue;
      canvas.PlaceCursor(-1, -1);
      w->form.Arrange(screen::Rows(), screen::Columns());
      Paint(w->form, w->title, w.get() == top, canvas);
    }
    screen::Flush();
  }

  std::vector<std::unique_ptr<TermWindow>> windows_;
};

} // namespace
} // namespace hvl::term

extern "C" __attribute__((visibility("default"))) hvl::Toolkit *hvl_toolkit_create(int version) {
  if (version != hvl::kToolkitInterfaceVersion)
    return nullptr;
  // Never destroyed: a host may still hold windows when it exits.
  static auto *backend = new hvl::term::TermBackend;
  static auto *toolkit = new hvl::ToolkitCore(*backend);
  return toolkit;
}
