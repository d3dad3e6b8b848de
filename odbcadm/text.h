// What odbcadm does with text from files, apart from the installer library:
// the one printer of what files hold, and the template format of import.
// Built on its own (hvl_odbcadm_text) so that a fuzz target reaches it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace odbcadm {

// Text as it may safely reach a terminal: control characters (C0, DEL, C1),
// bytes that are not UTF-8 and the backslash are written as \xNN (\\ for the
// backslash), so that a name can neither drive the terminal nor pass for
// another name. Everything the commands print that comes from a file, a
// library or the command line goes through it (or through PrintJson).
std::string Printable(std::string_view text);

// Text read from a file, for output that a script takes as it is (a
// connection string, a template): the text itself when it holds nothing a
// terminal acts on, else Printable(text) with escaped set.
std::string ExactOrEscaped(const std::string &text, bool &escaped);

// One [section] of a template, as unixODBC's odbcinst -i -f reads them: its
// KEY = VALUE lines in order, key and value trimmed of blanks; a line
// without '=' is a key with an empty value.
struct TemplateSection {
  std::string name;
  std::vector<std::pair<std::string, std::string>> pairs;
  int line = 0; // of the header
};

// Reads a whole template; comments start with ';' or '#', a UTF-8 byte order
// mark is skipped. False with error set to "LINE: reason" for a header that
// is no [NAME], a line without a key, or a key before the first section.
bool ParseTemplate(std::string_view text, std::vector<TemplateSection> &sections,
                   std::string &error);

} // namespace odbcadm
