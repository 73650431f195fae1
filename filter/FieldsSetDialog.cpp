/*
 * Runs a modal dialog of field conditions. TFieldsSet owns its condition panel for its whole life.
 * On each Execute it builds a window through createWindow, lends the panel to it and takes it back
 * when the window goes. Execute holds the model's apply lock for the whole run, so commits made
 * while the window is open only leave an apply request, which is served once afterwards. On first
 * show, TfmFieldsSet opens an update bracket on the fields and snapshots their set values. On
 * close it keeps the edits or restores the snapshot, then closes the bracket. TfmFilter adds a
 * check box that is read when the window activates and written back on "OK".
 */
#include "FieldsSetDialog.h"

#include "ui_FilterDlg.h"

#include "platform/Dialogs.h"
#include "platform/Help.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

// ---------------------------------------------------------------- component

TFieldsSet::TFieldsSet(std::unique_ptr<TPanelFieldsSet> panel, QObject* parent)
    : QObject(parent), m_panel(std::move(panel))
{
    m_panel->setAutoFillBackground(false);
    m_panel->hide();
    // loaded() in the header is what switches loading off again.
    m_panel->model().setLoading(true); // until the owner has set everything
}

TFieldsSet::~TFieldsSet()
{
    // The window's destructor still reaches into panel() to close the bracket and clear callbacks,
    // so it must run here, while m_panel has not yet been destroyed.
    delete m_window; // an open window goes before the panel
}

void TFieldsSet::setOptions(TStateOptions options)
{
    m_options = options;
    // Without an open window the options take effect when the next window's prepare calls
    // updateOptions.
    if (m_window)
        m_window->updateOptions();
}

void TFieldsSet::setIcon(const QIcon& icon)
{
    m_icon = icon;
    if (m_window)
        m_window->setWindowIcon(icon);
}

bool TFieldsSet::Execute()
{
    TFieldsSetModel& model = m_panel->model();
    bool ok = false;
    {
        // The lock lives only in this block, so apply requests from endUpdate in done or in the
        // window's destructor wait until the block ends and the window is gone.
        TFieldsSetModel::ApplyLock lock(model);
        // The window goes in every path; the panel outlives it.
        struct CloseWindow {
            TFieldsSet* c;
            ~CloseWindow()
            {
                // The panel is hidden and unparented before the window is deleted; otherwise Qt
                // would delete it as one of the window's children, although m_panel owns it.
                c->m_panel->hide();
                c->m_panel->setParent(nullptr);
                delete c->m_window;
                c->m_window = nullptr;
            }
        } close{this};
        // From here on, an exception from exec still reaches CloseWindow, which deletes the
        // window.
        m_window = createWindow().release();
        // exec returns the result that done finally passes on, so "OK" also counts when
        // onFormClose turned a cancel into csConfirm.
        ok = m_window->exec() == QDialog::Accepted;
    }
    // The filter is applied once, after the window has gone, whether it was
    // confirmed or not ("Abbruch" applies the restored conditions). What
    // applying throws reaches the caller's error box.
    model.requestApply();
    return ok;
}

bool TFieldsSet::Setup()
{
    // Called through bbSetupClick while Execute holds the lock, so the request waits; false in
    // every case.
    m_panel->model().requestApply();
    return false;
}

TDBFilterDialog::TDBFilterDialog(QObject* parent) : TFieldsSet(std::make_unique<TDBFilterComponent>(), parent)
{
    filter().changeCursor = true;
}

std::unique_ptr<TfmFieldsSet> TDBFilterDialog::createWindow()
{
    // With no active window this is null and the dialog becomes a top-level window.
    QWidget* parent = QApplication::activeWindow();
    return std::make_unique<TfmFilter>(this, parent);
}

// ---------------------------------------------------------------- window

TfmFieldsSet::TfmFieldsSet(TFieldsSet* component, QWidget* parent) : QDialog(parent), m_component(component)
{
    // Execute deletes the window itself once exec has returned; closing must not delete it first.
    setAttribute(Qt::WA_DeleteOnClose, false);
}

