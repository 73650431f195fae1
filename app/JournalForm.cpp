/*
 * Shows a book's change journal for the receipt table in a window that stays open beside the main
 * one. TJournalList reads, filters and orders the entries, and TJournalModel fetches each row from
 * it as the view paints. TJournalForm turns the filter fields, column-head clicks and a
 * once-a-second timer into new reads of the list. Each reread keeps the current entry by its
 * number, resets the model and refreshes the count line, the title and the buttons. openEntry
 * opens a separate dialog per entry with its fields before and after and its hashes.
 */
#include "JournalForm.h"

#include "base/Shown.h"
#include "db/Book.h"
#include "db/Schema.h"

#include "base/Errors.h"
#include "db/NumText.h"
#include "db/journal/JournalText.h"
#include "platform/Dialogs.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>

#include "ui_JournalEntryDialog.h"

namespace
{

std::function<void(TJournalForm&)>& dialogHook()
{
    static std::function<void(TJournalForm&)> hook;
    return hook;
}

// Used for numbers with thousands separators: 1500 shows as "1.500".
const QLocale German(QLocale::German, QLocale::Germany);

// The kinds the filter offers, after "alle Arten".
constexpr ChangeJournal::Kind Kinds[] = {ChangeJournal::Kind::New,
                                         ChangeJournal::Kind::Changed,
                                         ChangeJournal::Kind::Deleted,
                                         ChangeJournal::Kind::Storno,
                                         ChangeJournal::Kind::Festschreibung,
                                         ChangeJournal::Kind::Uebernahme,
                                         ChangeJournal::Kind::Zurueckspielen,
                                         ChangeJournal::Kind::Umstellung};

} // namespace

TJournalModel::TJournalModel(TJournalList& list, QObject* parent) : QAbstractTableModel(parent), m_list(list)
{
}

int TJournalModel::rowCount(const QModelIndex& parent) const
{
    // The list counts in qint64, so the count is capped at the largest int the view can take.
    return parent.isValid() ? 0 : int(std::min<qint64>(m_list.count(), std::numeric_limits<int>::max()));
}

int TJournalModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TJournalModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(
            (index.column() == Entry || index.column() == Nr ? Qt::AlignRight : Qt::AlignLeft) |
            Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    // A row that cannot be read just now shows empty rather than throwing
    // out of the view's painting.
    TJournalList::Row row;
    try {
        // Every call reads from the list; the model keeps no copy of the rows.
        row = m_list.row(index.row());
    } catch (...) {
        return {};
    }
    switch (index.column()) {
    case Entry:
        return QString::number(row.number);
    case Time:
        return row.time;
    case User:
        return row.user;
    case Kind:
        return row.kind;
    case Nr:
        // A receipt number of 0 shows as an empty cell.
        return row.nr == 0 ? QString() : QString::number(row.nr);
    case Changes:
        return row.changes;
    default:
        return {};
    }
}

QVariant TJournalModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const QStringList heads{QStringLiteral("Eintrag"),  QStringLiteral("Zeit"),
                                   QStringLiteral("Benutzer"), QStringLiteral("Art"),
                                   QStringLiteral("Nr."),      QStringLiteral("Änderungen")};
    // A section outside the six heads gets an empty string from value().
    return heads.value(section);
}

void TJournalModel::reload()
{
    // Nothing changes between begin and end because the list was already read anew; the reset
    // makes the view drop all rows and ask again.
    beginResetModel();
    endResetModel();
}

