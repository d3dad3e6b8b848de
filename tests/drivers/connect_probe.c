/* A program as ODBC programs are built: linked with the installer library
 * (ours, first, so that it holds the installer calls in the global scope)
 * and with unixODBC's driver manager. It connects with the connection string
 * given and prints "ok", or each diagnostic record as isql -v prints it:
 * "[SQLSTATE]message". Drivers loaded by the driver manager read their
 * settings through whichever SQLGetPrivateProfileString the global scope
 * holds; the first line says whose that is. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include <sql.h>
#include <sqlext.h>

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: connect_probe CONNECTION-STRING\n");
    return 2;
  }
  Dl_info info;
  void *get = dlsym(RTLD_DEFAULT, "SQLGetPrivateProfileString");
  printf("installer: %s\n",
         get != NULL && dladdr(get, &info) && info.dli_fname ? info.dli_fname : "(none)");
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  /* As isql does without -3: its SQLSTATEs are the ODBC 2 ones. */
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC2, 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  SQLCHAR out[1024];
  SQLSMALLINT outLen = 0;
  SQLRETURN rc = SQLDriverConnect(dbc, NULL, (SQLCHAR *)argv[1], SQL_NTS, out, sizeof out, &outLen,
                                  SQL_DRIVER_NOPROMPT);
  int status = 0;
  if (SQL_SUCCEEDED(rc)) {
    printf("ok\n");
    SQLDisconnect(dbc);
  } else {
    status = 1;
    for (SQLSMALLINT i = 1;; ++i) {
      SQLCHAR state[6], text[2048];
      SQLINTEGER native = 0;
      SQLSMALLINT len = 0;
      if (!SQL_SUCCEEDED(
              SQLGetDiagRec(SQL_HANDLE_DBC, dbc, i, state, &native, text, sizeof text, &len)))
        break;
      printf("[%s]%s\n", (char *)state, (char *)text);
    }
  }
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return status;
}
