#pragma once

#include <QByteArray>
#include <QString>

// Text in Windows-1252, the code page of files for accounting programs on
// another desktop. A character the code page cannot hold is transliterated:
// a letter with a mark it lacks loses the mark ("ł" → "l", "ő" → "o"), a
// few others take their usual spelling ("ß" stays, "œ" stays, "Ł" → "L",
// "ı" → "i", "„" stays, "→" → "->"), anything else becomes "?".
namespace Cp1252
{

// Appends `text` in Windows-1252; true when every character was held as
// it is, false when one was transliterated.
bool append(QByteArray& out, QStringView text);

// The text as it reads after the round trip (what the file says).
QString transliterated(QStringView text);

} // namespace Cp1252
