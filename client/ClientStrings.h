// The client's own messages and captions, kept verbatim in one place.
#pragma once

namespace client_strings {

// Compile command (the progress window's caption and information lines).
inline constexpr char kCompileCaption[] = "Compiling dictionary";
inline constexpr char kSyntaxChecking[] = "Syntax checking";
inline constexpr char kCreatingWordList[] = "Creating word list";
inline constexpr char kCompilingDictionary[] = "Compiling dictionary";
inline constexpr char kNeedTitleLanguage[] = "You must specify Title Language.";
inline constexpr char kNeedBodyLanguage[] = "You must specify Body Language.";
inline constexpr char kCompileDicExtension[] = ".dic";

inline constexpr char kServiceProgram[] = "Dicorum";
// Standard output and error of a service this client starts, in its data folder.
inline constexpr char kServiceLog[] = "Dicorum.log";
inline constexpr char kDataEnv[] = "DICORUM_DATA";
inline constexpr char kDataSubfolder[] = "dicorum";

inline constexpr char kCannotLoad[] = "Cannot load Dicorum";  // + ": " + the system's text
inline constexpr char kConnectFailed[] = "Connect to Dicorum failed";
inline constexpr char kLinkBroken[] = "Link with Dicorum breaked.\r\nProgram will closed";
// The service lives on but closed its link with this client, which did not
// answer it for longer than the service waits.
inline constexpr char kServiceGaveUp[] =
    "Dicorum gave this program up: it did not answer for too long";
// A call that got no answer because the service is gone.
inline constexpr char kServiceEnded[] = "Dicorum ended unexpectedly";
inline constexpr char kOpenBaseError[] = "OpenBase error";
inline constexpr char kFirstCharError[] = "First char error";
// A batch answer that counts more entries than were asked for, or fewer than 0.
inline constexpr char kBadBatchAnswer[] = "Wrong entry count %d in a batch answer";
// A method asked of a session older than it: %s what the method does (one
// of the k…Work below), %d the first version that has it.
inline constexpr char kTooOldFor[] =
    "This Dicorum cannot %s (link protocol version %d or later is needed)";
inline constexpr char kBatchWork[] = "put or read entries in batches";
inline constexpr char kCheckWork[] = "check entries";
inline constexpr char kBackwardWork[] = "read entries backwards";

}  // namespace client_strings
