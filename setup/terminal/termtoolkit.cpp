// The terminal front end of the dialog toolkit, built as a plugin of the
// setup library's bundle and loaded with dlopen on the first window when the
// process has a controlling terminal and no display (or HVL_FRONTEND says
// so). It reads the same window definitions as the Qt front end and lays
// them out in character cells.
//
// As in the Qt front end, control events are queued and their handlers run
// only from WaitNextEvent, on the waiting thread.
#define NCURSES_WIDECHAR 1
#include <curses.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "screen.h"
#include "toolkit/toolkit.h"
#include "uidef.h"
#include "xml.h"

namespace hvl::term {
namespace {

class TermWindow final : public Window {
public:
  std::unique_ptr<UiDefinition> def;
  std::u32string title;
  bool shown = false;
  bool closedByUser = false;
  Widget *focus = nullptr;
  Widget *popup = nullptr; // the pop-up whose menu is open
  int popupChoice = 0;
  int popupTop = 0;
  // Where the last frame put the window and its open menu.
  int top = 0, left = 0, height = 0, width = 0;
  int menuY = 0, menuX = 0, menuRows = 0, menuWidth = 0;
};

constexpr unsigned kNormal = A_NORMAL;

// The window's content width: what its widest row needs, widened to a
// comfortable width for forms and to what the definition asks, never wider
// than the screen.
int ContentWidth(const UiDefinition &def, int columns) {
  int min = MinWidth(*def.root);
  bool form = false;
  for (Widget *w : def.focusChain)
    form = form || w->kind == WidgetKind::LineEdit;
  int wanted = std::max({min, def.minimumWidthPx / 8, form ? 64 : 44});
  return std::max(std::min(wanted, columns - 4), std::min(min, columns - 4));
}

class TermToolkit final : public Toolkit {
public:
  OSStatus OpenWindow(const std::string &resourcesDir, const std::string &name,
                      const std::string &window, WindowRef *out) override {
    if (out == nullptr)
      return kErrParam;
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
    std::unique_ptr<XmlElement> ui = ParseXml(text.str(), &error);
    if (!ui) {
      std::fprintf(stderr, "hvlterm: cannot load %s: %s\n", path.c_str(), error.c_str());
      return kErrDefinitionUnreadable;
    }
    bool notFound = false;
    std::unique_ptr<UiDefinition> def;
    {
      Utf8Scope utf8;
      def = BuildWindow(*ui, window, &notFound, &error);
    }
    if (!def) {
      if (notFound)
        return kErrWindowNotFound;
      std::fprintf(stderr, "hvlterm: cannot load %s: %s\n", path.c_str(), error.c_str());
      return kErrDefinitionUnreadable;
    }
    std::string why;
    if (!screen::Begin(&why)) {
      std::fprintf(stderr, "hvlterm: %s\n", why.c_str());
      return kErrNoDisplay;
    }
    // A window cut by the screen's edges hides fields and buttons: on a
    // terminal too small for it none opens.
    int lines = 0, columns = 0;
    {
      Utf8Scope utf8;
      int content = ContentWidth(*def, screen::Columns());
      lines = HeightAt(*def->root, content) + 4;
      columns = MinWidth(*def->root) + 4;
      ForgetLayout(*def->root);
    }
    if (screen::Rows() < lines || screen::Columns() < columns) {
      std::fprintf(stderr,
                   "hvlterm: cannot draw the dialog on terminal \"%s\" of %d lines and %d "
                   "columns: it needs at least %d lines and %d columns\n",
                   screen::TypeName().c_str(), screen::Rows(), screen::Columns(), lines, columns);
      screen::End();
      return kErrNoDisplay;
    }
    auto w = std::make_unique<TermWindow>();
    w->title = def->windowTitle;
    w->def = std::move(def);
    *out = w.get();
    windows_.push_back(std::move(w));
    return noErr;
  }

  void ShowWindow(WindowRef ref) override {
    TermWindow *w = Live(ref);
    if (w == nullptr || w->shown)
      return;
    w->shown = true;
    for (Widget *c : w->def->focusChain)
      QueueDrawIfShown(c);
    Render();
  }

  bool IsWindowVisible(WindowRef ref) override {
    TermWindow *w = Live(ref);
    return w != nullptr && w->shown && !w->closedByUser;
  }

  void DisposeWindow(WindowRef ref) override {
    auto it = std::find_if(windows_.begin(), windows_.end(),
                           [&](const auto &w) { return w.get() == ref; });
    if (it == windows_.end())
      return;
    std::unique_ptr<TermWindow> w = std::move(*it);
    windows_.erase(it);
    queue_.erase(std::remove_if(queue_.begin(), queue_.end(),
                                [&](const Pending &p) { return WindowOf(p.control) == w.get(); }),
                 queue_.end());
    w.reset();
    // Each window holds the terminal session; the last one gone puts the
    // terminal back.
    screen::End();
    if (!windows_.empty())
      Render();
  }

  void SetWindowTitle(WindowRef ref, const PlatformString &title) override {
    if (TermWindow *w = Live(ref))
      w->title = FromUtf16(title);
  }

  OSStatus GetControlByID(WindowRef ref, ControlID id, ControlRef *out) override {
    if (out == nullptr)
      return kErrParam;
    *out = nullptr;
    TermWindow *w = Live(ref);
    if (w == nullptr)
      return kErrParam;
    std::string name = ControlName(id);
    for (Widget *c : w->def->focusChain)
      if (c->name == name) {
        if (!c->lookedUp) {
          c->lookedUp = true;
          c->serial = ++serial_;
        }
        *out = c;
        return noErr;
      }
    return kErrParam;
  }

