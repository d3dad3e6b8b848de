// What the Qt back end hands the toolkit core as its windows and widgets.
#ifndef HVL_QT_QTOBJECTS_H
#define HVL_QT_QTOBJECTS_H

#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>

#include "toolkit/backend.h"

namespace hvl {

class QtWindow;

class QtWidget final : public BackendWidget {
public:
  QPointer<QWidget> widget;
  QtWindow *window = nullptr;
  ControlKind kind = ControlKind::Group;
};

class QtWindow final : public BackendWindow {
public:
  QWidget *widget = nullptr; // owned
  // The widgets the core looked up, by their Qt widget.
  std::map<QWidget *, std::unique_ptr<QtWidget>> widgets;
};

} // namespace hvl

#endif
