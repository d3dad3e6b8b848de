// A fresh temporary home for one test (the tests' one temporary
// configuration, in the flat layout of the toolkit's and dialogs' tests).
#ifndef HVL_TESTS_SUPPORT_TEMP_ENV_H
#define HVL_TESTS_SUPPORT_TEMP_ENV_H

#include <string>

#include "support/temp_config.h"

namespace hvl::test {

// The flat layout: the folder is HOME and ODBCSYSINI, odbc.ini in it is the
// user's, preferences go to config/.
class TempEnv : public TempConfig {
public:
  TempEnv() : TempConfig({"", "config", "", "odbc.ini"}, "hvl-toolkit") {}
  const std::string &Dir() const { return Root(); }
  std::string Prefs() const { return Root() + "/config/com.halvernsw.vantor.json"; }
};

} // namespace hvl::test

#endif
