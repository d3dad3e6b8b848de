// The terminal front end's reading of window definitions on arbitrary bytes:
// the XML reader, the widget tree and the layout in cells never crash or
// hang, and what they give holds together.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "uidef.h"
#include "xml.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  std::string error;
  std::unique_ptr<hvl::term::XmlElement> ui = hvl::term::ParseXml(text, &error);
  if (!ui) {
    if (error.rfind("line ", 0) != 0)
      std::abort();
    return 0;
  }
  bool notFound = false;
  auto def = hvl::term::BuildWindow(*ui, "Dialog", &notFound, &error);
  if (!def)
    return 0;
  std::set<hvl::term::Widget *> seen;
  for (hvl::term::Widget *w : def->focusChain)
    if (!seen.insert(w).second)
      std::abort(); // every widget once
  hvl::term::Utf8Scope utf8;
  int width = hvl::term::MinWidth(*def->root);
  if (width < 0)
    std::abort();
  for (int columns : {20, 76, 300}) {
    hvl::term::ForgetLayout(*def->root);
    int height = hvl::term::HeightAt(*def->root, columns);
    hvl::term::Place(*def->root, 2, 2, columns, height);
  }
  return 0;
}
