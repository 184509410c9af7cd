// The containers' windows live in the window layer, whose sockets go to the
// user's runtime folder: the tests of this binary use a private one.
#include "tests/support/RuntimeFolder.h"

namespace {

test_support::TRuntimeFolder runtime_folder("dicorum-containertest");

}  // namespace
