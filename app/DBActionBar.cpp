#include "DBActionBar.h"

#include "base/Errors.h"
#include "db/Table.h"
#include "platform/Dialogs.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QToolButton>

namespace
{

struct Kind {
    const char* name;
    const char* caption;
    const char* hint;
    const char* picture; // the glyph's resource; empty: none
};
const Kind Kinds[ActionBarBtnCount] = {
    {"sbFirst", "Erster", "Erster Datensatz", ":/pictures/FLATBN_FIRST.svg"},
    {"sbPrior", "Vorheriger", "Vorheriger Datensatz", ":/pictures/FLATBN_PRIOR.svg"},
    {"sbNext", "Nächster", "Nächster Datensatz", ":/pictures/FLATBN_NEXT.svg"},
    {"sbLast", "Letzter", "Letzter Datensatz", ":/pictures/FLATBN_LAST.svg"},
    {"sbInsert", "Neu", "Neuer Datensatz", ":/pictures/FLATBN_INSERT.svg"},
    {"sbCopy", "Kopieren", "Datensatz kopieren", ""},
    {"sbDelete", "Löschen", "Datensatz löschen", ":/pictures/FLATBN_DELETE.svg"},
    {"sbEdit", "Ändern", "Datensatz ändern", ":/pictures/FLATBN_EDIT.svg"},
    {"sbFilter", "Filter", "Datensätze filtern", ""},
    {"sbFind", "Suchen", "Datensatz suchen", ""},
    {"sbPrint", "Drucken", "Datensätze drucken", ""},
    {"sbExport", "Exportieren", "Datensätze exportieren", ""},
    {"sbPost", "Speichern", "Änderungen speichern", ":/pictures/FLATBN_POST.svg"},
    {"sbCancel", "Abbrechen", "Änderungen verwerfen", ":/pictures/FLATBN_CANCEL.svg"},
    {"sbRefresh", "Aktualisieren", "Daten neu lesen", ":/pictures/FLATBN_REFRESH.svg"},
    {"sbChoice", "Auswahl", "Auswählen", ""},
    {"sbClear", "Leeren", "Feld leeren", ""},
};

} // namespace

TDBActionBar::TDBActionBar(QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
    // A bar of buttons looks like a button face, whatever the window behind
    // it: its captions stay readable on a dark window.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    setForegroundRole(QPalette::ButtonText);
    for (int k = 0; k < ActionBarBtnCount; ++k) {
        auto* b = new QToolButton(this);
        b->setObjectName(QLatin1String(Kinds[k].name));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setAutoRaise(m_flat);
        b->setFocusPolicy(Qt::NoFocus);
        if (k == sbCopy) {
            // Two pictures, as the copy glyph's resource holds them.
            QIcon icon;
            icon.addFile(QStringLiteral(":/pictures/dab_COPY.svg"), QSize(16, 16), QIcon::Normal);
            icon.addFile(QStringLiteral(":/pictures/dab_COPY_DISABLED.svg"), QSize(16, 16), QIcon::Disabled);
            b->setIcon(icon);
        } else if (*Kinds[k].picture) {
            b->setIcon(QIcon(QString::fromLatin1(Kinds[k].picture)));
        }
        connect(b, &QToolButton::clicked, this, [this, k] { btnClick(TActionBarBtn(k)); });
        b->hide();
        m_buttons[size_t(k)] = b;
    }
    applyTexts();
    updateForData();
}

void TDBActionBar::setDataSource(TDataSource* source)
{
    TDataLink::setDataSource(source);
    activeChanged();
}

void TDBActionBar::setVisibleButtons(const QStringList& kinds)
{
    m_visible.clear();
    for (int k = 0; k < ActionBarBtnCount; ++k)
        if (kinds.contains(QLatin1String(Kinds[k].name)))
            m_visible.insert(TActionBarBtn(k));
    layoutButtons();
}

QStringList TDBActionBar::visibleButtonNames() const
{
    QStringList out;
    for (int k = 0; k < ActionBarBtnCount; ++k)
        if (m_visible.contains(TActionBarBtn(k)))
            out << QLatin1String(Kinds[k].name);
    return out;
}

void TDBActionBar::setCaptions(const QStringList& captions)
{
    m_captions = captions;
    applyTexts();
}

void TDBActionBar::setHints(const QStringList& hints)
{
    m_hints = hints;
    applyTexts();
}

void TDBActionBar::setShowCaption(bool on)
{
    m_showCaption = on;
    applyTexts();
}

void TDBActionBar::setFlat(bool on)
{
    m_flat = on;
    for (QToolButton* b : m_buttons)
        b->setAutoRaise(on);
}

void TDBActionBar::applyTexts()
{
    for (int k = 0; k < ActionBarBtnCount; ++k) {
        const QString caption = m_captions.value(k);
        const QString hint = m_hints.value(k);
        QToolButton* b = m_buttons[size_t(k)];
        b->setText(caption.isEmpty() ? QString::fromUtf8(Kinds[k].caption) : caption);
        b->setToolTip(hint.isEmpty() ? QString::fromUtf8(Kinds[k].hint) : hint);
        b->setToolButtonStyle(m_showCaption ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    }
}

// The shown buttons share the bar's width; the others wait beyond it.
void TDBActionBar::layoutButtons()
{
    const int n = std::max(int(m_visible.size()), 1);
    const int w = width() / n;
    int x = 0;
    for (int k = 0; k < ActionBarBtnCount; ++k) {
        QToolButton* b = m_buttons[size_t(k)];
        if (m_visible.contains(TActionBarBtn(k))) {
            b->setGeometry(x, 0, w, height());
            b->show();
            x += w;
        } else {
            b->hide();
        }
    }
}

void TDBActionBar::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    layoutButtons();
}