  std::int32_t GetControlValue(ControlRef ref) override {
    Widget *c = Ctl(ref);
    if (c == nullptr)
      return 0;
    switch (c->kind) {
    case WidgetKind::CheckBox: return c->checked ? 1 : 0;
    case WidgetKind::ComboBox:
    case WidgetKind::TabWidget: return c->current + 1;
    default: return 0;
    }
  }

  void SetControlValue(ControlRef ref, std::int32_t value) override {
    Widget *c = Ctl(ref);
    if (c == nullptr)
      return;
    auto pick = [&](int count) {
      if (c->maximum >= 0)
        count = std::min(count, c->maximum);
      return std::clamp(value, 1, std::max(count, 1)) - 1;
    };
    if (c->kind == WidgetKind::CheckBox) {
      c->checked = value != 0;
    } else if (c->kind == WidgetKind::ComboBox) {
      if (c->items.empty())
        return;
      int before = c->current;
      c->current = pick(static_cast<int>(c->items.size()));
      if (c->current != before)
        Queue(c, EventKind::ControlValueChanged);
    } else if (c->kind == WidgetKind::TabWidget) {
      std::vector<Widget *> pages = c->Pages();
      if (pages.empty())
        return;
      // The program's choice of a page is no hit: only the user's is.
      c->current = pick(static_cast<int>(pages.size()));
      pages[static_cast<std::size_t>(c->current)]->visible = true;
    } else {
      return;
    }
    QueueDraw(c);
  }

  std::int32_t GetControlMaximum(ControlRef ref) override {
    Widget *c = Ctl(ref);
    if (c == nullptr)
      return 0;
    int own = c->kind == WidgetKind::ComboBox    ? static_cast<int>(c->items.size())
              : c->kind == WidgetKind::TabWidget ? static_cast<int>(c->Pages().size())
              : c->kind == WidgetKind::CheckBox  ? 1
                                                 : 0;
    return c->maximum >= 0 ? c->maximum : own;
  }

  void SetControlMaximum(ControlRef ref, std::int32_t maximum) override {
    if (Widget *c = Ctl(ref))
      c->maximum = std::max(maximum, 0);
  }

  OSStatus SetControlString(ControlRef ref, std::int16_t part, std::uint32_t tag,
                            const PlatformString &text) override {
    Widget *c = Ctl(ref);
    if (c == nullptr || (part != kPartEntire && part != kPartEditText))
      return kErrParam;
    return SetText(c, tag, FromUtf16(text));
  }

  OSStatus GetControlString(ControlRef ref, std::int16_t part, std::uint32_t tag,
                            PlatformString *out) override {
    Widget *c = Ctl(ref);
    if (c == nullptr || out == nullptr || (part != kPartEntire && part != kPartEditText))
      return kErrParam;
    if (c->kind == WidgetKind::LineEdit) {
      if (tag != kTagCFString && tag != kTagPassword)
        return kErrDataNotSupported;
    } else if (tag != kTagCFString || !HasText(c)) {
      return kErrDataNotSupported;
    }
    *out = ToUtf16(c->text);
    return noErr;
  }

  OSStatus SetControlBytes(ControlRef ref, std::int16_t part, std::uint32_t tag,
                           std::string_view bytes) override {
    Widget *c = Ctl(ref);
    if (c == nullptr)
      return kErrParam;
    if (tag != kTagText)
      return kErrDataNotSupported;
    if (part != kPartEntire && part != kPartEditText)
      return kErrParam;
    return SetText(c, kTagCFString, FromUtf8(std::string(bytes)));
  }

  void SetControlVisibility(ControlRef ref, bool visible, bool drawNow) override {
    Widget *c = Ctl(ref);
    if (c == nullptr)
      return;
    c->visible = visible;
    if (visible && drawNow)
      QueueDraw(c);
  }

  void ShowControl(ControlRef ref) override {
    Widget *c = Ctl(ref);
    if (c == nullptr || c->visible)
      return;
    c->visible = true;
    QueueDrawIfShown(c);
  }

  bool IsControlVisible(ControlRef ref) override {
    Widget *c = Ctl(ref);
    return c != nullptr && c->Shown();
  }

  void Draw1Control(ControlRef ref) override {
    if (Widget *c = Ctl(ref))
      QueueDraw(c);
  }

  std::int32_t CountMenuItems(ControlRef ref) override {
    Widget *c = Popup(ref);
    return c != nullptr ? static_cast<std::int32_t>(c->items.size()) : 0;
  }

  void DeleteMenuItems(ControlRef ref, std::int32_t first, std::int32_t count) override {
    Widget *c = Popup(ref);
    if (c == nullptr || first < 1)
      return;
    for (std::int32_t i = 0; i < count && first - 1 < static_cast<int>(c->items.size()); ++i)
      c->items.erase(c->items.begin() + (first - 1));
    int n = static_cast<int>(c->items.size());
    if (n == 0)
      c->current = -1;
    else if (c->current >= n || c->current < 0)
      c->current = c->current < 0 ? 0 : n - 1;
  }

  void AppendMenuItemText(ControlRef ref, const PlatformString &text) override {
    Widget *c = Popup(ref);
    if (c == nullptr)
      return;
    c->items.push_back(FromUtf16(text));
    if (c->current < 0)
      c->current = 0;
  }

  OSStatus CopyMenuItemText(ControlRef ref, std::int32_t item, PlatformString *out) override {
    Widget *c = Popup(ref);
    if (c == nullptr || out == nullptr || item < 1 || item > static_cast<int>(c->items.size()))
      return kErrParam;
    *out = ToUtf16(c->items[static_cast<std::size_t>(item - 1)]);
    return noErr;
  }

  // As in the Qt front end: from text field to text field, and any control
  // that takes focus in a window without one.
  void AdvanceKeyboardFocus(WindowRef ref) override {
    if (TermWindow *w = Live(ref)) {
      Widget *next = NextFocus(*w, w->focus, true, true);
      if (next == nullptr)
        next = NextFocus(*w, w->focus, false, true);
      if (next != nullptr)
        w->focus = next;
    }
  }

