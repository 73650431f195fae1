#include "JournalForm.h"

#include "db/Errors.h"
#include "db/NumText.h"
#include "platform/Dialogs.h"

#include <QHeaderView>
#include <QLocale>

namespace
{

std::function<void(TJournalForm&)>& dialogHook()
{
    static std::function<void(TJournalForm&)> hook;
    return hook;
}

enum Column { Entry, Time, User, Kind, Nr, Changes, ColumnCount };

} // namespace

TJournalModel::TJournalModel(TJournalList& list, QObject* parent) : QAbstractTableModel(parent), m_list(list)
{
}

int TJournalModel::rowCount(const QModelIndex& parent) const
{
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
                                   QStringLiteral("Nr"),       QStringLiteral("Änderungen")};
    return heads.value(section);
}

void TJournalModel::reload()
{
    beginResetModel();
    endResetModel();
}

TJournalForm::TJournalForm(const QString& tablePath, QWidget* parent)
    : QDialog(parent), m_list(std::make_unique<TJournalList>(tablePath))
{
    setupUi(this);
    m_model = std::make_unique<TJournalModel>(*m_list);
    EntryView->setModel(m_model.get());
    EntryView->verticalHeader()->hide();
    EntryView->verticalHeader()->setDefaultSectionSize(EntryView->fontMetrics().height() + 6);
    EntryView->horizontalHeader()->setStretchLastSection(true);
    const int widths[] = {60, 130, 90, 100, 60};
    for (int c = 0; c < 5; ++c)
        EntryView->setColumnWidth(c, widths[c]);
    connect(ShowButton, &QPushButton::clicked, this,
            [this] { Dialogs::guarded(this, [this] { showNumber(); }); });
    connect(AllButton, &QPushButton::clicked, this,
            [this] { Dialogs::guarded(this, [this] { showAll(); }); });
    connect(PrintButton, &QPushButton::clicked, this, [this] {
        m_action = Action::Print;
        accept();
    });
    connect(CsvButton, &QPushButton::clicked, this, [this] {
        m_action = Action::Csv;
        accept();
    });
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);
    updateCount();
}

TJournalForm::~TJournalForm() = default;

void TJournalForm::showNumber()
{
    const QString text = NrEdit->text().trimmed();
    if (text.isEmpty()) {
        showAll();
        return;
    }
    const std::optional<qint32> nr = NumText::parseInt(text);
    if (!nr || *nr < 1) {
        Dialogs::showInformation(this, windowTitle(),
                                 QStringLiteral("'%1' ist keine Quittungsnummer.").arg(text));
        NrEdit->setFocus();
        return;
    }
    m_list->narrow(*nr);
    m_model->reload();
    updateCount();
}

void TJournalForm::showAll()
{
    NrEdit->clear();
    m_list->narrow(0);
    m_model->reload();
    updateCount();
}

void TJournalForm::updateCount()
{
    const qint64 n = m_list->count();
    const QString entries = n == 1 ? QStringLiteral("1 Eintrag")
                                   : QStringLiteral("%1 Einträge").arg(QLocale(QLocale::German).toString(n));
    CountLabel->setText(m_list->narrowedTo() == 0
                            ? entries
                            : QStringLiteral("%1 zu Quittung Nr. %2").arg(entries).arg(m_list->narrowedTo()));
    PrintButton->setEnabled(n > 0);
    CsvButton->setEnabled(n > 0);
}

void TJournalForm::setDialogHookForTesting(std::function<void(TJournalForm&)> hook)
{
    dialogHook() = std::move(hook);
}

void TJournalForm::callHook(TJournalForm& form)
{
    if (dialogHook())
        dialogHook()(form);
}