void TDBActionBar::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        activeChanged();
}

// ---------------------------------------------------------------- enabling

void TDBActionBar::activeChanged()
{
    updateForData();
    updateForEditing();
}

void TDBActionBar::recordChanged(TField* field)
{
    if (!field)
        updateForData();
}

// Each update overwrites the one before: the state follows the rule of the
// last event.
void TDBActionBar::updateForData()
{
    TTable* t = dataSet();
    const bool open = isEnabled() && active() && t;
    const bool modify = open && t->canModify();
    const bool empty = !open || t->isEmpty();
    for (int k = 0; k < ActionBarBtnCount; ++k) {
        bool on = open;
        switch (k) {
        case sbFirst:
        case sbPrior:
            on = open && !t->bof();
            break;
        case sbNext:
        case sbLast:
            on = open && !t->eof();
            break;
        case sbCopy:
        case sbDelete:
        case sbEdit:
            on = modify && !empty;
            break;
        case sbInsert:
        case sbRefresh:
            on = modify;
            break;
        case sbPost:
        case sbCancel:
            continue; // the editing rule decides
        default:
            break;
        }
        m_buttons[size_t(k)]->setEnabled(on);
    }
    if (!open)
        for (QToolButton* b : m_buttons)
            b->setEnabled(false);
}

void TDBActionBar::updateForEditing()
{
    TTable* t = dataSet();
    const bool open = isEnabled() && active() && t;
    const bool modify = open && t->canModify();
    const bool editing = open && TDataLink::editing();
    const auto set = [this](TActionBarBtn k, bool on) { m_buttons[size_t(k)]->setEnabled(on); };
    set(sbInsert, modify);
    set(sbRefresh, modify);
    set(sbEdit, modify && !editing);
    set(sbCopy, modify && !editing);
    set(sbPost, modify && editing);
    set(sbCancel, modify && editing);
}

// ---------------------------------------------------------------- clicks

void TDBActionBar::btnClick(TActionBarBtn kind)
{
    TTable* t = dataSet();
    if (!t || !active())
        return;
    // The library behind the original bar swallowed every error here; a
    // failure is shown instead, so that nothing fails unnoticed.
    Dialogs::guarded(window(), [&] {
        bool canClick = true;
        if (beforeAction)
            beforeAction(this, kind, canClick);
        if (!canClick)
            return;
        run(kind);
        if (onClick)
            onClick(this, kind);
    });
}

void TDBActionBar::run(TActionBarBtn kind)
{
    TTable* t = dataSet();
    switch (kind) {
    case sbFirst:
        t->first();
        break;
    case sbPrior:
        t->prior();
        break;
    case sbNext:
        t->next();
        break;
    case sbLast:
        t->last();
        break;
    case sbInsert:
        t->insert();
        break;
    case sbCopy:
        copy();
        break;
    case sbDelete:
        t->checkDeletable(); // a final receipt is refused before anything is asked
        if (!confirmDelete || Dialogs::confirm(window(), QApplication::applicationDisplayName(),
                                               QStringLiteral("Datensatz löschen?")))
            t->deleteRecord();
        break;
    case sbEdit:
        t->edit();
        break;
    case sbPost:
        t->post();
        break;
    case sbCancel:
        t->cancel();
        break;
    case sbRefresh:
        t->refresh();
        break;
    default:
        break; // filter, find, print, export, choice and clear have their own dialogs elsewhere
    }
}

// The values of every field of the current record, the number aside, into a
// new record that is left unposted. A receipt in edit is stored first (by
// the save sequence, as every implicit post) and the copy takes what was
// stored; a new record nobody has typed into yet is dropped and gives an
// empty copy, as its own values would. A copy that fails drops its new
// record and returns to the record it came from.
void TDBActionBar::copy()
{
    TTable* t = dataSet();
    const bool untouchedNew = t->state() == TDataSetState::dsInsert && !t->hasPendingChanges();
    t->checkBrowseMode();
    const TBookmark from = t->bookmark();
    std::vector<QVariant> values;
    for (int i = 0; i < t->fieldCount(); ++i)
        values.push_back(untouchedNew || t->isEmpty() ? QVariant() : t->field(i)->value());
    t->insert();
    try {
        for (int i = 0; i < t->fieldCount(); ++i) {
            TField* f = t->field(i);
            if (f->dataType() != ftAutoInc) // the engine numbers the copy when it is saved
                f->setValue(values[size_t(i)]);
        }
        if (onEditRecord)
            onEditRecord(this, true);
    } catch (...) {
        t->cancel();
        if (from && t->bookmarkValid(from))
            t->gotoBookmark(from);
        throw;
    }
}