TJournalForm::TJournalForm(const TBook& book, QWidget* parent)
    : QDialog(parent), m_list(std::make_unique<TJournalList>(book, Schema::receiptTable()))
{
    setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    KindCombo->addItem(QStringLiteral("alle Arten"));
    for (const ChangeJournal::Kind k : Kinds)
        KindCombo->addItem(ChangeJournal::kindName(k), int(k));
    // The model holds a reference to *m_list; it is declared after m_list, so it is destroyed
    // first.
    m_model = std::make_unique<TJournalModel>(*m_list);
    EntryView->setModel(m_model.get());
    EntryView->verticalHeader()->hide();
    EntryView->verticalHeader()->setDefaultSectionSize(EntryView->fontMetrics().height() + 6);
    QHeaderView* header = EntryView->horizontalHeader();
    header->setStretchLastSection(true);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    // Only the starting indicator; orderBy works from the list's own order, not from this.
    header->setSortIndicator(TJournalModel::Entry, Qt::DescendingOrder);
    // Widths for the first five columns; the last one stretches.
    const int widths[] = {70, 140, 90, 110, 60};
    for (int c = 0; c < 5; ++c)
        EntryView->setColumnWidth(c, widths[c]);
    connect(header, &QHeaderView::sectionClicked, this,
            [this](int column) { Dialogs::guarded(this, [&] { orderBy(column); }); });
    connect(EntryView, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& i) { openEntry(i.row()); });
    connect(ShowButton, &QPushButton::clicked, this,
            [this] { Dialogs::guarded(this, [this] { applyFilter(); }); });
    connect(AllButton, &QPushButton::clicked, this,
            [this] { Dialogs::guarded(this, [this] { showAll(); }); });
    connect(OpenButton, &QPushButton::clicked, this, [this] { openEntry(EntryView->currentIndex().row()); });
    connect(PrintButton, &QPushButton::clicked, this, &TJournalForm::printRequested);
    connect(CsvButton, &QPushButton::clicked, this, &TJournalForm::csvRequested);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::close);
    // New entries, from this program or another, appear as they come.
    m_follow.setInterval(1000);
    // The timer is a member, so it stops with the window.
    connect(&m_follow, &QTimer::timeout, this, [this] {
        try {
            follow();
        } catch (...) {
            // The book is busy just now; the next tick reads again.
        }
    });
    m_follow.start();
    updateCount();
}

TJournalForm::~TJournalForm() = default;

QString TJournalForm::title() const
{
    // 0 means the journal is not narrowed to one receipt.
    const qint64 nr = m_list->narrowedTo();
    return nr == 0 ? QStringLiteral("Änderungsprotokoll")
                   : QStringLiteral("Änderungsprotokoll Quittung Nr. %1").arg(nr);
}

void TJournalForm::reread(const std::function<void()>& read)
{
    // The entry that was current stays current where the list still holds it.
    const int current = EntryView->currentIndex().row();
    // The current entry is remembered by its number, not its row, because a new filter or order
    // moves rows: entry 57 in row 3 may sit in row 54 after the order is reversed, and indexOf
    // finds it there. If it is gone (-1), nothing is made current.
    const qint64 entry = current >= 0 ? m_list->row(current).number : 0;
    read();
    m_model->reload();
    if (const qint64 at = entry ? m_list->indexOf(entry) : -1; at >= 0)
        EntryView->setCurrentIndex(m_model->index(int(at), 0));
    updateCount();
}

void TJournalForm::follow()
{
    // Only the question whether the journal grew, unless it did.
    const int current = EntryView->currentIndex().row();
    const qint64 entry = current >= 0 ? m_list->row(current).number : 0;
    // When nothing new has come, the model is not reset, so the view's selection and scroll
    // position stay as they are.
    if (!m_list->follow())
        return;
    m_model->reload();
    if (const qint64 at = entry ? m_list->indexOf(entry) : -1; at >= 0)
        EntryView->setCurrentIndex(m_model->index(int(at), 0));
    updateCount();
}

