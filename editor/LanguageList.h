// The list of languages that "Scrivano /l" writes: every language the platform
// knows, sorted by name ignoring case (of equal names only the first stays),
// each line its identifier right-aligned in six characters, three blanks and
// its name, lines ended with CR LF.
#pragma once

#include <QString>
#include <QStringList>

// The lines of the list, without line breaks.
QStringList LanguageListLines();
// Writes the list to `path` (UTF-8), replacing the file. Raises an Exception
// naming the file when it cannot be written.
void WriteLanguageList(const QString& path);
