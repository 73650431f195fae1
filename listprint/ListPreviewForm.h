#pragma once

#include "ui_ListPreviewForm.h"

#include <QWidget>
#include <functional>

class QAbstractButton;
class TJob;
class QMenu;
class QTimer;

// The preview window of the list print: shows the recorded pages while
// they are being recorded and afterwards, pages, zooms, stops a run,
// prints and saves the pages as PDF. Made on the first list print and kept;
// closing hides it.
class TListPreviewForm : public QWidget, public Ui::TListPreviewForm
{
    Q_OBJECT
public:
    explicit TListPreviewForm(QWidget* parent = nullptr);
    ~TListPreviewForm() override;

    QMenu* pmnScale = nullptr;
    QTimer* Timer1 = nullptr;
    // The zoom items, their index being the view mode they choose.
    QList<QAction*> zoomItems() const { return m_zoomItems; }

    // Handlers
    void tbtPrintClick();
    void tbtPrinterSetupDialogClick();
    void tbtScaleClick();
    void tbtPrevPageClick();
    void tbtNextPageClick();
    void tbStopClick();
    void tbCloseClick();
    void tbtPdfClick();
    void Timer1Timer();
    void ListPreview1PrinterPreviewChanged();
    void ListPreview1OpenPreviewer();

    // Starts saving the recorded pages as a PDF file, as a job with a
    // progress window and "Abbrechen" for long lists; a failure shows its
    // error box. Null when nothing is recorded or a list is being recorded.
    TJob* startPdf(const QString& fileName);
    // The same, waited for: true when the file was written.
    bool savePdf(const QString& fileName);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void pagePressed(QAbstractButton* button);
    void pageReleased();
    void pageClicked(int step);
    void escape();

    QList<QAction*> m_zoomItems;
    QAbstractButton* m_repeatButton = nullptr;
    bool m_closeRemembered = false;
};
