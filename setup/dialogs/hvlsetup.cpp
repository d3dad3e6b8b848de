#include "dialogs/hvlsetup.h"

#include <cstdio>
#include <string>
#include <utility>

#include "dialogs/binding.h"
#include "dialogs/controls.h"
#include "dialogs/providers.h"
#include "toolkit/runner.h"
#include "toolkit/platform.h"

namespace hvl {

namespace {

// The About box, alert 1001 of the bundle's resource file.
constexpr std::int16_t kAboutAlert = 1001;
constexpr char kResourceFileName[] = "Halvern Generic ODBC Driver.rsrc";

} // namespace

OSStatus hvlsetup_ok_clicked(EventHandlerCallRef, Event *, void *userData) {
  auto *rec = static_cast<DlgControls *>(userData);
  if (rec == nullptr)
    return noErr;
  if (!CheckControlText(rec))
    return noErr;
  CommitOptions(rec);
  // No data source without a name: the dialog stays open.
  if (rec->attrTable[ATTR_DSN].value[0] == 0)
    return noErr;
  // Nor under a name that another data source has: the user is told and
  // chooses another.
  if (rec->nameCheck) {
    std::string refusal = rec->nameCheck(rec->attrTable[ATTR_DSN].value);
    if (!refusal.empty()) {
      AlertDefinition alert;
      alert.kind = AlertDefinition::Kind::Caution;
      alert.message = refusal;
      alert.buttons = {"OK"};
      ActiveToolkit().RunAlert(alert);
      return noErr;
    }
  }
  // A value that cannot be stored is named while the edits are still there.
  if (rec->store) {
    std::string refusal = rec->store();
    if (!refusal.empty()) {
      AlertDefinition alert;
      alert.kind = AlertDefinition::Kind::Stop;
      alert.message = refusal;
      alert.informative = "Correct the value and press OK again, or cancel.";
      alert.buttons = {"OK"};
      ActiveToolkit().RunAlert(alert);
      return noErr;
    }
  }
  CloseDialog(rec, 1);
  return noErr;
}

OSStatus hvlsetup_cancel_clicked(EventHandlerCallRef, Event *, void *userData) {
  auto *rec = static_cast<DlgControls *>(userData);
  if (rec == nullptr)
    return noErr;
  CloseDialog(rec, 0);
  return noErr;
}

// The About box is alert 1001 of the resource file in the bundle's
// Resources folder, read for this click only.
OSStatus hvlsetup_about_clicked(EventHandlerCallRef, Event *, void *) {
  const Bundle *bundle = GetBundleWithIdentifier(kBundleIdentifier);
  if (bundle == nullptr)
    return noErr;
  std::string path = bundle->resources + "/" + kResourceFileName;
  AlertDefinition about;
  if (OSStatus s = LoadAlert(path, kAboutAlert, &about); s != noErr) {
    std::fprintf(stderr, "Can't load the About box from %s. Err: %d\n", path.c_str(),
                 static_cast<int>(s));
    return noErr;
  }
  ActiveToolkit().RunAlert(about);
  return noErr;
}

std::int32_t create_hvlsetup(HWND parent, wchar_t *, const wchar_t *, AttrEntry *table,
                             std::int32_t, NameCheck nameCheck, OkStore store) {
  if (parent == nullptr)
    return 1;

  ProviderList providers;
  if (OpenOrMakePrefsFile(&providers) == 0) {
    std::fputs("Problem opening prefs file\n", stderr);
    return 0;
  }

  static constexpr HitHandler kButtons[] = {{kSetupOk, hvlsetup_ok_clicked},
                                            {kSetupCancel, hvlsetup_cancel_clicked},
                                            {kSetupAbout, hvlsetup_about_clicked}};
  DlgControls rec;
  rec.nameCheck = std::move(nameCheck);
  rec.store = std::move(store);
  RunDialog(
      "hvlsetup", &rec.window,
      [&](Toolkit &toolkit, WindowRef window) {
        BindControls(window, kSetupControls, &rec, table);
        SetUpProviderList(&rec, providers);
        InstallHitHandlers(window, kButtons, &rec);
        if (rec.serverTypeCtl != nullptr)
          toolkit.InstallEventHandler(rec.serverTypeCtl, EventKind::ControlValueChanged,
                                      hvlsetup_providers_clicked, &rec, nullptr);
        LoadOptions(&rec);
      },
      [](Toolkit &toolkit, WindowRef window) { toolkit.AdvanceKeyboardFocus(window); });

  // The controls went with the window; no entry keeps a reference to one.
  for (int i = 0; i < kAttrCount; ++i)
    table[i].control = nullptr;
  return rec.result; // 0 when the window did not open
}

} // namespace hvl
