#pragma once

#include "FieldRecordEdit.h"
#include "FieldsSetLayout.h"
#include "RecordFilter.h"

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QPointer>
#include <QScrollArea>
#include <map>
#include <memory>

class QLabel;

enum TPosState { psOneLineFmt, psOneLine, psTwoLineFmt, psTwoLine };

// Colours and fonts of the panel and its rows. A parent flag takes the
// value from the window that holds the panel; setting a value clears it.
struct TFSStyleOptions {
    QColor color; // the panel's
    bool parentColor = true;
    QColor editColor{Qt::white}; // the entry fields'
    bool parentEditColor = false;
    QFont textFont; // captions and comments
    bool parentTextFont = true;
    QFont editFont; // entry fields
    bool parentEditFont = true;
    QFont font; // the panel's own (the dialog's bars)
    bool parentFont = true;
    bool ctl3D = true;

    void setColor(const QColor& c) { color = c, parentColor = false; }
    void setTextFont(const QFont& f) { textFont = f, parentTextFont = false; }
    void setEditFont(const QFont& f) { editFont = f, parentEditFont = false; }
    void setFont(const QFont& f) { font = f, parentFont = false; }
};

// The scroll box that holds the row controls. It never scrolls by itself;
// the panel sets its ranges and its scroll bars.
class TScrollingFieldsSet : public QScrollArea
{
    Q_OBJECT
public:
    explicit TScrollingFieldsSet(QWidget* parent = nullptr);
    QWidget* content() const { return widget(); }

protected:
    bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
};

// The conditions as a scrollable form of rows: per visible condition a
// caption, one or two entry fields, "von" and "bis" around a from/to pair
// and optional comments, sized from the fonts and arranged in one of four
// patterns. The entry fields and the entered values follow each other.
class TPanelFieldsSet : public QFrame
{
    Q_OBJECT
public:
    TPanelFieldsSet(std::unique_ptr<TFieldsSetModel> model, QWidget* parent = nullptr);
    ~TPanelFieldsSet() override;

    TFieldsSetModel& model() { return *m_model; }
    TFieldsList& fields() { return m_model->fields(); }

    int borderWidth = 2;
    int stepHeight() const { return m_stepHeight; }
    void setStepHeight(int h);
    bool autoSaveValues = true;
    bool autoEditWidth() const { return m_autoEditWidth; }
    void setAutoEditWidth(bool on);
    TPosState posState() const { return m_posState; }
    void setPosState(TPosState state);
    TFSStyleOptions& styleOptions() { return m_style; }
    void styleChanged() { m_model->requestRebuildRows(); }

    // The room the content may take; a host sets it before laying out.
    int largestWidth = 0;
    int largestHeight = 0;
    int minContentWidth = 0;
    // Whether laying out asks the host for the size the content needs.
    bool sizesHost = false;

    // Arranges the rows (create: also creates, moves and removes controls)
    // and returns the content's size.
    QSize arrange(bool create);
    // Arranges, asks the host for the room and sets the scroll bars.
    void layOut();
    // A change asks for the rows anew: within the panel's own client size,
    // unless a host lays the panel out (onRebuild).
    void rebuildRows();
    std::function<void()> onRebuild;
    // The host's room for the content (width, height in pixels).
    std::function<void(int)> onContentWidth;
    std::function<void(int)> onContentHeight;

    // Scrolls to the top left and focuses the first entry field.
    void focusFirst();

    TScrollingFieldsSet* scrollBox() const { return m_scroll; }
    TFieldRecordEdit* edit(const TFieldRecord* record, int index) const;
    QLabel* captionLabel(const TFieldRecord* record) const;
    QLabel* withLabel(const TFieldRecord* record) const;
    QLabel* onLabel(const TFieldRecord* record) const;

    // The events of the entry fields, with their condition and field number.
    std::function<void(TFieldRecord*, int)> onEditChange;
    std::function<void(TFieldRecord*, int)> onEditExit;
    std::function<void(TFieldRecord*, int)> onEditEnter;
    std::function<void(TFieldRecord*, int)> onEditClick;
    std::function<void(TFieldRecord*, int)> onEditDblClick;
    std::function<void(TFieldRecord*, int)> onEditButtonClick;

    // The edit handlers: take a typed value (without forcing a conversion),
    // and take it over on leaving (with forcing; throws a conversion error
    // after putting the focus back).
    void editChanged(TFieldRecordEdit* edit);
    void editExited(TFieldRecordEdit* edit);
    // The field whose text is still to be taken over: the focused one, or
    // one left for a button of the window (its "OK" takes it over then).
    TFieldRecordEdit* pendingEdit() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Metrics {
        int editCharWidth = 8, editRowHeight = 20, gap = 6, textRowHeight = 15, step = 20;
        int editTop = 0, captionTop = 0, editShift = 0; // editShift: two-line patterns
    };
    // The measured rows for the arrangement, and the conditions they show.
    FieldsSetLayout::Input layoutInput(bool shrink, bool verticalBar, std::vector<TFieldRecord*>& placed);
    // Creates, moves and removes the row controls as the arrangement says.
    void applyLayout(const FieldsSetLayout::Result& result, const std::vector<TFieldRecord*>& placed);
    struct Row {
        QLabel* caption = nullptr;
        QLabel* with = nullptr;
        QLabel* on = nullptr;
        std::array<QLabel*, 2> comment{};
        std::array<TFieldRecordEdit*, 2> edit{};
    };
    Metrics metrics() const;
    QFont textFont() const;
    QFont editFont() const;
    int labelWidth(const QString& text, const QFont& font) const;
    QLabel* placeLabel(QLabel*& label, const QString& text, int x, int top, bool create);
    TFieldRecordEdit* placeEdit(TFieldRecord* record, Row& row, int index, int x, int top, int width,
                                bool create);
    void dropRowControls(TFieldRecord* record, Row& row);

    std::unique_ptr<TFieldsSetModel> m_model;
    TScrollingFieldsSet* m_scroll;
    std::map<const TFieldRecord*, Row> m_rows;
    TFSStyleOptions m_style;
    int m_stepHeight = 2;
    bool m_autoEditWidth = true;
    TPosState m_posState = psOneLineFmt;
    int m_layingOut = 0;
    TFieldRecordEdit* m_parked = nullptr; // a replaced field that had the focus
    QPointer<TFieldRecordEdit> m_pending; // left for a button, not yet taken over
};

// The panel of the filter dialog: its model is the record filter.
class TDBCustomFilterPanel : public TPanelFieldsSet
{
    Q_OBJECT
public:
    explicit TDBCustomFilterPanel(QWidget* parent = nullptr);
    TRecordFilter& filter() { return static_cast<TRecordFilter&>(model()); }
};

// The filter dialog's own panel, which its dialog window lays out.
class TDBFilterComponent : public TDBCustomFilterPanel
{
    Q_OBJECT
public:
    using TDBCustomFilterPanel::TDBCustomFilterPanel;
};
