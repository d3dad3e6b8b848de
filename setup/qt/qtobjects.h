// What the Qt front end hands out as the toolkit's windows, controls and
// handler references.
#ifndef HVL_QT_QTOBJECTS_H
#define HVL_QT_QTOBJECTS_H

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "toolkit/handlers.h"
#include "toolkit/toolkit.h"

namespace hvl {

class QtWindow;

class QtControl final : public Control {
public:
  QPointer<QWidget> widget;
  QtWindow *window = nullptr;
  std::int32_t maximum = -1; // -1: the widget's own (item or page count)
  bool drawPending = false;
  std::uint64_t serial = 0;
  ControlHandlers handlers;
};

class QtWindow final : public Window {
public:
  QWidget *widget = nullptr; // owned
  std::map<QWidget *, std::unique_ptr<QtControl>> controls;
  bool closedByUser = false;
};

} // namespace hvl

#endif