void TJournalForm::applyFilter()
{
    TJournalList::Filter f;
    const QString text = NrEdit->text().trimmed();
    if (!text.isEmpty()) {
        // "12" filters on receipt 12; text that is not a number, or "0", is refused with a
        // message.
        const std::optional<qint32> nr = NumText::parseInt(text);
        if (!nr || *nr < 1) {
            Dialogs::showInformation(this, windowTitle(),
                                     QStringLiteral("„%1“ ist keine Quittungsnummer.").arg(text));
            NrEdit->setFocus();
            NrEdit->selectAll();
            return;
        }
        f.nr = *nr;
    }
    // An empty date leaves that end of the period open.
    for (TDateField* field : {DateFrom, DateTo}) {
        // Only filled-in date fields are checked; an empty one gives an invalid date, which leaves
        // that end of the period open.
        if (!field->text().trimmed().isEmpty() && !checkDays(this, {field}))
            return;
    }
    f.from = DateFrom->date();
    f.to = DateTo->date();
    if (f.from.isValid() && f.to.isValid() && f.to < f.from) {
        Dialogs::showInformation(this, windowTitle(),
                                 QStringLiteral("Das Datum „bis“ liegt vor dem Datum „vom“."));
        DateTo->setFocus();
        return;
    }
    // Item 0 leaves f.kind unset, so every kind is shown.
    if (KindCombo->currentIndex() > 0)
        f.kind = ChangeJournal::Kind(KindCombo->currentData().toInt());
    // The filter changes but the current order is kept.
    reread([&] { m_list->show(f, m_list->order()); });
}

void TJournalForm::showAll()
{
    NrEdit->clear();
    DateFrom->clear();
    DateTo->clear();
    KindCombo->setCurrentIndex(0);
    // The fields are emptied and the whole list is shown in the same order.
    reread([this] { m_list->show({}, m_list->order()); });
}

// A click on a column's head orders by it, a second click the other way
// round; what the changes say is no order.
void TJournalForm::orderBy(int column)
{
    // Maps the view's first five columns to the list's columns; Changes has no entry here.
    static const TJournalList::Column columns[] = {TJournalList::Column::Entry, TJournalList::Column::Time,
                                                   TJournalList::Column::User, TJournalList::Column::Kind,
                                                   TJournalList::Column::Nr};
    TJournalList::Order order = m_list->order();
    // The header has already moved its indicator to the clicked column, so it is put back on the
    // column the list is really ordered by.
    if (column < 0 || column >= TJournalModel::Changes) {
        EntryView->horizontalHeader()->setSortIndicator(
            int(std::find(std::begin(columns), std::end(columns), order.column) - std::begin(columns)),
            order.descending ? Qt::DescendingOrder : Qt::AscendingOrder);
        return;
    }
    const TJournalList::Column chosen = columns[column];
    // The first click on a column orders as users expect of it: the newest
    // entry, the latest time first; names and kinds from A.
    order.descending = order.column == chosen
                           ? !order.descending
                           : (chosen == TJournalList::Column::Entry || chosen == TJournalList::Column::Time);
    order.column = chosen;
    EntryView->horizontalHeader()->setSortIndicator(column, order.descending ? Qt::DescendingOrder
                                                                             : Qt::AscendingOrder);
    // The current filter stays; only the order changes.
    reread([&] { m_list->show(m_list->filter(), order); });
}

void TJournalForm::updateCount()
{
    const qint64 n = m_list->count();
    // One entry reads "1 Eintrag"; 1500 reads "1.500 Einträge".
    const QString entries =
        n == 1 ? QStringLiteral("1 Eintrag") : QStringLiteral("%1 Einträge").arg(German.toString(n));
    const TJournalList::Filter& f = m_list->filter();
    QStringList what;
    if (f.nr != 0)
        what << QStringLiteral("zu Quittung Nr. %1").arg(f.nr);
    if (f.from.isValid())
        what << QStringLiteral("vom %1").arg(Shown::date(f.from));
    if (f.to.isValid())
        what << QStringLiteral("bis %1").arg(Shown::date(f.to));
    if (f.kind)
        what << QStringLiteral("der Art „%1“").arg(ChangeJournal::kindName(*f.kind));
    // The filter parts follow the count, for example "12 Einträge zu Quittung Nr. 5 vom …".
    CountLabel->setText(what.isEmpty() ? entries : entries + QLatin1Char(' ') + what.join(QLatin1Char(' ')));
    setWindowTitle(title());
    // With no rows there is nothing to print, export or open.
    PrintButton->setEnabled(n > 0);
    CsvButton->setEnabled(n > 0);
    OpenButton->setEnabled(n > 0);
}

