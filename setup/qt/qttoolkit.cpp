// The Qt 6 Widgets front end of the dialog toolkit, built as a plugin of the
// setup library's bundle and loaded with dlopen on the first window on a
// graphical display. This file holds the toolkit itself: the application,
// windows and controls; the event queue is in qtevents.cpp, widget text in
// qtwidgets.cpp, alerts in qtalert.cpp, and the display probing in the
// toolkit's display.cpp.
//
// Control events are not run from Qt's signals: they are queued and run from
// WaitNextEvent, so that the dialogs' handlers only ever run inside their
// modal wait, on the waiting thread, and never in the middle of a toolkit
// call that happened to make Qt emit a signal.
#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QAbstractSpinBox>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QUiLoader>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "qtalert.h"
#include "qtevents.h"
#include "qtobjects.h"
#include "qtwidgets.h"
#include "toolkit/display.h"
#include "toolkit/toolkit.h"

namespace hvl {
namespace {

// Qt's Wayland platform needs its plugin besides a compositor.
bool WaylandUsable() {
  if (!display::WaylandListening())
    return false;
  QString plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
  return QFile::exists(plugins + QStringLiteral("/libqwayland-generic.so")) ||
         QFile::exists(plugins + QStringLiteral("/libqwayland-egl.so"));
}

// Which platform Qt is to start with: "" for its own choice, a name to pass
// with -platform, or nullopt when no display can be had. Every case that
// would make Qt abort (a platform it cannot connect) is caught here.
std::optional<QString> ChoosePlatform() {
  std::string asked = display::AskedQtPlatform();
  if (!asked.empty()) {
    QString name = QString::fromStdString(asked);
    if (name == QLatin1String("xcb"))
      return display::XServerAnswers() ? std::optional<QString>(QString()) : std::nullopt;
    if (name.startsWith(QLatin1String("wayland")))
      return WaylandUsable() ? std::optional<QString>(QString()) : std::nullopt;
    return QString(); // offscreen, minimal, vnc, ...: they need no server
  }
  if (display::XServerAnswers())
    return QString(); // Qt's own choice: it falls back to xcb, which answers
  if (WaylandUsable())
    return QString::fromLatin1("wayland");
  return std::nullopt;
}

class QtToolkit final : public Toolkit, public QObject {
public:
  OSStatus OpenWindow(const std::string &resourcesDir, const std::string &name,
                      const std::string &window, WindowRef *out) override {
    if (out == nullptr)
      return kErrParam;
    *out = nullptr;
    QString path = QString::fromStdString(resourcesDir + "/" + name + ".ui");
    QFile file(path);
    if (!file.exists())
      return kErrFileNotFound;
    if (OSStatus s = EnsureApplication(); s != noErr)
      return s;
    if (!file.open(QIODevice::ReadOnly)) {
      std::fprintf(stderr, "hvlqt: cannot read %s: %s\n", qPrintable(path),
                   qPrintable(file.errorString()));
      return kErrDefinitionUnreadable;
    }
    QUiLoader loader;
    QWidget *top = loader.load(&file, nullptr);
    if (top == nullptr) {
      std::fprintf(stderr, "hvlqt: cannot load %s: %s\n", qPrintable(path),
                   qPrintable(loader.errorString()));
      return kErrDefinitionUnreadable;
    }
    QString wanted = QString::fromStdString(window);
    QWidget *found = top->objectName() == wanted ? top : top->findChild<QWidget *>(wanted);
    if (found == nullptr) {
      delete top;
      return kErrWindowNotFound;
    }
    if (found != top) {
      found->setParent(nullptr, Qt::Window);
      delete top;
    }
    for (QLineEdit *edit : found->findChildren<QLineEdit *>())
      GuardLineEdit(edit);
    found->setWindowModality(Qt::ApplicationModal);
    found->installEventFilter(this);
    if (auto *dialog = qobject_cast<QDialog *>(found)) {
      // Escape and the window manager's close button end the dialog: the
      // wait sees the window gone and the dialog returns as cancelled.
      QObject::connect(dialog, &QDialog::finished, this, [this, dialog] { MarkClosed(dialog); });
    }
    auto w = std::make_unique<QtWindow>();
    w->widget = found;
    *out = w.get();
    windows_.push_back(std::move(w));
    return noErr;
  }

  void ShowWindow(WindowRef ref) override {
    if (QtWindow *w = Live(ref)) {
      w->widget->show();
      // Offscreen there is nothing to raise, and Qt says so on every call.
      if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        w->widget->raise();
        w->widget->activateWindow();
      }
    }
  }

