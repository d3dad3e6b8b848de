// The driver commands of odbcadm: "driver install|remove|configure" and the
// keys of every driver ("drivers -v"). They read their own command line (the
// words after the command's name) and return the exit status: 0 on success,
// 1 when the request failed (every posted installer error is printed), 2 on
// a mistake in the command line.
#ifndef ODBCADM_DRIVER_H
#define ODBCADM_DRIVER_H

namespace odbcadm {

// The help of "driver", as "odbcadm help driver" shows it.
extern const char *const kDriverSynopsis;
extern const char *const kDriverSummary;
extern const char *const kDriverDetails;

// odbcadm driver SUBCOMMAND NAME [KEY=VALUE ...] [options]: every request goes
// to SQLConfigDriver, which hands it to the driver's setup library.
int runDriver(int argc, char **argv);

// True when a "drivers" command line asks for the keys (-v or --verbose) and
// not for help; runDriversVerbose then lists each driver with its keys.
bool wantsDriverKeys(int argc, char **argv);
int runDriversVerbose(int argc, char **argv);

} // namespace odbcadm

#endif
