#pragma once

#include "ListLayout.h"

#include "db/Field.h"
#include "db/Table.h"

#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TListGrid;
class TRowFeeder;

// The rows and looks of a grid over a table, taken on the window's thread
// as the run begins: the grid's fonts and colours, its printed columns and
// the list's rows in their order as the table holds them then. The run
// reads the rows on threads of its own through a connection of the
// reader's, so the table's cursor never moves and its controls go on
// showing and editing the current receipt.
class TGridListSource : public TListSource
{
public:
    explicit TGridListSource(TListGrid* grid);
    ~TGridListSource() override;

    TTable* table() const { return m_table; }
    // The rows as the table holds them now; after a changed receipt was
    // stored. The run holds nothing of the window's after this.
    void takeRows();
    // What runs every few milliseconds while the layout waits for rows.
    void setIdle(std::function<void()> idle) { m_idle = std::move(idle); }

    bool ready() const override { return m_ready; }
    QFont gridFont() const override { return m_gridFont; }
    QFont titleFont() const override { return m_titleFont; }
    QColor fixedColor() const override { return m_fixedColor; }
    bool flat() const override { return false; }
    int screenDpiX() const override { return m_dpiX; }
    int screenDpiY() const override { return m_dpiY; }
    std::vector<TListColumn> printedColumns() override { return m_columns; }
    void endRun() noexcept override;
    void first() override;
    bool readRow(std::vector<QString>& cells) override;

private:
    void takeColumns(TListGrid& grid);

    QPointer<TTable> m_table; // until the rows are taken, on the window's thread
    bool m_ready = false;
    QFont m_gridFont, m_titleFont;
    QColor m_fixedColor;
    int m_dpiX = 96, m_dpiY = 96;
    std::vector<TListColumn> m_columns;
    std::vector<std::optional<TFieldFormat>> m_formats; // per printed column; none: no field
    std::vector<int> m_fieldIndexes;                    // of the printed fields
    std::unique_ptr<TTable::TVisibleRowReader> m_reader;
    std::function<void()> m_idle;
    bool m_started = false;
    std::unique_ptr<TRowFeeder> m_feeder;
};
