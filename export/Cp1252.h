#pragma once

#include <QByteArray>
#include <QString>

// Text in Windows-1252, the code page accounting programs read their
// import files in. A character the code page cannot hold is transliterated:
// a letter with a mark it lacks loses the mark ("ź" → "z", "ő" → "o"),
// some take their usual spelling ("ł" → "l", "ı" → "i", "→" → "->"),
// anything else becomes "?". German letters, "€" and typographic quotes
// are held as they are.
namespace Cp1252
{

// Appends `text` in Windows-1252; true when every character was held as
// it is, false when one was transliterated.
bool append(QByteArray& out, QStringView text);

// The text as it reads after the round trip (what the file says).
QString transliterated(QStringView text);

} // namespace Cp1252
