// The Qt 6 Widgets front end of the dialog toolkit, built as a plugin of the
// setup library's bundle and loaded with dlopen on the first window on a
// graphical display. It is the toolkit core (toolkit/core.h) on the Qt
// widget back end of this file: the application, windows and widgets; widget
// text is in qtwidgets.cpp, alerts in qtalert.cpp, and the display probing
// in the toolkit's display.cpp.
//
// Control events are not run from Qt's signals: the back end reports them to
// the core, which queues them and runs their handlers from WaitNextEvent, so
// that the dialogs' handlers only ever run inside their modal wait, on the
// waiting thread, and never in the middle of a toolkit call that happened to
// make Qt emit a signal.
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
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "qtalert.h"
#include "qtobjects.h"
#include "qtwidgets.h"
#include "toolkit/display.h"
#include "toolkit/core.h"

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

// The kind of control a widget of a window definition is.
ControlKind KindOfWidget(QWidget *w) {
  if (auto *b = qobject_cast<QAbstractButton *>(w))
    return b->isCheckable() ? ControlKind::Check : ControlKind::Button;
  if (auto *e = qobject_cast<QLineEdit *>(w))
    return e->echoMode() == QLineEdit::Normal ? ControlKind::Edit : ControlKind::Password;
  if (qobject_cast<QComboBox *>(w) != nullptr)
    return ControlKind::Popup;
  if (qobject_cast<QLabel *>(w) != nullptr)
    return ControlKind::Label;
  if (TabBarOf(w) != nullptr)
    return ControlKind::Tabs;
  if (qobject_cast<QPlainTextEdit *>(w) != nullptr || qobject_cast<QTextEdit *>(w) != nullptr)
    return ControlKind::TextBox;
  // A page of a QTabWidget sits in the tab widget's stack.
  QWidget *stack = w->parentWidget();
  if (stack != nullptr && qobject_cast<QTabWidget *>(stack->parentWidget()) != nullptr)
    return ControlKind::Pane;
  return ControlKind::Group;
}

class QtBackend final : public WidgetBackend, public QObject {
public:
  OSStatus OpenWindow(const std::string &resourcesDir, const std::string &name,
                      const std::string &window, BackendWindow **out) override {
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
    auto *w = new QtWindow;
    w->widget = found;
    open_[found] = w;
    if (auto *dialog = qobject_cast<QDialog *>(found)) {
      // Escape and the window manager's close button end the dialog: the
      // wait sees the window gone and the dialog returns as cancelled.
      QObject::connect(dialog, &QDialog::finished, this, [this, w] { Closed(w); });
    }
    *out = w;
    return noErr;
  }

