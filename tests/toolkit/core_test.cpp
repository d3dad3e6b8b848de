// The toolkit core, the half of the toolkit every front end shares, on the
// in-memory back end of tests/support with the shipped setup and login
// windows: references, the event queue, handlers, value changes and
// windows closed by the user.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_toolkit.h"

namespace hvl::test {
namespace {

constexpr ControlID kOk{kSigControl, 128};
constexpr ControlID kDsn{kSigControl, 131};
constexpr ControlID kServerType{kSigControl, 133};
constexpr ControlID kProtocol{kSigControl, 134};
constexpr ControlID kDatabaseLabel{kSigControl, 137};
constexpr ControlID kReadOnly{kSigControl, 143};

// Notes each call of its handler as "<kind> <name>".
struct Recorder {
  FakeToolkit *tk = nullptr;
  std::vector<std::string> calls;
  std::function<void(Recorder &, Event &)> also;
};

OSStatus Record(EventHandlerCallRef, Event *event, void *data) {
  auto *r = static_cast<Recorder *>(data);
  const char *kind = event->kind == EventKind::ControlHit    ? "hit "
                     : event->kind == EventKind::ControlDraw ? "draw "
                                                             : "change ";
  FakeControl *c = r->tk->Widget(event->control);
  r->calls.push_back(kind + (c != nullptr ? c->name : std::string("?")));
  if (r->also)
    r->also(*r, *event);
  return noErr;
}

class Core : public ::testing::Test {
public: // the handlers below reach into the fixture
  void SetUp() override {
    rec.tk = &tk;
    // Waits with nothing to do find a step that does nothing, rather than
    // the end of the script, which closes the windows.
    tk.Script(std::vector<FakeToolkit::Step>(100, [](FakeToolkit &) {}));
    ASSERT_EQ(tk.OpenWindow(ShippedWindows(), "hvlsetup", "Dialog", &win), noErr);
  }
  ControlRef Get(ControlID id, WindowRef w = nullptr) {
    ControlRef c = nullptr;
    EXPECT_EQ(tk.GetControlByID(w != nullptr ? w : win, id, &c), noErr) << ControlName(id);
    return c;
  }
  void Install(ControlRef c, EventKind kind) {
    ASSERT_EQ(tk.InstallEventHandler(c, kind, Record, &rec, nullptr), noErr);
  }

