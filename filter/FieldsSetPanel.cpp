#include "FieldsSetPanel.h"

#include "platform/Dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <cmath>

// ---------------------------------------------------------------- scroll box

TScrollingFieldsSet::TScrollingFieldsSet(QWidget* parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("ScrollingFieldsSet"));
    setFrameShape(QFrame::StyledPanel);
    setWidgetResizable(false);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("FieldsSetContent"));
    setWidget(content);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// ---------------------------------------------------------------- panel

TPanelFieldsSet::TPanelFieldsSet(std::unique_ptr<TFieldsSetModel> model, QWidget* parent)
    : QFrame(parent), m_model(std::move(model)), m_scroll(new TScrollingFieldsSet(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(borderWidth, borderWidth, borderWidth, borderWidth);
    layout->addWidget(m_scroll);
    m_model->onRebuildRows = [this] { rebuildRows(); };
}

TPanelFieldsSet::~TPanelFieldsSet()
{
    m_model->onRebuildRows = nullptr;
    // The controls go before the conditions they show.
    for (auto& [record, row] : m_rows)
        dropRowControls(const_cast<TFieldRecord*>(record), row);
    delete m_parked;
}

void TPanelFieldsSet::setStepHeight(int h)
{
    m_stepHeight = h;
    m_model->requestRebuildRows();
}

void TPanelFieldsSet::setAutoEditWidth(bool on)
{
    m_autoEditWidth = on;
    m_model->requestRebuildRows();
}

void TPanelFieldsSet::setPosState(TPosState state)
{
    m_posState = state;
    m_model->requestRebuildRows();
}

QFont TPanelFieldsSet::textFont() const
{
    return m_style.parentTextFont ? font() : m_style.textFont;
}

QFont TPanelFieldsSet::editFont() const
{
    return m_style.parentEditFont ? font() : m_style.editFont;
}

int TPanelFieldsSet::labelWidth(const QString& text, const QFont& font) const
{
    return QFontMetrics(font).horizontalAdvance(text.isEmpty() ? QStringLiteral(" ") : text);
}

TPanelFieldsSet::Metrics TPanelFieldsSet::metrics() const
{
    Metrics m;
    const QFontMetrics edit(editFont());
    m.editCharWidth = edit.horizontalAdvance(QLatin1Char('A'));
    m.editRowHeight = edit.height() + m_stepHeight + (m_style.ctl3D ? 8 : 6);
    QFont plain = textFont();
    plain.setBold(false);
    plain.setItalic(false);
    plain.setUnderline(false);
    const QFontMetrics text(plain);
    m.gap = text.horizontalAdvance(QLatin1Char('A'));
    m.textRowHeight = text.height() + m_stepHeight;
    m.step = std::max(m.editRowHeight, m.textRowHeight);
    m.editTop = m.editRowHeight == m.step ? 0 : m.step / 2 - m.editRowHeight / 2;
    m.captionTop = m.textRowHeight == m.step ? 0 : m.step / 2 - m.textRowHeight / 2;
    if (m_posState == psTwoLineFmt || m_posState == psTwoLine) {
        m.captionTop = 0;
        m.editTop = 0;
        m.editShift = m.textRowHeight;
        m.step = m.editRowHeight + m.textRowHeight;
    }
    return m;
}

QLabel* TPanelFieldsSet::placeLabel(QLabel*& label, const QString& text, int x, int top, bool create)
{
    if (!create)
        return label;
    if (!label) {
        label = new QLabel(m_scroll->content());
        label->setAutoFillBackground(false);
    }
    label->setFont(textFont());
    label->setText(text.isEmpty() ? QStringLiteral(" ") : text);
    label->adjustSize();
    label->move(x, top);
    label->show();
    return label;
}

void TPanelFieldsSet::dropRowControls(TFieldRecord*, Row& row)
{
    for (QLabel** l : {&row.caption, &row.with, &row.on, &row.comment[0], &row.comment[1]}) {
        delete *l;
        *l = nullptr;
    }
    for (TFieldRecordEdit*& e : row.edit) {
        if (e && e->hasFocus()) {
            // The field in use is parked, not freed under the user's hands.
            delete m_parked;
            e->setEnabled(false);
            e->hide();
            m_parked = e;
        } else {
            delete e;
        }
        e = nullptr;
    }
}

TFieldRecordEdit* TPanelFieldsSet::placeEdit(TFieldRecord* record, Row& row, int index, int x, int top,
                                             int width, bool create)
{
    TFieldRecordEdit*& e = row.edit[size_t(index)];
    if (!create)
        return e;
    if (!e) {
        e = new TFieldRecordEdit(record, index, m_scroll->content());
        e->setObjectName(QStringLiteral("%1_%2").arg(record->fieldName()).arg(index));
        connect(e, &QLineEdit::textChanged, this, [this, e] { editChanged(e); });
        connect(e, &TFieldMaskEdit::exited, this, [this, e] {
            // Leaving for a button ("OK", "Abbruch") leaves the text to what
            // that button does; leaving for another field takes it over.
            if (qobject_cast<QAbstractButton*>(QApplication::focusWidget())) {
                m_pending = e;
                return;
            }
            Dialogs::guarded(window(), [this, e] { editExited(e); });
        });
        const auto forward = [this, e](const std::function<void(TFieldRecord*, int)>& event) {
            if (event)
                event(e->record(), e->valueIndex());
        };
        connect(e, &TFieldMaskEdit::entered, this, [forward, this] { forward(onEditEnter); });
        connect(e, &TFieldMaskEdit::clickedByMouse, this, [forward, this] { forward(onEditClick); });
        connect(e, &TFieldMaskEdit::doubleClicked, this, [forward, this] { forward(onEditDblClick); });
        connect(e, &TFieldMaskEdit::buttonClicked, this, [forward, this] { forward(onEditButtonClick); });
        // A new field shows the entered value when values are kept.
        record->updateGuard(index) = true;
        e->setText(autoSaveValues ? record->valueToText(record->value(index)) : QString());
        record->updateGuard(index) = false;
        e->setModified(false);
    }
    const Metrics m = metrics();
    e->setFont(editFont());
    e->setShowButton(record->buttonStyle() == rbsEllipsis);
    e->recordSettingsChanged();
    QPalette p = e->palette();
    p.setColor(QPalette::Base, m_style.editColor);
    e->setPalette(p);
    e->setFrame(m_style.ctl3D);
    e->setGeometry(x, top, width, m.editRowHeight - m_stepHeight);
    e->show();
    return e;
}

QSize TPanelFieldsSet::arrange(bool create)
{
    const Metrics m = metrics();
    const bool active = m_model->linkActive();
    const auto countOf = [&](const TFieldRecord& r) { return active ? m_model->effectiveCount(r) : coNone; };
    const bool formatted = m_posState == psOneLineFmt || m_posState == psTwoLineFmt;
    const bool twoLine = m_posState == psTwoLineFmt || m_posState == psTwoLine;
    const QFont tf = textFont();
    const int left = 1;

    // First pass: the column the entry fields start in, and the rows.
    int column = left;
    int rows = 0;
    for (int i = 0; i < fields().count(); ++i) {
        const TFieldRecord& r = *fields().at(i);
        if (!r.visible() || countOf(r) == coNone)
            continue;
        ++rows;
        if (!formatted)
            continue;
        int x = twoLine ? left : left + labelWidth(r.displayLabel(), tf) + m.gap;
        const QString with = r.captions().withCaption();
        if (countOf(r) == coTwo && !with.isEmpty())
            x += labelWidth(with, tf) + m.gap;
        column = std::max(column, x);
    }
    const int contentHeight = std::max(rows * m.step - m_stepHeight, 0);
    const int frame = 2 * m_scroll->frameWidth();
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const int vertical = (frame + contentHeight - 2 >= largestHeight && largestHeight > 0) ? scrollBar : 0;

    // Second pass: every condition in its order.
    int row = 0;
    int widest = 0;
    QList<QWidget*> chain;
    for (int i = 0; i < fields().count(); ++i) {
        TFieldRecord* r = fields().at(i);
        Row& controls = m_rows[r];
        const TCountType count = countOf(*r);
        if (create) {
            if (count != coTwo || !r->visible()) {
                for (QLabel** l : {&controls.with, &controls.on, &controls.comment[1]}) {
                    delete *l;
                    *l = nullptr;
                }
                if (controls.edit[1]) {
                    Row only;
                    only.edit[1] = controls.edit[1];
                    dropRowControls(r, only);
                    controls.edit[1] = nullptr;
                }
            }
            if (count == coNone || !r->visible()) {
                dropRowControls(r, controls);
                continue;
            }
            if (r->captions().withCaption().isEmpty()) {
                delete controls.with;
                controls.with = nullptr;
            }
            if (r->captions().onCaption().isEmpty()) {
                delete controls.on;
                controls.on = nullptr;
            }
            if (!r->commentVisible())
                for (QLabel*& c : controls.comment) {
                    delete c;
                    c = nullptr;
                }
        }
        if (count == coNone || !r->visible())
            continue;
        const int top = row * m.step;
        const int captionTop = top + m.captionTop;
        const int editTop = top + m.editShift + m.editTop;
        const int labelTop = top + m.editShift + m.captionTop;
        ++row;

        int x = formatted ? column : left;
        placeLabel(controls.caption, r->displayLabel(), left, captionTop, create);
        if (!formatted) {
            x = twoLine ? left : left + labelWidth(r->displayLabel(), tf) + m.gap;
        }
        const QString with = r->captions().withCaption();
        const QString on = r->captions().onCaption();
        if (count == coTwo && formatted && !with.isEmpty())
            x = column - labelWidth(with, tf) - m.gap;
        if (count == coTwo && !with.isEmpty()) {
            placeLabel(controls.with, with, x, labelTop, create);
            x += labelWidth(with, tf) + m.gap;
        }
        if (formatted)
            x = column;

        const bool button =
            r->buttonStyle() == rbsEllipsis || r->buttonStyle() == rbsLookup || r->inLookupState();
        const int available = largestWidth - x - vertical - 1;
        const int half = (available - (on.isEmpty() ? 0 : labelWidth(on, tf)) - 2 * m.gap) / 2;
        int commentWidth = r->commentVisible() ? (r->commentWidth() + 1) * m.gap : 0;
        int entryWidth = (r->displayWidth() + 1) * m.editCharWidth + (button ? scrollBar : 0);
        const int room = count == coTwo ? half : available;
        if (m_autoEditWidth && create && entryWidth > room - commentWidth) {
            const double share = double(entryWidth - room) / double(entryWidth + commentWidth);
            entryWidth = std::max(int(entryWidth * (1 - share)),
                                  2 * m.editCharWidth + (r->buttonStyle() == rbsEllipsis ? scrollBar : 0));
            if (r->commentVisible())
                commentWidth = std::max(int(commentWidth * (1 - share)) - m.gap - 1, 2 * m.gap);
        }
        const auto placeValue = [&](int index) {
            if (TFieldRecordEdit* e = placeEdit(r, controls, index, x, editTop, entryWidth, create))
                chain << e;
            x += entryWidth + m.gap;
            if (r->commentVisible()) {
                if (QLabel* c = placeLabel(controls.comment[size_t(index)], r->commentText(index), x,
                                           labelTop, create))
                    c->setFixedWidth(commentWidth);
                x += commentWidth + m.gap;
            }
        };
        placeValue(0);
        if (count == coTwo) {
            if (!on.isEmpty()) {
                placeLabel(controls.on, on, x, labelTop, create);
                x += labelWidth(on, tf) + m.gap;
            }
            placeValue(1);
        }
        widest = std::max(widest, x - m.gap);
    }
    if (create) {
        for (qsizetype k = 1; k < chain.size(); ++k)
            QWidget::setTabOrder(chain[k - 1], chain[k]);
    }
    const QSize content(std::max(widest, minContentWidth), contentHeight);
    if (create)
        m_scroll->content()->resize(content);
    return content;
}

void TPanelFieldsSet::layOut()
{
    ++m_layingOut;
    struct Done {
        int& n;
        ~Done() { --n; }
    } done{m_layingOut};
    for (int run = 0; run < 2; ++run) {
        const QSize content = arrange(true);
        const int frame = 2 * m_scroll->frameWidth();
        if (sizesHost && content.height() > 0) {
            int h = frame + content.height();
            if (h - 2 >= largestHeight)
                h = largestHeight;
            if (onContentHeight)
                onContentHeight(h);
            int w = frame + content.width();
            if (w >= largestWidth)
                w = largestWidth;
            if (onContentWidth)
                onContentWidth(w);
        }
        const bool vertical = content.height() + frame > largestHeight;
        const bool horizontal = content.width() + frame > largestWidth;
        const bool changed = vertical != (m_scroll->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn) ||
                             horizontal != (m_scroll->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn);
        m_scroll->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        m_scroll->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        if (!changed)
            break;
    }
}

void TPanelFieldsSet::rebuildRows()
{
    if (onRebuild) {
        onRebuild();
        return;
    }
    largestWidth = m_scroll->width();
    largestHeight = m_scroll->height();
    layOut();
}

void TPanelFieldsSet::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    if (m_layingOut)
        return;
    // The user sized the window: the rows go within the new size.
    largestWidth = event->size().width() - 2 * borderWidth;
    largestHeight = event->size().height() - 2 * borderWidth;
    const bool host = sizesHost;
    sizesHost = false;
    layOut();
    sizesHost = host;
}

