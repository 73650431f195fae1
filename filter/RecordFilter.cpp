#include "RecordFilter.h"

#include <QCursor>
#include <QGuiApplication>

TRecordFilter::TRecordFilter()
    : TFieldsSetModel([](TFieldsList* list) { return std::make_unique<TFilterRecord>(list); })
{
}

TRecordFilter::~TRecordFilter()
{
    if (TTable* t = dataSet())
        t->setOnFilterRecord({});
}

void TRecordFilter::setOnFilterRecord(TTable::FilterRecordEvent handler)
{
    m_onFilterRecord = std::move(handler);
}

void TRecordFilter::setFiltered(bool on)
{
    if (m_applying)
        return;
    TTable* t = dataSet();
    if (!dataSource() || !t) {
        m_filtered = on;
        return;
    }
    if (on == m_filtered && t->filtered() == on)
        return;
    if (!on)
        t->setOnFilterRecord({});
    m_filtered = on;
    requestApply();
}

void TRecordFilter::dataSetChanged()
{
    if (TTable* t = dataSet(); t && !m_applying && t->filtered() != m_filtered)
        setFiltered(t->filtered());
}

void TRecordFilter::dataSetSwitched(TTable* previous)
{
    previous->setOnFilterRecord({});
    previous->setFiltered(false);
}

bool TRecordFilter::isFilterable(const TFieldRecord& record) const
{
    if (record.recordKind() == rkCalculated)
        return true;
    const TField* f = record.field();
    return f && f->dataType() != ftMemo && f->dataType() != ftFmtMemo;
}

void TRecordFilter::apply()
{
    struct Applying {
        TRecordFilter* f;
        bool cursor;
        Applying(TRecordFilter* filter, bool showCursor)
            : f(filter), cursor(showCursor && qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        {
            if (cursor)
                QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            f->m_applying = true;
        }
        ~Applying()
        {
            f->m_applying = false;
            if (cursor)
                QGuiApplication::restoreOverrideCursor();
        }
    } applying(this, changeCursor);

    TTable* t = dataSet();
    if (!t)
        return;
    const bool changed = t->filtered() != m_filtered;
    TTable::FilterRecordEvent handler;
    QList<TFilterRange> ranges;
    if (m_filtered) {
        if (!fields().activeList().isEmpty()) {
            const int last = int(fields().activeList().size()) - 1;
            handler = [this, last](TTable& dataSet, bool& accept) {
                accept = true;
                if (m_onFilterRecord)
                    m_onFilterRecord(dataSet, accept);
                if (accept)
                    accept = evaluate(0, last);
            };
            ranges = narrowing();
        } else if (m_onFilterRecord) {
            handler = m_onFilterRecord;
        }
    }
    if (changed || m_filtered)
        t->setFilter(m_filtered, std::move(handler), std::move(ranges)); // evaluates once, moves to the first
    else
        t->setOnFilterRecord({});
}

bool TRecordFilter::evaluate(int first, int last) const
{
    const QList<int>& active = fields().activeList();
    for (int pos = first; pos <= last && pos < active.size(); ++pos)
        if (!accepts(*fields().at(active[pos])))
            return false;
    return true;
}

// One condition for the table's current record.
bool TRecordFilter::accepts(const TFieldRecord& r) const
{
    const TField* field = r.field();
    if (!field)
        return true;
    const QVariant v0 = r.appliedValue(0), v1 = r.appliedValue(1);
    const QVariant f = r.currentFieldValue();
    const bool ci = r.caseInsensitive();
    const bool folding = caseFolding(r);
    const bool text = FilterValue::isText(r.dataType());
    const auto T = [&r](const QVariant& v) { return r.valueToText(v); };
    const auto P = [](const QVariant& v) { return FilterValue::plainText(v); };
    const auto cmp = [this](const QString& a, QStringView b, bool ignoreCase) {
        return compareText(a, b, ignoreCase);
    };
    switch (effectiveCount(r)) {
    case coOne:
        switch (effectiveCompare(r)) {
        case ctExact:
            return text ? cmp(P(v0), P(f), ci) == 0 : FilterValue::compare(v0, f) == 0;
        case ctInitial: {
            const QString entered = T(v0);
            return cmp(entered, QStringView(T(f)).left(entered.size()), folding) == 0;
        }
        case ctInternal:
            if (folding)
                return field->asString().toUpper().contains(P(v0).toUpper());
            return T(f).contains(T(v0));
        }
        return true;
    case coTwo:
        if (effectiveCompare(r) == ctExact) {
            if (text) {
                const QString g = field->asString();
                if (cmp(P(v0), g, ci) > 0)
                    return false;
                return v1.isNull() || cmp(P(v1), g, ci) >= 0;
            }
            if (FilterValue::compare(v0, f) > 0)
                return false;
            return v1.isNull() || FilterValue::compare(v1, f) >= 0;
        } else {
            const QString shown = T(f);
            if (cmp(T(v0), shown, ci) > 0)
                return false;
            if (v1.isNull())
                return true;
            const QString to = T(v1);
            return cmp(to, QStringView(shown).left(to.size()), ci) >= 0;
        }
    default:
        return true;
    }
}

QList<TFilterRange> TRecordFilter::narrowing() const
{
    QList<TFilterRange> ranges;
    const auto fieldForm = [](const QVariant& v) -> QVariant {
        if (v.typeId() == QMetaType::QDateTime)
            return v.toDateTime().date();
        if (v.typeId() == qMetaTypeId<FilterValue::TCurrency>())
            return double(v.value<FilterValue::TCurrency>().value());
        return v;
    };
    for (int index : fields().activeList()) {
        const TFieldRecord& r = *fields().at(index);
        const TField* field = r.field();
        const TFieldType type = r.dataType();
        if (!field || effectiveCompare(r) != ctExact ||
            !(type == ftFloat || type == ftCurrency || type == ftBCD || type == ftDate ||
              FilterValue::isInteger(type)))
            continue;
        const QVariant v0 = fieldForm(r.appliedValue(0)), v1 = fieldForm(r.appliedValue(1));
        if (effectiveCount(r) == coOne)
            ranges << TFilterRange{field->fieldName(), v0, v0, false};
        else if (effectiveCount(r) == coTwo)
            ranges << TFilterRange{field->fieldName(), v0, v1, v0.isNull()};
    }
    return ranges;
}
