// odbcadm: a small administration command for the ODBC configuration, the
// same configuration that every ODBC program on the machine reads. It works
// through libpelmarinst: listing goes through the profile functions, a data
// source is added and changed by its driver's setup library
// (SQLConfigDataSource, which shows its dialog) or, without a dialog, written
// directly as an administrator's tool.
//
// This file holds the one table of commands, the one option parser and the
// help built from the table; each command is in a file of its own.

#include <getopt.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "odbcadm.h"

#ifndef HVL_VERSION
// When the build defines no HVL_VERSION, --version prints "unknown".
#define HVL_VERSION "unknown"
#endif

namespace odbcadm {

namespace {

constexpr char kTool[] = "odbcadm";

// Declared ahead because the help row below needs its address, and its body looks the table up
// through FindCommand.
int RunHelp(const Invocation &inv);

// The help row has empty details and no option bits, so its own help is the usage line alone, with
// no "Options:" heading; --help still works, since its bit 0 means every command takes it.
const Command kHelpCommand = {"help", "help [COMMAND]", "show this help, or a command's", "",
                              0,      RunHelp};

// The order of this table is the order in which the overview lists the commands.
const std::vector<const Command *> &Commands() {
  static const std::vector<const Command *> table = {
      &kListCommand,   &kDriversCommand, &kDriverCommand, &kAddCommand,   &kConfigureCommand,
      &kRemoveCommand, &kConnectCommand, &kShowCommand,   &kPathsCommand, &kImportCommand,
      &kExportCommand, &kCheckCommand,   &kHelpCommand,
  };
  return table;
}

// An exact, case-sensitive match on the name: "List" finds nothing and gives nullptr.
const Command *FindCommand(std::string_view name) {
  for (const Command *command : Commands()) {
    if (name == command->name)
      return command;
  }
  return nullptr;
}

// One option bit with its help lines; a bit may carry several options, as kOptScope carries --user
// and --system.
struct OptionHelp {
  unsigned bit;
  const char *text;
};

// The rows' order is the order in which a command's help lists its options, independent of the
// bits' values.
const OptionHelp kOptionHelp[] = {
    {kOptScope, "  --user           your own configuration\n"
                "  --system         the system's configuration\n"},
    {kOptWindow, "  --no-window      open no dialog\n"},
    {kOptDriver, "  --driver NAME    the driver to ask, instead of the listed one\n"},
    {kOptYes, "  --yes            go on without asking\n"},
    {kOptVerbose, "  -v, --verbose    every key of each driver too\n"},
    {kOptJson, "  --json           print JSON (see odbcadm(1) for its shape)\n"},
    {kOptPasswordStdin, "  --password-stdin read the password from one line of standard input\n"},
    {kOptDrivers, "  --drivers        drivers (odbcinst.ini) instead of data sources\n"},
    {kOptNoPrompt, "  --no-prompt      never ask: print what there is\n"},
    {kOptConnect, "  --connect        also open each data source through the driver manager\n"},
    {kOptImport, "  --check          write nothing: say what would be done\n"
                 "  --replace        each section ends with exactly the template's keys\n"
                 "  --absent         remove the sections that the template names\n"},
    {kOptRemove, "  -f FILE          remove the data sources that a template names\n"
                 "  --if-exists      a data source that is gone already is no error\n"},
    {kOptWrites, "  --diff           show the keys that change, old and new (passwords masked)\n"
                 "  -q, --quiet      print no notes, only the result\n"},
};

void PrintOverview() {
  std::printf("Usage: %s COMMAND [ARGUMENTS]\n"
              "\n"
              "Administers ODBC drivers and data sources: the same configuration that\n"
              "every ODBC program on this machine reads.\n"
              "\n"
              "A data source is added and changed by its driver's own setup dialog:\n"
              "'add' and 'configure' open it, you fill in the name and the settings,\n"
              "and OK stores them. With --no-window, on a server or in a script, they\n"
              "write the data source directly. Drivers are registered when they are\n"
              "installed; 'drivers' shows which ones are.\n"
              "\n"
              "Commands:\n",
              kTool);
  // %-10s pads each name to ten columns so that the summaries line up.
  for (const Command *command : Commands())
    std::printf("  %-10s %s\n", command->name, command->summary);
  std::printf("\n"
              "Examples:\n"
              "  odbcadm drivers\n"
              "  odbcadm driver configure \"Halvern Generic ODBC\" Trace=Yes\n"
              "  odbcadm add \"Halvern Generic ODBC\" Server=db1.example.com\n"
              "  odbcadm add SQLite3 DSN=local Database=/srv/app.db --no-window\n"
              "  odbcadm list\n"
              "  odbcadm configure sales\n"
              "  odbcadm connect sales\n"
              "  odbcadm check sales --connect\n"
              "  odbcadm remove sales\n"
              "\n"
              "Your data sources are kept in $ODBCINI (default .odbc.ini in your home\n"
              "folder as the password database gives it, where unixODBC reads it), the\n"
              "system's in $ODBCSYSINI/odbc.ini (default /etc/odbc.ini); writing the\n"
              "system's usually needs root. 'odbcadm paths' shows the files in effect.\n"
              "'odbcadm help COMMAND' tells more about one command. Exit status: 0 on\n"
              "success, 1 when the request failed (every error is printed), 2 on a\n"
              "mistake in the command line.\n");
}

void PrintCommandHelp(const Command &command) {
  // details ends with its own newline. The "Options:" heading appears only when the command takes
  // some option bit; --help itself is never listed.
  std::printf("Usage: %s %s\n\n%s", kTool, command.synopsis, command.details);
  if (command.options != 0)
    std::printf("\nOptions:\n");
  for (const OptionHelp &o : kOptionHelp) {
    if ((command.options & o.bit) != 0)
      std::printf("%s", o.text);
  }
}

// With no word, prints the overview; with a name, that command's help. Words after the first are
// ignored, and an unknown name gives kUsage.
int RunHelp(const Invocation &inv) {
  if (inv.words.empty()) {
    PrintOverview();
    return kOk;
  }
  const Command *command = FindCommand(inv.words[0]);
  if (command == nullptr)
    return UsageError("no command named '" + inv.words[0] + "'");
  PrintCommandHelp(*command);
  return kOk;
}

// The long options of every command; which of them a command takes is its
// row's business. Codes above 255 stand for long options without a letter.
enum Code : int {
  // Starting at 256 keeps these codes apart from every character that getopt_long returns for a
  // short option, and from '?' and ':'.
  kUser = 256,
  kSystem,
  kNoWindow,
  kDriver,
  kYes,
  kJson,
  kPasswordStdin,
  kDrivers,
  kNoPrompt,
  kConnect,
  kHelp,
  kCheck,
  kDiff,
  kReplace,
  kAbsent,
  kIfExists,
  // These equal their letters, so getopt_long returns the same code for -f and --file, -q and
  // --quiet, -v and --verbose.
  kFile = 'f',
  kQuiet = 'q',
  kVerbose = 'v',
};

struct LongOption {
  option spec;
  unsigned bit; // 0: every command takes it
};

// Every command's parser gets all of these long options. One that the command does not take is
// still parsed and then refused by its bit, so the message can name it.
const LongOption kLongOptions[] = {
    {{"user", no_argument, nullptr, kUser}, kOptScope},
    {{"system", no_argument, nullptr, kSystem}, kOptScope},
    {{"no-window", no_argument, nullptr, kNoWindow}, kOptWindow},
    {{"driver", required_argument, nullptr, kDriver}, kOptDriver},
    {{"yes", no_argument, nullptr, kYes}, kOptYes},
    {{"verbose", no_argument, nullptr, kVerbose}, kOptVerbose},
    {{"json", no_argument, nullptr, kJson}, kOptJson},
    {{"password-stdin", no_argument, nullptr, kPasswordStdin}, kOptPasswordStdin},
    {{"drivers", no_argument, nullptr, kDrivers}, kOptDrivers},
    {{"no-prompt", no_argument, nullptr, kNoPrompt}, kOptNoPrompt},
    {{"connect", no_argument, nullptr, kConnect}, kOptConnect},
    {{"help", no_argument, nullptr, kHelp}, 0},
    {{"quiet", no_argument, nullptr, kQuiet}, kOptWrites},
    {{"diff", no_argument, nullptr, kDiff}, kOptWrites},
    {{"check", no_argument, nullptr, kCheck}, kOptImport},
    {{"replace", no_argument, nullptr, kReplace}, kOptImport},
    {{"absent", no_argument, nullptr, kAbsent}, kOptImport},
    {{"if-exists", no_argument, nullptr, kIfExists}, kOptRemove},
    {{"file", required_argument, nullptr, kFile}, kOptRemove},
};

// The bit of the row whose code matches; ~0u when no row has it.
unsigned BitOf(int code) {
  for (const LongOption &o : kLongOptions) {
    if (o.spec.val == code)
      return o.bit;
  }
  return ~0u;
}

// Parses the words after the command's name. kOk to go on, else the exit
// status; help is set for --help.
int ParseOptions(const Command &command, int argc, char **argv, Invocation &inv, bool &help) {
  // getopt_long requires the array to end with an all-zero entry.
  std::vector<option> specs;
  for (const LongOption &o : kLongOptions)
    specs.push_back(o.spec);
  specs.push_back({nullptr, 0, nullptr, 0});
  // argv[0] is the command's name, as getopt expects a program name there.
  // The leading ':' reports a missing argument apart from an unknown option;
  // the messages are ours, with the command's name.
  opterr = 0;
  // getopt keeps its scan position in globals; resetting optind to 1 starts the scan at the first
  // word after the command's name.
  optind = 1;
  // Short letters are offered only for the options the command takes, so "odbcadm list -v" returns
  // '?' with optopt 'v'.
  std::string shortOptions = ":";
  if ((command.options & kOptVerbose) != 0)
    shortOptions += "v";
  if ((command.options & kOptRemove) != 0)
    shortOptions += "f:";
  if ((command.options & kOptWrites) != 0)
    shortOptions += "q";
  // Lets a repeated --user pass while refusing --user together with --system.
  bool scopeGiven = false;
  for (;;) {
    int index = -1;
    // glibc's getopt_long moves words that are not options behind the options, so after the loop
    // argv[optind..] holds only the words, in order.
    int code = getopt_long(argc, argv, shortOptions.c_str(), specs.data(), &index);
    if (code == -1)
      break;
    // The word just consumed, for messages; the guard covers optind having run past argc.
    std::string seen = optind - 1 < argc ? argv[optind - 1] : "";
    // Refuses unknown options and those the command does not take: "odbcadm paths --yes" gives
    // kYes, whose kOptYes is not in paths' kOptJson, so "paths has no option '--yes'".
    if (code == '?' || (code != ':' && code != kHelp && (command.options & BitOf(code)) == 0)) {
      // For an unknown short option, seen may be a bundle such as "-xv", so the message names "-x"
      // from optopt; for an unknown long option optopt is 0 and the word itself is used.
      if (code == '?' && optopt != 0)
        seen = std::string("-") + static_cast<char>(optopt);
      // Cuts off "=value", so "--colour=red" is named "--colour".
      seen = seen.substr(0, seen.find('='));
      return UsageError(std::string(command.name) + " has no option '" + seen + "'", command.name);
    }
    switch (code) {
    case ':': {
      // Only --driver and -f take an argument.
      if (optopt == kFile && (command.options & kOptRemove) != 0)
        return UsageError("-f needs a template file, or - for standard input", command.name);
      // A missing argument to an option the command does not take is reported as no such option.
      if ((command.options & kOptDriver) == 0)
        return UsageError(std::string(command.name) + " has no option '" + seen + "'",
                          command.name);
      return UsageError("--driver needs the name of a driver", command.name);
    }
    case kHelp: help = true; break;
    case kUser:
    case kSystem: {
      Scope scope = code == kUser ? Scope::User : Scope::System;
      if (scopeGiven && inv.scope != scope)
        return UsageError("give either --user or --system, not both", command.name);
      inv.scope = scope;
      scopeGiven = true;
      break;
    }
    case kNoWindow: inv.window = false; break;
    case kDriver:
      // An empty argument such as "--driver=" is refused like a missing one.
      if (optarg == nullptr || *optarg == '\0')
        return UsageError("--driver needs the name of a driver", command.name);
      inv.driver = optarg;
      break;
    case kYes: inv.yes = true; break;
    case kVerbose: inv.verbose = true; break;
    case kJson: inv.json = true; break;
    case kPasswordStdin: inv.passwordStdin = true; break;
    case kDrivers: inv.drivers = true; break;
    case kNoPrompt: inv.prompt = false; break;
    case kConnect: inv.connect = true; break;
    case kQuiet: inv.quiet = true; break;
    case kCheck: inv.check = true; break;
    case kDiff: inv.diff = true; break;
    case kReplace: inv.replace = true; break;
    case kAbsent: inv.absent = true; break;
    case kIfExists: inv.ifExists = true; break;
    case kFile:
      if (optarg == nullptr || *optarg == '\0')
        return UsageError("-f needs a template file, or - for standard input", command.name);
      inv.file = optarg;
      break;
    default: break;
    }
  }
  // The remaining words become inv.words, in order.
  for (int i = optind; i < argc; ++i)
    inv.words.emplace_back(argv[i]);
  return kOk;
}

int Run(int argc, char **argv) {
  // With no command, the overview is printed but the status is kUsage, 2, since the command line
  // was a mistake.
  if (argc < 2) {
    PrintOverview();
    return kUsage;
  }
  std::string_view name = argv[1];
  // These are recognized only as the first word; after a command's name, --help goes through
  // ParseOptions.
  if (name == "--help" || name == "-h") {
    PrintOverview();
    return kOk;
  }
  if (name == "--version" || name == "-V") {
    std::printf("%s %s\n", kTool, HVL_VERSION);
    return kOk;
  }
  const Command *command = FindCommand(name);
  if (command == nullptr)
    return UsageError("no command named '" + std::string(name) + "'");
  Invocation inv;
  bool help = false;
  // argv + 1 puts the command's name where getopt expects a program name.
  if (int status = ParseOptions(*command, argc - 1, argv + 1, inv, help); status != kOk)
    return status;
  // --help is honoured only after every option has parsed; the handler is then not run, whatever
  // else was given.
  if (help) {
    PrintCommandHelp(*command);
    return kOk;
  }
  // Set before the handler so that its notes are silenced.
  SetQuiet(inv.quiet);
  int status = command->run(inv);
  // A handler may leave the installer's mode on one scope; it is put back to both.
  SQLSetConfigMode(ODBC_BOTH_DSN);
  // Only commands that write print a JSON error document, and PrintWriteError skips it when a
  // result was printed already.
  if (status != kOk && inv.json && (command->options & kOptWrites) != 0)
    PrintWriteError();
  // printf buffers, so a failed write to standard output, such as to a full disk, may show only at
  // fflush, with errno set. It turns success into kFailed; a failing status stands as it is.
  if (std::fflush(stdout) != 0 && status == kOk) {
    Complain(std::string("cannot write the output: ") + std::strerror(errno));
    return kFailed;
  }
  return status;
}

} // namespace

} // namespace odbcadm

// Any std::exception that escapes a command becomes a complaint and exit status 1, instead of
// ending the program uncaught.
int main(int argc, char **argv) {
  try {
    return odbcadm::Run(argc, argv);
  } catch (const std::exception &e) {
    odbcadm::Complain(e.what());
    return odbcadm::kFailed;
  }
}
