// Small libraries that odbcadm check looks at, built in three forms:
//   HVL_FIXTURE_DRIVER: exports a driver's and a setup library's entry points
//   HVL_FIXTURE_NEEDS:  the same, but needs a library that is not installed
//   neither:            exports no ODBC entry point at all
// Nothing here is ever called by the tests; the libraries are only loaded.
extern "C" {

#if defined(HVL_FIXTURE_DRIVER) || defined(HVL_FIXTURE_NEEDS)
#ifdef HVL_FIXTURE_NEEDS
int HvlCheckGoneHelper(void);
#endif

__attribute__((visibility("default"))) short SQLDriverConnect(void) {
#ifdef HVL_FIXTURE_NEEDS
  return static_cast<short>(HvlCheckGoneHelper());
#else
  return -1;
#endif
}

__attribute__((visibility("default"))) int ConfigDSN(void) {
  return 0;
}
#elif defined(HVL_FIXTURE_GONE)
__attribute__((visibility("default"))) int HvlCheckGoneHelper(void) {
  return -1;
}
#else
__attribute__((visibility("default"))) int HvlCheckUnrelated(void) {
  return 0;
}
#endif
}
