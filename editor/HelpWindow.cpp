#include "editor/HelpWindow.h"
void ShowHelp(int, QWidget*) {}
QIcon ScrivanoIcon() { return {}; }
