// Messages, captions and help texts of scrivano-cli, kept verbatim in one place.
#pragma once

namespace cli_strings {

// The program's bare name. The version string below begins with the same text, so a change to one
// should be made to the other.
inline constexpr char kProgram[] = "scrivano-cli";
// The text the usage describes for --version; it carries the program's name followed by its
// version.
inline constexpr char kVersion[] = "scrivano-cli 1.0.0 (link version 1)";

// Unlike the lowercase fragments further down, this is a complete sentence with its own capital
// and full stop.
inline constexpr char kStopped[] = "Stopped.";
// The leading dot is part of the value, so it joins a base name directly, giving names such as
// NAME.dic as the help texts write them.
inline constexpr char kDicExtension[] = ".dic";

// Lowercase and without a full stop, so it reads as a fragment inside a longer message. The dump
// help states the outcome: status 1 rather than a mixed file.
inline constexpr char kChangedDuringDump[] = "the dictionary changed during the dump";
// A printf-style format that takes two C strings in order: what was skipped, then why. For
// example, "a.dic" and "cannot be read" give "warning: a.dic skipped: cannot be read".
inline constexpr char kSkipped[] = "warning: %s skipped: %s";

// Of these three answers, only this one lacks a closing full stop.
inline constexpr char kNoEditor[] = "No running editor was found";
inline constexpr char kNoDictionaries[] = "No dictionaries.";
inline constexpr char kNoTitle[] = "No entry found.";

// The adjacent literals join into one string, and every line ends in \n, the last included. The
// statuses 130 and 143 follow the usual shell rule of 128 plus the signal number: SIGINT is 2 and
// SIGTERM is 15.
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
    "  export --format F DIC DIR write a dictionary as StarDict, dictd or tab file\n"
    "  import --format F ... IN OUT.qds\n"
    "                            a StarDict, dictd or tab file as a source file\n"
    "\n"
    "Options:\n"
    "  --help                    this text (COMMAND --help: the command's)\n"
    "  --version                 the program's version\n"
    "\n"
    "Ctrl-C (SIGINT) or SIGTERM stops a command; the status is then 130 or 143.\n";

// Repeats the exit statuses from the general usage; the two texts must change together.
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

// Status 1 here means at least one dictionary could not be read, even though the others were
// listed.
inline constexpr char kListHelp[] =
    "Usage: scrivano-cli list\n"
    "\n"
    "Lists the dictionaries of the folder: name, short name, languages, number\n"
    "of entries, flags and creation date. A dictionary that cannot be read is\n"
    "listed with the reason, and the status is then 1.\n";

// The ellipsis after [-d DIC] shows that the option may be repeated to choose several
// dictionaries.
inline constexpr char kLookupHelp[] =
    "Usage: scrivano-cli lookup [-d DIC]... TEXT\n"
    "\n"
    "Seeks TEXT over the chosen dictionaries (all by default) as the editor's\n"
    "title list does: the smallest title that begins with TEXT, else the\n"
    "nearest one. Prints that title and its entry in every dictionary that\n"
    "has it. Over all dictionaries, one that cannot be read is skipped with a\n"
    "warning; a dictionary named with -d must be readable.\n";

// The redirect in the usage line shows that the source text goes to standard output, so the file
// name comes from the shell and not from the command.
inline constexpr char kDumpHelp[] =
    "Usage: scrivano-cli dump [--short-tags] DIC > FILE.qds\n"
    "\n"
    "Writes the dictionary as a source file: the header with names, languages\n"
    "and flags, then every entry in tagged form. Compiling the file again gives\n"
    "the same entries. Names are written in the system code page. When the\n"
    "dictionary is rebuilt or renamed while it is dumped, the dump fails\n"
    "(status 1) rather than mix the two.\n";

// Takes no options besides the two positional arguments.
inline constexpr char kShowEntryHelp[] =
    "Usage: scrivano-cli show-entry DIC TITLE\n"
    "\n"
    "Asks a running editor to open the dictionary DIC and go to TITLE.\n";

inline constexpr char kExportHelp[] =
    "Usage: scrivano-cli export --format stardict|dictd|tab [--html|--text] DIC OUTDIR\n"
    "\n"
    "Writes the dictionary DIC (a file of the dictionary folder) into the folder\n"
    "OUTDIR (created when missing), in files named after the dictionary:\n"
    "  stardict  NAME.ifo, NAME.idx, NAME.dict.dz and, for titles with accents,\n"
    "            NAME.syn (the titles without them), for sdcv and the StarDict\n"
    "            readers; bodies as plain text, or with --html as HTML that\n"
    "            shows what the formatted view shows\n"
    "  dictd     NAME.index and NAME.dict.dz, for a dictd server\n"
    "  tab       NAME.txt: one entry per line, title TAB body, \\n and \\\\ escaped\n"
    "Titles are UTF-8. The files appear only when all are written; a stop or an\n"
    "error leaves OUTDIR as it was. Prints the files written. StarDict and dictd\n"
    "both name their data file NAME.dict.dz: use one folder per format.\n";

// The second usage line is indented by 27 blanks, the length of "Usage: scrivano-cli import ", so
// its options line up under --format.
inline constexpr char kImportHelp[] =
    "Usage: scrivano-cli import --format stardict|dictd|tab --title-lang ID --body-lang ID\n"
    "                           [--strict] [--compile] INPUT OUT.qds\n"
    "\n"
    "Writes a dictionary source file from INPUT (the .ifo of a StarDict\n"
    "dictionary, the .index of a dictd database, or a tab file). The header\n"
    "takes the name and description of the input, the file name INPUT's base\n"
    "name with .dic, and the languages given (language IDs such as 1033 for\n"
    "English, 1031 German, 1049 Russian). HTML markup becomes source tags where\n"
    "one exists (italic labels, bold sense numbers, links as references) and\n"
    "plain text otherwise. Entries of equal titles are joined.\n"
    "\n"
    "Characters that the languages' code pages cannot hold become '?', and\n"
    "each entry that had such characters is listed with its count; with\n"
    "--strict the import is refused instead and nothing is written.\n"
    "--compile compiles the source at once, as the compile command does.\n"
    "Malformed input fails with the file and the offset, status 1, and writes\n"
    "nothing.\n";

}  // namespace cli_strings
