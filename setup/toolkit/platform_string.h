// The toolkit's string: UTF-16 code units, as the windows show them. Its own
// header, so that the text layer can convert to it without the toolkit.
#ifndef HVL_TOOLKIT_PLATFORM_STRING_H
#define HVL_TOOLKIT_PLATFORM_STRING_H

#include <string>

namespace hvl {
using PlatformString = std::u16string;
} // namespace hvl

#endif
