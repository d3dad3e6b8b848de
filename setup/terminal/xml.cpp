/*
 * Parses a small XML subset into a tree of XmlElement, each with its name, attributes in document
 * order, character data and child elements. Parser walks a string_view with one position and keeps
 * only the first failure, which Document reports as "line N: reason". Comments, processing
 * instructions and document types are passed over, and CDATA is copied verbatim. Nesting is
 * limited so that the recursion in Element stays bounded.
 */
#include "xml.h"

#include <cstdint>

#include "unicode/utf8.h"

namespace hvl::term {

// Returns the first attribute with this key, so a duplicate key later in the tag is never found;
// null when the key is absent.
const std::string *XmlElement::Attribute(std::string_view key) const {
  for (const auto &[k, v] : attributes)
    if (k == key)
      return &v;
  return nullptr;
}

const XmlElement *XmlElement::Child(std::string_view wanted) const {
  for (const auto &c : children)
    if (c->name == wanted)
      return c.get();
  return nullptr;
}

namespace {

// Element recurses once per nesting level, and the root is depth 0, so at most 256 levels nest.
constexpr int kMaxDepth = 256;

class Parser {
public:
  explicit Parser(std::string_view text) : s_(text) {}

  // Outside the root, only whitespace and skipped markup may appear; anything else, or a second
  // element, fails.
  std::unique_ptr<XmlElement> Document(std::string *error) {
    std::unique_ptr<XmlElement> root;
    while (ok_) {
      SkipSpace();
      if (AtEnd())
        break;
      if (!Starts("<")) {
        Fail("text outside the root element");
        break;
      }
      if (SkipMarkup())
        continue;
      if (root) {
        Fail("a second root element");
        break;
      }
      root = Element(0);
    }
    if (ok_ && !root)
      Fail("no root element");
    if (!ok_) {
      if (error != nullptr)
        *error = "line " + std::to_string(Line()) + ": " + why_;
      return nullptr;
    }
    return root;
  }

private:
  bool AtEnd() const { return pos_ >= s_.size(); }
  bool Starts(std::string_view p) const { return s_.substr(pos_, p.size()) == p; }
  // Keeps only the first reason, because later failures follow from it.
  void Fail(const std::string &why) {
    if (ok_) {
      ok_ = false;
      why_ = why;
    }
  }
  // Counts the newlines before the failing position; it runs only when building the error.
  int Line() const {
    int line = 1;
    for (std::size_t i = 0; i < pos_ && i < s_.size(); ++i)
      line += s_[i] == '\n';
    return line;
  }
  void SkipSpace() {
    while (!AtEnd() &&
           (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r' || s_[pos_] == '\n'))
      ++pos_;
  }
  bool SkipTo(std::string_view end) {
    std::size_t at = s_.find(end, pos_);
    if (at == std::string_view::npos) {
      Fail("unterminated markup");
      // Moving to the end stops every loop that checks AtEnd.
      pos_ = s_.size();
      return false;
    }
    pos_ = at + end.size();
    return true;
  }
  // Comments, processing instructions and declarations; true when one was
  // passed over.
  bool SkipMarkup() {
    if (Starts("<!--"))
      return SkipTo("-->"), true;
    if (Starts("<?"))
      return SkipTo("?>"), true;
    // A top-level "<![CDATA[" falls through to Element, where Name fails on '!'.
    if (Starts("<!") && !Starts("<![CDATA[")) {
      // A document type, possibly with an internal subset in brackets.
      int brackets = 0;
      // Brackets keep a '>' inside an internal subset from ending it. In "<!DOCTYPE x [<!ENTITY a
      // 'b'>]>", the inner '>' is passed over because the count is 1.
      for (++pos_; !AtEnd(); ++pos_) {
        if (s_[pos_] == '[')
          ++brackets;
        else if (s_[pos_] == ']')
          --brackets;
        else if (s_[pos_] == '>' && brackets <= 0) {
          ++pos_;
          return true;
        }
      }
      Fail("unterminated declaration");
      return true;
    }
    return false;
  }
  // Bytes of 0x80 and above are accepted, so UTF-8 names pass without decoding.
  static bool NameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
  }
  std::string Name() {
    std::size_t start = pos_;
    while (!AtEnd() && NameChar(s_[pos_]))
      ++pos_;
    if (start == pos_)
      Fail("a name was expected");
    return std::string(s_.substr(start, pos_ - start));
  }
  // Character data up to `stop`, with references replaced.
  void Text(std::string *out, char stop) {
    // `stop` is the quote for an attribute value or '<' for content. Bytes are copied as they are,
    // whitespace included.
    while (ok_ && !AtEnd() && s_[pos_] != stop) {
      char c = s_[pos_];
      if (c == '<' && stop == '<')
        break;
      if (c == '<') {
        Fail("'<' in an attribute value");
        return;
      }
      if (c != '&') {
        out->push_back(c);
        ++pos_;
        continue;
      }
      std::size_t semi = s_.find(';', pos_);
      // The ';' must come within 12 bytes of the '&'.
      if (semi == std::string_view::npos || semi - pos_ > 12) {
        Fail("a reference without ';'");
        return;
      }
      std::string_view ref = s_.substr(pos_ + 1, semi - pos_ - 1);
      pos_ = semi + 1;
      if (ref == "amp")
        out->push_back('&');
      else if (ref == "lt")
        out->push_back('<');
      else if (ref == "gt")
        out->push_back('>');
      else if (ref == "quot")
        out->push_back('"');
      else if (ref == "apos")
        out->push_back('\'');
      else if (ref.size() > 1 && ref[0] == '#') {
        bool hex = ref[1] == 'x' || ref[1] == 'X';
        std::string_view digits = ref.substr(hex ? 2 : 1);
        std::uint32_t value = 0;
        bool good = !digits.empty();
        for (char d : digits) {
          int v = d >= '0' && d <= '9'          ? d - '0'
                  : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
                  : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10
                                                : -1;
          if (v < 0) {
            good = false;
            break;
          }
          value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
        }
        // Zero, values above 0x10FFFF and surrogates are rejected. For example, "&#x41;" gives
        // 0x41, which is written as the single byte 'A'.
        if (!good || value == 0 || value > 0x10FFFF || (value >= 0xD800 && value < 0xE000)) {
          Fail("a bad character reference");
          return;
        }
        unicode::EncodeUtf8(static_cast<char32_t>(value), out);
      } else {
        Fail("an unknown entity");
        return;
      }
    }
  }

  // pos_ is on the '<' when this is called. A tag ending in "/>" returns with no content.
  std::unique_ptr<XmlElement> Element(int depth) {
    if (depth >= kMaxDepth) {
      Fail("elements nested too deep");
      return nullptr;
    }
    auto e = std::make_unique<XmlElement>();
    ++pos_; // '<'
    e->name = Name();
    while (ok_) {
      SkipSpace();
      if (AtEnd()) {
        Fail("unterminated tag <" + e->name + ">");
        return nullptr;
      }
      if (Starts("/>")) {
        pos_ += 2;
        return e;
      }
      if (s_[pos_] == '>') {
        ++pos_;
        break;
      }
      std::string key = Name();
      SkipSpace();
      if (AtEnd() || s_[pos_] != '=') {
        Fail("an attribute without a value");
        return nullptr;
      }
      ++pos_;
      SkipSpace();
      if (AtEnd() || (s_[pos_] != '"' && s_[pos_] != '\'')) {
        Fail("an attribute value without quotes");
        return nullptr;
      }
      // The other kind of quote may appear inside the value.
      char quote = s_[pos_++];
      std::string value;
      Text(&value, quote);
      // Text stopped at the end of input without finding the closing quote.
      if (AtEnd()) {
        Fail("an unterminated attribute value");
        return nullptr;
      }
      ++pos_;
      e->attributes.emplace_back(std::move(key), std::move(value));
    }
    // Content up to the matching end tag.
    while (ok_) {
      // All character data of the element, including the whitespace between its children, is
      // joined into one string.
      Text(&e->text, '<');
      if (!ok_)
        return nullptr;
      if (AtEnd()) {
        Fail("<" + e->name + "> is not closed");
        return nullptr;
      }
      if (Starts("</")) {
        pos_ += 2;
        std::string closing = Name();
        SkipSpace();
        // The closing name must match exactly; whitespace may come before its '>'.
        if (closing != e->name || AtEnd() || s_[pos_] != '>') {
          Fail("</" + closing + "> does not close <" + e->name + ">");
          return nullptr;
        }
        ++pos_;
        return e;
      }
      if (Starts("<![CDATA[")) {
        std::size_t end = s_.find("]]>", pos_);
        if (end == std::string_view::npos) {
          Fail("unterminated CDATA");
          return nullptr;
        }
        // 9 is the length of "<![CDATA["; the data is appended without replacing references.
        e->text.append(s_.substr(pos_ + 9, end - pos_ - 9));
        pos_ = end + 3;
        continue;
      }
      if (SkipMarkup())
        continue;
      // Any other '<' starts a child element.
      std::unique_ptr<XmlElement> child = Element(depth + 1);
      if (!child)
        return nullptr;
      e->children.push_back(std::move(child));
    }
    // Reached only after a failure.
    return nullptr;
  }

  // A view of the caller's text, so a Parser must not outlive that text; ParseXml uses its Parser
  // at once.
  std::string_view s_;
  std::size_t pos_ = 0;
  bool ok_ = true;
  std::string why_;
};

} // namespace

// Returns null on failure, with `error` set when it is non-null.
std::unique_ptr<XmlElement> ParseXml(std::string_view text, std::string *error) {
  return Parser(text).Document(error);
}

} // namespace hvl::term