  void ClearKeyboardFocus(WindowRef ref) override {
    if (TermWindow *w = Live(ref))
      w->focus = nullptr;
  }

  void SetKeyboardFocus(ControlRef ref) override {
    Widget *c = Ctl(ref);
    if (c != nullptr && c->TakesFocus())
      if (TermWindow *w = WindowOf(c))
        w->focus = c;
  }

  OSStatus InstallEventHandler(ControlRef ref, EventKind kind, EventHandlerProc proc,
                               void *userData, EventHandlerRef *out) override {
    if (out != nullptr)
      *out = nullptr;
    Widget *c = Ctl(ref);
    if (c == nullptr || proc == nullptr)
      return kErrParam;
    EventHandlerRef h = c->handlers.Add(kind, proc, userData);
    if (out != nullptr)
      *out = h;
    return noErr;
  }

  OSStatus RemoveEventHandler(EventHandlerRef ref) override {
    if (ref == nullptr)
      return kErrNoSuchHandler;
    for (auto &w : windows_)
      for (Widget *c : w->def->focusChain)
        if (c->handlers.Remove(ref))
          return noErr;
    return kErrNoSuchHandler;
  }

  bool WaitNextEvent(std::uint32_t ticks) override {
    bool handled = Dispatch();
    if (!handled && screen::Active() && AnyVisible()) {
      using Clock = std::chrono::steady_clock;
      auto deadline = Clock::now() + std::chrono::milliseconds(ticks * 1000ull / 60);
      for (;;) {
        Render();
        if (screen::Lost()) {
          CloseAllByUser();
          break;
        }
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
          break;
        Key key = screen::Read(static_cast<int>(std::min<long long>(left, 1000)));
        if (key.type == Key::Type::Lost) {
          CloseAllByUser();
          break;
        }
        if (TermWindow *top = Top())
          HandleKey(*top, key);
        if (!queue_.empty() || AnyClosed())
          break;
      }
      handled = Dispatch();
    }
    PurgeClosed();
    if (screen::Active() && !windows_.empty())
      Render();
    return handled;
  }

  std::int32_t RunAlert(const AlertDefinition &alert) override {
    std::string why;
    if (!screen::Begin(&why)) {
      std::fprintf(stderr, "hvlterm: %s\n", why.c_str());
      return kErrNoDisplay;
    }
    std::vector<term::Mnemonic> buttons;
    for (const auto &b : alert.buttons)
      buttons.push_back(ParseMnemonic(FromUtf8(b)));
    if (buttons.empty())
      buttons.push_back(ParseMnemonic(U"OK"));
    int chosen = 0;
    int answer = 0;
    while (answer == 0) {
      alert_ = &alert;
      alertChoice_ = chosen;
      Render();
      if (screen::Lost())
        break;
      Key key = screen::Read(1000);
      if (key.type == Key::Type::Lost)
        break;
      if (key.type == Key::Type::Paste)
        screen::Beep(); // an alert takes no text
      int n = static_cast<int>(buttons.size());
      if (key.type == Key::Type::Char && !key.alt) {
        char32_t ch = key.ch;
        if (ch == 13 || ch == 10 || ch == U' ')
          answer = chosen + 1;
        else if (ch == 27 || ch == 3)
          answer = 1; // the first button is the escape button too
        else if (ch == 9)
          chosen = (chosen + 1) % n;
      }
      if (key.type == Key::Type::Char && answer == 0) {
        char32_t lower =
            key.ch < 0x80 ? static_cast<char32_t>(std::tolower(static_cast<int>(key.ch))) : key.ch;
        for (int i = 0; i < n; ++i)
          if (buttons[static_cast<std::size_t>(i)].key == lower && lower != 0)
            answer = i + 1;
      }
      if (key.type == Key::Type::Function) {
        if (key.code == KEY_LEFT || key.code == KEY_BTAB || key.code == KEY_UP)
          chosen = (chosen + n - 1) % n;
        else if (key.code == KEY_RIGHT || key.code == KEY_DOWN)
          chosen = (chosen + 1) % n;
        else if (key.code == KEY_ENTER)
          answer = chosen + 1;
      }
      if (key.type == Key::Type::Mouse)
        for (int i = 0; i < n && i < static_cast<int>(alertButtons_.size()); ++i)
          if (key.mouseY == alertButtons_[static_cast<std::size_t>(i)].y &&
              key.mouseX >= alertButtons_[static_cast<std::size_t>(i)].x &&
              key.mouseX < alertButtons_[static_cast<std::size_t>(i)].x +
                               alertButtons_[static_cast<std::size_t>(i)].w)
            answer = i + 1;
    }
    alert_ = nullptr;
    if (screen::Lost())
      CloseAllByUser();
    if (answer == 0)
      answer = 1;
    screen::End();
    if (screen::Active() && !windows_.empty())
      Render();
    return answer;
  }

private:
  struct Pending {
    Widget *control;
    std::uint64_t serial;
    EventKind kind;
  };
  struct Cell {
    int y, x, w;
  };

  TermWindow *Live(WindowRef ref) {
    for (auto &w : windows_)
      if (w.get() == ref)
        return w.get();
    return nullptr;
  }

  TermWindow *WindowOf(const Widget *c) {
    const Widget *root = c;
    while (root->parent != nullptr)
      root = root->parent;
    for (auto &w : windows_)
      if (w->def->root.get() == root)
        return w.get();
    return nullptr;
  }

  // A control reference is followed only when it belongs to a live window.
  Widget *Ctl(ControlRef ref) {
    if (ref == nullptr)
      return nullptr;
    for (auto &w : windows_)
      for (Widget *c : w->def->focusChain)
        if (c == ref)
          return c;
    return nullptr;
  }