void TJournalForm::keyPressEvent(QKeyEvent* event)
{
    // Return on the list opens the entry rather than closing the window.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && focusWidget() == EntryView) {
        openEntry(EntryView->currentIndex().row());
        return;
    }
    QDialog::keyPressEvent(event);
}

void TJournalForm::openEntry(int row)
{
    // -1 comes when no row is current.
    if (row < 0)
        return;
    Dialogs::guarded(this, [&] {
        const std::optional<TJournalList::Whole> w = m_list->whole(row);
        // Throwing lets Dialogs::guarded show the message instead of opening an empty dialog.
        if (!w)
            throw EDatabaseError(QStringLiteral("Der Eintrag kann nicht gelesen werden."));
        const TTableDef& def = m_list->table();
        const ChangeJournal::Entry& e = w->entry;
        // Owned by this window and deleted on close; each call opens a new dialog, so several
        // entries can be open side by side.
        auto* dialog = new QDialog(this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        Ui::TJournalEntryDialog ui;
        ui.setupUi(dialog);
        dialog->setWindowTitle(QStringLiteral("Eintrag %1").arg(German.toString(e.number)));
        ui.HeadLabel->setText(QStringLiteral("Eintrag %1 · %2 · %3 · %4%5")
                                  .arg(German.toString(e.number),
                                       e.time.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")),
                                       e.user, ChangeJournal::kindName(e.kind),
                                       e.nr ? QStringLiteral(" · Quittung Nr. %1").arg(e.nr) : QString()));
        // Every field the entry names, before and after, in the table's order.
        QStringList names;
        for (const auto& [name, v] : e.before)
            names << name;
        for (const auto& [name, v] : e.after)
            if (!names.contains(name))
                names << name;
        // Gives an empty string when the field is absent on that side.
        const auto valueIn = [&def](const ChangeJournal::Fields& fields, const QString& name) {
            for (const auto& [n, v] : fields)
                if (n == name)
                    return JournalText::value(def, name, v);
            return QString();
        };
        ui.FieldTable->setRowCount(int(names.size()));
        for (int i = 0; i < names.size(); ++i) {
            const QString before = valueIn(e.before, names[i]), after = valueIn(e.after, names[i]);
            ui.FieldTable->setItem(
                i, 0, new QTableWidgetItem(JournalText::fieldName(def, names[i], JournalText::Names::Shown)));
            ui.FieldTable->setItem(i, 1, new QTableWidgetItem(before));
            ui.FieldTable->setItem(i, 2, new QTableWidgetItem(after));
            // Bold only when both sides exist and differ, so a new or deleted record, with one
            // side empty, shows no bold rows.
            if (!e.before.isEmpty() && !e.after.isEmpty() && before != after)
                for (int c = 0; c < 3; ++c) {
                    QFont bold = ui.FieldTable->font();
                    bold.setBold(true);
                    ui.FieldTable->item(i, c)->setFont(bold);
                }
        }
        ui.FieldTable->verticalHeader()->hide();
        ui.FieldTable->horizontalHeader()->setStretchLastSection(true);
        ui.FieldTable->setColumnWidth(0, 130);
        ui.FieldTable->setColumnWidth(1, 230);
        ui.HashLabel->setText(
            QStringLiteral("Hash: %1\nHash des vorigen Eintrags: %2")
                .arg(w->hash, w->previousHash.isEmpty() ? QStringLiteral("(keiner)") : w->previousHash));
        QObject::connect(ui.ButtonBox, &QDialogButtonBox::rejected, dialog, &QDialog::close);
        dialog->show();
    });
}

void TJournalForm::setDialogHookForTesting(std::function<void(TJournalForm&)> hook)
{
    dialogHook() = std::move(hook);
}

void TJournalForm::callHook(TJournalForm& form)
{
    // Does nothing while no hook is set.
    if (dialogHook())
        dialogHook()(form);
}
