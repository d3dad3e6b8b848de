// The terminal front end's reading of window definitions on arbitrary bytes:
// the builder over expat, the widget tree, the layout in cells and the form
// at a few sizes never crash or hang, and what they give holds together.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "builder.h"
#include "form.h"
#include "termtext.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  std::string error;
  bool notFound = false;
  hvl::term::Utf8Scope utf8;
  auto def = hvl::term::BuildWindow(text, "Dialog", &notFound, &error);
  if (!def) {
    if (!notFound && error.empty())
      std::abort(); // a refusal always says why
    return 0;
  }
  std::set<hvl::term::Widget *> seen;
  for (hvl::term::Widget *w : def->focusChain)
    if (!seen.insert(w).second)
      std::abort(); // every widget once
  hvl::term::Form form(std::move(def));
  for (auto [rows, columns] : {std::pair{24, 80}, std::pair{16, 60}, std::pair{200, 300}}) {
    form.Arrange(rows, columns);
    if (form.Root().minWidth < 0)
      std::abort();
    hvl::term::Input tab;
    tab.action = hvl::term::Action::Next;
    form.Handle(tab);
  }
  return 0;
}
