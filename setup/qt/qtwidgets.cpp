#include "qtwidgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextEdit>
#include <QValidator>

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

namespace {

// The check of GuardLineEdit. Qt asks it of every change of the text, the
// user's and the program's; a change it finds Invalid is undone.
class BoundValidator final : public QValidator {
public:
  BoundValidator(int bound, QLineEdit *edit) : QValidator(edit), bound_(bound) {
    Hold(edit->text());
    QObject::connect(edit, &QLineEdit::textChanged, this,
                     [this](const QString &text) { Hold(text); });
  }

  // The program's text is to be taken whole, however long, and whatever it
  // holds.
  void Allow(const QString &text) {
    held_ = std::max(held_, Characters(text));
    heldControls_ = std::max(heldControls_, Controls(text));
  }

  State validate(QString &input, int &) const override {
    const qsizetype length = Characters(input);
    if (Controls(input) > heldControls_ || (length > bound_ && length > held_)) {
      QApplication::beep();
      return Invalid;
    }
    return Acceptable;
  }

private:
  // The bound counts characters, as the stored value does: a character
  // beyond U+FFFF (two UTF-16 units) is one.
  static qsizetype Characters(const QString &text) {
    qsizetype n = text.size();
    for (QChar c : text)
      n -= c.isLowSurrogate() ? 1 : 0;
    return n;
  }

  // Control characters other than Tab: a line end has no place in one line.
  static qsizetype Controls(const QString &text) {
    qsizetype n = 0;
    for (QChar c : text)
      n += (c.unicode() < 0x20 && c != u'\t') || (c.unicode() >= 0x7F && c.unicode() < 0xA0);
    return n;
  }

  void Hold(const QString &text) {
    held_ = Characters(text);
    heldControls_ = Controls(text);
  }

  qsizetype bound_;
  qsizetype held_ = 0;         // the characters of the text the field holds
  qsizetype heldControls_ = 0; // and its control characters
};

} // namespace

void GuardLineEdit(QLineEdit *edit) {
  if (edit->validator() != nullptr)
    return; // a definition's own input rules stay
  int bound = edit->maxLength();
  edit->setValidator(new BoundValidator(bound, edit));
  edit->setMaxLength(32767); // Qt's largest: it cuts no more
}

OSStatus SetWidgetText(QWidget *w, std::uint32_t tag, const QString &text) {
  if (auto *e = qobject_cast<QLineEdit *>(w)) {
    if (tag != kTagCFString && tag != kTagPassword)
      return kErrDataNotSupported;
    // What the program shows is kept whole, so that what is read back is
    // what was given unless the user changed it.
    if (auto *guard = dynamic_cast<BoundValidator *>(const_cast<QValidator *>(e->validator())))
      guard->Allow(text);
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