  FakeToolkit tk;
  Recorder rec;
  WindowRef win = nullptr;
};

TEST_F(Core, ControlsAreLookedUpByNameOncePerWidget) {
  ControlRef dsn = Get(kDsn);
  EXPECT_EQ(Get(kDsn), dsn); // the same control each time
  EXPECT_NE(Get(kOk), dsn);
  EXPECT_EQ(tk.Widget(dsn)->name, "CNTL_131");
  ControlRef none = reinterpret_cast<ControlRef>(&rec);
  EXPECT_EQ(tk.GetControlByID(win, {kSigControl, 999}, &none), kErrParam);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(tk.GetControlByID(win, {kSigTabs, 131}, &none), kErrParam); // 'tabs' 131: none
  EXPECT_EQ(tk.GetControlByID(win, kDsn, nullptr), kErrParam);
}

// A reference to a control or window that is gone, or that this toolkit
// never handed out, is never followed.
TEST_F(Core, StaleAndForeignReferencesAreRefused) {
  ControlRef dsn = Get(kDsn);
  tk.DisposeWindow(win);
  EXPECT_EQ(tk.disposed, 1);
  struct Foreign final : Control {
  } foreign;
  for (ControlRef c : {dsn, static_cast<ControlRef>(&foreign), ControlRef{}}) {
    PlatformString text = u"untouched";
    EXPECT_EQ(tk.GetControlValue(c), 0);
    EXPECT_EQ(tk.SetControlString(c, kPartEntire, kTagCFString, u"x"), kErrParam);
    EXPECT_EQ(tk.GetControlString(c, kPartEntire, kTagCFString, &text), kErrParam);
    EXPECT_EQ(text, u"untouched");
    EXPECT_EQ(tk.SetControlBytes(c, kPartEntire, kTagText, "x"), kErrParam);
    EXPECT_EQ(tk.InstallEventHandler(c, EventKind::ControlHit, Record, &rec, nullptr), kErrParam);
    EXPECT_FALSE(tk.IsControlVisible(c));
    EXPECT_EQ(tk.CopyMenuItemText(c, 1, &text), kErrParam);
    tk.SetControlValue(c, 1);
    tk.Draw1Control(c);
    tk.ShowControl(c);
  }
  EXPECT_FALSE(tk.IsWindowVisible(win));
  tk.DisposeWindow(win); // ignored
  tk.ShowWindow(win);
  EXPECT_EQ(tk.disposed, 1);
  ControlRef c = nullptr;
  EXPECT_EQ(tk.GetControlByID(win, kDsn, &c), kErrParam);
  EXPECT_EQ(
      tk.OpenWindow(ShippedWindows(), "hvlsetup", "Dialog", static_cast<WindowRef *>(nullptr)),
      kErrParam);
  EXPECT_EQ(tk.RemoveEventHandler(nullptr), kErrNoSuchHandler);
  EXPECT_FALSE(tk.WaitNextEvent(1)); // nothing queued for what is gone
  EXPECT_TRUE(rec.calls.empty());
  win = nullptr;
}

TEST_F(Core, OpeningGivesTheStatusOfWhatIsWrong) {
  WindowRef w = reinterpret_cast<WindowRef>(&rec);
  EXPECT_EQ(tk.OpenWindow(ShippedWindows(), "nosuch", "Dialog", &w), kErrFileNotFound);
  EXPECT_EQ(w, nullptr);
  EXPECT_EQ(tk.OpenWindow(ShippedWindows(), "hvlsetup", "Other", &w), kErrWindowNotFound);
  EXPECT_EQ(tk.OpenWindow(ShippedWindows(), "README", "Dialog", &w), kErrFileNotFound);
  EXPECT_EQ(tk.opened, 1);
}

// Text by tag and part: which kinds take which, and plain bytes as UTF-8.
TEST_F(Core, TextByTagFollowsTheKindOfControl) {
  struct {
    ControlID id;
    std::uint32_t tag;
    std::int16_t part;
    OSStatus status;
  } cases[] = {
      {kDsn, kTagCFString, kPartEditText, noErr},
      {kDsn, kTagCFString, kPartEntire, noErr},
      {kDsn, kTagPassword, kPartEntire, noErr},           // every text field takes both tags
      {kDsn, kTagCFString, 3, kErrParam},                 // no such part
      {kDatabaseLabel, kTagCFString, kPartEntire, noErr}, // label
      {kDatabaseLabel, kTagPassword, kPartEntire, kErrDataNotSupported},
      {kOk, kTagCFString, kPartEntire, noErr},                        // button
      {kReadOnly, kTagCFString, kPartEntire, noErr},                  // check box
      {kServerType, kTagCFString, kPartEntire, kErrDataNotSupported}, // pop-up: items only
      {kDsn, kTagText, kPartEntire, kErrDataNotSupported}, // bytes go through SetControlBytes
  };
  for (const auto &c : cases) {
    ControlRef ref = Get(c.id);
    PlatformString text;
    EXPECT_EQ(tk.SetControlString(ref, c.part, c.tag, u"set"), c.status) << ControlName(c.id);
    EXPECT_EQ(tk.GetControlString(ref, c.part, c.tag, &text), c.status) << ControlName(c.id);
    if (c.status == noErr) {
      EXPECT_EQ(text, u"set") << ControlName(c.id);
    }
  }
  ControlRef dsn = Get(kDsn);
  EXPECT_EQ(tk.SetControlBytes(dsn, kPartEntire, kTagText, "d\xC3\xA9j\xC3"), noErr);
  EXPECT_EQ(tk.Widget(dsn)->text, u"d\u00e9j\uFFFD"); // a cut sequence is U+FFFD
  EXPECT_EQ(tk.SetControlBytes(dsn, kPartEntire, kTagCFString, "x"), kErrDataNotSupported);
  EXPECT_EQ(tk.SetControlBytes(dsn, 9, kTagText, "x"), kErrParam);
  EXPECT_EQ(tk.SetControlBytes(Get(kServerType), kPartEntire, kTagText, "x"), kErrDataNotSupported);
  // The program's text is kept whole, beyond the field's bound too.
  PlatformString longer(40, u'n'), back;
  ASSERT_EQ(tk.Widget(dsn)->maxLength, 32);
  tk.SetControlString(dsn, kPartEntire, kTagCFString, longer);
  tk.GetControlString(dsn, kPartEditText, kTagCFString, &back);
  EXPECT_EQ(back, longer);
}

// Values are clamped to the items or pages there are, and to a maximum set
// below them; each change of value, by the program too, is one event.
TEST_F(Core, ValuesAreClampedAndTheirChangesReported) {
  ControlRef protocol = Get(kProtocol), check = Get(kReadOnly), types = Get(kServerType);
  for (ControlRef c : {protocol, check, types})
    Install(c, EventKind::ControlValueChanged);
  EXPECT_EQ(tk.GetControlMaximum(protocol), 4);
  EXPECT_EQ(tk.GetControlMaximum(check), 1);
  EXPECT_EQ(tk.GetControlMaximum(types), 0);
  struct {
    ControlRef control;
    std::int32_t set, value;
    bool changed;
  } cases[] = {
      {protocol, 3, 3, true},  {protocol, 3, 3, false}, // the same: a draw, no change
      {protocol, 99, 4, true},                          // beyond the items
      {protocol, -5, 1, true}, {check, 7, 1, true},     // any non-zero value checks
      {check, 1, 1, false},    {check, 0, 0, true},
      {types, 1, 0, false}, // no items: nothing to choose
  };
  for (const auto &c : cases) {
    rec.calls.clear();
    tk.SetControlValue(c.control, c.set);
    EXPECT_EQ(tk.GetControlValue(c.control), c.value) << c.set;
    tk.WaitNextEvent(0);
    EXPECT_EQ(rec.calls.size(), c.changed ? 1u : 0u) << c.set;
  }
  tk.SetControlMaximum(protocol, 2);
  tk.SetControlValue(protocol, 4);
  EXPECT_EQ(tk.GetControlValue(protocol), 2);
  EXPECT_EQ(tk.GetControlMaximum(protocol), 2);

  // Items deleted or appended move the choice, and say so.
  rec.calls.clear();
  tk.DeleteMenuItems(protocol, 1, 4);
  EXPECT_EQ(tk.GetControlValue(protocol), 0);
  tk.AppendMenuItemText(types, u"DB2");
  EXPECT_EQ(tk.GetControlValue(types), 1);
  tk.WaitNextEvent(0);
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"change CNTL_134", "change CNTL_133"}));
  PlatformString item;
  EXPECT_EQ(tk.CopyMenuItemText(types, 1, &item), noErr);
  EXPECT_EQ(item, u"DB2");
  EXPECT_EQ(tk.CopyMenuItemText(types, 2, &item), kErrParam);
  EXPECT_EQ(tk.CopyMenuItemText(check, 1, &item), kErrParam); // no pop-up
  EXPECT_EQ(tk.CountMenuItems(check), 0);
}

