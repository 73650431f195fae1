/*
 * Binds a table's visible rows to a Qt table view. TDataSetModel keeps, per column, the index of
 * the field found by name, plus the row count and the current row, and refreshes them on each
 * table notification with a reset, a dataChanged range or currentRowChanged. TListGrid owns one
 * model, sizes its columns from it and follows currentRowChanged by moving its current index. A
 * row the user picks goes back to the table through moveTo, while m_following stops the grid's own
 * moves from being sent back.
 */
#include "ListGrid.h"

#include "base/Errors.h"
#include "db/Table.h"
#include "platform/Dialogs.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QTimer>

const QString TDataSetModel::UnreadableMark = QStringLiteral("#Fehler");

TDataSetModel::TDataSetModel(QObject* parent) : QAbstractTableModel(parent) {}

void TDataSetModel::setColumns(const QList<TGridColumn>& columns)
{
    // A reset rather than column signals: m_fieldIndex is rebuilt from scratch, so any cell the
    // view holds may now read a different field.
    beginResetModel();
    m_columns = columns;
    resolveFields();
    endResetModel();
}

void TDataSetModel::resolveFields()
{
    m_fieldIndex.clear();
    TTable* t = active() ? dataSet() : nullptr;
    for (const TGridColumn& c : m_columns) {
        // A column whose field the table lacks gets -1, as do all columns while the link is
        // inactive; data() returns an empty value for such cells.
        TField* f = t ? t->findField(c.fieldName) : nullptr;
        m_fieldIndex << (f ? f->index() : -1);
    }
    // rowCount() answers from this cached count, which only resolveFields and rowsChanged update.
    m_rows = t ? t->rowCount() : 0;
    m_currentRow = t ? t->currentRow() : -1;
}

int TDataSetModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int TDataSetModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant TDataSetModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !active())
        return {};
    // value() with -1 also covers a column beyond the list.
    const int fi = m_fieldIndex.value(index.column(), -1);
    if (fi < 0)
        return {};
    TTable* t = dataSet();
    TField* f = t->field(fi);
    switch (role) {
    case Qt::DisplayRole:
        try {
            return f->format(t->rowValue(index.row(), fi), true);
        } catch (const ERendalixError& e) {
            // Rows marked here are painted red on later ForegroundRole queries until rowsChanged
            // or activeChanged clears the set.
            m_unreadable.insert(index.row());
            reportReadError(e.message());
            return UnreadableMark;
        }
    case Qt::ForegroundRole:
        return m_unreadable.contains(index.row()) ? QVariant(QColor(Qt::red)) : QVariant();
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(f->alignment() | Qt::AlignVCenter);
    case Qt::DecorationRole:
    case Qt::ToolTipRole: {
        // The icon goes only into column 0, but the tooltip shows over every cell of the row.
        if (!m_marks || (role == Qt::DecorationRole && index.column() != 0))
            return {};
        // Asked while painting: a mark that cannot be read is none.
        try {
            const RowMark mark = m_marks(index.row());
            if (role == Qt::ToolTipRole)
                return mark.text.isEmpty() ? QVariant() : QVariant(mark.text);
            return mark.icon.isNull() ? QVariant() : QVariant(mark.icon);
        } catch (...) {
            return {};
        }
    }
    default:
        return {};
    }
}

void TDataSetModel::reportReadError(const QString& message) const
{
    // Only the first read error since the last activeChanged is shown. The zero-delay timer opens
    // the dialog after the paint that called data() has returned; with the model as context, the
    // lambda is dropped if the model is destroyed first.
    if (m_reported)
        return;
    m_reported = true;
    QTimer::singleShot(0, const_cast<TDataSetModel*>(this),
                       [message] { Dialogs::showError(QApplication::activeWindow(), message); });
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section >= m_columns.size())
        return {};
    const TGridColumn& c = m_columns[section];
    // An empty title falls back to the field's name.
    return c.title.isEmpty() ? c.fieldName : c.title;
}

void TDataSetModel::activeChanged()
{
    m_unreadable.clear();
    // Clearing the flag lets a newly opened table report its first error again.
    m_reported = false;
    beginResetModel();
    resolveFields();
    endResetModel();
    Q_EMIT currentRowChanged(m_currentRow);
}

void TDataSetModel::rowsChanged()
{
    m_unreadable.clear();
    TTable* t = dataSet();
    const int rows = t->rowCount();
    // Equal counts keep the view: 10 rows before and after give one dataChanged from (0,0) to (9,
    // last column); 10 before and 11 after give a reset.
    if (rows != m_rows) {
        // The table tells of a change once it has happened, so the rows
        // before it cannot be named: the view asks again for what it shows.
        beginResetModel();
        m_rows = rows;
        endResetModel();
    } else if (m_rows > 0 && !m_columns.isEmpty()) {
        Q_EMIT dataChanged(index(0, 0), index(m_rows - 1, int(m_columns.size()) - 1));
    }
    m_currentRow = t->currentRow();
    Q_EMIT currentRowChanged(m_currentRow);
}

