// The login dialog: the connection attributes of the connection prompt's
// working copy on a tab control of three pages, asked for when a login is
// missing.
#ifndef HVL_DIALOGS_HVLLOGIN_H
#define HVL_DIALOGS_HVLLOGIN_H

#include <cstdint>

#include "model/attrs.h"
#include "pelmarinst.h"
#include "toolkit/toolkit.h"

namespace hvl {

// Opens the login dialog over `table` and runs it until the user presses OK
// or Cancel (or closes the window, which counts as Cancel). Only whether
// `parent` is null matters; `dsn` and `reserved` are not used.
// Returns 1 at once, showing nothing, when `parent` is null; 1 after OK
// (every shown control read back into `table`, an empty data source name
// included); 0 after Cancel, with `table` as it was; 0 when the server type
// list or the window cannot be had ("Problem opening prefs file" or "Can't
// load Window. Err: N" on standard error). Always opens on page 1.
std::int32_t create_hvllogin(HWND parent, wchar_t *dsn, void *reserved, AttrEntry *table);

// Shows the pane of page `page` (counting from 1) and hides the others:
// `panes` is the count followed by the panes' 'tabs' numbers in page order.
// A page outside 1..count hides them all. Then redraws `tabCtl`.
void DisplayTabControl(std::int32_t page, ControlRef tabCtl, WindowRef window,
                       const std::int32_t *panes);

// Handlers, userData = the dialog's DlgControls (null: nothing happens);
// each returns noErr.
//   switch_page: a tab was hit. Shows the chosen page's pane (also when the
//     page did not change); a new page takes the keyboard focus into its
//     pane, the page already shown keeps it where it is.
//   ok_clicked: reads the controls into the working copy, closes, result 1.
//   cancel_clicked: closes with result 0, reading nothing.
OSStatus hvllogin_switch_page(EventHandlerCallRef call, Event *event, void *userData);
OSStatus hvllogin_ok_clicked(EventHandlerCallRef call, Event *event, void *userData);
OSStatus hvllogin_cancel_clicked(EventHandlerCallRef call, Event *event, void *userData);

} // namespace hvl

#endif
