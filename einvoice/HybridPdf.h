#pragma once

#include <QByteArray>
#include <QDateTime>

// A receipt's PDF with its e-invoice inside: the PDF/A-1b that Qt writes
// becomes a PDF/A-3b that carries the CII document as "factur-x.xml", as
// the alternative representation of the same invoice, and says so in its
// metadata. The PDF library does the file's structure; nothing here writes
// PDF syntax.
namespace HybridPdf
{

inline constexpr char AttachmentName[] = "factur-x.xml";

// Throws EExportError when `pdf` cannot be read or is no PDF/A-1b of Qt's.
QByteArray attach(const QByteArray& pdf, const QByteArray& xml, const QDateTime& written);

} // namespace HybridPdf
