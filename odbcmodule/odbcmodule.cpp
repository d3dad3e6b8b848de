#include "odbcmodule/odbcmodule.h"

#include <dlfcn.h>
#include <sys/stat.h>

namespace hvl {

const char *OdbcModuleDir() {
  return HVL_ODBC_MODULE_DIR;
}

std::string ResolveOdbcLibrary(std::string_view value) {
  std::string name(value);
  if (name.empty() || name.find('/') != std::string::npos)
    return name;
  // unixODBC sets libltdl's search path to its module folder, which libltdl
  // tries before the loader's own search.
  std::string inFolder = std::string(OdbcModuleDir()) + "/" + name;
  struct stat st {};
  if (::stat(inFolder.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    return inFolder;
  return name;
}

void *OpenOdbcLibrary(std::string_view value, std::string *error) {
  std::string path = ResolveOdbcLibrary(value);
  void *lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr && error != nullptr) {
    const char *why = ::dlerror();
    *error = why != nullptr ? why : "cannot load " + path;
  }
  return lib;
}

} // namespace hvl
