#pragma once

#include "PdlDocument.h"

#include <QMainWindow>
#include <QPointer>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QScrollArea;

namespace Pdl
{

class PageView;
class Ruler;

// The preview window of a document: tool bar (print, printer setup, scale,
// pages, grid, help, PDF, close), rulers in cm or inch, optional grid, the
// page on a grey desk, a status bar, zoom by mouse and by the scale control.
class PreviewWindow : public QMainWindow
{
    Q_OBJECT
public:
    PreviewWindow(std::shared_ptr<Document> doc, QObject* notify, QWidget* parent = nullptr);
    ~PreviewWindow() override;

    Document& document() { return *m_doc; }
    void setHandle(qint32 handle) { m_handle = handle; }
    double scale() const;
    void setScale(double scale);
    void setRulersMeasure(int measure);
    int currentPage() const { return m_page; }
    void setCurrentPage(int page);
    bool gridVisible() const { return m_grid; }
    void setGridVisible(bool on);

    QAction* printAction() const { return m_print; }
    QAction* pdfAction() const { return m_pdf; }
    QAction* mailAction() const { return m_mail; }
    QAction* aboutAction() const { return m_about; }

    // Prints through Qt's print dialog; posts progress notifications.
    void printDocument();
    // Asks for a file name and writes the document as PDF.
    void saveAsPdf();
    // Saves the document as a PDF in the temporary folder and opens the
    // user's mail program with it attached; when none can be started, says
    // so and offers to save the PDF instead.
    void sendByMail();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void notify(int type, int param);
    void syncRulers();
    void updateStatus();

    std::shared_ptr<Document> m_doc;
    QPointer<QObject> m_notify;
    PageView* m_view = nullptr;
    QScrollArea* m_scroll = nullptr;
    Ruler* m_top = nullptr;
    Ruler* m_left = nullptr;
    QComboBox* m_scaleBox = nullptr;
    QLabel* m_pageLabel = nullptr;
    QLabel* m_posLabel = nullptr;
    QAction* m_print = nullptr;
    QAction* m_pdf = nullptr;
    QAction* m_mail = nullptr;
    QAction* m_about = nullptr;
    qint32 m_handle = 0;
    int m_page = 0;
    bool m_grid = false;
    int m_measure = 0;
    friend class PageView;
};

} // namespace Pdl
