#include "qtwidgets.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextEdit>

namespace hvl {

QString ToQ(const PlatformString &s) {
  return QString(reinterpret_cast<const QChar *>(s.data()), static_cast<qsizetype>(s.size()));
}
PlatformString FromQ(const QString &s) {
  return PlatformString(reinterpret_cast<const char16_t *>(s.utf16()),
                        static_cast<std::size_t>(s.size()));
}

QTabBar *TabBarOf(QWidget *w) {
  if (auto *bar = qobject_cast<QTabBar *>(w))
    return bar;
  if (auto *tabs = qobject_cast<QTabWidget *>(w))
    return tabs->tabBar();
  return nullptr;
}

OSStatus SetWidgetText(QWidget *w, std::uint32_t tag, const QString &text) {
  if (auto *e = qobject_cast<QLineEdit *>(w)) {
    if (tag != kTagCFString && tag != kTagPassword)
      return kErrDataNotSupported;
    e->setText(text);
    return noErr;
  }
  if (tag != kTagCFString)
    return kErrDataNotSupported;
  if (auto *l = qobject_cast<QLabel *>(w))
    l->setText(text);
  else if (auto *b = qobject_cast<QAbstractButton *>(w))
    b->setText(text);
  else if (auto *p = qobject_cast<QPlainTextEdit *>(w))
    p->setPlainText(text);
  else if (auto *t = qobject_cast<QTextEdit *>(w))
    t->setPlainText(text);
  else
    return kErrDataNotSupported;
  return noErr;
}

OSStatus GetWidgetText(QWidget *w, std::uint32_t tag, PlatformString *out) {
  if (auto *e = qobject_cast<QLineEdit *>(w)) {
    if (tag != kTagCFString && tag != kTagPassword)
      return kErrDataNotSupported;
    *out = FromQ(e->text());
    return noErr;
  }
  if (tag != kTagCFString)
    return kErrDataNotSupported;
  if (auto *l = qobject_cast<QLabel *>(w))
    *out = FromQ(l->text());
  else if (auto *b = qobject_cast<QAbstractButton *>(w))
    *out = FromQ(b->text());
  else if (auto *p = qobject_cast<QPlainTextEdit *>(w))
    *out = FromQ(p->toPlainText());
  else if (auto *t = qobject_cast<QTextEdit *>(w))
    *out = FromQ(t->toPlainText());
  else
    return kErrDataNotSupported;
  return noErr;
}

} // namespace hvl
