// TEMPORARY until the help window lands.
#pragma once
#include <QIcon>
class QWidget;
void ShowHelp(int context, QWidget* parent = nullptr);
QIcon ScrivanoIcon();
