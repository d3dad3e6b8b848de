// odbcadm's printer and template parser on any bytes: the printed text holds
// no control character, no C1 control and nothing that is not UTF-8, and reads
// back to the bytes it was made from; text given as it is was safe to give so;
// a template parses or is refused, and what it gives is trimmed and keyed; the
// line that makes a configuration file void is a real line of it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "text.h"
#include "unicode/utf8.h"

namespace {

void Check(bool ok) {
  if (!ok)
    std::abort();
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  std::abort();
}

// The bytes printable() was made from.
std::string Unescape(std::string_view shown) {
  std::string out;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] != '\\') {
      out += shown[i];
      continue;
    }
    Check(i + 1 < shown.size());
    if (shown[i + 1] == '\\') {
      out += '\\';
      i += 1;
      continue;
    }
    Check(shown[i + 1] == 'x' && i + 3 < shown.size());
    out += static_cast<char>(HexDigit(shown[i + 2]) * 16 + HexDigit(shown[i + 3]));
    i += 3;
  }
  return out;
}

void CheckSafe(std::string_view shown) {
  for (std::size_t i = 0; i < shown.size();) {
    auto byte = static_cast<unsigned char>(shown[i]);
    Check(byte >= 0x20 && byte != 0x7f);
    if (byte < 0x80) {
      ++i;
      continue;
    }
    char32_t point = 0;
    std::size_t length = hvl::unicode::DecodeUtf8(shown, i, &point);
    Check(length != 0 && point > 0x9f);
    i += length;
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string input(reinterpret_cast<const char *>(data), size);
  const std::string shown = odbcadm::Printable(input);
  CheckSafe(shown);
  CheckSafe(odbcadm::PrintableKeepingBackslashes(input));
  Check(Unescape(shown) == input);

  bool escaped = false;
  const std::string given = odbcadm::ExactOrEscaped(input, escaped);
  if (escaped) {
    Check(given == shown);
  } else {
    Check(given == input);
    std::string withoutBackslashes;
    for (char c : input)
      if (c != '\\')
        withoutBackslashes += c;
    CheckSafe(withoutBackslashes);
  }

  std::vector<odbcadm::TemplateSection> sections;
  std::string error;
  if (odbcadm::ParseTemplate(input, sections, error)) {
    Check(error.empty());
    for (const auto &s : sections) {
      Check(s.line > 0);
      Check(s.lines.size() == s.pairs.size());
      Check(s.name.find('\0') == std::string::npos);
      for (const auto &[key, value] : s.pairs) {
        Check(!key.empty() && key.front() != ' ' && key.back() != ' ');
        Check(value.empty() || (value.front() != ' ' && value.back() != ' '));
        Check(key.find('\n') == std::string::npos && value.find('\n') == std::string::npos);
      }
    }
  } else {
    Check(!error.empty());
  }

  // The line that voids a file is one of its lines, and one that is neither
  // blank nor a comment.
  int voiding = odbcadm::LineBeforeFirstSection(input);
  Check(voiding >= 0);
  if (voiding > 0) {
    std::size_t at = 0;
    for (int line = 1; line < voiding; ++line) {
      at = input.find('\n', at);
      Check(at != std::string::npos);
      ++at;
    }
    std::size_t first = input.find_first_not_of(" \t\r\v\f", at);
    Check(first != std::string::npos && input[first] != '\n');
  }
  return 0;
}
