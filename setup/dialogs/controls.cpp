/*
 * Binds a window's controls from a spec table into a dialog record, where LoadOptions and
 * CommitOptions reach them through the attribute table.
 */
#include "dialogs/controls.h"

namespace hvl {

void BindControls(WindowRef window, std::span<const ControlSpec> specs, DlgControls *record,
                  AttrEntry *table) {
  for (const ControlSpec &c : specs) {
    if (c.field == nullptr)
      continue;
    // Attribute -1 passes no table, so only the record's field is set.
    BindControl(window, c.id.id, &(record->*c.field), c.attr >= 0 ? table : nullptr, c.attr,
                c.id.signature);
  }
  record->window = window;
  record->attrTable = table;
}

} // namespace hvl
