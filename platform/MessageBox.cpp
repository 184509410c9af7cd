// The replaceable message box: see MessageBox.h.
#include "platform/MessageBox.h"

#include <cstdio>

namespace {

// The low four bits of `flags` choose the buttons: MB_YESNO answers IDYES, and any other set
// answers IDOK. For example, MB_YESNO | MB_ICONQUESTION is 0x24, which masks to 0x04 and gives
// IDYES.
int DefaultMessageBox(HWND, const std::string& text, const std::string& caption, unsigned flags) {
  std::string line = caption + ": " + text;
  for (char& ch : line)
    if (ch == '\r' || ch == '\n') ch = ' ';
  fprintf(stderr, "%s\n", line.c_str());
  fflush(stderr);
  if ((flags & 0x0F) == MB_YESNO) return IDYES;
  return IDOK;
}

// A function-local static is built on its first call, so the default exists whenever MessageBox or
// SetMessageBoxHandler runs first.
TMessageBoxHandler& Handler() {
  static TMessageBoxHandler handler = DefaultMessageBox;
  return handler;
}

}  // namespace

int MessageBox(HWND owner, const std::string& text, const std::string& caption, unsigned flags) {
  // A copy: the handler may replace itself while it runs.
  TMessageBoxHandler handler = Handler();
  return handler(owner, text, caption, flags);
}

TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler handler) {
  TMessageBoxHandler previous = std::move(Handler());
  // An empty handler puts the default back, so Handler() never holds an empty function.
  Handler() = handler ? std::move(handler) : TMessageBoxHandler(DefaultMessageBox);
  return previous;
}