TfmFieldsSet::~TfmFieldsSet()
{
    // The bracket and the snapshot stay balanced in every path. Closing the
    // bracket may ask for the filter to be applied: the request waits under
    // the apply lock, since applying reads the table and a destructor must
    // not fail.
    if (m_bracketOpen) {
        TFieldsSetModel::ApplyLock lock(m_component->panel().model());
        m_component->fields().endUpdate();
    }
    // These callbacks capture the window, and the panel outlives it; clearing them keeps later
    // rebuilds or resizes from calling into a destroyed window.
    m_component->panel().onRebuild = nullptr;
    m_component->panel().onContentWidth = nullptr;
    m_component->panel().onContentHeight = nullptr;
}

void TfmFieldsSet::prepare()
{
    // Looks up by object name anywhere below the window, so prepare only works after the
    // subclass's setupUi; a name that is missing gives nullptr.
    const auto find = [this](const char* name) { return findChild<QWidget*>(QLatin1String(name)); };
    paTop = find("paTop");
    paClear = find("paClear");
    paSetup = find("paSetup");
    paHelp = find("paHelp");
    paNext = find("paNext");
    paBottom = find("paBottom");
    connect(findChild<QPushButton*>(QStringLiteral("bbClear")), &QPushButton::clicked, this,
            [this] { Dialogs::guarded(this, [this] { bbClearClick(); }); });
    connect(findChild<QPushButton*>(QStringLiteral("bbSetup")), &QPushButton::clicked, this,
            [this] { Dialogs::guarded(this, [this] { bbSetupClick(); }); });
    connect(findChild<QPushButton*>(QStringLiteral("bbHelp")), &QPushButton::clicked, this,
            [this] { bbHelpClick(); });
    // "OK" goes through accept into done(Accepted), where text still being typed is taken over
    // first.
    connect(findChild<QPushButton*>(QStringLiteral("bbOk")), &QPushButton::clicked, this, &QDialog::accept);
    connect(findChild<QPushButton*>(QStringLiteral("bbCancel")), &QPushButton::clicked, this,
            &QDialog::reject);

    // Kept before layOut can replace the title, so an empty component title falls back to the
    // form's own.
    m_ownCaption = windowTitle();
    setWindowIcon(m_component->icon());
    // prepare runs from the subclass constructor's body, so the virtual call already reaches
    // TfmFilter::updateOptions.
    updateOptions();

    // The panel moves into the window for as long as the window exists.
    TPanelFieldsSet& panel = m_component->panel();
    QWidget* place = find("paFields");
    // The 1-pixel margins on each side are the "+ 2" in the size callbacks below and in layOut.
    auto* layout = new QVBoxLayout(place);
    layout->setContentsMargins(1, 1, 1, 1);
    panel.setParent(place);
    layout->addWidget(&panel);
    panel.show();
    // Model rebuilds go through the window, so it resizes around the new content; rebuildRows
    // defers to this instead of laying out alone.
    panel.onRebuild = [this] { layOut(); };
    const int border = panel.borderWidth;
    // Example: host width 400 and border 2 give a window width of 406. On a screen area at x 0
    // with width 1920 and a frame width of 420, the window moves to x = 750.
    panel.onContentWidth = [this, border](int w) {
        resize(w + 2 * border + 2, height());
        if (const QScreen* s = screen()) {
            const QRect a = s->availableGeometry();
            move(a.x() + (a.width() - frameGeometry().width()) / 2, y());
        }
    };
    panel.onContentHeight = [this, border](int h) {
        // The top bar counts only while visible, the same as in largestHeight.
        const int bars = paBottom->height() + (paTop->isVisibleTo(this) ? paTop->height() : 0);
        resize(width(), h + bars + 2 * border + 2);
        if (const QScreen* s = screen()) {
            const QRect a = s->availableGeometry();
            move(x(), a.y() + (a.height() - frameGeometry().height()) / 2);
        }
    };
    layOut();
}

void TfmFieldsSet::updateOptions()
{
    const TStateOptions o = m_component->options();
    // A bit test: DefaultStateOptions 27 = 1|2|8|16 shows Clear and Setup but hides Help (4).
    paClear->setVisible(o & soClear);
    paSetup->setVisible(o & soSetup);
    paHelp->setVisible(o & soHelp);
    arrangeTopBar();
}