  Widget *Popup(ControlRef ref) {
    Widget *c = Ctl(ref);
    return c != nullptr && c->kind == WidgetKind::ComboBox ? c : nullptr;
  }

  static bool HasText(const Widget *c) {
    return c->kind == WidgetKind::Label || c->kind == WidgetKind::PushButton ||
           c->kind == WidgetKind::CheckBox || c->kind == WidgetKind::LineEdit;
  }

  OSStatus SetText(Widget *c, std::uint32_t tag, std::u32string text) {
    if (c->kind == WidgetKind::LineEdit) {
      if (tag != kTagCFString && tag != kTagPassword)
        return kErrDataNotSupported;
      // The program's text is shown whole, also when it is longer than the
      // user may type: what the field shows is what is read back.
      c->text = std::move(text);
      c->cursor = static_cast<int>(c->text.size());
      return noErr;
    }
    if (tag != kTagCFString || !HasText(c))
      return kErrDataNotSupported;
    c->text = std::move(text);
    return noErr;
  }

  TermWindow *Top() {
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
      if ((*it)->shown && !(*it)->closedByUser)
        return it->get();
    return nullptr;
  }

  bool AnyVisible() { return Top() != nullptr; }

  bool AnyClosed() {
    return std::any_of(windows_.begin(), windows_.end(),
                       [](const auto &w) { return w->closedByUser; });
  }

  void CloseAllByUser() {
    for (auto &w : windows_)
      w->closedByUser = true;
  }

  // Windows the user closed are freed once the wait that saw them go ends;
  // their dialog reads them as gone and returns as cancelled.
  void PurgeClosed() {
    std::vector<WindowRef> closed;
    for (auto &w : windows_)
      if (w->closedByUser)
        closed.push_back(w.get());
    for (WindowRef w : closed)
      DisposeWindow(w);
  }

  // ---- Events ----------------------------------------------------------------

  void Queue(Widget *c, EventKind kind) { queue_.push_back({c, c->serial, kind}); }

  // Draws of one control coalesce until they are delivered, so a draw
  // handler that redraws other controls cannot feed itself for ever.
  void QueueDraw(Widget *c) {
    if (!c->lookedUp || c->drawPending)
      return;
    c->drawPending = true;
    Queue(c, EventKind::ControlDraw);
  }

  void QueueDrawIfShown(Widget *c) {
    TermWindow *w = WindowOf(c);
    if (w != nullptr && w->shown && c->Shown())
      QueueDraw(c);
  }

  bool Alive(Widget *c, std::uint64_t serial) { return Ctl(c) != nullptr && c->serial == serial; }

  bool Dispatch() {
    bool any = false;
    while (!queue_.empty()) {
      Pending p = queue_.front();
      queue_.pop_front();
      if (!Alive(p.control, p.serial))
        continue;
      if (p.kind == EventKind::ControlDraw)
        p.control->drawPending = false;
      if (p.control->handlers.Run({p.kind, p.control}, [&] { return Alive(p.control, p.serial); }))
        any = true;
    }
    return any;
  }

  // ---- Focus and keys ------------------------------------------------------------

  // The control the keys go to: the focus, or, in a window shown without one
  // or whose focus went with a hidden page or control, the first control
  // that takes it, as in a dialog on the desktop.
  Widget *Focus(TermWindow &w) {
    if (w.focus != nullptr && w.focus->TakesFocus())
      return w.focus;
    return NextFocus(w, nullptr, false, true);
  }

  Widget *NextFocus(TermWindow &w, Widget *from, bool textOnly, bool forward) {
    std::vector<Widget *> &chain = w.def->focusChain;
    int n = static_cast<int>(chain.size());
    if (n == 0)
      return nullptr;
    int start = forward ? -1 : 0;
    for (int i = 0; i < n; ++i)
      if (chain[static_cast<std::size_t>(i)] == from)
        start = i;
    for (int k = 1; k <= n; ++k) {
      int i = ((start + (forward ? k : -k)) % n + n) % n;
      Widget *c = chain[static_cast<std::size_t>(i)];
      if (c->TakesFocus() && (!textOnly || c->kind == WidgetKind::LineEdit))
        return c;
    }
    return nullptr;
  }

  void Press(Widget *button) { Queue(button, EventKind::ControlHit); }

  void Toggle(Widget *box) {
    box->checked = !box->checked;
    Queue(box, EventKind::ControlHit);
    QueueDraw(box);
  }

  void ChoosePage(Widget *tabs, int page) {
    std::vector<Widget *> pages = tabs->Pages();
    if (pages.empty())
      return;
    page = std::clamp(page, 0, static_cast<int>(pages.size()) - 1);
    // The user's choice of a page is a hit, also of the page shown.
    tabs->current = page;
    pages[static_cast<std::size_t>(page)]->visible = true;
    Queue(tabs, EventKind::ControlHit);
    QueueDraw(tabs);
  }

  void ChooseItem(Widget *popup, int item) {
    bool changed = popup->current != item;
    popup->current = item;
    if (changed && popup->lookedUp)
      Queue(popup, EventKind::ControlValueChanged);
    Queue(popup, EventKind::ControlHit);
    if (changed)
      QueueDraw(popup);
  }

  Widget *DefaultButton(TermWindow &w) {
    for (Widget *c : w.def->focusChain)
      if (c->kind == WidgetKind::PushButton && c->isDefault && c->TakesFocus())
        return c;
    return nullptr;
  }

  Widget *FirstTabs(TermWindow &w) {
    if (Widget *f = Focus(w))
      for (Widget *p = f; p != nullptr; p = p->parent)
        if (p->kind == WidgetKind::TabWidget)
          return p;
    for (Widget *c : w.def->focusChain)
      if (c->kind == WidgetKind::TabWidget && c->Shown())
        return c;
    return nullptr;
  }

