// Messages, captions and help texts of scrivano-cli, kept verbatim in one place.
#pragma once

namespace cli_strings {

inline constexpr char kProgram[] = "scrivano-cli";
inline constexpr char kVersion[] = "scrivano-cli 1.0.0 (link version 1)";

inline constexpr char kStopped[] = "Stopped.";
inline constexpr char kDicExtension[] = ".dic";

inline constexpr char kChangedDuringDump[] = "the dictionary changed during the dump";
inline constexpr char kSkipped[] = "warning: %s skipped: %s";

inline constexpr char kNoEditor[] = "No running editor was found";
inline constexpr char kNoDictionaries[] = "No dictionaries.";
inline constexpr char kNoTitle[] = "No entry found.";

inline constexpr char kUsage[] =
    "Usage: scrivano-cli COMMAND [OPTIONS] [ARGUMENTS]\n"
    "\n"
    "Works with the dictionaries of the Dicorum service, starting it when it is\n"
    "not running. The data folder is $DICORUM_DATA, else the folder of the\n"
    "programs when it is writable, else $XDG_DATA_HOME/dicorum.\n"
    "\n"
    "Commands:\n"
    "  compile FILE.qds          compile a dictionary source file\n"
    "  list                      list the dictionaries of the folder\n"
    "  lookup [-d DIC]... TEXT   look up a title and print its entries\n"
    "  dump DIC                  write a dictionary back as a source file\n"
    "  show-entry DIC TITLE      ask a running editor to show an entry\n"
    "\n"
    "Options:\n"
    "  --help                    this text (COMMAND --help: the command's)\n"
    "  --version                 the program's version\n"
    "\n"
    "Ctrl-C (SIGINT) or SIGTERM stops a command; the status is then 130 or 143.\n";

inline constexpr char kCompileHelp[] =
    "Usage: scrivano-cli compile [--as NAME.dic] FILE.qds\n"
    "\n"
    "Checks the syntax of the source file, creates the dictionary named in its\n"
    "header (or NAME.dic, or the source's name with .dic) when it does not\n"
    "exist, sets its names and description, and sends every entry to the\n"
    "service in one update bracket; the service then rebuilds the dictionary.\n"
    "A new dictionary needs <titlelangid> and <bodylangid> in the header.\n"
    "FILE may be a pipe (for example /dev/stdin): it is read whole first.\n"
    "Ctrl-C or SIGTERM stops the command; the dictionary stays as it was.\n"
    "Exit status: 0 done, 1 error, 130 stopped by SIGINT, 143 by SIGTERM.\n";

inline constexpr char kListHelp[] =
    "Usage: scrivano-cli list\n"
    "\n"
    "Lists the dictionaries of the folder: name, short name, languages, number\n"
    "of entries, flags and creation date. A dictionary that cannot be read is\n"
    "listed with the reason, and the status is then 1.\n";

inline constexpr char kLookupHelp[] =
    "Usage: scrivano-cli lookup [-d DIC]... TEXT\n"
    "\n"
    "Seeks TEXT over the chosen dictionaries (all by default) as the editor's\n"
    "title list does: the smallest title that begins with TEXT, else the\n"
    "nearest one. Prints that title and its entry in every dictionary that\n"
    "has it. Over all dictionaries, one that cannot be read is skipped with a\n"
    "warning; a dictionary named with -d must be readable.\n";

inline constexpr char kDumpHelp[] =
    "Usage: scrivano-cli dump [--short-tags] DIC > FILE.qds\n"
    "\n"
    "Writes the dictionary as a source file: the header with names, languages\n"
    "and flags, then every entry in tagged form. Compiling the file again gives\n"
    "the same entries. Names are written in the system code page. When the\n"
    "dictionary is rebuilt or renamed while it is dumped, the dump fails\n"
    "(status 1) rather than mix the two.\n";

inline constexpr char kShowEntryHelp[] =
    "Usage: scrivano-cli show-entry DIC TITLE\n"
    "\n"
    "Asks a running editor to open the dictionary DIC and go to TITLE.\n";

}  // namespace cli_strings
