// Widget access of the Qt front end: toolkit strings and Qt's, control names,
// and the text of a widget by the toolkit's tags.
#ifndef HVL_QT_QTWIDGETS_H
#define HVL_QT_QTWIDGETS_H

#include <QLineEdit>
#include <QString>
#include <QTabBar>
#include <QWidget>

#include "toolkit/toolkit.h"

namespace hvl {

QString ToQ(const PlatformString &s);
PlatformString FromQ(const QString &s);
// The tab bar of a QTabBar or QTabWidget, else null.
QTabBar *TabBarOf(QWidget *w);

// Makes a line edit refuse, whole and with a beep, any typing, paste or drop
// that would take it beyond its maximum length (which Qt would cut without
// a word) or put a control character other than Tab into it. The bound
// moves from the line edit to the check: the program's own text is kept
// whole (see SetWidgetText), and a field that holds more than its bound may
// shrink but not grow.
void GuardLineEdit(QLineEdit *edit);

// Text by tag: line edits take kTagCFString and kTagPassword; labels,
// buttons and text boxes kTagCFString only. noErr or kErrDataNotSupported.
OSStatus SetWidgetText(QWidget *w, std::uint32_t tag, const QString &text);
OSStatus GetWidgetText(QWidget *w, std::uint32_t tag, PlatformString *out);

} // namespace hvl

#endif
