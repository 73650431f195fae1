/*
 * Shows the field records of a model as rows of labels and entry fields inside a scroll box. The
 * model asks for rows through onRebuildRows. rebuildRows either hands this to a host's onRebuild
 * or lays out within the scroll box's current size. layOut measures the rows, lets FieldsSetLayout
 * arrange them and decide on scroll bars, and runs once more if a vertical bar changes the width.
 * applyLayout then creates, moves or deletes controls per record and chains their tab order. Entry
 * events turn text into record values under a per-value update guard, so writes from a field and
 * writes back into it do not call each other.
 */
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
    // The content widget gets its size only from applyLayout, as the arranged content size.
    setWidgetResizable(false);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("FieldsSetContent"));
    setWidget(content);
    // Bars start off; layOut switches them to always-on when needed, and arrange reads that policy
    // back.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The box itself is no stop of the Tab key; its fields are.
    setFocusPolicy(Qt::NoFocus);
}

// ---------------------------------------------------------------- panel

TPanelFieldsSet::TPanelFieldsSet(std::unique_ptr<TFieldsSetModel> model, QWidget* parent)
    : QFrame(parent), m_model(std::move(model)), m_scroll(new TScrollingFieldsSet(this))
{
    auto* layout = new QVBoxLayout(this);
    // resizeEvent subtracts the same border on both sides when it takes the room for the rows.
    layout->setContentsMargins(borderWidth, borderWidth, borderWidth, borderWidth);
    layout->addWidget(m_scroll);
    m_model->onRebuildRows = [this] { rebuildRows(); };
}

TPanelFieldsSet::~TPanelFieldsSet()
{
    // Cleared first, so the model cannot call into a panel being destroyed.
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
    // An empty text is measured as a space, the same text placeLabel shows, so an empty caption
    // still takes width.
    return QFontMetrics(font).horizontalAdvance(text.isEmpty() ? QStringLiteral(" ") : text);
}

TPanelFieldsSet::Metrics TPanelFieldsSet::metrics() const
{
    Metrics m;
    const QFontMetrics edit(editFont());
    m.editCharWidth = edit.horizontalAdvance(QLatin1Char('A'));
    // Example: an edit font 16 high with step height 2 and ctl3D gives 16 + 2 + 8 = 26.
    m.editRowHeight = edit.height() + m_stepHeight + (m_style.ctl3D ? 8 : 6);
    QFont plain = textFont();
    plain.setBold(false);
    plain.setItalic(false);
    plain.setUnderline(false);
    const QFontMetrics text(plain);
    m.gap = text.horizontalAdvance(QLatin1Char('A'));
    m.textRowHeight = text.height() + m_stepHeight;
    m.step = std::max(m.editRowHeight, m.textRowHeight);
    // Centres the shorter row in the step; e.g. step 26 and text row 17 give captionTop 13 − 8 =
    // 5.
    m.editTop = m.editRowHeight == m.step ? 0 : m.step / 2 - m.editRowHeight / 2;
    m.captionTop = m.textRowHeight == m.step ? 0 : m.step / 2 - m.textRowHeight / 2;
    // In the two-line patterns the caption has its own text row and the fields lie one text row
    // below, so one step covers both.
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
    // Without create the existing label, possibly null, comes back untouched.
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
        // At most one field is parked at a time: the earlier one is freed, and the last one goes
        // in the destructor.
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
        connect(e, &TFieldMaskEdit::entered, this, [forward, this, e] {
            // A field reached by the Tab key comes into view, whole (not
            // only its cursor).
            const QRect r = e->geometry();
            m_scroll->ensureVisible(r.center().x(), r.center().y(), r.width() / 2 + 1, r.height() / 2 + 1);
            forward(onEditEnter);
        });
        connect(e, &TFieldMaskEdit::clickedByMouse, this, [forward, this] { forward(onEditClick); });
        connect(e, &TFieldMaskEdit::doubleClicked, this, [forward, this] { forward(onEditDblClick); });
        connect(e, &TFieldMaskEdit::buttonClicked, this, [forward, this] { forward(onEditButtonClick); });
        // A new field shows the entered value when values are kept.
        record->updateGuard(index) = true;
        e->setText(autoSaveValues ? record->valueToText(record->value(index)) : QString());
        record->updateGuard(index) = false;
        // Unmodified, editExited does not convert this text.
        e->setModified(false);
    }
    // From here the code runs for new and existing fields at every layout, so font, button, colour
    // and frame follow the style.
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

