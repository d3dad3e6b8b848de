#include "dialogs/hvllogin.h"

#include <cstdio>

#include "dialogs/binding.h"
#include "dialogs/controls.h"
#include "dialogs/login_controls.h"
#include "dialogs/providers.h"
#include "toolkit/runner.h"
#include "toolkit/platform.h"

namespace hvl {

void DisplayTabControl(std::int32_t page, ControlRef tabCtl, WindowRef window,
                       const std::int32_t *panes) {
  Toolkit &tk = ActiveToolkit();
  for (std::int32_t i = 1; i <= panes[0]; ++i) {
    ControlRef pane = nullptr;
    if (tk.GetControlByID(window, {kSigTabs, panes[i]}, &pane) == noErr && pane != nullptr)
      tk.SetControlVisibility(pane, i == page, true);
  }
  if (tabCtl != nullptr)
    tk.Draw1Control(tabCtl);
}

OSStatus hvllogin_switch_page(EventHandlerCallRef, Event *, void *userData) {
  auto *rec = static_cast<DlgControls *>(userData);
  if (rec == nullptr || rec->tabCtl == nullptr)
    return noErr;
  Toolkit &tk = ActiveToolkit();
  std::int32_t page = tk.GetControlValue(rec->tabCtl);
  DisplayTabControl(page, rec->tabCtl, rec->window, kLoginPanes);
  if (page != rec->currentTab) {
    rec->currentTab = page;
    tk.ClearKeyboardFocus(rec->window);
    tk.AdvanceKeyboardFocus(rec->window);
  }
  return noErr;
}

OSStatus hvllogin_ok_clicked(EventHandlerCallRef, Event *, void *userData) {
  auto *rec = static_cast<DlgControls *>(userData);
  if (rec == nullptr)
    return noErr;
  // Unlike the setup dialog's, an empty data source name is accepted: the
  // connection may do without one.
  if (!CheckControlText(rec))
    return noErr;
  CommitOptions(rec);
  CloseDialog(rec, 1);
  return noErr;
}

OSStatus hvllogin_cancel_clicked(EventHandlerCallRef, Event *, void *userData) {
  auto *rec = static_cast<DlgControls *>(userData);
  if (rec == nullptr)
    return noErr;
  CloseDialog(rec, 0);
  return noErr;
}

namespace {

// The focus starts in the first empty one of the user name and the password,
// so that a user who lacks only the password types it and presses Enter;
// with both given, in the first field that takes text.
void PlaceLoginFocus(DlgControls *rec) {
  Toolkit &toolkit = ActiveToolkit();
  const AttrEntry *table = rec->attrTable;
  if (rec->userNameCtl != nullptr && table[ATTR_USERNAME].value[0] == 0)
    toolkit.SetKeyboardFocus(rec->userNameCtl);
  else if (rec->passwordCtl != nullptr && table[ATTR_PASSWORD].value[0] == 0)
    toolkit.SetKeyboardFocus(rec->passwordCtl);
  else
    toolkit.AdvanceKeyboardFocus(rec->window);
}

} // namespace

std::int32_t create_hvllogin(HWND parent, wchar_t *, void *, AttrEntry *table) {
  if (parent == nullptr)
    return 1;

  ProviderList providers;
  if (OpenOrMakePrefsFile(&providers) == 0) {
    std::fputs("Problem opening prefs file\n", stderr);
    return 0;
  }

  static constexpr HitHandler kButtons[] = {{kLoginOk, hvllogin_ok_clicked},
                                            {kLoginCancel, hvllogin_cancel_clicked}};
  DlgControls rec;
  RunDialog("hvllogin", &rec.window, [&](Toolkit &toolkit, WindowRef window) {
    BindControls(window, kLoginControls, &rec, table);
    SetUpProviderList(&rec, providers);
    InstallHitHandlers(window, kButtons, &rec);
    if (rec.serverTypeCtl != nullptr)
      toolkit.InstallEventHandler(rec.serverTypeCtl, EventKind::ControlValueChanged,
                                  hvllogin_providers_clicked, &rec, nullptr);
    if (rec.tabCtl != nullptr)
      toolkit.InstallEventHandler(rec.tabCtl, EventKind::ControlHit, hvllogin_switch_page, &rec,
                                  nullptr);

    LoadOptions(&rec);

    // Whatever page the window definition was saved on, the dialog opens on
    // the first.
    rec.currentTab = 1;
    if (rec.tabCtl != nullptr)
      toolkit.SetControlValue(rec.tabCtl, 1);
    DisplayTabControl(1, rec.tabCtl, window, kLoginPanes);
    PlaceLoginFocus(&rec);
  });

  // The controls went with the window; no entry keeps a reference to one.
  for (int i = 0; i < kAttrCount; ++i)
    table[i].control = nullptr;
  return rec.result; // 0 when the window did not open
}

} // namespace hvl
