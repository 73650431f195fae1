/*
 * Keeps the filter dialog's field conditions and carries their changes to the panel and the
 * filter. Each TFieldRecord returns a setting that was set on it, or else falls back to its bound
 * field or to the per-type-group defaults in TCompareOptions and TCountOptions. Its setters mark
 * layout or filter flags on the TFieldsList and call changed(). The list gathers those flags and
 * holds notification while an update bracket is open or the owner is loading. In notify() it asks
 * the TFieldsSetModel to rebuild rows and to apply, first copying entered values into the applied
 * copy that isActive() reads. The model's data link rebinds the records when the link's active
 * state or the table's layout changes.
 */
#include "FieldsSet.h"

#include "db/Collation.h"
#include "db/Table.h"

#include <algorithm>

namespace
{
// Thrown by lookupSettingsLocked() when a lookup setting is set while the record is in lookup
// state.
const QString LookupDefined = QStringLiteral("Eigenschaft bereits durch Lookup-Feld definiert");
} // namespace

// Maps a field type to an index into the per-group default arrays, which have TypeGroupCount
// entries; for example ftCurrency gives 2 and ftWord gives 3. Callers must check for -1 before
// indexing.
int typeGroup(TFieldType type)
{
    switch (type) {
    case ftBoolean:
        return 0;
    case ftDate:
    case ftTime:
    case ftDateTime:
        return 1;
    case ftFloat:
    case ftCurrency:
    case ftBCD:
        return 2;
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
        return 3;
    case ftMemo:
    case ftFmtMemo:
        return 4;
    case ftString:
        return 5;
    default:
        return -1;
    }
}

// ---------------------------------------------------------------- options

namespace
{
// Marks both layout and filter as changed and notifies the list, which defers the work if an
// update bracket is open; with no owner a default change reaches no records.
void defaultsChanged(TFieldsSetModel* owner)
{
    if (!owner)
        return;
    owner->fields().setFlags(TFieldsList::cfLayout | TFieldsList::cfFilter);
    owner->fields().changed();
}
} // namespace

// Case folding only affects how values are compared, so it asks for a new apply directly without
// setting any list flag or rebuilding rows.
void TCompareOptions::setCaseInsensitive(bool on)
{
    m_caseInsensitive = on;
    if (m_owner)
        m_owner->requestApply();
}

void TCompareOptions::setCompare(int group, TCompareType type)
{
    m_compare[size_t(group)] = type;
    // Keeps the rule that a range is never paired with a substring compare: switching a group
    // whose count is coTwo to ctInternal drops that group's count to coOne. That setCount call
    // notifies as well.
    if (type == ctInternal && m_owner && m_owner->countOptions().count(group) == coTwo)
        m_owner->countOptions().setCount(group, coOne);
    defaultsChanged(m_owner);
}

void TCountOptions::setCount(int group, TCountType type)
{
    m_count[size_t(group)] = type;
    // The mirror rule: a two-value count forces an ctInternal group to ctInitial. The array is
    // written directly (friend access) so that TCompareOptions::setCompare, with its own rule
    // check and notification, is not run. For example, setting the Memo group (default ctInternal)
    // to coTwo turns its compare to ctInitial.
    if (type == coTwo && m_owner && m_owner->compareOptions().compare(group) == ctInternal)
        m_owner->compareOptions().m_compare[size_t(group)] = ctInitial;
    defaultsChanged(m_owner);
}

// ---------------------------------------------------------------- captions

QString TFieldRecordCaptions::withCaption() const
{
    // A caption set on the record wins; otherwise the panel's caption is used, and a record with
    // no owner falls back to the literal default.
    if (m_withAssigned)
        return m_with;
    const TFieldsSetModel* owner = m_record->owner();
    return owner ? owner->withCaption() : QStringLiteral("von");
}

QString TFieldRecordCaptions::onCaption() const
{
    if (m_onAssigned)
        return m_on;
    const TFieldsSetModel* owner = m_record->owner();
    return owner ? owner->onCaption() : QStringLiteral("bis");
}

void TFieldRecordCaptions::setWithCaption(const QString& text)
{
    m_with = text;
    m_withAssigned = true;
}

