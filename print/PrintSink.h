#pragma once

#include "pdl/PdlDocument.h"

#include <QString>

// Where the receipt forms write their texts: the print engine, or a
// recorder in tests.
class TPrintSink
{
public:
    virtual ~TPrintSink() = default;
    virtual int Print(int x, int y, const QString& text) = 0;
    // Texts printed from now on go onto the next page.
    virtual void NewPage() = 0;
};

// The receipt forms written into a document of the print library, for a
// PDF made without the print engine's window (an e-invoice, say).
class TDocumentSink : public TPrintSink
{
public:
    explicit TDocumentSink(Pdl::Document& doc) : m_doc(doc) {}
    int Print(int x, int y, const QString& text) override { return m_doc.print(x, y, text); }
    void NewPage() override { m_doc.newPage(); }

private:
    Pdl::Document& m_doc;
};
