#pragma once

#include "FieldsSet.h"
#include "db/Table.h"

// The filter half of the filter panel: installs the conditions on the table
// as its per-record filter, joined by AND, and evaluates them for a record.
// The table is told the ranges that exact range and equality conditions on
// numbers and dates impose, so that it leaves out what lies outside before
// asking.
class TRecordFilter : public TFieldsSetModel
{
public:
    TRecordFilter();
    ~TRecordFilter() override;

    bool filtered() const { return m_filtered; }
    void setFiltered(bool on);
    // The application's own per-record event, asked before the conditions.
    const TTable::FilterRecordEvent& onFilterRecord() const { return m_onFilterRecord; }
    void setOnFilterRecord(TTable::FilterRecordEvent handler);
    // Show the hourglass while applying.
    bool changeCursor = true;

    // Installs the filter on the table (or removes it) and moves the table
    // to its first record when the filter is on or changed.
    void apply();
    // The active conditions at positions first to last, for the table's
    // current record.
    bool evaluate(int first, int last) const;
    // The ranges the accepted records lie in.
    QList<TFilterRange> narrowing() const;

    bool isFilterable(const TFieldRecord& record) const override;

protected:
    void applyFilter() override { apply(); }
    void dataSetChanged() override;
    void dataSetSwitched(TTable* previous) override;

private:
    // A condition made ready for evaluation: what does not change from
    // record to record is worked out once per apply.
    struct Compiled {
        const TFieldRecord* record = nullptr;
        const TField* field = nullptr;
        TCountType count = coNone;
        TCompareType compare = ctExact;
        bool text = false, ci = false, folding = false;
        QVariant v0, v1;
        QString t0, t1, p0, p1, upper0;
        QChar initial; // the entered prefix's first character, when an ASCII letter or digit
    };
    std::vector<Compiled> compile(int first, int last) const;
    bool accepts(const Compiled& c) const;

    bool m_filtered = false;
    bool m_applying = false;
    TTable::FilterRecordEvent m_onFilterRecord;
};
