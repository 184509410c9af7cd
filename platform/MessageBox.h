// The message box, replaceable per program: the service has no display and
// writes one line to standard error; the editor installs a Qt dialog; tests
// install a recording handler.
#pragma once

#include <functional>
#include <string>

#include "platform/Messages.h"

inline constexpr unsigned MB_OK = 0x00;
inline constexpr unsigned MB_OKCANCEL = 0x01;
inline constexpr unsigned MB_YESNO = 0x04;
inline constexpr unsigned MB_ICONERROR = 0x10;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONWARNING = 0x30;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

using TMessageBoxHandler = std::function<int(HWND owner, const std::string& text,
                                             const std::string& caption, unsigned flags)>;

// Shows a message box through the installed handler and returns the button.
int MessageBox(HWND owner, const std::string& text, const std::string& caption, unsigned flags);

// Installs a handler (an empty one restores the default) and returns the
// previous handler. The default writes "caption: text" as one line to
// standard error (line breaks become spaces) and answers the first button.
TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler handler);
