// The locale utilities shared by the service and the editor, one header for
// all of them: languages (Languages.h), code pages and character sets
// (CodePages.h), collation (Collation.h), and the RTF text of code-page bytes
// declared here. Code that needs one of them may include that header alone.
#pragma once

#include <string>
#include <string_view>

#include "dictionary/CodePages.h"
#include "dictionary/Collation.h"
#include "dictionary/Languages.h"

// RTF text for code-page bytes (escapes for \, {, }, CR and bytes >= 0x80).
std::string BytesToRtf(std::string_view bytes);
