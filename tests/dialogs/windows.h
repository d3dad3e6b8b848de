// The setup and login windows as the in-memory toolkit builds them, and the
// binding their dialogs make, for tests of the shared dialog code.
#ifndef HVL_TESTS_DIALOG_WINDOWS_H
#define HVL_TESTS_DIALOG_WINDOWS_H

#include "model/attrs.h"
#include "dialogs/binding.h"
#include "dialogs/controls.h"
#include "dialogs/login_controls.h"
#include "support/fake_toolkit.h"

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

// Adds every control of a dialog's table to the fake window, each in its
// pane.
inline void AddControls(FakeWindow &w, std::span<const ControlSpec> specs) {
  for (const ControlSpec &c : specs)
    w.Add(c.id.id, FakeKind(c.kind), {}, c.id.signature).pane = c.pane;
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

// The login window, with the texts and items that its definition gives:
// three pages, the first chosen, every pane shown as the definition leaves
// them until the dialog switches.
inline void BuildLoginWindow(FakeWindow &w) {
  AddControls(w, kLoginControls);
  FakeControl &tabs = *w.Find(kLoginTabs, kSigTabs);
  tabs.value = 1;
  tabs.maximum = 3;
  w.Find(kLoginOk)->text = u"OK";
  w.Find(kLoginCancel)->text = u"Cancel";
  FakeControl &types = *w.Find(150);
  types.items = {u"from the definition"};
  types.value = 1;
  FakeControl &protocol = *w.Find(156);
  protocol.items = {u"TCP/IP", u"Named pipes"};
  protocol.value = 1;
  w.Find(151)->text = u"Name";
  w.Find(153)->text = u"Connection options";
}

// Binds as the setup dialog does.
inline void BindSetup(WindowRef window, DlgControls &r, AttrEntry *t) {
  BindControls(window, kSetupControls, &r, t);
}

// Binds as the login dialog does.
inline void BindLogin(WindowRef window, DlgControls &r, AttrEntry *t) {
  BindControls(window, kLoginControls, &r, t);
}

} // namespace hvl::test

#endif