  void ShowWindow(BackendWindow &ref) override {
    QWidget *top = static_cast<QtWindow &>(ref).widget;
    top->show();
    // Offscreen there is nothing to raise, and Qt says so on every call.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
      top->raise();
      top->activateWindow();
    }
  }

  bool IsWindowShown(BackendWindow &ref) override {
    return static_cast<QtWindow &>(ref).widget->isVisible();
  }

  void DestroyWindow(BackendWindow *ref) override {
    std::unique_ptr<QtWindow> w(static_cast<QtWindow *>(ref));
    open_.erase(w->widget);
    for (auto &[widget, handle] : w->widgets)
      if (handle->widget != nullptr)
        handle->widget->removeEventFilter(this);
    w->widget->removeEventFilter(this);
    w->widget->hide();
    delete w->widget;
  }

  void SetWindowTitle(BackendWindow &ref, const PlatformString &title) override {
    static_cast<QtWindow &>(ref).widget->setWindowTitle(ToQ(title));
  }

  BackendWidget *FindWidget(BackendWindow &ref, const std::string &name) override {
    auto &w = static_cast<QtWindow &>(ref);
    auto *widget = w.widget->findChild<QWidget *>(QString::fromStdString(name));
    if (widget == nullptr)
      return nullptr;
    auto &slot = w.widgets[widget];
    if (!slot)
      slot = Watch(&w, widget);
    return slot.get();
  }

  ControlKind KindOf(BackendWidget &ref) override { return static_cast<QtWidget &>(ref).kind; }

  std::int32_t Value(BackendWidget &ref) override {
    QWidget *w = WidgetOf(ref);
    if (auto *b = qobject_cast<QAbstractButton *>(w))
      return b->isCheckable() && b->isChecked() ? 1 : 0;
    if (auto *c = qobject_cast<QComboBox *>(w))
      return c->currentIndex() + 1;
    if (QTabBar *t = TabBarOf(w))
      return t->currentIndex() + 1;
    return 0;
  }

  void SetValue(BackendWidget &ref, std::int32_t value) override {
    QWidget *w = WidgetOf(ref);
    if (auto *b = qobject_cast<QAbstractButton *>(w)) {
      b->setChecked(value != 0);
    } else if (auto *c = qobject_cast<QComboBox *>(w)) {
      c->setCurrentIndex(value - 1);
    } else if (QTabBar *t = TabBarOf(w)) {
      // The program's choice of a page is no hit: only the user's is.
      settingPage_ = true;
      if (auto *tabs = qobject_cast<QTabWidget *>(w))
        tabs->setCurrentIndex(value - 1);
      else
        t->setCurrentIndex(value - 1);
      settingPage_ = false;
    }
  }

  std::int32_t Count(BackendWidget &ref) override {
    QWidget *w = WidgetOf(ref);
    if (auto *c = qobject_cast<QComboBox *>(w))
      return c->count();
    if (QTabBar *t = TabBarOf(w))
      return t->count();
    return 0;
  }

  void SetText(BackendWidget &ref, const PlatformString &text) override {
    if (QWidget *w = WidgetOf(ref))
      SetWidgetText(w, kTagCFString, ToQ(text));
  }

  PlatformString Text(BackendWidget &ref) override {
    PlatformString out;
    if (QWidget *w = WidgetOf(ref))
      GetWidgetText(w, kTagCFString, &out);
    return out;
  }

  void SetVisible(BackendWidget &ref, bool visible) override {
    if (QWidget *w = WidgetOf(ref))
      w->setVisible(visible);
  }

  bool IsVisibleInWindow(BackendWidget &ref) override {
    QWidget *w = WidgetOf(ref);
    return w != nullptr && w->isVisibleTo(static_cast<QtWidget &>(ref).window->widget);
  }

  void Redraw(BackendWidget &ref) override {
    if (QWidget *w = WidgetOf(ref))
      w->update();
  }

  void DeleteItems(BackendWidget &ref, std::int32_t first, std::int32_t count) override {
    auto *c = qobject_cast<QComboBox *>(WidgetOf(ref));
    if (c == nullptr)
      return;
    for (std::int32_t i = 0; i < count && first - 1 < c->count(); ++i)
      c->removeItem(first - 1);
  }

  void AppendItem(BackendWidget &ref, const PlatformString &text) override {
    if (auto *c = qobject_cast<QComboBox *>(WidgetOf(ref)))
      c->addItem(ToQ(text));
  }

  PlatformString ItemText(BackendWidget &ref, std::int32_t item) override {
    auto *c = qobject_cast<QComboBox *>(WidgetOf(ref));
    return c != nullptr ? FromQ(c->itemText(item - 1)) : PlatformString();
  }

  // As on the desktop the dialogs come from, the focus goes from text field
  // to text field; buttons, pop-ups and tabs are left to the Tab key, which
  // Qt handles itself. A window without a text field falls back to any
  // control that takes focus.
  void AdvanceFocus(BackendWindow &ref) override {
    QWidget *top = static_cast<QtWindow &>(ref).widget;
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

  void ClearFocus(BackendWindow &ref) override {
    if (QWidget *f = static_cast<QtWindow &>(ref).widget->focusWidget())
      f->clearFocus();
  }

  void SetFocus(BackendWidget &ref) override {
    QWidget *w = WidgetOf(ref);
    if (w == nullptr)
      return;
    QWidget *top = static_cast<QtWidget &>(ref).window->widget;
    if ((w->focusPolicy() & Qt::TabFocus) != 0 && w->isEnabled() && w->isVisibleTo(top))
      w->setFocus(Qt::OtherFocusReason);
  }

  void Wait(std::uint32_t ticks) override {
    if (QApplication::instance() == nullptr)
      return;
    if (!AnyShown()) {
      QCoreApplication::processEvents();
      return;
    }
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(static_cast<int>(std::min<std::uint64_t>(ticks * 1000ull / 60, 1u << 30)));
    QEventLoop *outer = loop_;
    loop_ = &loop;
    if (!Core()->Pending())
      loop.exec();
    loop_ = outer;
  }

  void Wake() override {
    if (loop_ != nullptr)
      loop_->quit();
  }

  std::int32_t RunAlert(const AlertDefinition &alert) override {
    if (OSStatus s = EnsureApplication(); s != noErr)
      return s;
    return RunMessageBox(alert);
  }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::Show) {
      if (QtWidget *handle = HandleOf(qobject_cast<QWidget *>(watched)))
        Core()->Drawn(handle);
    } else if (event->type() == QEvent::Close) {
      if (auto *widget = qobject_cast<QWidget *>(watched); widget != nullptr && widget->isWindow())
        if (QtWindow *w = WindowOfTop(widget))
          Closed(w);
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

  static QWidget *WidgetOf(BackendWidget &ref) {
    return static_cast<QtWidget &>(ref).widget.data();
  }

  // The windows the core holds are found through the Qt widgets: the back
  // end keeps no list of its own.
  QtWidget *HandleOf(QWidget *widget) {
    if (widget == nullptr)
      return nullptr;
    for (QWidget *top = widget; top != nullptr; top = top->parentWidget())
      if (QtWindow *w = WindowOfTop(top)) {
        auto it = w->widgets.find(widget);
        return it != w->widgets.end() ? it->second.get() : nullptr;
      }
    return nullptr;
  }

  QtWindow *WindowOfTop(QWidget *top) {
    auto it = open_.find(top);
    return it != open_.end() ? it->second : nullptr;
  }

  bool AnyShown() const {
    return std::any_of(open_.begin(), open_.end(),
                       [](const auto &w) { return w.first->isVisible(); });
  }

  void Closed(QtWindow *w) {
    if (open_.count(w->widget) != 0)
      Core()->ClosedByUser(w);
  }

  // From its first lookup on, a widget's signals become the core's events.
  std::unique_ptr<QtWidget> Watch(QtWindow *w, QWidget *widget) {
    auto handle = std::make_unique<QtWidget>();
    handle->widget = widget;
    handle->window = w;
    handle->kind = KindOfWidget(widget);
    QtWidget *raw = handle.get();
    widget->installEventFilter(this);
    if (auto *b = qobject_cast<QAbstractButton *>(widget)) {
      QObject::connect(b, &QAbstractButton::clicked, this, [this, raw] { Core()->Hit(raw); });
      QObject::connect(b, &QAbstractButton::toggled, this,
                       [this, raw] { Core()->ValueChanged(raw); });
    } else if (auto *combo = qobject_cast<QComboBox *>(widget)) {
      QObject::connect(combo, &QComboBox::activated, this, [this, raw] { Core()->Hit(raw); });
      QObject::connect(combo, &QComboBox::currentIndexChanged, this,
                       [this, raw] { Core()->ValueChanged(raw); });
    } else if (QTabBar *bar = TabBarOf(widget)) {
      // A tab control is hit whenever the user picks a tab: a click on the
      // tab already chosen (no change follows it), or a change of page by
      // the mouse or the keyboard (Ctrl+Tab, arrows, a tab's mnemonic).
      // The click that changes the page is counted once, by its change.
      QObject::connect(bar, &QTabBar::tabBarClicked, this, [this, raw, bar](int index) {
        if (index >= 0 && index == bar->currentIndex())
          Core()->Hit(raw);
      });
      QObject::connect(bar, &QTabBar::currentChanged, this, [this, raw] {
        if (!settingPage_)
          Core()->Hit(raw);
        Core()->ValueChanged(raw);
      });
    }
    return handle;
  }

  std::map<QWidget *, QtWindow *> open_; // by top-level widget
  QEventLoop *loop_ = nullptr;           // the loop a wait runs, or null
  bool settingPage_ = false;             // SetValue is choosing a tab control's page
};

} // namespace
} // namespace hvl

extern "C" __attribute__((visibility("default"))) hvl::Toolkit *hvl_toolkit_create(int version) {
  if (version != hvl::kToolkitInterfaceVersion)
    return nullptr;
  // Never destroyed: its windows belong to Qt, which outlives no exit handler.
  static hvl::QtBackend *backend = new hvl::QtBackend;
  static hvl::ToolkitCore *toolkit = new hvl::ToolkitCore(*backend);
  return toolkit;
}
