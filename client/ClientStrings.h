// The client's own messages and captions, kept verbatim in one place.
#pragma once

namespace client_strings {

inline constexpr char kServiceProgram[] = "Dicorum";
// Standard output and error of a service this client starts, in its data folder.
inline constexpr char kServiceLog[] = "Dicorum.log";
inline constexpr char kDataEnv[] = "DICORUM_DATA";
inline constexpr char kDataSubfolder[] = "dicorum";

inline constexpr char kCannotLoad[] = "Cannot load Dicorum";  // + ": " + the system's text
inline constexpr char kConnectFailed[] = "Connect to Dicorum failed";
inline constexpr char kLinkBroken[] = "Link with Dicorum breaked.\r\nProgram will closed";
// A call that got no answer because the service is gone.
inline constexpr char kServiceEnded[] = "Dicorum ended unexpectedly";
inline constexpr char kOpenBaseError[] = "OpenBase error";
inline constexpr char kFirstCharError[] = "First char error";

}  // namespace client_strings