  // A mnemonic: a button is pressed, a check box toggled, a tab chosen, a
  // label gives the focus to its buddy.
  bool PressMnemonic(TermWindow &w, char32_t ch) {
    char32_t key = ch < 0x80 ? static_cast<char32_t>(std::tolower(static_cast<int>(ch))) : ch;
    for (Widget *c : w.def->focusChain) {
      if (c->kind == WidgetKind::TabWidget && c->Shown()) {
        std::vector<Widget *> pages = c->Pages();
        for (std::size_t i = 0; i < pages.size(); ++i)
          if (ParseMnemonic(pages[i]->title).key == key) {
            ChoosePage(c, static_cast<int>(i));
            return true;
          }
      }
      if (!c->Shown() || !c->enabled || ParseMnemonic(c->text).key != key)
        continue;
      switch (c->kind) {
      case WidgetKind::PushButton:
        w.focus = c;
        Press(c);
        return true;
      case WidgetKind::CheckBox:
        w.focus = c;
        Toggle(c);
        return true;
      case WidgetKind::Label:
        for (Widget *b : w.def->focusChain)
          if (b->name == c->buddy && b->TakesFocus()) {
            w.focus = b;
            return true;
          }
        break;
      default: break;
      }
    }
    return false;
  }

  void HandleMenuKey(TermWindow &w, const Key &key) {
    Widget *p = w.popup;
    int n = static_cast<int>(p->items.size());
    if (key.type == Key::Type::Char) {
      if (key.ch == 13 || key.ch == 10 || key.ch == U' ') {
        w.popup = nullptr;
        if (n > 0)
          ChooseItem(p, w.popupChoice);
      } else if (key.ch == 27 || key.ch == 3 || key.ch == 9) {
        w.popup = nullptr;
      } else if (!key.alt && key.ch > U' ') {
        // The next item that begins with the letter typed.
        char32_t lower =
            key.ch < 0x80 ? static_cast<char32_t>(std::tolower(static_cast<int>(key.ch))) : key.ch;
        for (int k = 1; k <= n; ++k) {
          int i = (w.popupChoice + k) % n;
          const std::u32string &item = p->items[static_cast<std::size_t>(i)];
          char32_t first = item.empty() ? 0 : item[0];
          if (first < 0x80)
            first = static_cast<char32_t>(std::tolower(static_cast<int>(first)));
          if (first == lower) {
            w.popupChoice = i;
            break;
          }
        }
      }
      return;
    }
    if (key.type == Key::Type::Function && n > 0) {
      int page = std::max(1, w.menuRows - 1);
      switch (key.code) {
      case KEY_UP: w.popupChoice = std::max(0, w.popupChoice - 1); break;
      case KEY_DOWN: w.popupChoice = std::min(n - 1, w.popupChoice + 1); break;
      case KEY_PPAGE: w.popupChoice = std::max(0, w.popupChoice - page); break;
      case KEY_NPAGE: w.popupChoice = std::min(n - 1, w.popupChoice + page); break;
      case KEY_HOME: w.popupChoice = 0; break;
      case KEY_END: w.popupChoice = n - 1; break;
      case KEY_ENTER:
        w.popup = nullptr;
        ChooseItem(p, w.popupChoice);
        break;
      default: break;
      }
      return;
    }
    if (key.type == Key::Type::Mouse) {
      int row = key.mouseY - w.menuY;
      if (row >= 0 && row < w.menuRows && key.mouseX >= w.menuX &&
          key.mouseX < w.menuX + w.menuWidth && w.popupTop + row < n) {
        w.popup = nullptr;
        ChooseItem(p, w.popupTop + row);
      } else {
        w.popup = nullptr;
      }
    }
  }

  void OpenMenu(TermWindow &w, Widget *popup) {
    if (popup->items.empty())
      return;
    w.popup = popup;
    w.popupChoice = std::max(popup->current, 0);
    w.popupTop = 0;
  }

  void EditKey(Widget *e, const Key &key) {
    int n = static_cast<int>(e->text.size());
    e->cursor = std::clamp(e->cursor, 0, n);
    if (key.type == Key::Type::Function) {
      switch (key.code) {
      case KEY_LEFT: e->cursor = std::max(0, e->cursor - 1); break;
      case KEY_RIGHT: e->cursor = std::min(n, e->cursor + 1); break;
      case KEY_HOME: e->cursor = 0; break;
      case KEY_END: e->cursor = n; break;
      case KEY_BACKSPACE:
        if (e->cursor > 0)
          e->text.erase(static_cast<std::size_t>(--e->cursor), 1);
        break;
      case KEY_DC:
        if (e->cursor < n)
          e->text.erase(static_cast<std::size_t>(e->cursor), 1);
        break;
      default: break;
      }
      return;
    }
    char32_t ch = key.ch;
    switch (ch) {
    case 8:
    case 127:
      if (e->cursor > 0)
        e->text.erase(static_cast<std::size_t>(--e->cursor), 1);
      return;
    case 1: e->cursor = 0; return;                                       // Ctrl+A
    case 5: e->cursor = n; return;                                       // Ctrl+E
    case 11: e->text.erase(static_cast<std::size_t>(e->cursor)); return; // Ctrl+K
    case 21:                                                             // Ctrl+U
      e->text.erase(0, static_cast<std::size_t>(e->cursor));
      e->cursor = 0;
      return;
    default: break;
    }
    if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0) || CharWidth(ch) == 0)
      return;
    if (!Insert(e, std::u32string(1, ch)))
      screen::Beep();
  }