void TFieldRecordCaptions::setOnCaption(const QString& text)
{
    m_on = text;
    m_onAssigned = true;
}

// ---------------------------------------------------------------- record

TFieldRecord::TFieldRecord(TFieldsList* list) : m_list(list) {}

TFieldRecord::~TFieldRecord() = default;

// Found by a linear search for this pointer, so the cost grows with the list; the result is -1
// when the record has no list or is not in it.
int TFieldRecord::index() const
{
    if (!m_list)
        return -1;
    for (int i = 0; i < m_list->count(); ++i)
        if (m_list->at(i) == this)
            return i;
    return -1;
}

TFieldsSetModel* TFieldRecord::owner() const
{
    return m_list ? m_list->owner() : nullptr;
}

TField* TFieldRecord::field() const
{
    const TFieldsSetModel* o = owner();
    TTable* t = o ? o->dataSet() : nullptr;
    // The field is looked up again on each call from the stored position. It is null when there is
    // no active table or when the position is -1 or beyond the table's current field count.
    return (t && m_fieldIndex >= 0 && m_fieldIndex < t->fieldCount()) ? t->field(m_fieldIndex) : nullptr;
}

// Turns the two booleans into list flags; a record without a list notifies no one.
void TFieldRecord::changed(bool layout, bool filter)
{
    if (!m_list)
        return;
    m_list->setFlags((layout ? TFieldsList::cfLayout : 0) | (filter ? TFieldsList::cfFilter : 0));
    m_list->changed();
}

QString TFieldRecord::displayLabel() const
{
    if (m_assigned & afDisplayLabel)
        return m_displayLabel;
    const TField* f = field();
    // Fallback order: an assigned label, then the bound field's label, then the field name itself.
    return f ? f->displayLabel() : m_fieldName;
}

void TFieldRecord::setDisplayLabel(const QString& label)
{
    m_displayLabel = label;
    m_assigned |= afDisplayLabel;
    changed(true, false);
}

int TFieldRecord::displayWidth() const
{
    if (m_assigned & afDisplayWidth)
        return m_displayWidth;
    const TField* f = field();
    // An unbound record with no assigned width reports 10 characters.
    return f ? f->displayWidth() : 10;
}

void TFieldRecord::setDisplayWidth(int width)
{
    m_displayWidth = width;
    m_assigned |= afDisplayWidth;
    changed(true, false);
}

QString TFieldRecord::editMask() const
{
    return (m_assigned & afEditMask) ? m_editMask : QString(); // the tables' fields have no masks
}

void TFieldRecord::setEditMask(const QString& mask)
{
    m_editMask = mask;
    m_assigned |= afEditMask;
    passToEditors();
}

void TFieldRecord::setFieldName(const QString& name)
{
    // A change in letter case only, such as "Name" to "NAME", stores the new spelling without
    // rebinding or notifying, since field lookup ignores case.
    const bool rename = name.compare(m_fieldName, Qt::CaseInsensitive) != 0;
    m_fieldName = name;
    if (rename) {
        rebind();
        changed(true, true);
    }
}

TFieldType TFieldRecord::dataType() const
{
    if (m_recordKind == rkCalculated)
        return m_dataType;
    const TField* f = field();
    return f ? f->dataType() : ftUnknown;
}

void TFieldRecord::setDataType(TFieldType type)
{
    // A data record may only receive a type while its owner is loading, and it then becomes a
    // calculated record; at any other time, or with no owner, this throws.
    if (m_recordKind == rkData) {
        const TFieldsSetModel* o = owner();
        if (!o || !o->loading())
            throw EFieldsSetError(
                QStringLiteral("Ausfuehrung dieser Operation nicht moeglich. 'RecordKind'-"
                               "Eigenschaft von %1 muss in 'rkCalculated' festgelegt werden")
                    .arg(QStringLiteral("TFieldRecord")));
        m_recordKind = rkCalculated;
    }
    m_dataType = type;
    // Rebinding reconverts the entered values to the new type.
    rebind();
    changed(true, true);
}

bool TFieldRecord::visible() const
{
    return (m_assigned & afVisible) ? m_visible : true;
}

