// A small reader of the XML that window definitions (.ui files) are written
// in: elements, attributes, text, the five named entities and character
// references; comments, processing instructions and a document type are
// passed over, CDATA is text. No namespaces, no validation.
#ifndef HVL_TERMINAL_XML_H
#define HVL_TERMINAL_XML_H

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hvl::term {

struct XmlElement {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<std::unique_ptr<XmlElement>> children;
  std::string text; // the element's own character data, concatenated

  // The value of attribute `key`, or null.
  const std::string *Attribute(std::string_view key) const;
  // The first child element named `name`, or null.
  const XmlElement *Child(std::string_view name) const;
};

// Parses a whole document. Returns its root element, or null with `error`
// saying what is wrong and where ("line N: ..."). Elements nest at most 256
// deep; deeper documents are refused rather than read.
std::unique_ptr<XmlElement> ParseXml(std::string_view text, std::string *error);

} // namespace hvl::term

#endif