// Both notifications are handled as a full refresh of the rows.
void TDataSetModel::dataSetChanged()
{
    rowsChanged();
}

void TDataSetModel::editingChanged()
{
    rowsChanged();
}

void TDataSetModel::dataSetScrolled(int)
{
    // A scroll moves only the current row, so no data is signalled, and the signal is sent only
    // when the row actually moved.
    const int row = dataSet()->currentRow();
    if (row != m_currentRow) {
        m_currentRow = row;
        Q_EMIT currentRowChanged(row);
    }
}

void TDataSetModel::recordChanged(TField*)
{
    const int row = dataSet()->currentRow();
    // Only the current record is repainted; a current row of -1 emits nothing.
    if (row >= 0 && row < m_rows)
        Q_EMIT dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
}

TListGrid::TListGrid(QWidget* parent) : QTableView(parent)
{
    // The model is a member, so it lives exactly as long as the view.
    setModel(&m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::ClickFocus);
    setFrameShape(QFrame::NoFrame);
    setWordWrap(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // A fixed height of the font's line plus 4 pixels gives every row the same height.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    verticalHeader()->setVisible(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultSectionSize(64);
    connect(&m_model, &TDataSetModel::currentRowChanged, this, &TListGrid::followTable);
    // A reset clears the view's current index, so the grid is put back on the table's row after
    // each one.
    connect(&m_model, &QAbstractItemModel::modelReset, this,
            [this] { followTable(m_model.dataSet() ? m_model.dataSet()->currentRow() : -1); });
}

void TListGrid::setDataSource(TDataSource* source)
{
    m_model.setDataSource(source);
    // Reapplied so that widths taken from field display widths come from the new table.
    setColumns(m_model.columns());
}

void TListGrid::setColumns(const QList<TGridColumn>& columns)
{
    m_model.setColumns(columns);
    // Widths are set after the model has the columns, since setColumnWidth needs the sections to
    // exist.
    for (int i = 0; i < columns.size(); ++i)
        setColumnWidth(i, columnWidthPixels(i));
}

int TListGrid::columnWidthPixels(int column) const
{
    const QList<TGridColumn>& columns = m_model.columns();
    if (column < 0 || column >= columns.size())
        return horizontalHeader()->defaultSectionSize();
    const TGridColumn& c = columns[column];
    if (c.width >= 0)
        return c.width;
    TTable* t = m_model.dataSet();
    const TField* f = t ? t->findField(c.fieldName) : nullptr;
    if (!f)
        return horizontalHeader()->defaultSectionSize();
    const QFontMetrics fm(font(), this);
    // Example: display width 10 with a '0' 7 pixels wide gives 7 × 10 + 4 = 74 pixels.
    return fm.horizontalAdvance(QLatin1Char('0')) * f->displayWidth() + 4;
}

QFont TListGrid::titleFont() const
{
    return horizontalHeader()->font();
}

void TListGrid::setColumns(const QStringList& columns)
{
    QList<TGridColumn> parsed;
    for (const QString& c : columns) {
        const QStringList parts = c.split(QLatin1Char(';'));
        TGridColumn column;
        column.fieldName = parts.value(0).trimmed();
        // "Betrag;80;Summe" gives width 80 and title "Summe"; "Betrag" gives -1; "Betrag;;Summe"
        // gives width 0, because an empty number reads as 0. The title is not trimmed.
        column.width = parts.size() > 1 ? parts[1].trimmed().toInt() : -1;
        column.title = parts.value(2);
        parsed << column;
    }
    setColumns(parsed);
}

QStringList TListGrid::columnTexts() const
{
    QStringList out;
    // A title with a negative width is written as "Betrag;-1;Summe", which setColumns reads back
    // as -1.
    for (const TGridColumn& c : m_model.columns())
        out << (c.width < 0 && c.title.isEmpty() ? c.fieldName
                : c.title.isEmpty()              ? QStringLiteral("%1;%2").arg(c.fieldName).arg(c.width)
                                    : QStringLiteral("%1;%2;%3").arg(c.fieldName).arg(c.width).arg(c.title));
    return out;
}

void TListGrid::followTable(int row)
{
    // Marks moves the grid makes itself, so that currentChanged does not hand them back to the
    // table.
    m_following = true;
    if (row >= 0 && row < m_model.rowCount()) {
        // The user's column is kept, or column 0 when there is none.
        const QModelIndex target = m_model.index(row, std::max(currentIndex().column(), 0));
        setCurrentIndex(target);
        scrollTo(target);
    } else {
        setCurrentIndex({});
    }
    m_following = false;
}

void TListGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    // Own moves, invalid indexes and moves between columns of one row leave the table alone.
    if (m_following || !current.isValid() || current.row() == previous.row())
        return;
    TTable* t = m_model.dataSet();
    if (!t || !t->active() || current.row() == t->currentRow())
        return;
    Dialogs::guarded(this, [&] { t->moveTo(current.row()); });
    // If the table did not end on the picked row, the grid returns to the row the table is on.
    if (t->currentRow() != current.row())
        followTable(t->currentRow());
}