void TFieldRecord::setVisible(bool on)
{
    m_visible = on;
    m_assigned |= afVisible;
    changed(true, true);
}

void TFieldRecord::setRecordKind(TRecordKind kind)
{
    if (kind == m_recordKind)
        return;
    // Freezes the type the record has now (its field's type) into m_dataType before the kind
    // changes, so that dataType() keeps returning the same type after switching to calculated.
    if (kind == rkCalculated)
        m_dataType = dataType();
    m_recordKind = kind;
    rebind();
    changed(true, true);
}

void TFieldRecord::setButtonStyle(TRecordButtonStyle style)
{
    m_buttonStyle = style;
    rebind();
    changed(true, false);
}

void TFieldRecord::setCommentVisible(bool on)
{
    m_commentVisible = on;
    changed(true, false);
}

int TFieldRecord::commentWidth() const
{
    if (m_assigned & afCommentWidth)
        return m_commentWidth;
    const TField* f = field();
    return f ? f->displayWidth() : 10;
}

void TFieldRecord::setCommentWidth(int width)
{
    m_commentWidth = width;
    m_assigned |= afCommentWidth;
    changed(true, false);
}

// Resolution order: an assigned compare, then the owner's default for the type's group, then a
// fresh TCompareOptions default. Types outside every group use ctExact. For example, an unassigned
// ftString record gets group 5 and, with the initial defaults, ctInitial. The const_cast is needed
// because compareOptions() has no const overload.
TCompareType TFieldRecord::compare() const
{
    if (m_assigned & afCompare)
        return m_compare;
    const int group = typeGroup(dataType());
    if (group < 0)
        return ctExact;
    const TFieldsSetModel* o = owner();
    return o ? const_cast<TFieldsSetModel*>(o)->compareOptions().compare(group)
             : TCompareOptions().compare(group);
}

void TFieldRecord::setCompare(TCompareType type)
{
    m_compare = type;
    m_assigned |= afCompare;
    // count() may itself come from a default. A DateTime record whose default count is coTwo is
    // pinned to an assigned coOne when set to ctInternal, so the range-and-substring rule holds
    // per record too.
    if (type == ctInternal && count() == coTwo) {
        m_count = coOne;
        m_assigned |= afCount;
    }
    changed(true, true);
}

TCountType TFieldRecord::count() const
{
    if (m_assigned & afCount)
        return m_count;
    const int group = typeGroup(dataType());
    // A type outside every group counts no values, so such a record can never be active.
    if (group < 0)
        return coNone;
    const TFieldsSetModel* o = owner();
    return o ? const_cast<TFieldsSetModel*>(o)->countOptions().count(group) : TCountOptions().count(group);
}

void TFieldRecord::setCount(TCountType type)
{
    m_count = type;
    m_assigned |= afCount;
    // A Memo record whose compare still comes from the default ctInternal is pinned to an assigned
    // ctInitial when given two values.
    if (type == coTwo && compare() == ctInternal) {
        m_compare = ctInitial;
        m_assigned |= afCompare;
    }
    changed(true, true);
}

bool TFieldRecord::caseInsensitive() const
{
    if (m_assigned & afCaseInsensitive)
        return m_caseInsensitive;
    const TFieldsSetModel* o = owner();
    // Falls back to the owner's option, and to case-insensitive when the record has no owner.
    return o ? const_cast<TFieldsSetModel*>(o)->compareOptions().caseInsensitive() : true;
}

void TFieldRecord::setCaseInsensitive(bool on)
{
    m_caseInsensitive = on;
    m_assigned |= afCaseInsensitive;
    // Case folding changes only the filter result, not the rows, so only the filter flag is set.
    changed(false, true);
}

Qt::Alignment TFieldRecord::alignment() const
{
    if (m_assigned & afAlignment)
        return m_alignment;
    const TField* f = field();
    return f ? f->alignment() : Qt::AlignLeft;
}

void TFieldRecord::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    m_assigned |= afAlignment;
    passToEditors();
}

void TFieldRecord::setDirectInput(bool on)
{
    m_directInput = on;
    passToEditors();
}

