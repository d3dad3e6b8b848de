// Symbolic links, followed as the kernel follows them but checked one at a
// time, so that a read opens and a write replaces the file that a path names
// (the link survives a write) and no link planted by another user in a shared
// folder leads the store to a file of ours.
//
// Internal to the store (store.h).
#ifndef PELMARINST_LINKS_H
#define PELMARINST_LINKS_H

#include <string>

namespace pinst {

// Opens the file that path names with flags, never through a link that took
// the place of the resolved name meanwhile. *target is the name opened (for a
// link that leads nowhere, the name it ends at: what a write creates). A
// descriptor, or a negative errno with *error set when the links were to
// blame.
int OpenResolved(const std::string &path, int flags, std::string *target, std::string *error);

} // namespace pinst

#endif