FieldsSetLayout::Input TPanelFieldsSet::layoutInput(bool shrink, bool verticalBar,
                                                    std::vector<TFieldRecord*>& placed)
{
    const Metrics m = metrics();
    // With the link inactive every count is coNone, so no row is placed and applyLayout drops all
    // controls.
    const bool active = m_model->linkActive();
    const QFont tf = textFont();
    FieldsSetLayout::Input in;
    in.metrics = {m.editCharWidth, m.editRowHeight, m.gap,        m.textRowHeight, m.step,
                  m_stepHeight,    m.editTop,       m.captionTop, m.editShift};
    in.formatted = m_posState == psOneLineFmt || m_posState == psTwoLineFmt;
    in.twoLine = m_posState == psTwoLineFmt || m_posState == psTwoLine;
    // arrange(false) measures natural widths; only creating layouts shrink fields to the room.
    in.autoEditWidth = m_autoEditWidth && shrink;
    in.largestWidth = largestWidth;
    in.largestHeight = largestHeight;
    in.minContentWidth = minContentWidth;
    in.frame = 2 * m_scroll->frameWidth();
    in.scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    in.verticalBar = verticalBar;
    for (int i = 0; i < fields().count(); ++i) {
        TFieldRecord* r = fields().at(i);
        const TCountType count = active ? m_model->effectiveCount(*r) : coNone;
        // Skipped records get no Row, so placed[i] always belongs to result.rows[i].
        if (!r->visible() || count == coNone)
            continue;
        FieldsSetLayout::Row row;
        row.captionWidth = labelWidth(r->displayLabel(), tf);
        const QString with = r->captions().withCaption(), on = r->captions().onCaption();
        row.withWidth = with.isEmpty() ? -1 : labelWidth(with, tf);
        row.onWidth = on.isEmpty() ? -1 : labelWidth(on, tf);
        row.twoValues = count == coTwo;
        row.displayWidth = r->displayWidth();
        // A field in lookup state also gets room for a button, but only the ellipsis button is
        // kept when the field shrinks.
        row.button = r->buttonStyle() == rbsEllipsis || r->buttonStyle() == rbsLookup || r->inLookupState();
        row.keepButton = r->buttonStyle() == rbsEllipsis;
        row.commentVisible = r->commentVisible();
        row.commentWidth = r->commentWidth();
        in.rows.push_back(row);
        placed.push_back(r);
    }
    return in;
}

