#pragma once

#include <QString>

class QIODevice;

// Joins two PDF files that Qt's PDF writer made into one: the first
// file's pages, then the second's.
namespace PdfJoin
{
// Writes the joined document to `out`; false with the reason in `error`.
bool join(const QString& firstPath, const QString& secondPath, QIODevice& out, QString* error);
} // namespace PdfJoin