  // Puts `text` into the field at its cursor, whole or not at all: nothing
  // when the field would grow beyond its maximum length, or when the text
  // holds a control character other than Tab (a line end has no place in
  // one line).
  static bool Insert(Widget *e, const std::u32string &text) {
    for (char32_t c : text)
      if ((c < 0x20 && c != U'\t') || (c >= 0x7F && c < 0xA0))
        return false;
    // The bound counts characters, as the stored value does.
    if (e->text.size() + text.size() > static_cast<std::size_t>(e->maxLength))
      return false;
    e->cursor = std::clamp(e->cursor, 0, static_cast<int>(e->text.size()));
    e->text.insert(static_cast<std::size_t>(e->cursor), text);
    e->cursor += static_cast<int>(text.size());
    return true;
  }

  void Click(TermWindow &w, int y, int x) {
    if (y == w.top && x >= w.left + w.width - 4 && x < w.left + w.width) {
      w.closedByUser = true; // the [x] of the frame
      return;
    }
    for (Widget *c : w.def->focusChain) {
      if (!c->Shown() || !c->enabled)
        continue;
      if (c->kind == WidgetKind::TabWidget && y == c->y) {
        int at = c->x + 1;
        std::vector<Widget *> pages = c->Pages();
        for (std::size_t i = 0; i < pages.size(); ++i) {
          int tw = TextWidth(ParseMnemonic(pages[i]->title).shown) + 2;
          if (x >= at && x < at + tw) {
            w.focus = c;
            ChoosePage(c, static_cast<int>(i));
            return;
          }
          at += tw + 1;
        }
        continue;
      }
      if (c->kind == WidgetKind::Container || c->kind == WidgetKind::TabWidget)
        continue;
      if (y < c->y || y >= c->y + c->h || x < c->x || x >= c->x + c->w)
        continue;
      switch (c->kind) {
      case WidgetKind::PushButton:
        w.focus = c;
        Press(c);
        return;
      case WidgetKind::CheckBox:
        w.focus = c;
        Toggle(c);
        return;
      case WidgetKind::ComboBox:
        w.focus = c;
        OpenMenu(w, c);
        return;
      case WidgetKind::LineEdit:
        w.focus = c;
        c->cursor = static_cast<int>(c->text.size());
        return;
      case WidgetKind::Label:
        for (Widget *b : w.def->focusChain)
          if (b->name == c->buddy && b->TakesFocus())
            w.focus = b;
        return;
      default: return;
      }
    }
  }

  void HandleKey(TermWindow &w, const Key &key) {
    if (key.type == Key::Type::None || key.type == Key::Type::Resize)
      return;
    if (key.type == Key::Type::Paste) {
      // Text for the focused field, never keys: a pasted Tab or line end
      // neither moves the focus nor presses a button.
      Widget *f = w.popup == nullptr ? Focus(w) : nullptr;
      if (f == nullptr || f->kind != WidgetKind::LineEdit || !key.whole || !Insert(f, key.text))
        screen::Beep();
      return;
    }
    if (w.popup != nullptr) {
      HandleMenuKey(w, key);
      return;
    }
    if (key.type == Key::Type::Mouse) {
      Click(w, key.mouseY, key.mouseX);
      return;
    }
    Widget *f = Focus(w);
    if (key.type == Key::Type::Char && key.alt) {
      PressMnemonic(w, key.ch);
      return;
    }
    if (key.type == Key::Type::Char) {
      switch (key.ch) {
      case 3:  // Ctrl+C
      case 27: // Escape
        w.closedByUser = true;
        return;
      case 9: w.focus = NextFocus(w, f, false, true); return;
      case 13:
      case 10:
        if (f != nullptr && f->kind == WidgetKind::PushButton)
          Press(f);
        else if (Widget *d = DefaultButton(w))
          Press(d);
        return;
      case U' ':
        if (f != nullptr && f->kind == WidgetKind::PushButton) {
          Press(f);
          return;
        }
        if (f != nullptr && f->kind == WidgetKind::CheckBox) {
          Toggle(f);
          return;
        }
        if (f != nullptr && f->kind == WidgetKind::ComboBox) {
          OpenMenu(w, f);
          return;
        }
        break;
      default: break;
      }
      if (f != nullptr && f->kind == WidgetKind::LineEdit) {
        EditKey(f, key);
        return;
      }
      // Outside a text field a letter is a mnemonic without Alt.
      if (key.ch > U' ')
        PressMnemonic(w, key.ch);
      return;
    }
    // Function keys.
    switch (key.code) {
    case KEY_BTAB: w.focus = NextFocus(w, f, false, false); return;
    case kCtrlPageUp:
    case kCtrlPageDown:
      if (Widget *tabs = FirstTabs(w)) {
        int n = static_cast<int>(tabs->Pages().size());
        if (n > 0)
          ChoosePage(tabs, (tabs->current + (key.code == kCtrlPageDown ? 1 : n - 1)) % n);
      }
      return;
    case KEY_ENTER:
      if (f != nullptr && f->kind == WidgetKind::PushButton)
        Press(f);
      else if (Widget *d = DefaultButton(w))
        Press(d);
      return;
    default: break;
    }
    if (f == nullptr)
      return;
    if (f->kind == WidgetKind::LineEdit) {
      EditKey(f, key);
    } else if (f->kind == WidgetKind::ComboBox) {
      if (key.code == KEY_DOWN || key.code == KEY_UP)
        OpenMenu(w, f);
    } else if (f->kind == WidgetKind::TabWidget) {
      int n = static_cast<int>(f->Pages().size());
      if (n > 0 && (key.code == KEY_LEFT || key.code == KEY_RIGHT))
        ChoosePage(f, (f->current + (key.code == KEY_RIGHT ? 1 : n - 1)) % n);
    } else if (key.code == KEY_DOWN || key.code == KEY_RIGHT) {
      w.focus = NextFocus(w, f, false, true);
    } else if (key.code == KEY_UP || key.code == KEY_LEFT) {
      w.focus = NextFocus(w, f, false, false);
    }
  }

