// Measures the receipt form with copy: opening a document, writing its 66
// texts and rendering the page to PDF; and showing the preview window.
#include "pdl/Pdl.h"
#include "pdl/PdlDocument.h"
#include "print/PrintEngine.h"
#include "print/ReceiptForms.h"

#include "Timing.h"
#include <QApplication>

#include <QElapsedTimer>
#include <QFont>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    // Set before QApplication is built, since Qt picks its platform plugin then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Requests for Arial fall back to Liberation Sans when Arial is not installed.
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    QTemporaryDir dir;
    ReceiptTexts t;
    t.nr = "17";
    t.brutto = "1234,56";
    t.mwst = "19";
    t.mwstEuro = "197,11";
    t.netto = "1037,45";
    t.worte = "eintausendzweihundertvierunddreissig";
    t.zweck = "Gartenpflege";
    t.datum = "01.02.03";
    t.vorname = "Jörg";
    t.name = "Müller";
    t.stasse = "Großstraße 5";
    t.plz = "50667";
    t.ort = "Köln";
    t.steuerNr = "123/456/78901";
    t.finanzamt = "Köln-Altstadt";
    t.issuerName = "Gärtnerei Weiß";
    t.issuerOrt = "Düsseldorf";

    std::vector<double> pdf;
    for (int i = 0; i < 30; ++i) {
        // Each sample spans building the engine, opening the document, writing the form with copy
        // and exporting to the same q.pdf; closing the document is outside.
        QElapsedTimer timer;
        timer.start();
        TPrintEngine engine;
        engine.OpenDoc();
        ReceiptForms::writeWithCopy(engine, t);
        Pdl::exportPdf(*Pdl::documentOf(engine.handle()), dir.filePath("q.pdf"));
        pdf.push_back(Timing::ms(timer));
        Pdl::PdlCloseDoc(engine.handle());
    }

    std::vector<double> preview;
    for (int i = 0; i < 15; ++i) {
        TPrintEngine engine;
        engine.OpenDoc();
        ReceiptForms::writeWithCopy(engine, t);
        QElapsedTimer timer;
        // Here the writing comes before the timer; the span is the preview call, one forced
        // repaint and the events that follow, while closing the window stays outside.
        timer.start();
        engine.PreviewDoc();
        QWidget* window = Pdl::PdlWindowHandle(engine.handle());
        window->repaint(); // painted once, as it first appears
        QCoreApplication::processEvents();
        preview.push_back(Timing::ms(timer));
        window->close();
        QCoreApplication::processEvents();
    }
    // Both columns are medians, of 30 and 15 samples.
    std::printf("| open + 66 texts + PDF ms | preview shown ms |\n|---|---|\n| %.2f | %.2f |\n",
                Timing::median(pdf), Timing::median(preview));
    return 0;
}