void TfmFieldsSet::arrangeTopBar()
{
    // The panels of the top bar stand side by side from the left: one that
    // is hidden leaves no gap.
    int x = 0;
    // The top bar's direct children, in the order findChildren returns them.
    for (QWidget* w : paTop->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (w->isHidden())
            continue;
        w->move(x, 0);
        x += w->width();
    }
}

void TfmFieldsSet::layOut()
{
    TPanelFieldsSet& panel = m_component->panel();
    const TFSStyleOptions& style = panel.styleOptions();
    setWindowTitle(m_component->title.isEmpty() ? m_ownCaption : m_component->title);
    QPalette p = palette();
    if (!style.parentColor)
        p.setColor(QPalette::Window, style.color);
    setPalette(p);
    setAutoFillBackground(true);
    if (!style.parentTextFont)
        setFont(style.textFont);
    QFont bars = style.parentFont ? font() : style.font;
    // The bars keep at most 14 points even when the style's font is larger.
    if (bars.pointSizeF() > 14)
        bars.setPointSizeF(14);
    paTop->setFont(bars);
    paBottom->setFont(bars);

    // Falls back to 1024×768 when the window has no screen.
    const QRect screenArea = screen() ? screen()->availableGeometry() : QRect(0, 0, 1024, 768);
    // Before the window is shown these frame differences can be 0, which is why showEvent lays out
    // once more.
    const int frameWidth = frameGeometry().width() - width();
    const int frameHeight = frameGeometry().height() - height();
    const int border = panel.borderWidth;
    panel.minContentWidth = 320;
    // Example: screen width 1920, horzMargin 0, frame width 16 and border 2 give 1920 − 0 − 16 − 4
    // − 2 = 1898.
    panel.largestWidth = screenArea.width() - m_component->horzMargin - frameWidth - 2 * border - 2;
    panel.largestHeight = screenArea.height() - m_component->vertMargin - frameHeight - paBottom->height() -
                          2 * border - 2 - (paTop->isVisibleTo(this) ? paTop->height() : 0);
    // Only during this call does the panel report host sizes and keep 320 as its minimum width; a
    // user resize lays out without either.
    panel.sizesHost = true;
    panel.layOut();
    panel.sizesHost = false;
    panel.minContentWidth = 0;
}

void TfmFieldsSet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only the first show lays out again and opens the bracket, so one window takes one snapshot.
    if (!m_activated) {
        m_activated = true;
        layOut(); // again, now that the window's frame is known
        FormActivate();
    }
}

void TfmFieldsSet::FormActivate()
{
    TFieldsList& fields = m_component->fields();
    fields.beginUpdate(); // nothing commits until the window closes
    // This marks an endUpdate as owed; done or the destructor pays it, whichever comes first.
    m_bracketOpen = true;
    const TFieldsSetModel& model = m_component->panel().model();
    m_snapshot.clear();
    for (int i = 0; i < fields.count(); ++i) {
        const TFieldRecord& r = *fields.at(i);
        if (r.recordKind() != rkData)
            continue;
        // Only data records with a set value are remembered: a value(0) for coOne, or either value
        // for coTwo. All others come back empty on cancel.
        const TCountType count = model.effectiveCount(r);
        if ((count == coOne && !r.value(0).isNull()) ||
            (count == coTwo && (!r.value(0).isNull() || !r.value(1).isNull())))
            m_snapshot.push_back({r.fieldName(), {r.value(0), r.value(1)}});
    }
    // The snapshot is taken first, so a cancel restores the earlier values even though every
    // record starts empty here.
    if (!m_component->autoSaveValues())
        for (int i = 0; i < fields.count(); ++i)
            for (int k = 0; k < 2; ++k)
                fields.at(i)->setValue(k, QVariant());
    m_component->panel().focusFirst();
    if (m_component->onFormActivate)
        m_component->onFormActivate(m_component);
    activated();
}