  bool IsWindowVisible(WindowRef ref) override {
    QtWindow *w = Live(ref);
    return w != nullptr && !w->closedByUser && w->widget->isVisible();
  }

  void DisposeWindow(WindowRef ref) override {
    auto it = std::find_if(windows_.begin(), windows_.end(),
                           [&](const auto &w) { return w.get() == ref; });
    if (it == windows_.end())
      return;
    std::unique_ptr<QtWindow> w = std::move(*it);
    windows_.erase(it);
    events_.Forget(*w);
    w->widget->removeEventFilter(this);
    w->widget->hide();
    delete w->widget;
    if (events_.loop != nullptr)
      events_.loop->quit();
  }

  void SetWindowTitle(WindowRef ref, const PlatformString &title) override {
    if (QtWindow *w = Live(ref))
      w->widget->setWindowTitle(ToQ(title));
  }

  OSStatus GetControlByID(WindowRef ref, ControlID id, ControlRef *out) override {
    if (out == nullptr)
      return kErrParam;
    *out = nullptr;
    QtWindow *w = Live(ref);
    if (w == nullptr)
      return kErrParam;
    auto *widget = w->widget->findChild<QWidget *>(QString::fromStdString(ControlName(id)));
    if (widget == nullptr)
      return kErrParam;
    auto &slot = w->controls[widget];
    if (!slot)
      slot = MakeControl(w, widget);
    *out = slot.get();
    return noErr;
  }

  std::int32_t GetControlValue(ControlRef ref) override {
    QWidget *w = WidgetOf(ref);
    if (auto *b = qobject_cast<QAbstractButton *>(w))
      return b->isCheckable() && b->isChecked() ? 1 : 0;
    if (auto *c = qobject_cast<QComboBox *>(w))
      return c->currentIndex() + 1;
    if (QTabBar *t = TabBarOf(w))
      return t->currentIndex() + 1;
    if (auto *s = qobject_cast<QAbstractSlider *>(w))
      return s->value();
    if (auto *s = qobject_cast<QSpinBox *>(w))
      return s->value();
    return 0;
  }

  void SetControlValue(ControlRef ref, std::int32_t value) override {
    QWidget *w = WidgetOf(ref);
    auto pick = [&](int count) {
      int max = static_cast<QtControl *>(ref)->maximum;
      if (max >= 0)
        count = std::min(count, max);
      return std::clamp(value, 1, std::max(count, 1)) - 1;
    };
    if (auto *b = qobject_cast<QAbstractButton *>(w)) {
      if (b->isCheckable())
        b->setChecked(value != 0);
    } else if (auto *c = qobject_cast<QComboBox *>(w)) {
      if (c->count() > 0)
        c->setCurrentIndex(pick(c->count()));
    } else if (QTabBar *t = TabBarOf(w)) {
      if (t->count() > 0) {
        int index = pick(t->count());
        // The program's choice of a page is no hit: only the user's is.
        settingPage_ = true;
        if (auto *tabs = qobject_cast<QTabWidget *>(w))
          tabs->setCurrentIndex(index);
        else
          t->setCurrentIndex(index);
        settingPage_ = false;
      }
    } else if (auto *s = qobject_cast<QAbstractSlider *>(w)) {
      s->setValue(value);
    } else if (auto *sp = qobject_cast<QSpinBox *>(w)) {
      sp->setValue(value);
    } else {
      return;
    }
    if (w != nullptr)
      events_.QueueDraw(static_cast<QtControl *>(ref));
  }

  std::int32_t GetControlMaximum(ControlRef ref) override {
    QWidget *w = WidgetOf(ref);
    if (w == nullptr)
      return 0;
    if (auto *s = qobject_cast<QAbstractSlider *>(w))
      return s->maximum();
    if (auto *sp = qobject_cast<QSpinBox *>(w))
      return sp->maximum();
    int own = 0;
    if (auto *c = qobject_cast<QComboBox *>(w))
      own = c->count();
    else if (QTabBar *t = TabBarOf(w))
      own = t->count();
    else if (auto *b = qobject_cast<QAbstractButton *>(w))
      own = b->isCheckable() ? 1 : 0;
    int max = static_cast<QtControl *>(ref)->maximum;
    return max >= 0 ? max : own;
  }

