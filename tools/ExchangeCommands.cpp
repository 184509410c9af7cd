// scrivano-cli import and export.
#include "tools/ExchangeCommands.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "dictionary/Languages.h"
#include "interchange/ExchangeError.h"
#include "interchange/ServiceExchange.h"
#include "source/Parser.h"
#include "tools/CliStrings.h"

using namespace cli_strings;

namespace {

constexpr int kExitError = 1;
constexpr int kExitUsage = 2;

struct TUsage {
  // Thrown by the option checks below and caught at the end of each command, where usage() turns
  // it into status 2; every other exception passes on to the caller.
  std::string Text;
};

int usage(const TUsage& e) {
  std::cerr << kProgram << ": " << e.Text << std::endl;
  std::cerr << "Try '" << kProgram << " --help'." << std::endl;
  return kExitUsage;
}

// An unknown name is a usage error (status 2), not an exchange failure.
TExchangeFormat formatOf(const std::string& name) {
  TExchangeFormat format;
  if (!ParseFormatName(name, format)) throw TUsage{"unknown format " + name};
  return format;
}

// strtoul with base 0 takes decimal, 0x hex or 0-led octal, so "1033" and "0x409" both give 1033.
// Refused: empty text, trailing characters, overflow, zero, anything over 0xFFFFF, or an ID that
// LocaleToCodePage maps to 0.
uint32_t languageOf(const std::string& text) {
  char* end = nullptr;
  // Cleared so that only an ERANGE set by this strtoul call is seen.
  errno = 0;
  const unsigned long id = std::strtoul(text.c_str(), &end, 0);
  if (text.empty() || *end != '\0' || errno != 0 || id == 0 || id > 0xFFFFF ||
      LocaleToCodePage(uint32_t(id)) == 0) {
    throw TUsage{"unknown language ID " + text};
  }
  return uint32_t(id);
}

// The folder of this program, where the service it starts lies.
std::string programFolder() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) RaiseOSError(ec.value());
  return self.parent_path().string();
}

// Stops at the next step once a stop signal has arrived.
TExchangeProgress stopper(const TCliServices& services) {
  // The lambda holds `services` by reference, so it must not outlive the command call; the
  // position and total are ignored.
  return [&services](int64_t, int64_t, bool& stop) { stop = services.StopRequested(); };
}

}  // namespace

int CommandExport(const std::vector<std::string>& args, const TCliServices& services) {
  try {
    TExportOptions options;
    // `chose` tells an explicit --html or --text apart from the default in options, so the
    // stardict check below only fires for an explicit --html.
    bool haveFormat = false, chose = false;
    std::vector<std::string> values;
    // Options and values may come in any order, and a later --format, --html or --text overrides
    // an earlier one. A trailing --format with no value falls through to the unknown-option
    // branch.
    for (size_t i = 0; i < args.size(); ++i) {
      if (args[i] == "--help") {
        std::cout << kExportHelp;
        return 0;
      } else if (args[i] == "--format" && i + 1 < args.size()) {
        options.Format = formatOf(args[++i]);
        haveFormat = true;
      } else if (args[i] == "--html" || args[i] == "--text") {
        options.Html = args[i] == "--html";
        chose = true;
      } else if (!args[i].empty() && args[i][0] == '-') {
        throw TUsage{"unknown option " + args[i]};
      } else {
        values.push_back(args[i]);
      }
    }
    if (!haveFormat) throw TUsage{"export needs --format stardict, dictd or tab"};
    if (values.size() != 2) throw TUsage{"export needs a dictionary and an output folder"};
    if (chose && options.Html && options.Format != TExchangeFormat::StarDict) {
      throw TUsage{"--html is for the stardict format"};
    }
    // values[0] is the dictionary name, values[1] the output folder.
    const std::string& folder = values[1];
    // Only the last folder level is created. An existing folder is accepted, while any other
    // failure is thrown as EExchange, which this function does not catch.
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
      throw EExchange(folder + ": " + ErrorText(errno));
    }
    // The dictionary is looked up in the dictionary folder beside this program's folder; each file
    // written is printed on standard output, one per line.
    for (const std::string& file : ExportDictionary(DicFolderBeside(programFolder()), values[0],
                                                    options, folder, stopper(services))) {
      std::cout << file << '\n';
    }
    return 0;
  } catch (const TUsage& e) {
    return usage(e);
  }
}

int CommandImport(const std::vector<std::string>& args, const TCliServices& services) {
  try {
    TImportOptions options;
    bool haveFormat = false, haveTitle = false, haveBody = false, compile = false;
    std::vector<std::string> values;
    for (size_t i = 0; i < args.size(); ++i) {
      if (args[i] == "--help") {
        std::cout << kImportHelp;
        return 0;
      } else if (args[i] == "--format" && i + 1 < args.size()) {
        options.Format = formatOf(args[++i]);
        haveFormat = true;
      } else if (args[i] == "--title-lang" && i + 1 < args.size()) {
        options.TitleLocale = languageOf(args[++i]);
        haveTitle = true;
      } else if (args[i] == "--body-lang" && i + 1 < args.size()) {
        options.BodyLocale = languageOf(args[++i]);
        haveBody = true;
      } else if (args[i] == "--strict") {
        options.Strict = true;
      } else if (args[i] == "--compile") {
        compile = true;
      } else if (!args[i].empty() && args[i][0] == '-') {
        throw TUsage{"unknown option " + args[i]};
      } else {
        values.push_back(args[i]);
      }
    }
    if (!haveFormat) throw TUsage{"import needs --format stardict, dictd or tab"};
    if (!haveTitle || !haveBody) throw TUsage{"import needs --title-lang and --body-lang"};
    if (values.size() != 2) throw TUsage{"import needs an input and an output source file"};
    // Import itself runs without the service; only --compile opens a session.
    const TImportReport report = ImportDictionary(values[0], values[1], options, stopper(services));
    for (const std::string& line : ImportReportLines(report)) {
      std::cerr << kProgram << ": " << line << '\n';
    }
    std::cerr << kProgram << ": " << values[1] << ": " << report.Entries << " entries\n";
    // Without --compile the import succeeds with status 0 even when report lines were printed.
    if (!compile) return 0;
    // The status of WithService becomes the command's. A parse error of the new source prints its
    // message and gives 1; other errors propagate to the caller.
    return services.WithService([&](TVocabMan& man, TCompileProgress& progress) {
      try {
        CompileSource(man, values[1], u"", progress);
      } catch (const EParser& e) {
        std::cerr << kProgram << ": " << values[1] << ": " << e.Message() << std::endl;
        return kExitError;
      }
      return 0;
    });
  } catch (const TUsage& e) {
    return usage(e);
  }
}
