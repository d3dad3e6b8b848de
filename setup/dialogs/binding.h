// What the setup and login dialogs share: the control record of an open
// dialog, and the binding of its controls to the working copy.
#ifndef HVL_DIALOGS_BINDING_H
#define HVL_DIALOGS_BINDING_H

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "model/attrs.h"
#include "toolkit/toolkit.h"

namespace hvl {

// What LoadOptions showed in one bound control: the control's state read back
// right after it was set (a check box's or pop-up's value, a field's text, as
// the control holds it: a field may have cut it, a pop-up may lack the value's
// item), and the entry's value at that moment.
struct ShownControl {
  bool known = false; // the state could be read back
  std::int32_t state = 0;
  PlatformString text;
  std::wstring value;
};

// Asked by the setup dialog's OK about the data source name the user gave:
// empty when the dialog may close with it, else the text of the alert that
// says why not (the dialog then stays open).
using NameCheck = std::function<std::string(const wchar_t *name)>;

// Asked by the setup dialog's OK once the name check passed: stores the
// working copy. Empty when it was stored (the dialog closes), else the text
// of the alert that names the value refused and why (the dialog stays open,
// so that the user corrects the value instead of losing every edit).
using OkStore = std::function<std::string()>;

// One per open dialog, owned by the function that opens it and zeroed when
// made; its address is the user data of every handler of the dialog. The
// fields dsnCtl to tabCtl are the controls (null when the dialog does not
// use them or the window lacks them).
struct DlgControls {
  ControlRef dsnCtl = nullptr;
  ControlRef descriptionCtl = nullptr;
  ControlRef serverTypeCtl = nullptr;
  ControlRef protocolCtl = nullptr;
  ControlRef hostCtl = nullptr;
  ControlRef portCtl = nullptr;
  ControlRef databaseCtl = nullptr;
  ControlRef userNameCtl = nullptr;
  ControlRef databaseLabel = nullptr;
  ControlRef extraCtl = nullptr;
  ControlRef optionsLabel = nullptr;
  ControlRef optionsCtl = nullptr;
  ControlRef readOnlyCtl = nullptr;
  ControlRef noLoginBoxCtl = nullptr;
  ControlRef deferLongFetchCtl = nullptr;
  ControlRef fetchBufferSizeCtl = nullptr;
  ControlRef passwordCtl = nullptr;
  ControlRef tabCtl = nullptr;
  WindowRef window = nullptr;
  AttrEntry *attrTable = nullptr;
  std::int32_t currentTab = 0;
  std::int32_t result = 0;
  // Per entry, what its control was shown (LoadOptions).
  std::array<ShownControl, kAttrCount> shown;
  // The setup dialog's check of the name on OK; none: every name is taken.
  NameCheck nameCheck;
  // The setup dialog's store on OK; none: the caller stores after it closed.
  OkStore store;
};

// Looks up control `id` ('CNTL' unless given) of `window` with the active
// toolkit, stores it in `*field` and, when `table` and `attr` >= 0 are
// given, in table[attr].control. A missing control leaves both null.
void BindControl(WindowRef window, std::int32_t id, ControlRef *field, AttrEntry *table = nullptr,
                 int attr = -1, std::uint32_t signature = kSigControl);

// Clears every control field of the record (dsnCtl to tabCtl), each by its
// name; the window and the rest of the record stay.
void ClearControls(DlgControls *record);

// Closes the dialog by either of its buttons with `result`: the controls go
// with the window, and the record's window is cleared too, so that the modal
// loop never asks about a window that is gone.
void CloseDialog(DlgControls *record, std::int32_t result);

// Shows the working copy's values in its bound controls: the password
// (entry 11) with kTagPassword, other text with kTagCFString, yes/no as a
// check box set when the value begins with a capital Y. The protocol pop-up
// selects the item that equals the value (ASCII case ignored); a non-empty
// value that no item equals is appended as an item of its own and selected,
// so that the pop-up shows what is stored; an empty value keeps the window
// definition's choice. The server type pop-up was set by SetUpProviderList. Then it notes in
// record->shown what each bound control reads back. Entries without a control are passed over. Null
// record or table: nothing happens.
void LoadOptions(DlgControls *record);

// Called by the OK handlers before CommitOptions: true when the text of every
// bound field and pop-up can be stored. Otherwise shows an alert that names
// the first field whose text holds a lone surrogate (no character, which the
// wide text cannot keep) and returns false; the dialog then stays open and
// nothing is read into the working copy, so that no value is stored while
// another is lost.
bool CheckControlText(DlgControls *record);

// Reads every bound control back into its entry. A control that still reads
// back what LoadOptions noted keeps the entry's value as it was then, byte
// for byte (a lowercase "yes", a protocol or server type that the pop-up
// lacks, a value longer than the field took, text the control cannot hold),
// and its entry's `changed` is 0; an empty value takes what the control
// shows (still unchanged: showing a default is no change). Any other control gives the value: a
// field's text whole (the front end keeps typing within the field's bound; the value buffer bounds
// the rest), check boxes as "Yes"/"No", pop-ups as the chosen item's text, and `changed` is 1. An
// entry whose control cannot be read keeps its value. Every entry with a non-empty value afterwards
// is marked supplied; none is unmarked.
void CommitOptions(DlgControls *record);

} // namespace hvl

#endif
