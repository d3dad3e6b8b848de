// The setup and login windows as the in-memory toolkit builds them, and the
// binding their dialogs make, for tests of the shared dialog code.
#ifndef HVL_TESTS_DIALOG_WINDOWS_H
#define HVL_TESTS_DIALOG_WINDOWS_H

#include "model/attrs.h"
#include "dialogs/binding.h"
#include "dialogs/controls.h"
#include "fake_toolkit.h"

namespace hvl::test {

// The fake's kind of control for each kind of the dialogs' tables.
inline Kind FakeKind(ControlKind k) {
  switch (k) {
  case ControlKind::Button: return Kind::Button;
  case ControlKind::Edit: return Kind::Edit;
  case ControlKind::Password: return Kind::Password;
  case ControlKind::Popup: return Kind::Popup;
  case ControlKind::Check: return Kind::Check;
  case ControlKind::Label: return Kind::Label;
  case ControlKind::Tabs: return Kind::Tabs;
  case ControlKind::Pane: return Kind::Pane;
  }
  return Kind::Label;
}

// Adds every control of a dialog's table to the fake window.
inline void AddControls(FakeWindow &w, std::span<const ControlSpec> specs) {
  for (const ControlSpec &c : specs)
    w.Add(c.id.id, FakeKind(c.kind), {}, c.id.signature);
}

// The setup window, with the texts and items that its definition gives.
inline void BuildSetupWindow(FakeWindow &w) {
  AddControls(w, kSetupControls);
  w.Find(kSetupOk)->text = u"OK";
  w.Find(kSetupCancel)->text = u"Cancel";
  w.Find(kSetupAbout)->text = u"About";
  FakeControl &types = *w.Find(133);
  types.items = {u"from the definition"};
  types.value = 1;
  FakeControl &protocol = *w.Find(134);
  protocol.items = {u"TCP/IP", u"Named pipes"};
  protocol.value = 2;
  w.Find(137)->text = u"Database";
  w.Find(141)->text = u"Options";
}

inline void BuildLoginWindow(FakeWindow &w) {
  w.Add(128, Kind::Tabs, {}, kSigTabs).value = 1;
  for (int pane : {129, 130, 131})
    w.Add(pane, Kind::Pane, {}, kSigTabs);
  w.Add(128, Kind::Button, u"OK");
  w.Add(129, Kind::Button, u"Cancel");
  w.Add(140, Kind::Edit);
  w.Add(141, Kind::Edit);
  w.Add(142, Kind::Password);
  w.Add(150, Kind::Popup);
  w.Add(151, Kind::Label, u"Database");
  w.Add(152, Kind::Edit);
  w.Add(153, Kind::Label, u"Options");
  w.Add(154, Kind::Edit);
  w.Add(155, Kind::Edit);
  FakeControl &protocol = w.Add(156, Kind::Popup);
  protocol.items = {u"TCP/IP"};
  protocol.value = 1;
  w.Add(157, Kind::Edit);
  w.Add(158, Kind::Check);
  w.Add(159, Kind::Check);
  w.Add(160, Kind::Edit);
}

// Binds as the setup dialog does.
inline void BindSetup(WindowRef window, DlgControls &r, AttrEntry *t) {
  BindControls(window, kSetupControls, &r, t);
}

// Binds as the login dialog does.
inline void BindLogin(WindowRef window, DlgControls &r, AttrEntry *t) {
  BindControl(window, 128, &r.tabCtl, nullptr, -1, kSigTabs);
  BindControl(window, 140, &r.dsnCtl, t, ATTR_DSN);
  BindControl(window, 141, &r.userNameCtl, t, ATTR_USERNAME);
  BindControl(window, 142, &r.passwordCtl, t, ATTR_PASSWORD);
  BindControl(window, 150, &r.serverTypeCtl, t, ATTR_SERVERTYPE);
  BindControl(window, 151, &r.databaseLabel);
  BindControl(window, 152, &r.databaseCtl, t, ATTR_DATABASE);
  BindControl(window, 153, &r.optionsLabel);
  BindControl(window, 154, &r.optionsCtl, t, ATTR_OPTIONS);
  BindControl(window, 155, &r.hostCtl, t, ATTR_HOST);
  BindControl(window, 156, &r.protocolCtl, t, ATTR_PROTOCOL);
  BindControl(window, 157, &r.portCtl, t, ATTR_PORT);
  BindControl(window, 158, &r.deferLongFetchCtl, t, ATTR_DEFERLONGFETCH);
  BindControl(window, 159, &r.readOnlyCtl, t, ATTR_READONLY);
  BindControl(window, 160, &r.fetchBufferSizeCtl, t, ATTR_FETCHBUFFERSIZE);
  r.window = window;
  r.attrTable = t;
}

} // namespace hvl::test

#endif
