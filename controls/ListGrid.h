#pragma once

#include "db/DataSource.h"
#include <QIcon>
#include <functional>

#include <QAbstractTableModel>
#include <QSet>
#include <QTableView>

class TTable;

struct TGridColumn {
    QString fieldName;
    QString title;  // empty: the field's name
    int width = -1; // screen pixels; negative: the column's default
};

// A table model over the table's visible order. It reads only the rows the
// view asks for, and turns the table's notifications into the narrowest
// model signals it can. A record that cannot be read (a damaged file) shows
// an error mark in its cells and is reported once, after the painting: no
// error leaves data(), which the view calls while it paints.
class TDataSetModel : public QAbstractTableModel, public TDataLink
{
    Q_OBJECT
public:
    explicit TDataSetModel(QObject* parent = nullptr);
    // What a cell of an unreadable record shows.
    static const QString UnreadableMark;

    void setColumns(const QList<TGridColumn>& columns);
    const QList<TGridColumn>& columns() const { return m_columns; }
    // A mark before a row's first cell, with its text as the row's tooltip
    // (a final receipt's lock); none for an empty icon.
    struct RowMark {
        QIcon icon;
        QString text;
    };
    void setRowMarks(std::function<RowMark(int row)> marks) { m_marks = std::move(marks); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

Q_SIGNALS:
    void currentRowChanged(int row);

protected:
    void activeChanged() override;
    void dataSetChanged() override;
    void dataSetScrolled(int distance) override;
    void recordChanged(TField* field) override;
    void editingChanged() override;

private:
    void resolveFields();
    void rowsChanged();
    void reportReadError(const QString& message) const;

    QList<TGridColumn> m_columns;
    std::function<RowMark(int row)> m_marks;
    mutable QSet<int> m_unreadable; // rows whose record could not be read
    mutable bool m_reported = false;
    QList<int> m_fieldIndex;
    int m_rows = 0;
    int m_currentRow = -1;
};

// The on-screen list of a table: marks and follows the current record, and
// moving in it moves the table.
class TListGrid : public QTableView
{
    Q_OBJECT
    Q_PROPERTY(QStringList columns READ columnTexts WRITE setColumns)
public:
    explicit TListGrid(QWidget* parent = nullptr);

    void setDataSource(TDataSource* source);
    TDataSource* dataSource() const { return m_model.dataSource(); }
    void setColumns(const QList<TGridColumn>& columns);
    // As a window's design stores them: "field", "field;width" or
    // "field;width;title" (a field alone has the default width).
    void setColumns(const QStringList& columns);
    QStringList columnTexts() const;
    TDataSetModel& dataModel() { return m_model; }

    // A column's width in screen pixels: its stored width; without one,
    // the width of its field's display width in digits of the grid's font;
    // without a field, the default column width.
    int columnWidthPixels(int column) const;
    // The font of the column titles.
    QFont titleFont() const;

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void followTable(int row);

    TDataSetModel m_model;
    bool m_following = false;
};
