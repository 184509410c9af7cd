// The containers' windows live in the window layer, whose sockets go to the
// user's runtime folder: the tests of this binary use a private one.
#include <stdlib.h>

#include "container/tests/TempFolder.h"

namespace {

struct TPrivateRuntimeFolder {
  TTempFolder folder;
  TPrivateRuntimeFolder() { setenv("XDG_RUNTIME_DIR", folder.Path().c_str(), 1); }
} runtime_folder;

}  // namespace