  // ---- Drawing -----------------------------------------------------------------

  void PutMnemonic(int y, int x, const std::u32string &text, int width, unsigned attr) {
    Mnemonic m = ParseMnemonic(text);
    screen::Put(y, x, m.shown, width, attr);
    if (m.index >= 0) {
      int before = TextWidth(m.shown.substr(0, static_cast<std::size_t>(m.index)));
      if (before < width)
        screen::Put(y, x + before, m.shown.substr(static_cast<std::size_t>(m.index), 1),
                    width - before, attr | A_UNDERLINE);
    }
  }

  void DrawWidget(TermWindow &w, Widget &c, int *cursorY, int *cursorX) {
    if (!c.visible)
      return;
    bool focused = Focus(w) == &c && w.popup == nullptr;
    switch (c.kind) {
    case WidgetKind::Label: {
      if (c.wordWrap) {
        std::vector<std::u32string> lines = Wrap(c.text, c.w);
        for (std::size_t i = 0; i < lines.size() && static_cast<int>(i) < c.h; ++i)
          screen::Put(c.y + static_cast<int>(i), c.x, lines[i], c.w);
      } else {
        // As on the desktop, only a label with a buddy has a mnemonic.
        if (c.buddy.empty())
          screen::Put(c.y, c.x, c.text, c.w);
        else
          PutMnemonic(c.y, c.x, c.text, c.w, kNormal);
      }
      break;
    }
    case WidgetKind::LineEdit: {
      int inner = std::max(c.w - 2, 1);
      std::u32string shown = c.password ? std::u32string(c.text.size(), U'*') : c.text;
      int cursor = std::clamp(c.cursor, 0, static_cast<int>(shown.size()));
      // The focused field scrolls so that the cursor stays inside it; the
      // others show their text from its start.
      std::size_t first = 0;
      while (focused &&
             TextWidth(shown.substr(first, static_cast<std::size_t>(cursor) - first)) >= inner &&
             first < static_cast<std::size_t>(cursor))
        ++first;
      screen::Put(c.y, c.x, U"[", 1);
      screen::Put(c.y, c.x + 1, std::u32string(static_cast<std::size_t>(inner), U' '), inner,
                  A_UNDERLINE);
      screen::Put(c.y, c.x + 1, shown.substr(first), inner, A_UNDERLINE);
      screen::Put(c.y, c.x + 1 + inner, U"]", 1);
      if (focused) {
        *cursorY = c.y;
        *cursorX =
            c.x + 1 + TextWidth(shown.substr(first, static_cast<std::size_t>(cursor) - first));
      }
      break;
    }
    case WidgetKind::ComboBox: {
      std::u32string item = c.current >= 0 && c.current < static_cast<int>(c.items.size())
                                ? c.items[static_cast<std::size_t>(c.current)]
                                : U"";
      int inner = std::max(c.w - 4, 1);
      unsigned attr = focused ? A_REVERSE : kNormal;
      screen::Put(c.y, c.x,
                  U"[" + std::u32string(static_cast<std::size_t>(inner + 1), U' ') + U"v]", c.w,
                  attr);
      screen::Put(c.y, c.x + 1, item, inner, attr);
      break;
    }
    case WidgetKind::CheckBox:
      screen::Put(c.y, c.x, c.checked ? U"[x]" : U"[ ]", 3, focused ? A_REVERSE : kNormal);
      PutMnemonic(c.y, c.x + 4, c.text, c.w - 4, kNormal);
      break;
    case WidgetKind::PushButton: {
      unsigned attr = (focused ? A_REVERSE : kNormal) | (c.isDefault ? A_BOLD : kNormal);
      int tw = TextWidth(ParseMnemonic(c.text).shown);
      screen::Put(c.y, c.x, U"[ ", 2, attr);
      PutMnemonic(c.y, c.x + 2, c.text, tw, attr);
      screen::Put(c.y, c.x + 2 + tw, U" ]", 2, attr);
      break;
    }
    case WidgetKind::TabWidget: {
      std::vector<Widget *> pages = c.Pages();
      int at = c.x + 1;
      for (std::size_t i = 0; i < pages.size(); ++i) {
        bool current = static_cast<int>(i) == c.current;
        Mnemonic m = ParseMnemonic(pages[i]->title);
        int tw = TextWidth(m.shown);
        unsigned attr = current ? (focused ? A_REVERSE | A_BOLD : A_BOLD) : kNormal;
        screen::Put(c.y, at, current ? U"[" : U" ", 1);
        PutMnemonic(c.y, at + 1, pages[i]->title, tw, attr);
        screen::Put(c.y, at + 1 + tw, current ? U"]" : U" ", 1);
        at += tw + 3;
      }
      screen::HorizontalLine(c.y + 1, c.x, c.w);
      screen::HorizontalLine(c.y + c.h - 1, c.x, c.w);
      if (c.current >= 0 && c.current < static_cast<int>(pages.size()))
        DrawWidget(w, *pages[static_cast<std::size_t>(c.current)], cursorY, cursorX);
      return;
    }
    case WidgetKind::Container: break;
    }
    if (c.kind == WidgetKind::Container)
      for (auto &child : c.children)
        DrawWidget(w, *child, cursorY, cursorX);
  }

