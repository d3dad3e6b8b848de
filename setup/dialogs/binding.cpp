#include "dialogs/binding.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "text/hvltext.h"
#include "toolkit/platform.h"
#include "unicode/utf16.h"

namespace hvl {

namespace {

// Copies `wide` into the entry, terminated. The field's bound (maxLen) is
// the front end's to keep while the user types; what the field holds is
// stored whole, as the user sees it, also a stored value longer than the
// bound that the field was given whole. Only the value buffer bounds it.
void StoreValue(AttrEntry &entry, const wchar_t *wide) {
  std::size_t n = 0;
  while (n < kValueSize - 1 && wide[n] != 0) {
    entry.value[n] = wide[n];
    ++n;
  }
  entry.value[n] = 0;
}

void StoreString(AttrEntry &entry, const PlatformString &text) {
  wchar_t *wide = convert_CFString_to_wchar(&text);
  if (wide == nullptr)
    return;
  StoreValue(entry, wide);
  std::free(wide);
}

// The text that CommitOptions reads from the entry's control: a field's text
// or the chosen item of a pop-up. False for a check box, or when there is
// none to read.
bool ReadControlText(Toolkit &tk, const AttrEntry &entry, int index, PlatformString *text) {
  switch (entry.kind) {
  case ATTR_TEXT:
    return (index == ATTR_PASSWORD
                ? tk.GetControlString(entry.control, kPartEntire, kTagPassword, text)
                : tk.GetControlString(entry.control, kPartEditText, kTagCFString, text)) == noErr;
  case ATTR_MENU:
    return tk.CopyMenuItemText(entry.control, tk.GetControlValue(entry.control), text) == noErr;
  default: return false;
  }
}

// How the alert names an entry's field: its stored keyword, or for the data
// source name, which has none, what the dialogs call it.
std::string FieldName(const AttrEntry &entry) {
  if (entry.iniKey == nullptr)
    return "Data Source Name";
  char *name = convert_wchar_to_char(entry.iniKey);
  std::string out = name != nullptr ? name : "";
  std::free(name);
  return out;
}

// A text control's text, read with the tag and part that its entry uses.
OSStatus ReadText(Toolkit &tk, int attr, ControlRef control, PlatformString *text) {
  return attr == ATTR_PASSWORD ? tk.GetControlString(control, kPartEntire, kTagPassword, text)
                               : tk.GetControlString(control, kPartEditText, kTagCFString, text);
}

// The protocol pop-up shows the stored protocol: its item when it has one,
// else an item of its own added at the end, so that what the pop-up shows is
// what is stored and choosing any other item is a change.
void SelectItem(Toolkit &tk, const AttrEntry &entry) {
  if (entry.value[0] == 0)
    return;
  std::int32_t count = tk.CountMenuItems(entry.control);
  for (std::int32_t item = 1; item <= count; ++item) {
    PlatformString text;
    if (tk.CopyMenuItemText(entry.control, item, &text) != noErr)
      continue;
    wchar_t *wide = convert_CFString_to_wchar(&text);
    bool same = wide != nullptr && wcscasecmp(wide, entry.value) == 0;
    std::free(wide);
    if (same) {
      tk.SetControlValue(entry.control, item);
      return;
    }
  }
  auto text = convert_wchar_to_CFString(entry.value);
  if (!text)
    return;
  tk.AppendMenuItemText(entry.control, *text);
  tk.SetControlMaximum(entry.control, count + 1);
  tk.SetControlValue(entry.control, count + 1);
}

// Notes what each bound control reads back now that its value is shown.
void NoteShown(Toolkit &tk, DlgControls *record) {
  for (int i = 0; i < kAttrCount; ++i) {
    const AttrEntry &entry = record->attrTable[i];
    ShownControl &shown = record->shown[static_cast<std::size_t>(i)];
    shown = ShownControl();
    if (entry.control == nullptr)
      continue;
    shown.value = entry.value;
    switch (entry.kind) {
    case ATTR_YESNO:
    case ATTR_MENU:
      shown.state = tk.GetControlValue(entry.control);
      shown.known = true;
      break;
    case ATTR_TEXT: shown.known = ReadText(tk, i, entry.control, &shown.text) == noErr; break;
    default: break;
    }
  }
}

// Puts back the value that the entry had when its control was shown.
void Restore(AttrEntry &entry, const std::wstring &value) {
  std::size_t n = value.size() < kValueSize - 1 ? value.size() : kValueSize - 1;
  value.copy(entry.value, n);
  entry.value[n] = 0;
}

} // namespace

void BindControl(WindowRef window, std::int32_t id, ControlRef *field, AttrEntry *table, int attr,
                 std::uint32_t signature) {
  ControlRef control = nullptr;
  if (ActiveToolkit().GetControlByID(window, ControlID{signature, id}, &control) != noErr)
    control = nullptr;
  if (field != nullptr)
    *field = control;
  if (table != nullptr && attr >= 0 && attr < kAttrCount)
    table[attr].control = control;
}

void ClearControls(DlgControls *record) {
  if (record == nullptr)
    return;
  record->dsnCtl = nullptr;
  record->descriptionCtl = nullptr;
  record->serverTypeCtl = nullptr;
  record->protocolCtl = nullptr;
  record->hostCtl = nullptr;
  record->portCtl = nullptr;
  record->databaseCtl = nullptr;
  record->userNameCtl = nullptr;
  record->databaseLabel = nullptr;
  record->extraCtl = nullptr;
  record->optionsLabel = nullptr;
  record->optionsCtl = nullptr;
  record->readOnlyCtl = nullptr;
  record->noLoginBoxCtl = nullptr;
  record->deferLongFetchCtl = nullptr;
  record->fetchBufferSizeCtl = nullptr;
  record->passwordCtl = nullptr;
  record->tabCtl = nullptr;
}

void CloseDialog(DlgControls *record, std::int32_t result) {
  record->result = result;
  ClearControls(record);
  ActiveToolkit().DisposeWindow(record->window);
  record->window = nullptr;
}

void LoadOptions(DlgControls *record) {
  if (record == nullptr || record->attrTable == nullptr)
    return;
  Toolkit &tk = ActiveToolkit();
  for (int i = 0; i < kAttrCount; ++i) {
    AttrEntry &entry = record->attrTable[i];
    if (entry.control == nullptr)
      continue;
    if (i == ATTR_PASSWORD) {
      if (auto text = convert_wchar_to_CFString(entry.value))
        tk.SetControlString(entry.control, kPartEntire, kTagPassword, *text);
      continue;
    }
    switch (entry.kind) {
    case ATTR_YESNO: tk.SetControlValue(entry.control, entry.value[0] == L'Y' ? 1 : 0); break;
    case ATTR_TEXT:
      if (auto text = convert_wchar_to_CFString(entry.value))
        tk.SetControlString(entry.control, kPartEntire, kTagCFString, *text);
      break;
    case ATTR_MENU:
      // The server type list sets its own (SetUpProviderList); the protocol
      // pop-up keeps the window definition's choice unless it has the value.
      if (i != ATTR_SERVERTYPE)
        SelectItem(tk, entry);
      break;
    default: break;
    }
  }
  NoteShown(tk, record);
}

bool CheckControlText(DlgControls *record) {
  if (record == nullptr || record->attrTable == nullptr)
    return true;
  Toolkit &tk = ActiveToolkit();
  for (int i = 0; i < kAttrCount; ++i) {
    const AttrEntry &entry = record->attrTable[i];
    PlatformString text;
    if (entry.control == nullptr || !ReadControlText(tk, entry, i, &text))
      continue;
    std::size_t at = unicode::FindLoneSurrogate(text);
    if (at == PlatformString::npos)
      continue;
    // Counted in characters, as the user sees them: a pair is one.
    std::size_t position = 1;
    for (std::size_t k = 0; k < at; ++position) {
      char32_t c;
      k += unicode::DecodeUtf16(text, k, &c);
    }
    char message[256];
    std::snprintf(message, sizeof message,
                  "The field \"%s\" holds a broken character (a lone UTF-16 surrogate, U+%04X, "
                  "at character %zu), which cannot be stored.",
                  FieldName(entry).c_str(), static_cast<unsigned>(text[at]), position);
    AlertDefinition alert;
    alert.kind = AlertDefinition::Kind::Stop;
    alert.message = message;
    alert.informative = "Nothing has been stored. Correct the field and press OK again, or cancel.";
    alert.buttons = {"OK"};
    tk.RunAlert(alert);
    return false;
  }
  return true;
}

void CommitOptions(DlgControls *record) {
  if (record == nullptr || record->attrTable == nullptr)
    return;
  Toolkit &tk = ActiveToolkit();
  for (int i = 0; i < kAttrCount; ++i) {
    AttrEntry &entry = record->attrTable[i];
    if (entry.control == nullptr)
      continue;
    const ShownControl &shown = record->shown[static_cast<std::size_t>(i)];
    // A control that reads back what it was shown was left alone: its entry
    // keeps the value it had, which the control may not have been able to
    // show (a value without an item, a lowercase "yes", text longer than the
    // field). An entry that had no value takes what the control shows.
    bool same = false;
    PlatformString text;
    OSStatus read = noErr;
    switch (entry.kind) {
    case ATTR_YESNO:
    case ATTR_MENU: same = shown.known && tk.GetControlValue(entry.control) == shown.state; break;
    case ATTR_TEXT:
      read = ReadText(tk, i, entry.control, &text);
      same = shown.known && read == noErr && text == shown.text;
      break;
    default: break;
    }
    entry.changed = same ? 0 : 1;
    if (same && !shown.value.empty()) {
      Restore(entry, shown.value);
    } else {
      switch (entry.kind) {
      case ATTR_YESNO:
        StoreValue(entry, tk.GetControlValue(entry.control) != 0 ? L"Yes" : L"No");
        break;
      case ATTR_TEXT:
        if (read == noErr)
          StoreString(entry, text);
        break;
      case ATTR_MENU: {
        PlatformString item;
        if (tk.CopyMenuItemText(entry.control, tk.GetControlValue(entry.control), &item) == noErr)
          StoreString(entry, item);
        break;
      }
      default: break;
      }
    }
    if (entry.value[0] != 0)
      entry.supplied = 1;
  }
}

} // namespace hvl
