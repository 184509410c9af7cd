// The string table of Dicorum: see Strings.h.
#include "service/Strings.h"

namespace svc_strings {

// Raised with code 101 when a connecting client asks for a newer link version than ServedVersion;
// the %s receives the client's program path through Format, so the argument must be a C string.
const char* const kVersionNotSupported =
    "This version of %s not supports. Download latest Dicorum version.";
// Code 102: the connecting window is already in the manager's client list, and the manager drops
// that connection's reference before raising.
const char* const kSecondConnect = "Second connect query from client";
// Code 103: a Disconnect came from a window that is not in the client list.
const char* const kNonClientDisconnect = "Disconnect query from non-client";

const char* const kUnknownBaseSet = "Unknown BaseSet";
const char* const kBaseAlreadyOpen = "Base already opened";
const char* const kUnknownCursor = "Unknown Cursor";
const char* const kUnknownBase = "Unknown base \"%s\"";
const char* const kBaseInUse = "Base \"%s\" now in use";
const char* const kBaseNotExists = "Base \"%s\" not exists";
const char* const kBadFileName = "Invalid base file name \"%s\": a plain file name is expected";

// Code 223: three %s arguments (short name, title, cause); the CR LF puts the cause on a line of
// its own.
const char* const kBadStoredBody = "Base \"%s\", title \"%s\". Error in stored body format.\r\n%s";

const char* const kBaseBusy = "Base \"%s\" now busy";
const char* const kEndUpdateFailed = "End update on \"%s\" failed";
const char* const kEmptyTitle = "An entry needs a title";
// %zu takes a size_t and %u an unsigned, so the arguments passed to Format must have exactly those
// types.
const char* const kTitleTooLong =
    "Title \"%s\" takes %zu bytes in the dictionary's code page; a title may take at most %u";
const char* const kBadEntry = "Entry \"%s\": %s";
const char* const kDictionaryFull =
    "Entry \"%s\" cannot be added: the dictionary would reach 2 GiB";
const char* const kBadBatchCount = "Wrong entry count %d in a batch call";
const char* const kBadReadFrom =
    "Wrong start %d of a batch read for a client of link protocol version %d";

// Each label is followed by one of the details below in an error-log line; for example,
// kLabelBaseSetDestroy followed by kDetailCursorList gives "CustomBaseSet.Destroy:
// CursorList.Count<>0".
const char* const kLabelDestroyBaseSet = "CustomBaseMan.DestroyBaseSet";
const char* const kLabelNewBase = "CustomBaseMan.NewBase";
const char* const kLabelCreateBaseFile = "CustomVocabMan.CreateBaseFile";
const char* const kLabelBaseSetDestroy = "CustomBaseSet.Destroy";
const char* const kLabelBaseManDestroy = "CustomBaseMan.Destroy";
const char* const kDetailCursorList = ": CursorList.Count<>0";
const char* const kDetailBaseList = ": BaseList.Count<>0";
const char* const kDetailBaseSetList = ": BaseSetList.Count<>0";

}  // namespace svc_strings