// Called by the lookup setters only for its throw: it throws in lookup state and otherwise returns
// false. rebind() clears the lookup state each time it runs.
bool TFieldRecord::lookupSettingsLocked() const
{
    if (m_lookup)
        throw EFieldsSetError(LookupDefined);
    return false;
}

QString TFieldRecord::keyField() const
{
    // In lookup state the lookup getters report empty values (an empty string, 0 or null) instead
    // of the stored settings.
    return m_lookup ? QString() : m_keyField;
}

void TFieldRecord::setKeyField(const QString& field)
{
    lookupSettingsLocked();
    m_keyField = field;
    passToEditors();
}

QString TFieldRecord::listField() const
{
    return m_lookup ? QString() : m_listField;
}

void TFieldRecord::setListField(const QString& field)
{
    lookupSettingsLocked();
    m_listField = field;
    passToEditors();
}

int TFieldRecord::listFieldIndex() const
{
    return m_lookup ? 0 : m_listFieldIndex;
}

void TFieldRecord::setListFieldIndex(int index)
{
    lookupSettingsLocked();
    m_listFieldIndex = index;
    passToEditors();
}

TDataSource* TFieldRecord::listSource() const
{
    return m_lookup ? nullptr : m_listSource;
}

void TFieldRecord::setListSource(TDataSource* source)
{
    lookupSettingsLocked();
    m_listSource = source;
    passToEditors();
}

void TFieldRecord::setLocate(TLocateOption option)
{
    m_locate = option;
    passToEditors();
}

void TFieldRecord::setDropDownRows(int rows)
{
    m_dropDownRows = rows;
    passToEditors();
}

// Editor-only settings go straight to the controls; null editor slots are skipped, and no list
// flag is set, so rows are not rebuilt and nothing is reapplied.
void TFieldRecord::passToEditors()
{
    for (TRecordEditor* e : m_editors)
        if (e)
            e->recordSettingsChanged();
}

// The index must be 0 (single or from value) or 1 (to value). The incoming value is converted to
// the record's type before it is compared and stored.
void TFieldRecord::setValue(int index, const QVariant& value)
{
    const QVariant converted = FilterValue::convert(value, dataType());
    QVariant& slot = m_values[size_t(index)];
    // Unchanged values stop here, which breaks editor-to-record loops. Two nulls count as equal,
    // and differing type ids count as different. Text types compare by string and other types
    // through FilterValue::compare.
    const bool same = converted.isNull()
                          ? slot.isNull()
                          : (!slot.isNull() && converted.typeId() == slot.typeId() &&
                             (FilterValue::isText(dataType()) ? converted.toString() == slot.toString()
                                                              : FilterValue::compare(converted, slot) == 0));
    if (same)
        return;
    slot = converted;
    // The guard is set while the editor is told the new text, so a change it reports back is not
    // shown to it again; the edit is then marked as not modified.
    if (TRecordEditor* e = m_editors[size_t(index)]; e && !m_guards[size_t(index)]) {
        m_guards[size_t(index)] = true;
        e->showValueText(valueToText(converted));
        m_guards[size_t(index)] = false;
        e->setEditModified(false);
    }
    // With an owner, the values are committed to the applied copy and applied through notify().
    // Without one, only cfValuesPending is recorded and nothing is notified.
    if (m_list && m_list->owner()) {
        m_list->setFlags(TFieldsList::cfCommitValues);
        m_list->changed();
    } else if (m_list) {
        m_list->setFlags(TFieldsList::cfValuesPending);
    }
}

QVariant TFieldRecord::textToValue(const QString& text) const
{
    return FilterValue::fromText(text, dataType());
}

QString TFieldRecord::valueToText(const QVariant& value) const
{
    return FilterValue::toText(value, dataType());
}

bool TFieldRecord::isValidText(const QString& text) const
{
    return FilterValue::isValidText(text, dataType());
}

bool TFieldRecord::isValidChar(QChar c) const
{
    // A calculated record checks the character against its own type. An unbound data record
    // accepts no character at all.
    if (m_recordKind == rkCalculated)
        return FilterValue::isValidChar(c, m_dataType);
    const TField* f = field();
    return f && f->isValidChar(c);
}

