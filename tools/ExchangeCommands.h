// The `import` and `export` commands of scrivano-cli: dictionaries to and
// from StarDict, dictd and tab files (interchange/). The program gives them
// its session with the service and its stop signal.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "client/BaseClientUnit.h"
#include "client/CompileCommand.h"

struct TCliServices {
  // Runs `work` with the service's manager and the terminal's progress in a
  // session of the program; answers the work's status.
  std::function<int(const std::function<int(TVocabMan&, TCompileProgress&)>& work)> WithService;
  // True once a stop signal has arrived.
  std::function<bool()> StopRequested;
};

// Each answers the command's exit status: 0 done, 1 error, 2 usage. Errors
// other than usage errors are thrown, as the other commands' are.
int CommandExport(const std::vector<std::string>& args, const TCliServices& services);
int CommandImport(const std::vector<std::string>& args, const TCliServices& services);
