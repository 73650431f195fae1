/*
 * TRecordFilter turns the active field conditions into the table's per-record filter. apply
 * compiles the conditions once into a shared plan and wraps it, together with the application's
 * own event, in a handler. It hands the table that handler along with narrowing ranges, and the
 * table calls the handler for each record, which asks accepts for each condition in order and
 * stops at the first refusal. setFiltered and dataSetChanged keep m_filtered and the table's
 * filtered state in step, with m_applying keeping the table's notifications during apply from
 * echoing back. evaluate checks a slice of conditions on demand without installing anything.
 */
#include "RecordFilter.h"

#include <QCursor>
#include <QGuiApplication>

// The base model gets a factory, so each record it creates for a field list is a TFilterRecord.
TRecordFilter::TRecordFilter()
    : TFieldsSetModel([](TFieldsList* list) { return std::make_unique<TFilterRecord>(list); })
{
}

TRecordFilter::~TRecordFilter()
{
    // The table lets go of the handler without evaluating anything anew:
    // reading the table here could fail, and a destructor must not.
    if (TTable* t = dataSet())
        t->forgetFilterHandler();
}

void TRecordFilter::setOnFilterRecord(TTable::FilterRecordEvent handler)
{
    m_onFilterRecord = std::move(handler);
}

void TRecordFilter::setFiltered(bool on)
{
    // A call made while apply runs is dropped, so the state apply is installing is not changed
    // under it and no nested apply is requested.
    if (m_applying)
        return;
    TTable* t = dataSet();
    // Without a source or table only the flag is kept; a later apply reads it.
    if (!dataSource() || !t) {
        m_filtered = on;
        return;
    }
    if (on == m_filtered && t->filtered() == on)
        return;
    // When switching off, the handler is taken from the table at once rather than waiting for the
    // requested apply.
    if (!on)
        t->setOnFilterRecord({});
    m_filtered = on;
    requestApply();
}

// A filter switched on or off on the table itself becomes the model's state and requests an apply;
// apply's own setFilter also changes the table's state, which m_applying keeps from coming back
// here.
void TRecordFilter::dataSetChanged()
{
    if (TTable* t = dataSet(); t && !m_applying && t->filtered() != m_filtered)
        setFiltered(t->filtered());
}

void TRecordFilter::dataSetSwitched(TTable* previous)
{
    // The handler captures this filter, so the table left behind is given none and shows all its
    // records again.
    previous->setOnFilterRecord({});
    previous->setFiltered(false);
}

bool TRecordFilter::isFilterable(const TFieldRecord& record) const
{
    // Calculated records can always be filtered; a bound record can unless its field is a memo or
    // formatted memo; an unbound record cannot.
    if (record.recordKind() == rkCalculated)
        return true;
    const TField* f = record.field();
    return f && f->dataType() != ftMemo && f->dataType() != ftFmtMemo;
}

void TRecordFilter::apply()
{
    // The guard sets m_applying and shows the wait cursor only when changeCursor is on and the
    // application is a QGuiApplication, so a console QCoreApplication never touches the cursor;
    // its destructor undoes both on every return, including an exception from compiling or
    // setFilter.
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
            // The plan is compiled once per apply and shared by every copy of the handler, so the
            // per-record calls only read it.
            auto plan = std::make_shared<const std::vector<Compiled>>(
                compile(0, int(fields().activeList().size()) - 1));
            // The application's event goes first with accept set to true; if it refuses, no
            // condition is checked, and the conditions are joined by AND, so a first condition
            // that fails leaves the second unevaluated.
            handler = [this, plan](TTable& dataSet, bool& accept) {
                accept = true;
                if (m_onFilterRecord)
                    m_onFilterRecord(dataSet, accept);
                for (const Compiled& c : *plan) {
                    if (!accept)
                        break;
                    accept = accepts(c);
                }
            };
            ranges = narrowing();
        } else if (m_onFilterRecord) {
            // With no active conditions, the application's event alone is the handler and no
            // ranges are passed.
            handler = m_onFilterRecord;
        }
    }
    // When the filter stays off and the table agrees, only the handler is cleared, so the table
    // keeps its position.
    if (changed || m_filtered)
        t->setFilter(m_filtered, std::move(handler), std::move(ranges)); // evaluates once, moves to the first
    else
        t->setOnFilterRecord({});
}

std::vector<TRecordFilter::Compiled> TRecordFilter::compile(int first, int last) const
{
    std::vector<Compiled> plan;
    const QList<int>& active = fields().activeList();
    // The size check bounds last, so compile(0, 100) on three active conditions yields at most
    // three entries, fewer when some are unbound.
    for (int pos = first; pos <= last && pos < active.size(); ++pos) {
        const TFieldRecord& r = *fields().at(active[pos]);
        Compiled c;
        c.record = &r;
        c.field = r.field();
        if (!c.field)
            continue; // an unbound condition is skipped
        c.count = effectiveCount(r);
        c.compare = effectiveCompare(r);
        c.text = FilterValue::isText(r.dataType());
        c.ci = r.caseInsensitive();
        c.folding = caseFolding(r);
        // t0 and t1 are the values as the condition shows them, p0 and p1 their plain text, and
        // upper0 the upper-cased plain text that a case-folded substring search looks for.
        c.v0 = r.appliedValue(0);
        c.v1 = r.appliedValue(1);
        c.t0 = r.valueToText(c.v0);
        c.t1 = r.valueToText(c.v1);
        c.p0 = FilterValue::plainText(c.v0);
        c.p1 = FilterValue::plainText(c.v1);
        c.upper0 = c.p0.toUpper();
        // initial is set only for an ASCII letter or digit: "Müller" gives 'M', while "Ärger"
        // leaves it null, and accepts then skips its quick first-character check.
        if (!c.t0.isEmpty()) {
            const QChar i = c.t0[0];
            if ((i >= QLatin1Char('0') && i <= QLatin1Char('9')) ||
                (i >= QLatin1Char('a') && i <= QLatin1Char('z')) ||
                (i >= QLatin1Char('A') && i <= QLatin1Char('Z')))
                c.initial = i;
        }
        plan.push_back(std::move(c));
    }
    return plan;
}