QVariant TFieldRecord::currentFieldValue() const
{
    const TField* f = field();
    if (!f)
        return {};
    const QVariant v = f->value();
    // A date field value becomes a QDateTime at midnight UTC, matching the record's value form; an
    // invalid date gives null.
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().isValid() ? QVariant(QDateTime(v.toDate(), QTime(0, 0), Qt::UTC)) : QVariant();
    return v;
}

QVariant TFilterRecord::currentFieldValue() const
{
    // A lookup field would give its looked-up value; the receipt book's
    // tables have no lookup fields, so this is the field's own value.
    return TFieldRecord::currentFieldValue();
}

void TFieldRecord::rebind()
{
    const TFieldsSetModel* o = owner();
    TTable* t = o ? o->dataSet() : nullptr;
    // Only data records are looked up, by name and ignoring case. Calculated records and names
    // with no match end up with index -1.
    const TField* f = (t && m_recordKind == rkData) ? t->findField(m_fieldName) : nullptr;
    m_fieldIndex = f ? f->index() : -1;
    // Conversion to the current type may throw; if it does, both entered values are emptied and
    // the record is not left half converted.
    try {
        const QVariant v0 = FilterValue::convert(m_values[0], dataType());
        const QVariant v1 = FilterValue::convert(m_values[1], dataType());
        m_values = {v0, v1};
    } catch (const ERendalixError&) {
        m_values = {QVariant(), QVariant()};
    }
    // The tables have no lookup fields: no condition is in lookup state.
    m_lookup = false;
}

// ---------------------------------------------------------------- collection

TFieldsList::TFieldsList(TFieldsSetModel* owner,
                         std::function<std::unique_ptr<TFieldRecord>(TFieldsList*)> make)
    : m_owner(owner), m_make(std::move(make))
{
    // With no factory given, the list creates plain TFieldRecords.
    if (!m_make)
        m_make = [](TFieldsList* list) { return std::make_unique<TFieldRecord>(list); };
}

TFieldsList::~TFieldsList() = default;

TFieldRecord* TFieldsList::add()
{
    // The new record starts with an empty field name, and the list notifies at once unless an
    // update bracket is open.
    m_items.push_back(m_make(this));
    setFlags(cfLayout | cfFilter);
    changed();
    return m_items.back().get();
}

TFieldRecord* TFieldsList::find(const QString& fieldName) const
{
    for (const auto& r : m_items)
        if (r->fieldName().compare(fieldName, Qt::CaseInsensitive) == 0)
            return r.get();
    return nullptr;
}

void TFieldsList::remove(int index)
{
    // The index must be valid; erasing destroys the record. The filter flag makes the active list,
    // which holds positions, be rebuilt.
    m_items.erase(m_items.begin() + index);
    setFlags(cfLayout | cfFilter);
    changed();
}

void TFieldsList::move(int from, int to)
{
    // `to` is a position counted after the item has been taken out. For example, moving 0 to 2 in
    // [A,B,C,D] gives [B,C,D] and then [B,C,A,D].
    auto item = std::move(m_items[size_t(from)]);
    m_items.erase(m_items.begin() + from);
    m_items.insert(m_items.begin() + to, std::move(item));
    setFlags(cfLayout | cfFilter);
    changed();
}

void TFieldsList::clear()
{
    m_items.clear();
    setFlags(cfLayout | cfFilter);
    changed();
}

void TFieldsList::endUpdate()
{
    // An endUpdate with no open bracket is ignored. Closing the last bracket runs one notify for
    // everything flagged in between.
    if (m_updateCount > 0 && --m_updateCount == 0)
        notify();
}

void TFieldsList::changed()
{
    if (m_updateCount == 0)
        notify();
}

void TFieldsList::notify()
{
    // While there is no owner or the owner is loading, the flags stay set, so a later notify or
    // bind still does the deferred work.
    if (!m_owner || m_owner->loading())
        return;
    if (m_flags & cfLayout) {
        m_flags &= ~cfLayout;
        m_owner->requestRebuildRows();
    }
    // The active list is rebuilt before the flags are cleared because rebuildActiveList() reads
    // cfCommitValues to decide whether to copy the entered values; cfValuesPending is not cleared
    // here.
    if (m_flags & (cfFilter | cfCommitValues)) {
        rebuildActiveList();
        m_flags &= ~(cfFilter | cfCommitValues);
        m_owner->requestApply();
    }
}

