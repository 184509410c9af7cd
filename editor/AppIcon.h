// The editor's icon (a book with a quill), compiled into the program as the
// resource ":/scrivano.png"; the windows of the editor show it.
#pragma once

#include <QIcon>

QIcon ScrivanoIcon();
