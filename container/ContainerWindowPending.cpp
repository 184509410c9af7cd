// Until the window layer is built: no timer, no release message.
#include "container/ContainerWindow.h"

TContainerWindow::TContainerWindow(TEntireDataBase* owner) : owner_(owner) {}
TContainerWindow::~TContainerWindow() = default;
void TContainerWindow::PostRelease() {}