// Only data records can be active, and only by their applied values, so edits count only after a
// commit. For coTwo either bound is enough, which gives an open range; for example, only a "to"
// value of 100 still makes the record active.
bool TFieldsList::isActive(const TFieldRecord& record) const
{
    if (record.recordKind() != rkData || !m_owner)
        return false;
    switch (m_owner->effectiveCount(record)) {
    case coOne:
        return !record.appliedValue(0).isNull();
    case coTwo:
        return !record.appliedValue(0).isNull() || !record.appliedValue(1).isNull();
    default:
        return false;
    }
}

void TFieldsList::rebuildActiveList()
{
    m_active.clear();
    // On a commit every record's entered values are copied to its applied values before isActive()
    // reads them.
    const bool commit = m_flags & cfCommitValues;
    for (int i = 0; i < count(); ++i) {
        TFieldRecord* r = at(i);
        if (commit)
            r->m_applied = r->m_values;
        if (isActive(*r))
            m_active << i;
    }
}

void TFieldsList::bind()
{
    if (!m_owner || m_owner->loading())
        return;
    TTable* t = m_owner->dataSet();
    // In default-fields mode the records are rebuilt in the table's field order. Records are
    // reused by name, ignoring case, and keep their settings and values; new fields get new
    // records. Records whose name matches no table field, and records that are not filterable, are
    // destroyed.
    if (m_defaultFields) {
        if (!t) {
            m_items.clear();
        } else {
            std::vector<std::unique_ptr<TFieldRecord>> ordered;
            for (int i = 0; i < t->fieldCount(); ++i) {
                const QString name = t->field(i)->fieldName();
                auto it = std::find_if(m_items.begin(), m_items.end(), [&name](const auto& r) {
                    return r && r->fieldName().compare(name, Qt::CaseInsensitive) == 0;
                });
                std::unique_ptr<TFieldRecord> r;
                if (it != m_items.end()) {
                    r = std::move(*it);
                } else {
                    r = m_make(this);
                    r->m_fieldName = name;
                }
                r->rebind();
                if (m_owner->isFilterable(*r))
                    ordered.push_back(std::move(r));
            }
            m_items = std::move(ordered);
        }
        // Only the layout flag is set here, whereas the explicit-field branch also sets cfFilter.
        m_flags |= cfLayout;
    } else {
        for (const auto& r : m_items)
            r->rebind();
        m_flags |= cfLayout | cfFilter;
    }
    // The record positions may have changed. If no filter or commit is pending, the active list is
    // rebuilt now; otherwise notify() rebuilds it.
    if (!(m_flags & (cfFilter | cfCommitValues)))
        rebuildActiveList();
    changed();
}

// ---------------------------------------------------------------- stored form

namespace
{

// Reduces a value to a plain storable form: text types become strings, integers ints and booleans
// bools. Types from ftFloat to ftDateTime in enum order become doubles, with date-times as serial
// numbers and currency as its numeric value. Any other type is stored as its text.
QVariant storedValue(const QVariant& v, TFieldType type)
{
    if (FilterValue::isText(type))
        return v.toString();
    if (FilterValue::isInteger(type))
        return v.toInt();
    if (type == ftBoolean)
        return v.toBool();
    if (type >= ftFloat && type <= ftDateTime) {
        if (v.typeId() == QMetaType::QDateTime)
            return FilterValue::toSerial(v.toDateTime());
        if (v.typeId() == qMetaTypeId<FilterValue::TCurrency>())
            return double(v.value<FilterValue::TCurrency>().value());
        return v.toDouble();
    }
    return FilterValue::toText(v, type);
}

} // namespace

