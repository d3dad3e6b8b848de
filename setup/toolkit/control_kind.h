// What a control is, in one enum for the whole kit: the dialogs' control
// tables, the toolkit core and every widget back end read it the same way.
// Like toolkit.h it includes nothing of ours and is shared with the plugins.
#ifndef HVL_TOOLKIT_CONTROL_KIND_H
#define HVL_TOOLKIT_CONTROL_KIND_H

namespace hvl {

// A window definition's widget classes map onto these (see widget back ends):
// QPushButton, QLineEdit, QLineEdit with echoMode Password, QComboBox,
// QCheckBox, QLabel, QTabWidget, a QTabWidget's page, a multi-line text box,
// and any other widget, which only holds others.
enum class ControlKind {
  Button,   // push button
  Edit,     // one-line text field
  Password, // text field that hides what is typed
  Popup,    // pop-up menu
  Check,    // check box
  Label,    // static text
  Tabs,     // tab control, one pane per page
  Pane,     // the pane of one page of a tab control
  TextBox,  // text of several lines
  Group,    // anything else: a container, the window itself
};

} // namespace hvl

#endif
