// The confirmation box's window as the in-memory toolkit builds it.
#ifndef HVL_TESTS_DIALOG_CONFIRM_WINDOW_H
#define HVL_TESTS_DIALOG_CONFIRM_WINDOW_H

#include "dialogs/confirmation_controls.h"
#include "support/fake_toolkit.h"
#include "windows.h"

namespace hvl::test {

// The title that the definition gives the window.
inline const PlatformString kConfirmDefinitionTitle = u"Confirm";

inline void BuildConfirmWindow(FakeWindow &w) {
  AddControls(w, kConfirmControls);
  w.title = kConfirmDefinitionTitle;
  w.Find(kConfirmYes)->text = u"Yes";
  w.Find(kConfirmNo)->text = u"No";
}

} // namespace hvl::test

#endif