bool TRecordFilter::evaluate(int first, int last) const
{
    // The slice is compiled anew on each call; an empty slice, or one with only unbound
    // conditions, accepts.
    for (const Compiled& c : compile(first, last))
        if (!accepts(c))
            return false;
    return true;
}

// One condition for the table's current record.
bool TRecordFilter::accepts(const Compiled& c) const
{
    const TFieldRecord& r = *c.record;
    const QVariant f = c.text ? c.field->value() : r.currentFieldValue();
    const auto shown = [&](const QVariant& v) { return c.text ? v.toString() : r.valueToText(v); };
    switch (c.count) {
    case coOne:
        switch (c.compare) {
        case ctExact:
            // Text is compared with compareText and the case flag; other types use
            // FilterValue::compare, under which a null condition value equals a null field.
            return c.text ? compareText(c.p0, f.toString(), c.ci) == 0 : FilterValue::compare(c.v0, f) == 0;
        case ctInitial: {
            const QString value = shown(f);
            // A first character of plain ASCII that differs from the entered
            // one settles it without the collation.
            if (!c.initial.isNull() && !value.isEmpty() && value[0].unicode() < 128) {
                const QChar v = value[0];
                if (c.folding ? v.toUpper() != c.initial.toUpper() : v != c.initial)
                    return false;
            }
            // Only the value's first t0.size() characters are compared, so the entry "Ma" accepts
            // "Maier"; a value shorter than the prefix is compared whole.
            return compareText(c.t0, QStringView(value).left(c.t0.size()), c.folding) == 0;
        }
        case ctInternal:
            // With folding, the field's own asString is searched in upper case for upper0; without
            // it, the shown text must contain t0 exactly.
            if (c.folding)
                return c.field->asString().toUpper().contains(c.upper0);
            return shown(f).contains(c.t0);
        }
        return true;
    case coTwo:
        // Lower bound inclusive, and a null second value leaves the top open: 10 to 20 accepts 10,
        // 15 and 20 and refuses 21, while 10 to empty accepts everything from 10 up.
        if (c.compare == ctExact) {
            if (c.text) {
                const QString g = c.field->asString();
                if (compareText(c.p0, g, c.ci) > 0)
                    return false;
                return c.v1.isNull() || compareText(c.p1, g, c.ci) >= 0;
            }
            if (FilterValue::compare(c.v0, f) > 0)
                return false;
            return c.v1.isNull() || FilterValue::compare(c.v1, f) >= 0;
        } else {
            // The lower bound compares the whole text, but the upper bound compares only the
            // value's first t1.size() characters: with upper bound "M", "Müller" is cut to "M",
            // compares equal and is accepted.
            const QString value = shown(f);
            if (compareText(c.t0, value, c.ci) > 0)
                return false;
            return c.v1.isNull() || compareText(c.t1, QStringView(value).left(c.t1.size()), c.ci) >= 0;
        }
    // Any other count accepts the record.
    default:
        return true;
    }
}

QList<TFilterRange> TRecordFilter::narrowing() const
{
    QList<TFilterRange> ranges;
    // Date-time values are reduced to their date and currency to a double before they become range
    // bounds.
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
        // A text prefix: every accepted text begins with a character that
        // collates as the prefix's first one; for an ASCII letter or digit
        // the table can tell most others apart by themselves.
        if (field && FilterValue::isText(type) && effectiveCount(r) == coOne &&
            effectiveCompare(r) == ctInitial) {
            const QString entered = r.valueToText(r.appliedValue(0));
            // An empty prefix adds no range, and a prefix condition never falls through to the
            // numeric ranges below.
            if (!entered.isEmpty())
                ranges << TFilterRange{field->fieldName(), {}, {}, false, entered[0], caseFolding(r)};
            continue;
        }
        // Only exact conditions on float, currency, BCD, date and integer fields add ranges; every
        // other type or comparison is left to the handler alone.
        if (!field || effectiveCompare(r) != ctExact ||
            !(type == ftFloat || type == ftCurrency || type == ftBCD || type == ftDate ||
              FilterValue::isInteger(type)))
            continue;
        const QVariant v0 = fieldForm(r.appliedValue(0)), v1 = fieldForm(r.appliedValue(1));
        // Equality becomes a range from v0 to v0; a two-value condition becomes v0 to v1, with the
        // flag after the bounds set exactly when v0 is null.
        if (effectiveCount(r) == coOne)
            ranges << TFilterRange{field->fieldName(), v0, v0, false, {}, true};
        else if (effectiveCount(r) == coTwo)
            ranges << TFilterRange{field->fieldName(), v0, v1, v0.isNull(), {}, true};
    }
    return ranges;
}
