// Reads a window definition (.ui file) into the widget tree, with expat.
#ifndef HVL_TERMINAL_BUILDER_H
#define HVL_TERMINAL_BUILDER_H

#include <memory>
#include <string>
#include <string_view>

#include "widget.h"

namespace hvl::term {

// Builds the window named `window` of the document `text`. Returns null with
// `error` set when the document is not well-formed XML ("line N: why"),
// nests elements deeper than 256, or is no window definition (its root is
// not <ui>); returns null with *notFound set when it is a definition without
// a widget of that name. Call under a Utf8Scope.
std::unique_ptr<UiDefinition> BuildWindow(std::string_view text, const std::string &window,
                                          bool *notFound, std::string *error);

} // namespace hvl::term

#endif