  void SetControlMaximum(ControlRef ref, std::int32_t maximum) override {
    QWidget *w = WidgetOf(ref);
    if (w == nullptr)
      return;
    if (auto *s = qobject_cast<QAbstractSlider *>(w))
      s->setMaximum(maximum);
    else if (auto *sp = qobject_cast<QSpinBox *>(w))
      sp->setMaximum(maximum);
    else
      static_cast<QtControl *>(ref)->maximum = std::max(maximum, 0);
  }

  OSStatus SetControlString(ControlRef ref, std::int16_t part, std::uint32_t tag,
                            const PlatformString &text) override {
    QWidget *w = WidgetOf(ref);
    if (w == nullptr)
      return kErrParam;
    if (part != kPartEntire && part != kPartEditText)
      return kErrParam;
    return SetWidgetText(w, tag, ToQ(text));
  }

  OSStatus GetControlString(ControlRef ref, std::int16_t part, std::uint32_t tag,
                            PlatformString *out) override {
    QWidget *w = WidgetOf(ref);
    if (w == nullptr || out == nullptr)
      return kErrParam;
    if (part != kPartEntire && part != kPartEditText)
      return kErrParam;
    return GetWidgetText(w, tag, out);
  }

  OSStatus SetControlBytes(ControlRef ref, std::int16_t part, std::uint32_t tag,
                           std::string_view bytes) override {
    QWidget *w = WidgetOf(ref);
    if (w == nullptr || tag != kTagText)
      return w == nullptr ? kErrParam : kErrDataNotSupported;
    if (part != kPartEntire && part != kPartEditText)
      return kErrParam;
    return SetWidgetText(w, kTagCFString,
                         QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())));
  }

  void SetControlVisibility(ControlRef ref, bool visible, bool drawNow) override {
    QWidget *w = WidgetOf(ref);
    if (w == nullptr)
      return;
    w->setVisible(visible);
    if (visible && drawNow)
      events_.QueueDraw(static_cast<QtControl *>(ref));
  }

  void ShowControl(ControlRef ref) override {
    if (QWidget *w = WidgetOf(ref))
      w->setVisible(true);
  }

  bool IsControlVisible(ControlRef ref) override {
    QWidget *w = WidgetOf(ref);
    return w != nullptr && w->isVisibleTo(static_cast<QtControl *>(ref)->window->widget);
  }

  void Draw1Control(ControlRef ref) override {
    if (QWidget *w = WidgetOf(ref)) {
      w->update();
      events_.QueueDraw(static_cast<QtControl *>(ref));
    }
  }

  std::int32_t CountMenuItems(ControlRef ref) override {
    auto *c = qobject_cast<QComboBox *>(WidgetOf(ref));
    return c != nullptr ? c->count() : 0;
  }

  void DeleteMenuItems(ControlRef ref, std::int32_t first, std::int32_t count) override {
    auto *c = qobject_cast<QComboBox *>(WidgetOf(ref));
    if (c == nullptr || first < 1)
      return;
    for (std::int32_t i = 0; i < count && first - 1 < c->count(); ++i)
      c->removeItem(first - 1);
  }

  void AppendMenuItemText(ControlRef ref, const PlatformString &text) override {
    if (auto *c = qobject_cast<QComboBox *>(WidgetOf(ref)))
      c->addItem(ToQ(text));
  }

  OSStatus CopyMenuItemText(ControlRef ref, std::int32_t item, PlatformString *out) override {
    auto *c = qobject_cast<QComboBox *>(WidgetOf(ref));
    if (c == nullptr || out == nullptr || item < 1 || item > c->count())
      return kErrParam;
    *out = FromQ(c->itemText(item - 1));
    return noErr;
  }

  // As on the desktop the dialogs come from, the focus goes from text field
  // to text field; buttons, pop-ups and tabs are left to the Tab key, which
  // Qt handles itself. A window without a text field falls back to any
  // control that takes focus.
  void AdvanceKeyboardFocus(WindowRef ref) override {
    QtWindow *w = Live(ref);
    if (w == nullptr)
      return;
    QWidget *top = w->widget;
    auto takesText = [](QWidget *x) {
      auto *combo = qobject_cast<QComboBox *>(x);
      return qobject_cast<QLineEdit *>(x) != nullptr || qobject_cast<QTextEdit *>(x) != nullptr ||
             qobject_cast<QPlainTextEdit *>(x) != nullptr ||
             qobject_cast<QAbstractSpinBox *>(x) != nullptr ||
             (combo != nullptr && combo->isEditable());
    };
    QWidget *start = top->focusWidget() != nullptr ? top->focusWidget() : top;
    for (bool textOnly : {true, false}) {
      for (QWidget *next = start->nextInFocusChain(); next != nullptr && next != start;
           next = next->nextInFocusChain()) {
        if (top->isAncestorOf(next) && (next->focusPolicy() & Qt::TabFocus) != 0 &&
            next->isEnabled() && next->isVisibleTo(top) && (!textOnly || takesText(next))) {
          next->setFocus(Qt::TabFocusReason);
          return;
        }
      }
    }
  }

  void SetKeyboardFocus(ControlRef ref) override {
    QWidget *w = WidgetOf(ref);
    if (w == nullptr)
      return;
    QWidget *top = static_cast<QtControl *>(ref)->window->widget;
    if ((w->focusPolicy() & Qt::TabFocus) != 0 && w->isEnabled() && w->isVisibleTo(top))
      w->setFocus(Qt::OtherFocusReason);
  }

  void ClearKeyboardFocus(WindowRef ref) override {
    if (QtWindow *w = Live(ref))
      if (QWidget *f = w->widget->focusWidget())
        f->clearFocus();
  }

  OSStatus InstallEventHandler(ControlRef ref, EventKind kind, EventHandlerProc proc,
                               void *userData, EventHandlerRef *out) override {
    if (out != nullptr)
      *out = nullptr;
    if (WidgetOf(ref) == nullptr || proc == nullptr)
      return kErrParam;
    EventHandlerRef h = static_cast<QtControl *>(ref)->handlers.Add(kind, proc, userData);
    if (out != nullptr)
      *out = h;
    return noErr;
  }

  OSStatus RemoveEventHandler(EventHandlerRef ref) override {
    if (ref == nullptr)
      return kErrNoSuchHandler;
    for (auto &w : windows_)
      for (auto &[widget, c] : w->controls)
        if (c->handlers.Remove(ref))
          return noErr;
    return kErrNoSuchHandler;
  }

  bool WaitNextEvent(std::uint32_t ticks) override {
    if (QApplication::instance() == nullptr)
      return false;
    bool handled = events_.Dispatch();
    if (!handled && std::any_of(windows_.begin(), windows_.end(), [](const auto &w) {
          return !w->closedByUser && w->widget->isVisible();
        })) {
      QEventLoop loop;
      QTimer timer;
      timer.setSingleShot(true);
      QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
      timer.start(static_cast<int>(std::min<std::uint64_t>(ticks * 1000ull / 60, 1u << 30)));
      QEventLoop *outer = events_.loop;
      events_.loop = &loop;
      if (events_.Empty())
        loop.exec();
      events_.loop = outer;
      handled = events_.Dispatch();
    } else if (!handled) {
      QCoreApplication::processEvents();
    }
    PurgeClosed();
    return handled;
  }

  std::int32_t RunAlert(const AlertDefinition &alert) override {
    if (OSStatus s = EnsureApplication(); s != noErr)
      return s;
    return RunMessageBox(alert);
  }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::Show) {
      if (auto *widget = qobject_cast<QWidget *>(watched)) {
        if (QtControl *c = ControlFor(widget))
          events_.QueueDraw(c);
        else
          QueueDrawsUnder(widget);
      }
    } else if (event->type() == QEvent::Close) {
      if (auto *widget = qobject_cast<QWidget *>(watched); widget != nullptr && widget->isWindow())
        MarkClosed(widget);
    }
    return false;
  }

