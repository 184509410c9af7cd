// "Import…" and "Export…" of the Service menu: the editor's face of the
// interchange with StarDict, dictd and tab files (interchange/). Each asks
// what to do in a small dialog, then works with the progress window, whose
// Stop ends the work with nothing written.
#pragma once

#include <QString>

class QWidget;

namespace interchange_strings {
inline constexpr char kMenuImport[] = "Import…";
inline constexpr char kMenuExport[] = "Export…";
}  // namespace interchange_strings

// Exports the dictionary `dicFile` of the service's folder (the current one;
// nothing happens when it is empty).
void ExportCommand(QWidget* parent, const QString& dicFile);
// Imports a StarDict, dictd or tab file into a source file and answers its
// name (empty when nothing was written), for the caller to compile it as
// "Compile dictionary" does.
QString ImportCommand(QWidget* parent);
