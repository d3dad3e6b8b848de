/* Loads libpelmarinst as a host does, from C, calls a few entry points and
 * checks that it exports exactly the symbols of its version script. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "pelmarinst.h"

/* Counts failed CHECKs; a failed CHECK does not stop the test, and main turns a nonzero count into
   exit status 1. */
static int failures = 0;
#define CHECK(cond)                                                                                \
  do {                                                                                             \
    if (!(cond)) {                                                                                 \
      fprintf(stderr, "inst_host_test: %s:%d: %s\n", __FILE__, __LINE__, #cond);                   \
      failures++;                                                                                  \
    }                                                                                              \
  } while (0)

/* ISO C has no conversion from an object pointer to a function pointer; the
 * bytes of dlsym's result are the function's address. */
#define LOAD(var, name)                                                                            \
  do {                                                                                             \
    void *sym_ = dlsym(lib, name);                                                                 \
    memcpy(&var, &sym_, sizeof var);                                                               \
  } while (0)

/* Reads the names of the version script's global block into one string, each
 * followed by a newline, in the script's order; and those nm lists likewise. */
static void ReadLines(FILE *in, int fromMap, char *out, size_t max) {
  char line[512];
  out[0] = 0;
  while (fgets(line, sizeof line, in) != NULL) {
    char name[400];
    char type;
    if (fromMap) {
      /* Takes a script line only when a name of letters and underscores is followed directly by
         ';', so "global:" and "local:" lines and any wildcard are skipped. */
      if (sscanf(line, " %399[A-Za-z_]%c", name, &type) != 2 || type != ';' ||
          strcmp(name, "local") == 0)
        continue;
    } else if (sscanf(line, "%*s %c %399s", &type, name) != 2) {
      /* Reads nm's "address type name" lines, skipping the address; a line with fewer fields is
         ignored. */
      continue;
    }
    /* A name that would not fit together with its newline and the terminator is dropped without
       notice. */
    if (strlen(out) + strlen(name) + 2 < max) {
      strcat(out, name);
      strcat(out, "\n");
    }
  }
}

/* qsort passes pointers to the array elements, which are themselves char pointers. */
static int Compare(const void *a, const void *b) {
  return strcmp(*(const char *const *)a, *(const char *const *)b);
}

/* Splits on newlines into at most 256 names, sorts them and rewrites text in that order; the
   script and nm list the same names in different orders. */
static void SortLines(char *text) {
  char *names[256];
  size_t n = 0;
  char copy[8192];
  char *save = NULL;
  /* strtok_r writes NULs into what it splits, and the names point into this copy, so text can be
     rebuilt in place. */
  strcpy(copy, text);
  for (char *t = strtok_r(copy, "\n", &save); t != NULL && n < 256; t = strtok_r(NULL, "\n", &save))
    names[n++] = t;
  qsort(names, n, sizeof names[0], Compare);
  text[0] = 0;
  for (size_t i = 0; i < n; i++) {
    strcat(text, names[i]);
    strcat(text, "\n");
  }
}

int main(void) {
  char dir[] = "/tmp/insthost.XXXXXX";
  if (mkdtemp(dir) == NULL)
    return 1;
  char path[512];
  /* Points HOME, ODBCSYSINI and ODBCINI at the fresh directory, so every file the library writes
     lands there. */
  setenv("HOME", dir, 1);
  setenv("ODBCSYSINI", dir, 1);
  snprintf(path, sizeof path, "%s/user.ini", dir);
  setenv("ODBCINI", path, 1);

  /* RTLD_LOCAL keeps the library's symbols out of the global scope, so each entry point is reached
     only through dlsym, as a host would reach it. */
  void *lib = dlopen(PELMARINST_PATH, RTLD_NOW | RTLD_LOCAL);
  if (lib == NULL) {
    fprintf(stderr, "inst_host_test: %s\n", dlerror());
    return 1;
  }
  BOOL (*setMode)(UWORD);
  BOOL (*writeDsn)(LPCSTR, LPCSTR);
  BOOL (*setKw)(LPCSTR, LPCSTR, LPCSTR, int);
  BOOL (*getKw)(LPCSTR, LPCSTR, LPSTR, int, int *);
  RETCODE (*error)(WORD, DWORD *, LPSTR, WORD, WORD *);
  LOAD(setMode, "SQLSetConfigMode");
  LOAD(writeDsn, "SQLWriteDSNToIni");
  LOAD(setKw, "SQLSetKeywordValue");
  LOAD(getKw, "SQLGetKeywordValue");
  LOAD(error, "SQLInstallerError");
  CHECK(setMode && writeDsn && setKw && getKw && error);
  /* An internal C++ function's mangled name must not resolve. */
  CHECK(dlsym(lib, "_ZN5pinst8FoldNameESt17basic_string_viewIcSt11char_traitsIcEE") == NULL);
  /* Stops before calling anything, since one of the pointers may be null. */
  if (failures != 0)
    return 1;

  CHECK(setMode(ODBC_USER_DSN));
  CHECK(writeDsn("hostdsn", "Some Driver"));
  CHECK(setKw("hostdsn", "Database", "db1", -1));
  char value[32] = "";
  int len = 0;
  /* The key is looked up as "DATABASE" but was written as "Database"; the value must still come
     back, with its length of 3. */
  CHECK(getKw("hostdsn", "DATABASE", value, sizeof value, &len));
  CHECK(strcmp(value, "db1") == 0 && len == 3);
  CHECK(!setKw("hostdsn", "Database", "a\nb", -1));
  DWORD code = 0;
  char message[128];
  WORD mlen = 0;
  /* Record 1 is the first error queued by the refused write just above. */
  CHECK(error(1, &code, message, sizeof message, &mlen) == SQL_SUCCESS);
  CHECK(code == ODBC_ERROR_INVALID_KEYWORD_VALUE);

  /* Exports: exactly the version script's names. */
  char cmd[1024], want[8192], got[8192];
  FILE *map = fopen(PELMARINST_MAP, "r");
  CHECK(map != NULL);
  if (map != NULL) {
    ReadLines(map, 1, want, sizeof want);
    fclose(map);
  }
  /* Lists only the dynamic symbols that the library itself defines; pclose must return 0 for nm to
     count as having run successfully. */
  snprintf(cmd, sizeof cmd, "nm -D --defined-only '%s'", PELMARINST_PATH);
  FILE *nm = popen(cmd, "r");
  CHECK(nm != NULL);
  if (nm != NULL) {
    ReadLines(nm, 0, got, sizeof got);
    CHECK(pclose(nm) == 0);
  }
  SortLines(want);
  SortLines(got);
  if (strcmp(want, got) != 0)
    fprintf(stderr, "inst_host_test: exports differ\nwant:\n%s\ngot:\n%s\n", want, got);
  CHECK(strcmp(want, got) == 0);

  /* A failure to remove the directory also fails the test. */
  snprintf(cmd, sizeof cmd, "rm -rf '%s'", dir);
  if (system(cmd) != 0)
    failures++;
  return failures == 0 ? 0 : 1;
}
