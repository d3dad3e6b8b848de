// The files as the driver manager's own installer library reads them, for the
// entry points that drivers call: SQLGetPrivateProfileString(W) must give a
// driver that binds to this library exactly what unixODBC's libodbcinst gives
// it, quirks included, so that a data source means the same to every program.
//
// How unixODBC reads a file (Debian 12's 2.3.11 and Debian 13's 2.3.12 alike):
// lines come from fgets into 1000 bytes, so a longer line is read as several;
// text after a NUL byte is not seen. Before the first section only blank lines
// and comments ('#', ';') may stand, and the first header must begin the line:
// anything else there and the whole file is ignored. The first file of a
// lookup strips leading white space from each line; a file appended to it (the
// system data sources after the user's, the user's drivers after the
// system's) takes a header only at the start of a line and an entry only when
// the line starts with a letter or digit, and skips a section whose name is
// already known. Names and values are trimmed of C white space; names match
// ignoring ASCII case; the first section of a name and its first entry of a
// key win.
#ifndef PELMARINST_PEER_READ_H
#define PELMARINST_PEER_READ_H

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pinst {

struct PeerSection {
  std::string_view name;
  std::vector<std::pair<std::string_view, std::string_view>> entries;
};

struct PeerFile {
  bool valid = true; // false: unixODBC ignores the whole file
  std::shared_ptr<const std::string> text;
  std::vector<PeerSection> sections;
  // The folded name of each section to the first section of that name.
  std::unordered_map<std::string, std::size_t> first;
};

// Reads text as unixODBC reads a first (appended == false) or an appended file.
PeerFile ScanAsPeer(std::shared_ptr<const std::string> text, bool appended);

// The file at path as unixODBC reads it, from the store's cached document:
// empty when the file is not there, null when it cannot be read.
std::shared_ptr<const PeerFile> PeerLoad(const std::string &path, bool appended);

// Files read one after another as unixODBC joins them: every section of the
// first, then those of each appended file whose name is new.
class PeerView {
public:
  void Add(const std::shared_ptr<const PeerFile> &file);
  // Every section in reading order.
  std::vector<const PeerSection *> Sections() const;
  // The first section of that name, or null.
  const PeerSection *Find(std::string_view name) const;
  // Whether any file was read: unixODBC fails a lookup when none could be.
  bool Empty() const { return files_.empty(); }

private:
  std::vector<std::shared_ptr<const PeerFile>> files_;
};

// The first entry of key in section, or null.
const std::string_view *PeerValue(const PeerSection &section, std::string_view key);

} // namespace pinst

#endif