void TPanelFieldsSet::focusFirst()
{
    m_scroll->horizontalScrollBar()->setValue(0);
    m_scroll->verticalScrollBar()->setValue(0);
    for (int i = 0; i < fields().count(); ++i) {
        if (TFieldRecordEdit* e = edit(fields().at(i), 0); e && e->isVisibleTo(this)) {
            e->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

TFieldRecordEdit* TPanelFieldsSet::edit(const TFieldRecord* record, int index) const
{
    const auto it = m_rows.find(record);
    return it == m_rows.end() ? nullptr : it->second.edit[size_t(index)];
}

QLabel* TPanelFieldsSet::captionLabel(const TFieldRecord* record) const
{
    const auto it = m_rows.find(record);
    return it == m_rows.end() ? nullptr : it->second.caption;
}

QLabel* TPanelFieldsSet::withLabel(const TFieldRecord* record) const
{
    const auto it = m_rows.find(record);
    return it == m_rows.end() ? nullptr : it->second.with;
}

QLabel* TPanelFieldsSet::onLabel(const TFieldRecord* record) const
{
    const auto it = m_rows.find(record);
    return it == m_rows.end() ? nullptr : it->second.on;
}

// ---------------------------------------------------------------- edit events

void TPanelFieldsSet::editChanged(TFieldRecordEdit* edit)
{
    TFieldRecord* r = edit->record();
    const int i = edit->valueIndex();
    if (!r->updateGuard(i)) {
        r->updateGuard(i) = true;
        const QString text = edit->text();
        try {
            // While typing, a text that is no value yet leaves the value as
            // it was; errors stay unseen.
            if (text.trimmed().isEmpty())
                r->setValue(i, QVariant());
            else if (r->isValidText(text))
                r->setValue(i, r->textToValue(text));
        } catch (const ERendalixError&) {
        }
        r->updateGuard(i) = false;
    }
    if (onEditChange)
        onEditChange(r, i);
}

TFieldRecordEdit* TPanelFieldsSet::pendingEdit() const
{
    if (auto* focused = qobject_cast<TFieldRecordEdit*>(QApplication::focusWidget());
        focused && isAncestorOf(focused))
        return focused;
    return m_pending;
}

void TPanelFieldsSet::editExited(TFieldRecordEdit* edit)
{
    if (edit == m_pending)
        m_pending = nullptr;
    TFieldRecord* r = edit->record();
    const int i = edit->valueIndex();
    if (!r->updateGuard(i) && edit->isModified() && !edit->text().trimmed().isEmpty()) {
        r->updateGuard(i) = true;
        try {
            r->setValue(i, r->textToValue(edit->text()));
        } catch (...) {
            r->updateGuard(i) = false;
            if (edit->isEnabled() && edit->isVisible())
                edit->setFocus();
            edit->selectAll();
            throw;
        }
        edit->setText(r->valueToText(r->value(i)));
        edit->setModified(false);
        r->updateGuard(i) = false;
    }
    if (onEditExit)
        onEditExit(r, i);
    // Leaving the from field of a range fills an empty to field with it.
    if (i == 0 && m_model->effectiveCount(*r) == coTwo && r->value(1).isNull())
        r->setValue(1, r->value(0));
}

// ---------------------------------------------------------------- filter panel

TDBCustomFilterPanel::TDBCustomFilterPanel(QWidget* parent)
    : TPanelFieldsSet(std::make_unique<TRecordFilter>(), parent)
{
}
