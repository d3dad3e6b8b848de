#include "text.h"

#include <cstddef>
#include <string>
#include <string_view>

#include "unicode/utf8.h"

namespace odbcadm {

std::string Printable(std::string_view text) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  auto escape = [&](char byte) {
    auto b = static_cast<unsigned char>(byte);
    out += "\\x";
    out += digits[b >> 4];
    out += digits[b & 0xfu];
  };
  for (std::size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\\') {
      out += "\\\\";
      ++i;
    } else if (byte < 0x20 || byte == 0x7f) {
      escape(text[i++]);
    } else if (byte < 0x80) {
      out += text[i++];
    } else {
      char32_t point = 0;
      std::size_t length = hvl::unicode::DecodeUtf8(text, i, &point);
      if (length == 0 || point <= 0x9f) {
        // A stray byte, or a C1 control, which terminals act on like C0.
        for (std::size_t end = i + (length == 0 ? 1 : length); i < end; ++i)
          escape(text[i]);
      } else {
        out.append(text.substr(i, length));
        i += length;
      }
    }
  }
  return out;
}

std::string ExactOrEscaped(const std::string &text, bool &escaped) {
  std::string shown = Printable(text);
  escaped = false;
  for (std::size_t a = 0, b = 0; a < text.size(); ++a, ++b) {
    if (text[a] == '\\') {
      ++b;
    } else if (shown[b] != text[a]) {
      escaped = true;
      return shown;
    }
  }
  return text;
}

namespace {

std::string_view Trim(std::string_view text) {
  std::size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string_view::npos)
    return {};
  std::size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

} // namespace

bool ParseTemplate(std::string_view text, std::vector<TemplateSection> &sections,
                   std::string &error) {
  if (text.substr(0, 3) == "\xef\xbb\xbf")
    text.remove_prefix(3);
  int number = 0;
  while (!text.empty()) {
    std::size_t eol = text.find('\n');
    std::string_view line = Trim(text.substr(0, eol));
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    ++number;
    if (line.empty() || line[0] == ';' || line[0] == '#')
      continue;
    if (line[0] == '[') {
      if (line.back() != ']' || line.size() < 3) {
        error = std::to_string(number) + ": a section header is [NAME]";
        return false;
      }
      sections.push_back({std::string(Trim(line.substr(1, line.size() - 2))), {}, number});
      continue;
    }
    std::size_t equals = line.find('=');
    std::string_view key = Trim(line.substr(0, equals));
    if (sections.empty() || key.empty()) {
      error = std::to_string(number) +
              (sections.empty() ? ": a key before the first [section]" : ": a line without a key");
      return false;
    }
    std::string_view value =
        equals == std::string_view::npos ? std::string_view() : Trim(line.substr(equals + 1));
    sections.back().pairs.emplace_back(std::string(key), std::string(value));
  }
  return true;
}

} // namespace odbcadm