// Draws of one control coalesce until delivered, showing what is shown
// draws nothing, and a handler that redraws its own control is called once
// per wait instead of looping inside one.
TEST_F(Core, DrawsCoalesceAndNeverLoop) {
  ControlRef label = Get(kDatabaseLabel);
  Install(label, EventKind::ControlDraw);
  tk.ShowWindow(win);
  tk.Draw1Control(label);
  tk.SetControlVisibility(label, true, true);
  tk.ShowControl(label); // shown already
  EXPECT_TRUE(tk.WaitNextEvent(0));
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"draw CNTL_137"}));

  rec.also = [](Recorder &r, Event &e) { r.tk->Draw1Control(e.control); };
  tk.Draw1Control(label);
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(tk.WaitNextEvent(0));
  EXPECT_EQ(rec.calls.size(), 4u);

  // Hidden and shown again: a draw.
  rec.also = nullptr;
  tk.WaitNextEvent(0);
  rec.calls.clear();
  tk.SetControlVisibility(label, false, true);
  tk.ShowControl(label);
  tk.WaitNextEvent(0);
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"draw CNTL_137"}));
}

// Handlers run in the order installed, only inside the wait; one removed
// before its turn is not called; a handler may dispose of its window, and
// then nothing queued for that window reaches anyone, not even a control of
// a new window that took its place.
TEST_F(Core, HandlersAndTheirWindowMayGoWhileTheyRun) {
  ControlRef ok = Get(kOk);
  EventHandlerRef second = nullptr;
  struct Remover {
    EventHandlerRef *victim;
    FakeToolkit *tk;
    int calls = 0;
    OSStatus removed = 1;
  } remover{&second, &tk};
  auto removeSecond = [](EventHandlerCallRef, Event *, void *data) -> OSStatus {
    auto *r = static_cast<Remover *>(data);
    if (++r->calls == 1)
      r->removed = r->tk->RemoveEventHandler(*r->victim);
    return noErr;
  };
  ASSERT_EQ(tk.InstallEventHandler(ok, EventKind::ControlHit, removeSecond, &remover, nullptr),
            noErr);
  ASSERT_EQ(tk.InstallEventHandler(ok, EventKind::ControlHit, Record, &rec, &second), noErr);
  tk.Click(tk.Get(128));
  EXPECT_TRUE(rec.calls.empty()); // not before the wait
  tk.WaitNextEvent(0);
  EXPECT_EQ(remover.calls, 1);
  EXPECT_EQ(remover.removed, noErr);
  EXPECT_TRUE(rec.calls.empty());
  EXPECT_EQ(tk.RemoveEventHandler(second), kErrNoSuchHandler); // removed already

  // A hit handler that disposes of the window and opens another.
  WindowRef next = nullptr;
  struct Reopen {
    Core *test;
    WindowRef *window, *next;
  } reopen{this, &win, &next};
  auto dispose = [](EventHandlerCallRef, Event *, void *data) -> OSStatus {
    auto *r = static_cast<Reopen *>(data);
    r->test->tk.DisposeWindow(*r->window);
    EXPECT_EQ(r->test->tk.OpenWindow(ShippedWindows(), "hvlsetup", "Dialog", r->next), noErr);
    r->test->Install(r->test->Get(kOk, *r->next), EventKind::ControlHit);
    r->test->Install(r->test->Get(kOk, *r->next), EventKind::ControlDraw);
    return noErr;
  };
  ControlRef okAgain = Get(kOk);
  tk.InstallEventHandler(okAgain, EventKind::ControlHit, dispose, &reopen, nullptr);
  Install(okAgain, EventKind::ControlHit); // after the disposing one: never called
  tk.Click(tk.Get(128));
  tk.Draw1Control(okAgain);
  tk.WaitNextEvent(0);
  tk.WaitNextEvent(0);
  EXPECT_TRUE(rec.calls.empty());
  EXPECT_EQ(tk.disposed, 1);
  win = next;
}

// A window the user closes reads as gone at once and is freed by the
// toolkit; the dialog's own DisposeWindow afterwards is ignored.
TEST_F(Core, AWindowTheUserClosesIsGoneAndFreed) {
  tk.ShowWindow(win);
  EXPECT_TRUE(tk.IsWindowVisible(win));
  Install(Get(kOk), EventKind::ControlHit);
  tk.Script({}); // the next wait closes every window as the window manager would
  EXPECT_FALSE(tk.WaitNextEvent(0));
  EXPECT_TRUE(tk.exhausted);
  EXPECT_FALSE(tk.IsWindowVisible(win));
  EXPECT_EQ(tk.Current(), nullptr);
  EXPECT_EQ(tk.disposed, 1);
  tk.DisposeWindow(win);
  EXPECT_EQ(tk.disposed, 1);
  win = nullptr;
}

} // namespace
} // namespace hvl::test
