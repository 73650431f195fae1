/*
 * Turns the PDF/A-1b receipt that Qt writes into a PDF/A-3b hybrid invoice, using qpdf for every
 * structural change. attach reads the catalog's /Metadata stream and passes it through
 * hybridMetadata, which switches the PDF/A part from 1 to 3 and inserts the Factur-X descriptions
 * that facturXDescriptions builds. It then embeds the CII XML as a file, lists that file both in
 * the embedded-file name tree and in the catalog's /AF array, and writes the document to memory.
 * Library failures become EExportError; errors of the program's own hierarchy pass through
 * unchanged.
 */
#include "HybridPdf.h"

#include "base/Errors.h"

// The PDF library's shared pointers are std::shared_ptr.
#define POINTERHOLDER_TRANSITION 4

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFEFStreamObjectHelper.hh>
#include <qpdf/QPDFEmbeddedFileDocumentHelper.hh>
#include <qpdf/QPDFFileSpecObjectHelper.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <exception>

namespace HybridPdf
{

namespace
{

// Used twice below, as the xmlns of the fx values and as the extension schema's namespaceURI; the
// two must be identical so that the schema covers those properties.
const QByteArray FacturXNamespace = "urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#";

// The properties a hybrid e-invoice declares, and the extension schema
// that PDF/A asks for any property outside its own schemas.
QByteArray facturXDescriptions()
{
    // Declares one property of the extension schema, as a Text value in the external category; %1
    // and %2 are filled in by declare.
    const QByteArray property = "<rdf:li rdf:parseType=\"Resource\">"
                                "<pdfaProperty:name>%1</pdfaProperty:name>"
                                "<pdfaProperty:valueType>Text</pdfaProperty:valueType>"
                                "<pdfaProperty:category>external</pdfaProperty:category>"
                                "<pdfaProperty:description>%2</pdfaProperty:description>"
                                "</rdf:li>\n";
    const auto declare = [&](const char* name, const char* description) {
        // The template is copied first because replace works in place and the template is const.
        return QByteArray(property).replace("%1", name).replace("%2", description);
    };
    // Two descriptions: the fx values themselves, with DocumentFileName equal to the attachment's
    // name, and the extension schema that declares those four properties for PDF/A.
    return "    <rdf:Description rdf:about=\"\" xmlns:fx=\"" + FacturXNamespace +
           "\">\n"
           "      <fx:DocumentType>INVOICE</fx:DocumentType>\n"
           "      <fx:DocumentFileName>" +
           QByteArray(AttachmentName) +
           "</fx:DocumentFileName>\n"
           "      <fx:Version>1.0</fx:Version>\n"
           "      <fx:ConformanceLevel>EN 16931</fx:ConformanceLevel>\n"
           "    </rdf:Description>\n"
           "    <rdf:Description rdf:about=\"\" "
           "xmlns:pdfaExtension=\"http://www.aiim.org/pdfa/ns/extension/\" "
           "xmlns:pdfaSchema=\"http://www.aiim.org/pdfa/ns/schema#\" "
           "xmlns:pdfaProperty=\"http://www.aiim.org/pdfa/ns/property#\">\n"
           "      <pdfaExtension:schemas><rdf:Bag><rdf:li rdf:parseType=\"Resource\">\n"
           "        <pdfaSchema:schema>Factur-X PDFA Extension Schema</pdfaSchema:schema>\n"
           "        <pdfaSchema:namespaceURI>" +
           FacturXNamespace +
           "</pdfaSchema:namespaceURI>\n"
           "        <pdfaSchema:prefix>fx</pdfaSchema:prefix>\n"
           "        <pdfaSchema:property><rdf:Seq>\n" +
           declare("DocumentFileName", "The name of the embedded XML document") +
           declare("DocumentType",
                   "The type of the hybrid document in capital letters, e.g. INVOICE or ORDER") +
           declare("Version", "The actual version of the standard applying to the embedded XML document") +
           declare("ConformanceLevel", "The conformance level of the embedded XML document") +
           "        </rdf:Seq></pdfaSchema:property>\n"
           "      </rdf:li></rdf:Bag></pdfaExtension:schemas>\n"
           "    </rdf:Description>\n";
}

// Qt's metadata of a PDF/A-1b, made that of a PDF/A-3b hybrid invoice.
QByteArray hybridMetadata(QByteArray xmp)
{
    const QByteArray part1 = "pdfaid:part=\"1\"";
    // lastIndexOf finds the final closing tag, so the descriptions land inside the outermost
    // rdf:RDF.
    const int end = xmp.lastIndexOf("</rdf:RDF>");
    // Both the part-1 marker and the closing tag are required; otherwise the input is not the
    // PDF/A-1b this code rewrites.
    if (!xmp.contains(part1) || end < 0)
        throw EExportError(QStringLiteral("Die PDF-Datei der Quittung ist keine PDF/A-1b-Datei."));
    // The replacement has the same length, so the offset `end` found before it still points at
    // </rdf:RDF>.
    xmp.replace(part1, "pdfaid:part=\"3\"");
    // The two trailing blanks indent the closing tag that now follows.
    xmp.insert(end, facturXDescriptions() + "  ");
    return xmp;
}

std::string pdfDate(const QDateTime& when)
{
    // PDF date syntax in UTC, marked by the trailing Z, so the local zone needs no offset.
    return when.toUTC().toString(QStringLiteral("'D:'yyyyMMddHHmmss'Z'")).toStdString();
}

} // namespace

QByteArray attach(const QByteArray& pdf, const QByteArray& xml, const QDateTime& written)
{
    try {
        QPDF doc;
        doc.setSuppressWarnings(true);
        // The name only labels the input in the library's messages.
        doc.processMemoryFile("Quittung", pdf.constData(), size_t(pdf.size()));
        QPDFObjectHandle root = doc.getRoot();
        QPDFObjectHandle metadata = root.getKey("/Metadata");
        if (!metadata.isStream())
            throw EExportError(QStringLiteral("Die PDF-Datei der Quittung hat keine Metadaten."));
        // qpdf_dl_all decodes every filter, so compressed metadata is read as plain XMP text.
        const std::shared_ptr<Buffer> data = metadata.getStreamData(qpdf_dl_all);
        const QByteArray xmp = hybridMetadata(
            QByteArray(reinterpret_cast<const char*>(data->getBuffer()), qsizetype(data->getSize())));
        // Null filter and decode parameters store the new XMP unencoded, so the stream's old
        // /Filter no longer applies.
        metadata.replaceStreamData(xmp.toStdString(), QPDFObjectHandle::newNull(),
                                   QPDFObjectHandle::newNull());

        QPDFEFStreamObjectHelper stream = QPDFEFStreamObjectHelper::createEFStream(doc, xml.toStdString());
        stream.setSubtype("text/xml").setModDate(pdfDate(written));
        QPDFFileSpecObjectHelper entry =
            QPDFFileSpecObjectHelper::createFileSpec(doc, AttachmentName, stream);
        entry.setDescription("E-Rechnung nach EN 16931 (CII)");
        QPDFObjectHandle entryObject = entry.getObjectHandle();
        // Marks the XML as an alternative representation of the same invoice, as the header
        // promises.
        entryObject.replaceKey("/AFRelationship", QPDFObjectHandle::newName("/Alternative"));
        // Registered under the same name the metadata gives in DocumentFileName.
        QPDFEmbeddedFileDocumentHelper(doc).replaceEmbeddedFile(AttachmentName, entry);
        QPDFObjectHandle associated = QPDFObjectHandle::newArray();
        associated.appendItem(entryObject);
        // The catalog's /AF array is set to hold just this entry, which associates the XML with
        // the whole document.
        root.replaceKey("/AF", associated);

        QPDFWriter writer(doc);
        writer.setOutputMemory();
        // PDF/A-3 builds on PDF 1.7.
        writer.setMinimumPDFVersion("1.7");
        writer.write();
        const std::shared_ptr<Buffer> out = writer.getBufferSharedPointer();
        return QByteArray(reinterpret_cast<const char*>(out->getBuffer()), qsizetype(out->getSize()));
    } catch (const ERendalixError&) {
        throw;
    } catch (const std::exception& e) {
        throw EExportError(
            QStringLiteral("Die E-Rechnung kann nicht in die PDF-Datei der Quittung gelegt werden: %1")
                .arg(QString::fromStdString(e.what())));
    }
}

} // namespace HybridPdf