  void DrawWindow(TermWindow &w, int *cursorY, int *cursorX) {
    int rows = screen::Rows(), columns = screen::Columns();
    ForgetLayout(*w.def->root); // texts and items may have changed since
    int content = ContentWidth(*w.def, columns);
    int height = HeightAt(*w.def->root, content);
    w.width = content + 4;
    w.height = height + 4;
    w.left = std::max(0, (columns - w.width) / 2);
    w.top = std::max(0, (rows - w.height) / 2);
    Place(*w.def->root, w.left + 2, w.top + 2, content, height);
    screen::Frame(w.top, w.left, w.height, w.width);
    if (!w.title.empty()) {
      std::u32string t = U" " + w.title + U" ";
      int tw = std::min(TextWidth(t), w.width - 6);
      screen::Put(w.top, w.left + std::max(1, (w.width - tw) / 2), t, tw, A_BOLD);
    }
    screen::Put(w.top, w.left + w.width - 4, U"[x]", 3);
    DrawWidget(w, *w.def->root, cursorY, cursorX);
    if (w.popup != nullptr)
      DrawMenu(w);
  }

  void DrawMenu(TermWindow &w) {
    Widget &p = *w.popup;
    int rows = screen::Rows();
    int n = static_cast<int>(p.items.size());
    int widest = p.w - 2;
    for (const auto &item : p.items)
      widest = std::max(widest, TextWidth(item) + 2);
    widest = std::min(widest, std::max(screen::Columns() - p.x - 2, 8));
    // Below the pop-up when the menu fits there, else as much as the
    // screen holds, scrolled to the choice.
    int below = rows - (p.y + 1) - 1;
    int above = p.y - 1;
    int visible = std::min(n, std::max(below, above));
    visible = std::max(visible, 1);
    int y = visible <= below ? p.y + 1 : std::max(0, p.y - visible - 1);
    if (w.popupChoice < w.popupTop)
      w.popupTop = w.popupChoice;
    if (w.popupChoice >= w.popupTop + visible)
      w.popupTop = w.popupChoice - visible + 1;
    screen::Frame(y, p.x, visible + 2, widest + 2);
    for (int r = 0; r < visible && w.popupTop + r < n; ++r) {
      int i = w.popupTop + r;
      unsigned attr = i == w.popupChoice ? A_REVERSE : kNormal;
      std::u32string line = p.items[static_cast<std::size_t>(i)];
      screen::Put(y + 1 + r, p.x + 1, std::u32string(static_cast<std::size_t>(widest), U' '),
                  widest, attr);
      screen::Put(y + 1 + r, p.x + 2, line, widest - 2, attr);
    }
    w.menuY = y + 1;
    w.menuX = p.x + 1;
    w.menuRows = visible;
    w.menuWidth = widest;
  }

  void DrawAlert() {
    const AlertDefinition &a = *alert_;
    int rows = screen::Rows(), columns = screen::Columns();
    int content = std::max(std::min(56, columns - 4), 10);
    std::vector<std::u32string> lines = Wrap(FromUtf8(a.message), content);
    if (!a.informative.empty()) {
      lines.push_back(U"");
      for (auto &l : Wrap(FromUtf8(a.informative), content))
        lines.push_back(l);
    }
    std::vector<std::u32string> names;
    for (const auto &b : a.buttons)
      names.push_back(FromUtf8(b));
    if (names.empty())
      names.push_back(U"OK");
    int height = static_cast<int>(lines.size()) + 6;
    int width = content + 4;
    int top = std::max(0, (rows - height) / 2), left = std::max(0, (columns - width) / 2);
    screen::Frame(top, left, height, width);
    std::u32string title = FromUtf8(a.title);
    if (!title.empty()) {
      std::u32string t = U" " + title + U" ";
      int tw = std::min(TextWidth(t), width - 4);
      screen::Put(top, left + std::max(1, (width - tw) / 2), t, tw, A_BOLD);
    }
    for (std::size_t i = 0; i < lines.size(); ++i)
      screen::Put(top + 2 + static_cast<int>(i), left + 2, lines[i], content);
    int total = -1;
    for (const auto &n : names)
      total += TextWidth(ParseMnemonic(n).shown) + 5;
    int at = left + width - 2 - total;
    alertButtons_.clear();
    for (std::size_t i = 0; i < names.size(); ++i) {
      int tw = TextWidth(ParseMnemonic(names[i]).shown);
      unsigned attr = static_cast<int>(i) == alertChoice_ ? A_REVERSE : kNormal;
      int y = top + height - 2;
      screen::Put(y, at, U"[ ", 2, attr);
      PutMnemonic(y, at + 2, names[i], tw, attr);
      screen::Put(y, at + 2 + tw, U" ]", 2, attr);
      alertButtons_.push_back({y, at, tw + 4});
      at += tw + 5;
    }
  }

  void Render() {
    if (!screen::Active() || screen::Lost())
      return;
    Utf8Scope utf8;
    screen::Clear();
    int cursorY = -1, cursorX = -1;
    for (auto &w : windows_) {
      if (!w->shown || w->closedByUser)
        continue;
      cursorY = cursorX = -1;
      DrawWindow(*w, &cursorY, &cursorX);
    }
    if (alert_ != nullptr) {
      cursorY = cursorX = -1;
      DrawAlert();
    }
    screen::PlaceCursor(cursorY, cursorX, cursorY >= 0);
    screen::Flush();
  }

  std::vector<std::unique_ptr<TermWindow>> windows_;
  std::deque<Pending> queue_;
  std::uint64_t serial_ = 0;
  const AlertDefinition *alert_ = nullptr;
  int alertChoice_ = 0;
  std::vector<Cell> alertButtons_;
};

} // namespace
} // namespace hvl::term

extern "C" __attribute__((visibility("default"))) hvl::Toolkit *hvl_toolkit_create(int version) {
  if (version != hvl::kToolkitInterfaceVersion)
    return nullptr;
  // Never destroyed: a host may still hold windows when it exits.
  static hvl::term::TermToolkit *toolkit = new hvl::term::TermToolkit;
  return toolkit;
}
