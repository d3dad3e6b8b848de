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

// As Printable, but a backslash is shown as the one backslash it is: for
// output that shows values as the file holds them (show), where a reader
// compares with the file, not with other names.
std::string PrintableKeepingBackslashes(std::string_view text);

// Text read from a file, for output that a script takes as it is (a
// connection string, a template): the text itself when it holds nothing a
// terminal acts on, else Printable(text) with escaped set.
std::string ExactOrEscaped(const std::string &text, bool &escaped);

// The line (from 1) that makes unixODBC skip a whole configuration file, 0
// when there is none. Before its first section unixODBC takes only blank
// lines and comments (';' or '#' after leading white space), reading 999
// bytes of a line at a time and each further piece as a line of its own, up
// to a NUL; anything else, a byte order mark or a blank before the first
// '[' included, and it reads the file as having no sections at all.
int LineBeforeFirstSection(std::string_view text);

// text without the blanks (spaces, tabs, carriage returns) at either end.
std::string_view Trim(std::string_view text);

// The comment lines of a template that say in which configuration the
// sections after them belong; odbcinst reads them as comments.
inline constexpr char kUserMarker[] = "# scope: user";
inline constexpr char kSystemMarker[] = "# scope: system";

// One [section] of a template, as unixODBC's odbcinst -i -f reads them: its
// KEY = VALUE lines in order, key and value trimmed of blanks; a line
// without '=' is a key with an empty value.
struct TemplateSection {
  enum class Scope { Unmarked, User, System };
  std::string name;
  std::vector<std::pair<std::string, std::string>> pairs;
  std::vector<int> lines;        // the line of each pair
  int line = 0;                  // of the header
  Scope scope = Scope::Unmarked; // the last scope marker before the header
};

// Reads a whole template; comments start with ';' or '#', a UTF-8 byte order
// mark is skipped. False with error set to "LINE: reason" for a header that
// is no [NAME], a line without a key, a key before the first section, or a
// line that holds a NUL byte (which no configuration file can keep).
bool ParseTemplate(std::string_view text, std::vector<TemplateSection> &sections,
                   std::string &error);

} // namespace odbcadm
