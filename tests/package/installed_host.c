/*
 * A host of the installed kit, built by scripts/test-package against the -dev
 * package (pelmarinst.h, pelmarinst.pc, libpelmarinst.so):
 *
 *   installed_host setup PATH
 *       loads the setup library at PATH as the installer library would and
 *       prints its "version" data; fails when loading it mapped Qt, which
 *       only a dialog may bring in
 *   installed_host write user|system SECTION KEY VALUE
 *       writes one key of odbc.ini through libpelmarinst
 *   installed_host frontend PATH
 *       loads the front end plugin at PATH with every library it needs, as
 *       the setup library does when a dialog opens, and finds its entry point
 */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include <pelmarinst.h>

static int QtMapped(void) {
  char line[4096];
  int found = 0;
  FILE *maps = fopen("/proc/self/maps", "r");
  if (maps == NULL)
    return -1;
  while (fgets(line, sizeof line, maps) != NULL)
    if (strstr(line, "libQt") != NULL)
      found = 1;
  fclose(maps);
  return found;
}

static int Setup(const char *path) {
  void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "installed_host: %s\n", dlerror());
    return 1;
  }
  const char *const *version = (const char *const *)dlsym(library, "version");
  if (version == NULL || *version == NULL) {
    fprintf(stderr, "installed_host: %s exports no version\n", path);
    return 1;
  }
  if (QtMapped() != 0) {
    fprintf(stderr, "installed_host: loading %s mapped Qt\n", path);
    return 1;
  }
  printf("%s\n", *version);
  return 0;
}

static int WriteKey(const char *scope, const char *section, const char *key, const char *value) {
  UWORD mode = strcmp(scope, "system") == 0 ? ODBC_SYSTEM_DSN : ODBC_USER_DSN;
  if (!SQLSetConfigMode(mode) || !SQLWritePrivateProfileString(section, key, value, "odbc.ini")) {
    char message[256] = "";
    DWORD code = 0;
    WORD length = 0;
    SQLInstallerError(1, &code, message, sizeof message, &length);
    fprintf(stderr, "installed_host: cannot write %s in [%s]: %s\n", key, section, message);
    return 1;
  }
  return 0;
}

static int FrontEnd(const char *path) {
  void *plugin = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (plugin == NULL) {
    fprintf(stderr, "installed_host: %s\n", dlerror());
    return 1;
  }
  if (dlsym(plugin, "hvl_toolkit_create") == NULL) {
    fprintf(stderr, "installed_host: %s has no front end entry point\n", path);
    return 1;
  }
  return 0;
}

int main(int argc, char **argv) {
  if (argc == 3 && strcmp(argv[1], "setup") == 0)
    return Setup(argv[2]);
  if (argc == 6 && strcmp(argv[1], "write") == 0)
    return WriteKey(argv[2], argv[3], argv[4], argv[5]);
  if (argc == 3 && strcmp(argv[1], "frontend") == 0)
    return FrontEnd(argv[2]);
  fprintf(stderr, "usage: installed_host setup PATH | write user|system SECTION KEY VALUE | "
                  "frontend PATH\n");
  return 2;
}