// The form is a list of [record position, type code, [[k, value]…]] entries. Records with no
// entered values are left out; for example, a record at position 2 with only a to value gives [2,
// code, [[1, v]]]. Positions refer to the list order, so reading back requires the same order.
QVariantList TFieldsList::storedValues() const
{
    QVariantList out;
    for (int i = 0; i < count(); ++i) {
        const TFieldRecord* r = at(i);
        QVariantList pairs;
        for (int k = 0; k < 2; ++k)
            if (!r->value(k).isNull())
                pairs << QVariant(QVariantList{k, storedValue(r->value(k), r->dataType())});
        if (!pairs.isEmpty())
            out << QVariant(QVariantList{i, int(r->dataType()), pairs});
    }
    return out;
}

void TFieldsList::readValues(const QVariantList& values)
{
    for (const QVariant& element : values) {
        const QVariantList e = element.toList();
        if (e.size() < 3)
            continue;
        // The stored type, not the record's current type, decides how the value is decoded;
        // setValue then converts the value to the record's type.
        const int index = e[0].toInt();
        // A stored type code outside the known ones (a damaged or foreign
        // stored form) leaves the record's values as they are.
        const int code = e[1].toInt();
        if (index < 0 || index >= count() || code < ftUnknown || code > ftLastType)
            continue;
        const auto type = TFieldType(code);
        TFieldRecord* r = at(index);
        for (const QVariant& pair : e[2].toList()) {
            const QVariantList p = pair.toList();
            // Each record has two values, "from" (0) and "to" (1).
            if (p.size() < 2 || (p[0].toInt() != 0 && p[0].toInt() != 1))
                continue;
            QVariant v = p[1];
            // Date-times come back from serial numbers. Strings of a type outside the text,
            // numeric and boolean ranges are parsed as text, the reverse of the text fallback in
            // storedValue().
            if (FilterValue::isDateTime(type))
                v = FilterValue::fromSerial(v.toDouble());
            else if (v.typeId() == QMetaType::QString && !FilterValue::isText(type) &&
                     !(type >= ftFloat && type <= ftDateTime) && !FilterValue::isInteger(type) &&
                     type != ftBoolean)
                v = r->textToValue(v.toString());
            // Each value goes through setValue(), so it notifies unless the owner is loading, in
            // which case notify() returns early.
            r->setValue(p[0].toInt(), v);
        }
    }
}

// The form is a list of [record position, [[k, text]…]] entries; empty texts and records with no
// texts are left out.
QVariantList TFieldsList::storedCommentTexts() const
{
    QVariantList out;
    for (int i = 0; i < count(); ++i) {
        QVariantList pairs;
        for (int k = 0; k < 2; ++k)
            if (!at(i)->commentText(k).isEmpty())
                pairs << QVariant(QVariantList{k, at(i)->commentText(k)});
        if (!pairs.isEmpty())
            out << QVariant(QVariantList{i, pairs});
    }
    return out;
}

void TFieldsList::readCommentTexts(const QVariantList& texts)
{
    for (const QVariant& element : texts) {
        const QVariantList e = element.toList();
        if (e.size() < 2 || e[0].toInt() < 0 || e[0].toInt() >= count())
            continue;
        for (const QVariant& pair : e[1].toList()) {
            const QVariantList p = pair.toList();
            if (p.size() >= 2 && (p[0].toInt() == 0 || p[0].toInt() == 1))
                at(e[0].toInt())->setCommentText(p[0].toInt(), p[1].toString());
        }
    }
}

// ---------------------------------------------------------------- model

class TFieldsSetModel::Link : public TDataLink
{
public:
    explicit Link(TFieldsSetModel* model) : m_model(model) {}

protected:
    void activeChanged() override
    {
        // A change of table, or losing it, first reports the previously bound table to
        // dataSetSwitched(); then the records are bound to the new state.
        TTable* now = active() ? dataSet() : nullptr;
        if (m_model->m_boundTable && m_model->m_boundTable != now)
            m_model->dataSetSwitched(m_model->m_boundTable);
        m_model->m_boundTable = now;
        m_model->fields().bind();
    }
    void dataSetChanged() override { m_model->dataSetChanged(); }
    void dataSetScrolled(int) override {}
    // A change in the table's fields rebinds the records, so a field index reflects the new
    // layout.
    void layoutChanged() override { m_model->fields().bind(); }

private:
    TFieldsSetModel* m_model;
};

