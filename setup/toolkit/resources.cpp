// Resource files: alerts defined in a small text format of our own
// (setup/resources/README.md).
#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "toolkit/platform.h"

namespace hvl {

namespace {

// Strips spaces, tabs and carriage returns at both ends, so CRLF files parse like LF files. For
// example, " \tabc\r" becomes "abc", and an all-blank line becomes empty.
std::string Trim(const std::string &s) {
  auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos)
    return {};
  auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Clears out first, then copies the input with the three known escapes replaced. A backslash at
// the very end, or followed by any other character, fails.
bool Unescape(const std::string &in, std::string *out) {
  out->clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '\\') {
      out->push_back(in[i]);
      continue;
    }
    if (++i == in.size())
      return false;
    switch (in[i]) {
    case 'n': out->push_back('\n'); break;
    case 't': out->push_back('\t'); break;
    case '\\': out->push_back('\\'); break;
    default: return false;
    }
  }
  return true;
}

} // namespace

std::optional<std::map<std::int16_t, AlertDefinition>> ParseResourceText(const std::string &text,
                                                                         std::string *error) {
  // The parse keeps two states. open is null outside an alert block and points into alerts inside
  // one. The pointer stays valid because inserting into a std::map moves no existing element.
  std::map<std::int16_t, AlertDefinition> alerts;
  std::istringstream in(text);
  std::string raw;
  int lineNo = 0;
  AlertDefinition *open = nullptr;
  auto fail =
      [&](const std::string &why) -> std::optional<std::map<std::int16_t, AlertDefinition>> {
    if (error != nullptr)
      *error = "line " + std::to_string(lineNo) + ": " + why;
    return std::nullopt;
  };
  while (std::getline(in, raw)) {
    ++lineNo;
    std::string line = Trim(raw);
    if (line.empty() || line[0] == '#')
      continue;
    if (open == nullptr) {
      if (line.rfind("alert ", 0) != 0)
        return fail("expected \"alert <number>\"");
      std::string number = Trim(line.substr(6));
      int id = 0;
      auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), id);
      // from_chars must consume the whole number. So "12x", "+3" and " " all fail here, and 40000
      // fails the range that std::int16_t can hold.
      if (ec != std::errc() || end != number.data() + number.size() || id < 1 || id > 32767)
        return fail("alert number must be 1 to 32767");
      auto key = static_cast<std::int16_t>(id);
      if (alerts.count(key) != 0)
        return fail("alert " + number + " defined twice");
      open = &alerts[key];
      open->id = key;
      continue;
    }
    // An alert needs a message at its end. With no button line, it gets one "OK" button, so
    // buttons is never empty.
    if (line == "end") {
      if (open->message.empty())
        return fail("alert " + std::to_string(open->id) + " has no message");
      if (open->buttons.empty())
        open->buttons.emplace_back("OK");
      open = nullptr;
      continue;
    }
    // The line is split at its first '=', so a value may itself contain '='.
    auto eq = line.find('=');
    if (eq == std::string::npos)
      return fail("expected \"key = value\" or \"end\"");
    std::string key = Trim(line.substr(0, eq));
    std::string value;
    // The value is trimmed before it is unescaped. Edge blanks are therefore lost, but an escaped
    // \t at an edge survives.
    if (!Unescape(Trim(line.substr(eq + 1)), &value))
      return fail("bad escape; only \\n, \\t and \\\\ are known");
    if (key == "kind") {
      using K = AlertDefinition::Kind;
      if (value == "plain")
        open->kind = K::Plain;
      else if (value == "note")
        open->kind = K::Note;
      else if (value == "caution")
        open->kind = K::Caution;
      else if (value == "stop")
        open->kind = K::Stop;
      else
        return fail("kind must be plain, note, caution or stop");
    } else if (key == "title") {
      open->title = value;
    } else if (key == "message") {
      open->message = value;
    } else if (key == "informative") {
      open->informative = value;
    } else if (key == "button") {
      if (value.empty())
        return fail("a button needs a title");
      // Buttons keep their file order; the first is the default.
      open->buttons.push_back(value);
    } else {
      return fail("unknown key \"" + key + "\"");
    }
  }
  // A block still open at end of input fails, and the error names the alert.
  if (open != nullptr)
    return fail("alert " + std::to_string(open->id) + " has no \"end\"");
  return alerts;
}

// The whole file is parsed on every call. An error anywhere in it fails the lookup, even when the
// alert asked for is well formed.
OSStatus LoadAlert(const std::string &path, std::int16_t id, AlertDefinition *out) {
  if (out == nullptr)
    return kErrParam;
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return kErrFileNotFound;
  // A folder opens, and reads as an empty file.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec))
    return kErrDefinitionUnreadable;
  std::stringstream text;
  text << in.rdbuf();
  // An empty file parses to an empty map, so it gives kErrResourceNotFound, not
  // kErrDefinitionUnreadable.
  if (in.bad())
    return kErrDefinitionUnreadable;
  auto alerts = ParseResourceText(text.str(), nullptr);
  if (!alerts)
    return kErrDefinitionUnreadable;
  auto it = alerts->find(id);
  if (it == alerts->end())
    return kErrResourceNotFound;
  *out = std::move(it->second);
  return noErr;
}

} // namespace hvl