void TPanelFieldsSet::applyLayout(const FieldsSetLayout::Result& result,
                                  const std::vector<TFieldRecord*>& placed)
{
    const bool active = m_model->linkActive();
    // What is no longer needed goes first.
    for (int i = 0; i < fields().count(); ++i) {
        TFieldRecord* r = fields().at(i);
        // operator[] adds an empty entry for every record not yet seen.
        Row& controls = m_rows[r];
        const TCountType count = active ? m_model->effectiveCount(*r) : coNone;
        if (count != coTwo || !r->visible()) {
            for (QLabel** l : {&controls.with, &controls.on, &controls.comment[1]}) {
                delete *l;
                *l = nullptr;
            }
            if (controls.edit[1]) {
                // A Row that holds only the to field reuses the parking of a focused field without
                // touching the other controls.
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
    // Then every row where the arrangement put it, in tab order.
    QList<QWidget*> chain;
    for (size_t i = 0; i < placed.size(); ++i) {
        TFieldRecord* r = placed[i];
        Row& controls = m_rows[r];
        const FieldsSetLayout::RowPlace& at = result.rows[i];
        placeLabel(controls.caption, r->displayLabel(), at.caption.x(), at.caption.y(), true);
        if (!at.with.isEmpty())
            placeLabel(controls.with, r->captions().withCaption(), at.with.x(), at.with.y(), true);
        if (!at.on.isEmpty())
            placeLabel(controls.on, r->captions().onCaption(), at.on.x(), at.on.y(), true);
        for (int k = 0; k < 2; ++k) {
            const QRect& e = at.edit[size_t(k)];
            if (e.isEmpty())
                continue;
            if (TFieldRecordEdit* edit = placeEdit(r, controls, k, e.x(), e.y(), e.width(), true))
                chain << edit;
            const QRect& c = at.comment[size_t(k)];
            if (!c.isEmpty())
                if (QLabel* l =
                        placeLabel(controls.comment[size_t(k)], r->commentText(k), c.x(), c.y(), true))
                    l->setFixedWidth(c.width());
        }
    }
    // Entry fields are chained pairwise in row order, from field before to field.
    for (qsizetype k = 1; k < chain.size(); ++k)
        QWidget::setTabOrder(chain[k - 1], chain[k]);
    m_scroll->content()->resize(result.content);
}

QSize TPanelFieldsSet::arrange(bool create)
{
    std::vector<TFieldRecord*> placed;
    // This reads the policy the last layOut set.
    const bool vertical = m_scroll->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn;
    const FieldsSetLayout::Result result = FieldsSetLayout::arrange(layoutInput(create, vertical, placed));
    if (create)
        applyLayout(result, placed);
    return result.content;
}

void TPanelFieldsSet::layOut()
{
    // The counter lets resizeEvent ignore resizes that this layout causes; Done lowers it on
    // exceptions too.
    ++m_layingOut;
    struct Done {
        int& n;
        ~Done() { --n; }
    } done{m_layingOut};
    // The rows go within the width that is really there: when a vertical
    // scroll bar turns out to be needed, once more without its breadth.
    bool vertical = false;
    std::vector<TFieldRecord*> placed;
    FieldsSetLayout::Input in;
    FieldsSetLayout::Result result;
    FieldsSetLayout::Bars bars;
    // The first run assumes no vertical bar. If one turns out to be needed, the second run takes
    // its breadth off the room.
    for (int run = 0; run < 2; ++run) {
        placed.clear();
        in = layoutInput(true, vertical, placed);
        result = FieldsSetLayout::arrange(in);
        bars =
            FieldsSetLayout::scrollBars(result.content, in.frame, in.scrollBar, largestWidth, largestHeight);
        if (bars.vertical == vertical)
            break;
        vertical = bars.vertical;
    }
    applyLayout(result, placed);
    // Only when a host asked for sizes, and only for content with rows.
    if (sizesHost && result.content.height() > 0) {
        // The host grows for the scroll bars it will show.
        const QSize host = FieldsSetLayout::hostSize(result.content, bars, in.frame, in.scrollBar,
                                                     largestWidth, largestHeight);
        if (onContentHeight)
            onContentHeight(host.height());
        if (onContentWidth)
            onContentWidth(host.width());
    }
    // Set after applying, so the next arrange sees the bars now shown.
    m_scroll->setVerticalScrollBarPolicy(bars.vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    m_scroll->setHorizontalScrollBarPolicy(bars.horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void TPanelFieldsSet::rebuildRows()
{
    // A host window decides the room itself in its own layOut.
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
    // During a user resize the panel must not resize the window being resized.
    sizesHost = false;
    layOut();
    sizesHost = host;
}

void TPanelFieldsSet::focusFirst()
{
    m_scroll->horizontalScrollBar()->setValue(0);
    m_scroll->verticalScrollBar()->setValue(0);
    for (int i = 0; i < fields().count(); ++i) {
        // The first record whose from field is visible gets the focus; with none, nothing does.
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
    // Set while placeEdit or editExited writes text into the field, so that text does not flow
    // back.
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
    // Only typed, non-blank text is converted; blank text was already cleared in editChanged.
    if (!r->updateGuard(i) && edit->isModified() && !edit->text().trimmed().isEmpty()) {
        r->updateGuard(i) = true;
        try {
            r->setValue(i, r->textToValue(edit->text()));
        } catch (...) {
            r->updateGuard(i) = false;
            if (edit->isEnabled() && edit->isVisible())
                edit->setFocus();
            edit->selectAll();
            // The rethrow reaches Dialogs::guarded, which in done keeps the window open.
            throw;
        }
        // The guard is still set, so the normalised text does not flow back through editChanged.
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
