// The locale utilities shared by the service and the editor, one header for
// all of them: languages (Languages.h), code pages and character sets
// (CodePages.h) and collation (Collation.h). Code that needs one of them may
// include that header alone. The RTF text of code-page bytes lives with the
// other RTF writers, in source/RtfBytes.h.
#pragma once

#include "dictionary/CodePages.h"
#include "dictionary/Collation.h"
#include "dictionary/Languages.h"