private:
  OSStatus EnsureApplication() {
    if (QCoreApplication *existing = QCoreApplication::instance()) {
      // Widgets live on the application's thread only: a host that runs its
      // own Qt elsewhere, or has no widgets, gets no window rather than a
      // crash.
      if (qobject_cast<QApplication *>(existing) == nullptr ||
          existing->thread() != QThread::currentThread())
        return kErrNoDisplay;
      return noErr;
    }
    std::optional<QString> platform = ChoosePlatform();
    if (!platform)
      return kErrNoDisplay;
    static QByteArray platformArg;
    static int argc = 1;
    static char name[] = "Halvern Generic ODBC Driver";
    static char option[] = "-platform";
    static char *argv[] = {name, nullptr, nullptr, nullptr};
    if (!platform->isEmpty()) {
      platformArg = platform->toLatin1();
      argv[1] = option;
      argv[2] = platformArg.data();
      argc = 3;
    }
    // Lives as long as the process: the plugin is never unloaded, and a host
    // that made no application of its own has no other use for one.
    new QApplication(argc, argv);
    return noErr;
  }

  QtWindow *Live(WindowRef ref) {
    for (auto &w : windows_)
      if (w.get() == ref)
        return w.get();
    return nullptr;
  }

  QWidget *WidgetOf(ControlRef ref) {
    if (ref == nullptr)
      return nullptr;
    return static_cast<QtControl *>(ref)->widget.data();
  }

  QtControl *ControlFor(QWidget *widget) {
    for (auto &w : windows_) {
      auto it = w->controls.find(widget);
      if (it != w->controls.end())
        return it->second.get();
    }
    return nullptr;
  }

  // A window shown draws every control shown with it.
  void QueueDrawsUnder(QWidget *shown) {
    for (auto &w : windows_)
      for (auto &[widget, c] : w->controls)
        if (widget != nullptr && (widget == shown || shown->isAncestorOf(widget)) &&
            widget->isVisible())
          events_.QueueDraw(c.get());
  }

  std::unique_ptr<QtControl> MakeControl(QtWindow *w, QWidget *widget) {
    auto c = std::make_unique<QtControl>();
    c->widget = widget;
    c->window = w;
    c->serial = ++serial_;
    QtControl *raw = c.get();
    widget->installEventFilter(this);
    if (auto *b = qobject_cast<QAbstractButton *>(widget)) {
      QObject::connect(b, &QAbstractButton::clicked, this,
                       [this, raw] { events_.Queue(raw, EventKind::ControlHit); });
      QObject::connect(b, &QAbstractButton::toggled, this, [this, raw] { events_.QueueDraw(raw); });
    } else if (auto *combo = qobject_cast<QComboBox *>(widget)) {
      QObject::connect(combo, &QComboBox::activated, this,
                       [this, raw] { events_.Queue(raw, EventKind::ControlHit); });
      QObject::connect(combo, &QComboBox::currentIndexChanged, this,
                       [this, raw] { events_.QueueDraw(raw); });
    } else if (QTabBar *bar = TabBarOf(widget)) {
      // A tab control is hit whenever the user picks a tab: a click on the
      // tab already chosen (no change follows it), or a change of page by
      // the mouse or the keyboard (Ctrl+Tab, arrows, a tab's mnemonic).
      // The click that changes the page is counted once, by its change.
      QObject::connect(bar, &QTabBar::tabBarClicked, this, [this, raw, bar](int index) {
        if (index >= 0 && index == bar->currentIndex())
          events_.Queue(raw, EventKind::ControlHit);
      });
      QObject::connect(bar, &QTabBar::currentChanged, this, [this, raw] {
        if (!settingPage_)
          events_.Queue(raw, EventKind::ControlHit);
        events_.QueueDraw(raw);
      });
    } else if (auto *slider = qobject_cast<QAbstractSlider *>(widget)) {
      QObject::connect(slider, &QAbstractSlider::valueChanged, this,
                       [this, raw] { events_.QueueDraw(raw); });
    } else if (auto *spin = qobject_cast<QSpinBox *>(widget)) {
      QObject::connect(spin, &QSpinBox::valueChanged, this,
                       [this, raw] { events_.QueueDraw(raw); });
    }
    return c;
  }

  void MarkClosed(QWidget *widget) {
    for (auto &w : windows_)
      if (w->widget == widget)
        w->closedByUser = true;
    if (events_.loop != nullptr)
      events_.loop->quit();
  }

  // Windows the user closed are freed once the wait that saw them go ends;
  // their dialog reads them as gone and returns.
  void PurgeClosed() {
    std::vector<WindowRef> closed;
    for (auto &w : windows_)
      if (w->closedByUser)
        closed.push_back(w.get());
    for (WindowRef w : closed)
      DisposeWindow(w);
  }

  std::vector<std::unique_ptr<QtWindow>> windows_;
  QtEventQueue events_{windows_};
  bool settingPage_ = false; // SetControlValue is choosing a tab control's page
  std::uint64_t serial_ = 0;
};

} // namespace
} // namespace hvl

extern "C" __attribute__((visibility("default"))) hvl::Toolkit *hvl_toolkit_create(int version) {
  if (version != hvl::kToolkitInterfaceVersion)
    return nullptr;
  // Never destroyed: its windows belong to Qt, which outlives no exit handler.
  static hvl::QtToolkit *toolkit = new hvl::QtToolkit;
  return toolkit;
}
