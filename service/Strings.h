// The string table of Dicorum: every message, caption and fixed name the
// service shows or uses, kept in one place. Messages with placeholders are
// printf formats for Format().
#pragma once

namespace svc_strings {

// Fixed names.
inline constexpr char kCaption[] = "Dicorum";
inline constexpr char kManagerWindowTitle[] = "Hrpgxbk_drqeuyo";
inline constexpr char kWindowClass[] = "STATIC";
inline constexpr char kStaySwitch[] = "/stay";
inline constexpr char kDicFolderName[] = "Dic";
inline constexpr char kDicExtension[] = ".dic";
inline constexpr char kTempExtension[] = ".tmp";
inline constexpr char kUpdatesFile[] = "Updates.tmp";
inline constexpr char kDataEnv[] = "DICORUM_DATA";
inline constexpr char kDataSubfolder[] = "dicorum";

// Manager (codes 101 to 103).
extern const char* const kVersionNotSupported;  // 101, %s: the client's program path
extern const char* const kSecondConnect;        // 102
extern const char* const kNonClientDisconnect;  // 103

// Base manager and base sets (141, 181 to 186).
extern const char* const kUnknownBaseSet;   // 141
extern const char* const kBaseAlreadyOpen;  // 181
extern const char* const kUnknownCursor;    // 182
extern const char* const kUnknownBase;      // 183, %s: the window handle in decimal
extern const char* const kBaseInUse;        // 184, %s: the file name as sent
extern const char* const kBaseNotExists;    // 185, %s: the full path
extern const char* const kBadFileName;      // 186, %s: the name as sent

// Cursors (223).
extern const char* const kBadStoredBody;  // 223, %s short name, %s title, %s cause

// Bases (261, 262).
extern const char* const kBaseBusy;         // 261, %s: the dictionary's name
extern const char* const kEndUpdateFailed;  // 262, %s: the dictionary's name
extern const char* const kEmptyTitle;
extern const char* const kTitleTooLong;    // %s title, %zu its bytes, %u the most
extern const char* const kBadEntry;        // %s title, %s the encoder's message
extern const char* const kDictionaryFull;  // %s: the title
extern const char* const kBadBatchCount;   // %d: the count a batch call sent
extern const char* const kBadReadFrom;     // %d: ReadFrom as sent, %d: the client's version

// Labels of wrapped errors and of error-log lines.
extern const char* const kLabelDestroyBaseSet;
extern const char* const kLabelNewBase;
extern const char* const kLabelCreateBaseFile;
extern const char* const kLabelBaseSetDestroy;
extern const char* const kLabelBaseManDestroy;
extern const char* const kDetailCursorList;
extern const char* const kDetailBaseList;
extern const char* const kDetailBaseSetList;

}  // namespace svc_strings

// Error codes (help contexts) raised by the service.
namespace svc_codes {
inline constexpr int kVersionNotSupported = 101;
inline constexpr int kSecondConnect = 102;
inline constexpr int kNonClientDisconnect = 103;
inline constexpr int kUnknownBaseSet = 141;
inline constexpr int kBaseAlreadyOpen = 181;
inline constexpr int kUnknownCursor = 182;
inline constexpr int kUnknownBase = 183;
inline constexpr int kBaseInUse = 184;
inline constexpr int kBaseNotExists = 185;
inline constexpr int kBadFileName = 186;
inline constexpr int kBadStoredBody = 223;
inline constexpr int kBaseBusy = 261;
inline constexpr int kEndUpdateFailed = 262;
}  // namespace svc_codes
