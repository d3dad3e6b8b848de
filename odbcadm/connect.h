// odbcadm connect: completes a connection string through the connection
// prompt of the data source's driver, as a driver manager does at connect
// time.
#ifndef ODBCADM_CONNECT_H
#define ODBCADM_CONNECT_H

namespace odbcadm {

// The one-line summary of the overview.
extern const char kConnectSummary[];

// Runs "odbcadm connect" with the words that follow "connect". Returns the
// exit status: 0 with the connection string printed, 1 when the user
// cancelled or the prompt failed (said on standard error), 2 on a mistake in
// the command line.
int RunConnect(int argc, char **argv);

// Prints the command's help on standard output.
void PrintConnectHelp();

} // namespace odbcadm

#endif
