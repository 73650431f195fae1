#pragma once

#include <QList>
#include <QObject>

class TTable;
class TField;
class TDataLink;

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

// The notifications a table sends through its data sources to their links.
enum class TDataEvent {
    deFieldChange,     // one field's value changed (info: the field)
    deRecordChange,    // the current record's values changed
    deDataSetChange,   // records, order, filter or position changed as a whole
    deDataSetScroll,   // the cursor moved by a distance (info: distance)
    deLayoutChange,    // fields or their display changed
    deUpdateRecord,    // controls write their texts into the fields
    deUpdateState,     // the state changed (opened, closed, editing begun or ended)
    deCheckBrowseMode, // the table is about to leave an edit state
};

// Binds links to one table; a disabled data source passes nothing on.
class TDataSource : public QObject
{
    Q_OBJECT
public:
    explicit TDataSource(QObject* parent = nullptr);
    ~TDataSource() override;

    TTable* dataSet() const { return m_dataSet; }
    void setDataSet(TTable* table);
    bool enabled() const { return m_enabled; }
    void setEnabled(bool on);
    TDataSetState state() const;

    const QList<TDataLink*>& links() const { return m_links; }

Q_SIGNALS:
    void stateChanged();
    void dataChanged(TField* field);

private:
    friend class TTable;
    friend class TDataLink;
    void notify(TDataEvent event, qintptr info);
    void addLink(TDataLink* link);
    void removeLink(TDataLink* link);

    TTable* m_dataSet = nullptr;
    bool m_enabled = true;
    QList<TDataLink*> m_links;
    TDataSetState m_lastState = TDataSetState::dsInactive;
};

// What a control or component holds to follow a table. The defaults route the
// finer notifications into the coarser ones.
class TDataLink
{
public:
    TDataLink() = default;
    virtual ~TDataLink();
    TDataLink(const TDataLink&) = delete;
    TDataLink& operator=(const TDataLink&) = delete;

    TDataSource* dataSource() const { return m_dataSource; }
    void setDataSource(TDataSource* source);
    TTable* dataSet() const;
    bool active() const { return m_active; }
    bool editing() const { return m_editing; }

    // Asks the table to edit its current record (or to stay inserting);
    // returns whether the table is then editing or inserting.
    bool edit();
    // Makes this link's control write its text into its field now.
    void updateRecord();
    // Whether this link's control holds a change not yet written to its field.
    virtual bool hasPendingChange() const { return false; }

protected:
    virtual void activeChanged() {}
    virtual void dataSetChanged() { recordChanged(nullptr); }
    virtual void dataSetScrolled(int distance);
    virtual void recordChanged(TField* field);
    virtual void editingChanged() {}
    virtual void updateData() {}
    virtual void layoutChanged() { dataSetChanged(); }
    virtual void checkBrowseMode() {}

private:
    friend class TDataSource;
    void dataEvent(TDataEvent event, qintptr info);
    void refresh();

    TDataSource* m_dataSource = nullptr;
    bool m_active = false;
    bool m_editing = false;
    bool m_updating = false;
};