TFieldsSetModel::TFieldsSetModel(RecordFactory make)
    : m_link(std::make_unique<Link>(this)), m_fields(std::make_unique<TFieldsList>(this, std::move(make)))
{
}

TFieldsSetModel::~TFieldsSetModel()
{
    // Clears the link's data source first, while the model's members still exist.
    m_link->setDataSource(nullptr);
}

void TFieldsSetModel::setDataSource(TDataSource* source)
{
    m_link->setDataSource(source);
}

TDataSource* TFieldsSetModel::dataSource() const
{
    return m_link->dataSource();
}

TTable* TFieldsSetModel::dataSet() const
{
    return m_link->active() ? m_link->dataSet() : nullptr;
}

bool TFieldsSetModel::linkActive() const
{
    return m_link->active();
}

void TFieldsSetModel::dataSetSwitched(TTable*) {}

void TFieldsSetModel::setWithCaption(const QString& text)
{
    m_withCaption = text;
    fields().setFlags(TFieldsList::cfLayout);
    fields().changed();
}

void TFieldsSetModel::setOnCaption(const QString& text)
{
    m_onCaption = text;
    fields().setFlags(TFieldsList::cfLayout);
    fields().changed();
}

// Any locale id other than -1 uses the locale collation, not only 1024. Otherwise UTF-16 code
// units are compared, and only a–z are folded. For example, "abc" against "ABD" with folding ends
// at C (0x43) against D (0x44) and gives -1, while letters such as umlauts are not folded. When
// one string is a prefix of the other, the shorter one sorts first, as in "ab" against "abc",
// which gives -1.
int TFieldsSetModel::compareText(QStringView a, QStringView b, bool ignoreCase) const
{
    if (m_localeId != -1)
        return Collation::compareLocale(a, b, ignoreCase);
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (ignoreCase) {
            if (x >= u'a' && x <= u'z')
                x = char16_t(x - 32);
            if (y >= u'a' && y <= u'z')
                y = char16_t(y - 32);
        }
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

TCountType TFieldsSetModel::effectiveCount(const TFieldRecord& record) const
{
    // An unfilterable record counts no values, so isActive() never selects it.
    return isFilterable(record) ? record.count() : coNone;
}

TCompareType TFieldsSetModel::effectiveCompare(const TFieldRecord& record) const
{
    return record.compare();
}

bool TFieldsSetModel::caseFolding(const TFieldRecord& record) const
{
    // Case folding only applies to text types, whatever the record's setting says.
    return FilterValue::isText(record.dataType()) && record.caseInsensitive();
}

bool TFieldsSetModel::isFilterable(const TFieldRecord& record) const
{
    return record.recordKind() == rkCalculated || record.field() != nullptr;
}

void TFieldsSetModel::setLoading(bool on)
{
    // Ending the load rebinds, and through bind's changed() this carries out the layout and filter
    // work held back while loading.
    m_loading = on;
    if (!on)
        fields().bind();
}

void TFieldsSetModel::unlockLayout()
{
    // An extra unlock is ignored. Releasing the last layout lock always rebuilds the rows, whether
    // or not a rebuild was requested while it was held.
    if (m_layoutLock > 0 && --m_layoutLock == 0)
        rebuildRows();
}

void TFieldsSetModel::unlockApply()
{
    // An extra unlock is ignored, and a held request stays pending until applyPending() runs.
    if (m_applyLock > 0)
        --m_applyLock;
}

void TFieldsSetModel::applyPending()
{
    // Does nothing while the lock is held or when nothing was requested.
    if (applyLocked() || !m_applyPending)
        return;
    m_applyPending = false; // a failed apply is reported, not repeated unasked
    applyFilter();
}

void TFieldsSetModel::requestRebuildRows()
{
    if (!layoutLocked())
        rebuildRows();
}

void TFieldsSetModel::requestApply()
{
    // The request is recorded first, so that if the lock is held it survives and applyPending()
    // can carry it out later.
    m_applyPending = true;
    applyPending();
}