void TfmFieldsSet::done(int result)
{
    TFieldsList& fields = m_component->fields();
    // Text still being typed in the focused field is taken over; a text
    // that is no value keeps the window open with the field to correct.
    if (result == QDialog::Accepted) {
        // The focused field's text, or that of the field parked as pending when focus moved to a
        // button, becomes its value. If that throws, guarded returns false and the window stays
        // open on the selected text.
        if (TFieldRecordEdit* edit = m_component->panel().pendingEdit())
            if (!Dialogs::guarded(this, [&] { m_component->panel().editExited(edit); }))
                return;
    }
    if (m_component->onFormClose) {
        // A result other than Accepted or Rejected arrives as csKeepOpen. The handler may change
        // the state, and csKeepOpen returns without closing and leaves the bracket open.
        TCloseState state = result == QDialog::Accepted   ? TCloseState::csConfirm
                            : result == QDialog::Rejected ? TCloseState::csCancel
                                                          : TCloseState::csKeepOpen;
        m_component->onFormClose(m_component, state);
        if (state == TCloseState::csKeepOpen)
            return;
        result = state == TCloseState::csConfirm ? QDialog::Accepted : QDialog::Rejected;
    }
    if (result == QDialog::Rejected) {
        // "Abbruch": the values from before the opening, empty where there
        // were none.
        for (int i = 0; i < fields.count(); ++i) {
            TFieldRecord* r = fields.at(i);
            // Names match without regard to case, e.g. a field "Name" takes the values remembered
            // under "NAME"; a field without an entry gets two empty values.
            const auto it = std::find_if(m_snapshot.begin(), m_snapshot.end(), [r](const Remembered& s) {
                return s.fieldName.compare(r->fieldName(), Qt::CaseInsensitive) == 0;
            });
            for (int k = 0; k < 2; ++k)
                r->setValue(k, it != m_snapshot.end() ? it->values[k] : QVariant());
        }
        fields.clearFlags(TFieldsList::cfFilter);
    }
    m_snapshot.clear();
    if (m_bracketOpen) {
        m_bracketOpen = false;
        fields.endUpdate(); // commits; the filter applies when Execute releases its lock
    }
    // The subclass sees the result while the window and its controls still exist.
    closing(result);
    QDialog::done(result);
}

void TfmFieldsSet::bbClearClick()
{
    TFieldsList& fields = m_component->fields();
    // This nested bracket groups the clearing of both values of every record, not only data
    // records.
    fields.beginUpdate();
    for (int i = 0; i < fields.count(); ++i)
        for (int k = 0; k < 2; ++k)
            fields.at(i)->setValue(k, QVariant());
    fields.endUpdate();
}

void TfmFieldsSet::bbSetupClick()
{
    m_component->Setup();
}

void TfmFieldsSet::bbHelpClick()
{
    Help::showTopic(this, m_component->helpContext);
}

// ---------------------------------------------------------------- filter window

TfmFilter::TfmFilter(TDBFilterDialog* component, QWidget* parent) : TfmFieldsSet(component, parent)
{
    // The form object is local, but the widgets it built belong to this window, so the kept check
    // box pointer stays valid.
    Ui::TfmFilter form;
    form.setupUi(this);
    m_filtered = form.cbFiltered;
    prepare();
}

void TfmFilter::updateOptions()
{
    TfmFieldsSet::updateOptions();
    const TStateOptions o = component()->options();
    // The top bar shows when any of Clear, Setup or Filter is on; Help alone does not show it.
    paTop->setVisible(o & (soClear | soSetup | soFilter));
    findChild<QWidget*>(QStringLiteral("paFiltered"))->setVisible(o & soFilter);
    // Arranged again, since the base class arranged the bar before paFiltered's visibility
    // changed.
    arrangeTopBar();
}

void TfmFilter::activated()
{
    m_filtered->setChecked(static_cast<TDBFilterDialog*>(component())->filtered());
}

void TfmFilter::closing(int result)
{
    auto* c = static_cast<TDBFilterDialog*>(component());
    // The check box is written only on "OK" and only when a data source with a data set exists;
    // otherwise its state is dropped.
    if (result == QDialog::Accepted && c->dataSource() && c->dataSource()->dataSet())
        c->setFiltered(m_filtered->isChecked());
}
