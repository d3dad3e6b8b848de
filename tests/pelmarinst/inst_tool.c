/* A host program for tests that need another process, another user or
 * another installer library. It loads the installer library with dlopen:
 * ours, or the one INST_TOOL_LIB names (unixODBC's libodbcinst.so.2 as the
 * peer, or another build of ours to measure against), and runs one command:
 *
 *   inst_tool MODE write SECTION KEY VALUE FILE
 *   inst_tool MODE read SECTION KEY FILE
 *   inst_tool MODE loop SECTION COUNT FILE    writes K0=v0 ... in turn
 *
 * MODE is user, system or both. It prints "ok" (or the value read), or
 * "failed: " and the first installer error, and exits 0 or 1. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pelmarinst.h"

static BOOL (*gSetMode)(UWORD);
static int (*gEtProfile)(LPCSTR, LPCSTR, LPCSTR, LPSTR, int, LPCSTR);
static BOOL (*gWriteProfile)(LPCSTR, LPCSTR, LPCSTR, LPCSTR);
static RETCODE (*gInstallerError)(WORD, DWORD *, LPSTR, WORD, WORD *);

static void *Bind(void *h, const char *name) {
  void *sym = dlsym(h, name);
  if (sym == NULL) {
    fprintf(stderr, "inst_tool: %s: %s\n", name, dlerror());
    exit(2);
  }
  return sym;
}

static int Failed(void) {
  DWORD code = 0;
  char message[1024] = "";
  WORD len = 0;
  if (gInstallerError(1, &code, message, sizeof message, &len) != SQL_SUCCESS)
    strcpy(message, "(no installer error)");
  printf("failed: %s\n", message);
  return 1;
}

int main(int argc, char **argv) {
  const char *lib = getenv("INST_TOOL_LIB");
  void *h = dlopen(lib != NULL && *lib != 0 ? lib : PELMARINST_PATH, RTLD_NOW | RTLD_LOCAL);
  if (h == NULL) {
    fprintf(stderr, "inst_tool: %s\n", dlerror());
    return 2;
  }
  /* dlsym gives an object pointer; POSIX guarantees it converts. */
  *(void **)&gSetMode = Bind(h, "SQLSetConfigMode");
  *(void **)&gEtProfile = Bind(h, "SQLGetPrivateProfileString");
  *(void **)&gWriteProfile = Bind(h, "SQLWritePrivateProfileString");
  *(void **)&gInstallerError = Bind(h, "SQLInstallerError");
  if (argc < 3)
    return 2;
  gSetMode(strcmp(argv[1], "user") == 0     ? ODBC_USER_DSN
           : strcmp(argv[1], "system") == 0 ? ODBC_SYSTEM_DSN
                                            : ODBC_BOTH_DSN);
  const char *cmd = argv[2];
  if (strcmp(cmd, "write") == 0 && argc == 7) {
    if (!gWriteProfile(argv[3], argv[4], argv[5], argv[6]))
      return Failed();
    puts("ok");
    return 0;
  }
  if (strcmp(cmd, "read") == 0 && argc == 6) {
    char value[4096] = "";
    gEtProfile(argv[3], argv[4], "<none>", value, sizeof value, argv[5]);
    DWORD code = 0;
    char message[1024];
    WORD len = 0;
    if (gInstallerError(1, &code, message, sizeof message, &len) == SQL_SUCCESS)
      return Failed();
    puts(value);
    return 0;
  }
  if (strcmp(cmd, "loop") == 0 && argc == 6) {
    int count = atoi(argv[4]);
    for (int i = 0; i < count; ++i) {
      char key[32], value[32];
      snprintf(key, sizeof key, "K%d", i);
      snprintf(value, sizeof value, "v%d", i);
      if (!gWriteProfile(argv[3], key, value, argv[5]))
        return Failed();
    }
    puts("ok");
    return 0;
  }
  return 2;
}
