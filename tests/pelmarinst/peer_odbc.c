/* unixODBC answering as it answers every ODBC program, linked with its
 * libodbc and libodbcinst alone, so that nothing of libpelmarinst takes part:
 *   peer_odbc drivers                   the drivers of SQLDrivers, one a line
 *   peer_odbc get FILE SECTION KEY      SQLGetPrivateProfileString's value */
#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>
#include <stdio.h>
#include <string.h>

static int Drivers(void) {
  SQLHENV env = SQL_NULL_HENV;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
    return 2;
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
  SQLCHAR name[1024];
  SQLCHAR attributes[4096];
  SQLSMALLINT nameLength = 0;
  SQLSMALLINT attributesLength = 0;
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  while (SQL_SUCCEEDED(SQLDrivers(env, direction, name, sizeof name, &nameLength, attributes,
                                  sizeof attributes, &attributesLength))) {
    puts((const char *)name);
    direction = SQL_FETCH_NEXT;
  }
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return 0;
}

int main(int argc, char **argv) {
  if (argc == 2 && strcmp(argv[1], "drivers") == 0)
    return Drivers();
  if (argc == 5 && strcmp(argv[1], "get") == 0) {
    static char value[65536];
    SQLGetPrivateProfileString(argv[3], argv[4], "<none>", value, (int)sizeof value, argv[2]);
    fputs(value, stdout);
    return 0;
  }
  fputs("usage: peer_odbc drivers | get FILE SECTION KEY\n", stderr);
  return 2;
}
