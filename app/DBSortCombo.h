#pragma once

#include "db/DataSource.h"
#include "db/Schema.h"

#include <QComboBox>

enum TSortDisplayMode { dmFieldLabels, dmFieldNames, dmIndexName };

// A pick-only list of a table's indexes that shows the active one and
// switches the table's order when the user picks another. It follows the
// table's opening and closing and its data changes (a post, a search, a new
// order), not the moves from record to record.
class TDBSortCombo : public QComboBox, private TDataLink
{
    Q_OBJECT
    Q_PROPERTY(bool enableNoIndex READ enableNoIndex WRITE setEnableNoIndex)
    Q_PROPERTY(QString noIndexItem READ noIndexItem WRITE setNoIndexItem)
public:
    explicit TDBSortCombo(QWidget* parent = nullptr);

    void setDataSource(TDataSource* source);
    TDataSource* dataSource() const { return TDataLink::dataSource(); }
    TSortDisplayMode displayMode() const { return m_displayMode; }
    void setDisplayMode(TSortDisplayMode mode);
    bool enableNoIndex() const { return m_enableNoIndex; }
    void setEnableNoIndex(bool on);
    const QString& noIndexItem() const { return m_noIndexItem; }
    void setNoIndexItem(const QString& text);

    // Fills the list from the table's index definitions and selects the
    // active index; never changes the table's order.
    void rebuild();
    // The user picked an entry: the table takes its order.
    void change();

    // The definition behind an entry; none for the no-index entry.
    const TIndexDef* definition(int entry) const;

    // While work runs over the book: no other order can be picked, and the
    // list keeps showing the active one (a list disabled otherwise is empty).
    void setBusy(bool busy);

Q_SIGNALS:
    void changed();

protected:
    void changeEvent(QEvent* event) override;

private:
    void activeChanged() override { rebuild(); }
    void dataSetChanged() override { rebuild(); }
    void dataSetScrolled(int) override {} // moving record by record changes no order
    QString entryText(const TIndexDef& def) const;

    TSortDisplayMode m_displayMode = dmFieldLabels;
    bool m_enableNoIndex = false;
    QString m_noIndexItem;
    QList<TIndexDef> m_definitions; // by entry; the no-index entry has none
    bool m_busy = false;
};
