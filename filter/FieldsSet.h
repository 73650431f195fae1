#pragma once

#include "FieldsSetError.h"
#include "FilterValue.h"
#include "db/DataSource.h"
#include "db/Schema.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <array>
#include <functional>
#include <memory>

class TTable;
class TField;
class TFieldsList;
class TFieldsSetModel;

// The field conditions of the filter dialog: one record per offered field,
// with how it is compared, how many values the user enters for it and the
// values themselves; the collection that binds them to a table and keeps
// the active ones; and the per-type defaults. Free of widgets: the panel of
// rows (filter/FieldsSetPanel) shows and edits them.

enum TCompareType { ctExact, ctInitial, ctInternal };
enum TCountType { coNone, coOne, coTwo };
enum TRecordKind { rkData, rkCalculated };
enum TRecordButtonStyle { rbsNone, rbsAuto, rbsEllipsis, rbsLookup };
enum TLocateOption { loAuto, loDropDown, loBeforeDropDown };

// Type groups of the per-type defaults: Boolean 0, DateTime 1, Float 2,
// Integer 3, Memo 4, String 5; -1 for a type of no group.
int typeGroup(TFieldType type);
inline constexpr int TypeGroupCount = 6;

// Per-group compare defaults and case folding. A range is never combined
// with a substring compare (see the count options).
class TCompareOptions
{
public:
    explicit TCompareOptions(TFieldsSetModel* owner = nullptr) : m_owner(owner) {}
    bool caseInsensitive() const { return m_caseInsensitive; }
    void setCaseInsensitive(bool on);
    TCompareType compare(int group) const { return m_compare[size_t(group)]; }
    void setCompare(int group, TCompareType type);

private:
    friend class TCountOptions;
    TFieldsSetModel* m_owner;
    bool m_caseInsensitive = true;
    std::array<TCompareType, TypeGroupCount> m_compare{ctExact, ctExact,    ctExact,
                                                       ctExact, ctInternal, ctInitial};
};

class TCountOptions
{
public:
    explicit TCountOptions(TFieldsSetModel* owner = nullptr) : m_owner(owner) {}
    TCountType count(int group) const { return m_count[size_t(group)]; }
    void setCount(int group, TCountType type);

private:
    TFieldsSetModel* m_owner;
    std::array<TCountType, TypeGroupCount> m_count{coOne, coTwo, coTwo, coTwo, coOne, coOne};
};

// What shows one value of a condition (Part of the panel): the record tells
// it a new value to show.
class TRecordEditor
{
public:
    virtual ~TRecordEditor() = default;
    virtual void showValueText(const QString& text) = 0;
    virtual void setEditModified(bool modified) = 0;
    // The record's edit mask, alignment, direct input or lookup settings
    // changed.
    virtual void recordSettingsChanged() {}
};

// The captions before the first and second entry field of a from/to row,
// each falling back to the panel's own when not set.
class TFieldRecordCaptions
{
public:
    explicit TFieldRecordCaptions(const class TFieldRecord* record) : m_record(record) {}
    QString withCaption() const;
    QString onCaption() const;
    void setWithCaption(const QString& text);
    void setOnCaption(const QString& text);
    bool withCaptionAssigned() const { return m_withAssigned; }
    bool onCaptionAssigned() const { return m_onAssigned; }

private:
    const TFieldRecord* m_record;
    QString m_with, m_on;
    bool m_withAssigned = false, m_onAssigned = false;
};

// One field condition.
class TFieldRecord
{
public:
    enum AssignedFlag {
        afDisplayLabel = 1,
        afDisplayWidth = 2,
        afEditMask = 4,
        afVisible = 8,
        afCommentWidth = 16,
        afCompare = 32,
        afCount = 64,
        afCaseInsensitive = 128,
        afAlignment = 256
    };

    explicit TFieldRecord(TFieldsList* list = nullptr);
    virtual ~TFieldRecord();
    TFieldRecord(const TFieldRecord&) = delete;
    TFieldRecord& operator=(const TFieldRecord&) = delete;

    TFieldsList* collection() const { return m_list; }
    int index() const; // position in the collection
    TFieldsSetModel* owner() const;

    // Published properties; a getter gives the explicitly set value or the
    // default (the bound field's, else the panel's per-type default).
    QString displayLabel() const;
    void setDisplayLabel(const QString& label);
    int displayWidth() const;
    void setDisplayWidth(int width);
    QString editMask() const;
    void setEditMask(const QString& mask);
    const QString& fieldName() const { return m_fieldName; }
    void setFieldName(const QString& name);
    TFieldType dataType() const;
    void setDataType(TFieldType type);
    bool visible() const;
    void setVisible(bool on);
    TRecordKind recordKind() const { return m_recordKind; }
    void setRecordKind(TRecordKind kind);
    TRecordButtonStyle buttonStyle() const { return m_buttonStyle; }
    void setButtonStyle(TRecordButtonStyle style);
    bool commentVisible() const { return m_commentVisible; }
    void setCommentVisible(bool on);
    int commentWidth() const;
    void setCommentWidth(int width);
    TCompareType compare() const;
    void setCompare(TCompareType type);
    TCountType count() const;
    void setCount(TCountType type);
    bool caseInsensitive() const;
    void setCaseInsensitive(bool on);
    Qt::Alignment alignment() const;
    void setAlignment(Qt::Alignment alignment);
    bool directInput() const { return m_directInput; }
    void setDirectInput(bool on);
    // Lookup settings; in lookup state they are the field's and cannot be set.
    QString keyField() const;
    void setKeyField(const QString& field);
    QString listField() const;
    void setListField(const QString& field);
    int listFieldIndex() const;
    void setListFieldIndex(int index);
    TDataSource* listSource() const;
    void setListSource(TDataSource* source);
    TLocateOption locate() const { return m_locate; }
    void setLocate(TLocateOption option);
    int dropDownRows() const { return m_dropDownRows; }
    void setDropDownRows(int rows);
    TFieldRecordCaptions& captions() { return m_captions; }
    const TFieldRecordCaptions& captions() const { return m_captions; }
    bool assigned(AssignedFlag flag) const { return m_assigned & flag; }
    bool inLookupState() const { return m_lookup; }

    // Entered values (0: the single or from value, 1: the to value) and the
    // applied copy the filter evaluates.
    QVariant value(int index) const { return m_values[size_t(index)]; }
    void setValue(int index, const QVariant& value);
    QVariant appliedValue(int index) const { return m_applied[size_t(index)]; }
    QString commentText(int index) const { return m_comments[size_t(index)]; }
    void setCommentText(int index, const QString& text) { m_comments[size_t(index)] = text; }

    QVariant textToValue(const QString& text) const;
    QString valueToText(const QVariant& value) const;
    bool isValidText(const QString& text) const;
    bool isValidChar(QChar c) const;
    // The bound field's current value, in the record's value form.
    virtual QVariant currentFieldValue() const;

    // The bound field, by its position in the table (-1: unbound).
    int fieldIndex() const { return m_fieldIndex; }
    TField* field() const;
    void rebind();

    // The controls showing values 0 and 1 (the panel's), and the guards
    // that keep a control and its value from updating each other in a loop.
    TRecordEditor* editor(int index) const { return m_editors[size_t(index)]; }
    void setEditor(int index, TRecordEditor* editor) { m_editors[size_t(index)] = editor; }
    bool& updateGuard(int index) { return m_guards[size_t(index)]; }

private:
    friend class TFieldsList;
    void changed(bool layout, bool filter);
    void passToEditors();
    bool lookupSettingsLocked() const;

    TFieldsList* m_list;
    int m_assigned = 0;
    QString m_displayLabel;
    int m_displayWidth = 10;
    QString m_editMask;
    QString m_fieldName;
    TFieldType m_dataType = ftUnknown;
    bool m_visible = true;
    TRecordKind m_recordKind = rkData;
    TRecordButtonStyle m_buttonStyle = rbsAuto;
    bool m_commentVisible = false;
    int m_commentWidth = 10;
    TCompareType m_compare = ctExact;
    TCountType m_count = coOne;
    bool m_caseInsensitive = true;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    bool m_directInput = true;
    QString m_keyField, m_listField;
    int m_listFieldIndex = 0;
    TDataSource* m_listSource = nullptr;
    TLocateOption m_locate = loAuto;
    int m_dropDownRows = 7;
    TFieldRecordCaptions m_captions{this};
    bool m_lookup = false;

    int m_fieldIndex = -1;
    std::array<QVariant, 2> m_values;
    std::array<QVariant, 2> m_applied;
    std::array<QString, 2> m_comments;
    std::array<TRecordEditor*, 2> m_editors{};
    std::array<bool, 2> m_guards{};
};

// The condition class of the filter: reads the field's value as the filter
// sees it (a lookup field's looked-up value; our tables have none).
class TFilterRecord : public TFieldRecord
{
public:
    using TFieldRecord::TFieldRecord;
    QVariant currentFieldValue() const override;
};

// The ordered conditions of a panel.
class TFieldsList
{
public:
    enum ChangeFlag { cfLayout = 1, cfFilter = 2, cfValuesPending = 4, cfCommitValues = 8 };

    TFieldsList(TFieldsSetModel* owner, std::function<std::unique_ptr<TFieldRecord>(TFieldsList*)> make);
    ~TFieldsList();

    TFieldsSetModel* owner() const { return m_owner; }
    int count() const { return int(m_items.size()); }
    TFieldRecord* at(int index) const { return m_items.at(index).get(); }
    TFieldRecord* add();
    TFieldRecord* find(const QString& fieldName) const; // without regard to case
    void remove(int index);
    void move(int from, int to);
    void clear();

    bool defaultFields() const { return m_defaultFields; }
    void setDefaultFields(bool on) { m_defaultFields = on; }

    // Notifications wait until the last bracket closes, then run once.
    void beginUpdate() { ++m_updateCount; }
    void endUpdate();
    bool updating() const { return m_updateCount > 0; }
    int flags() const { return m_flags; }
    void setFlags(int flags) { m_flags |= flags; }
    void clearFlags(int flags) { m_flags &= ~flags; }
    // Something changed: notify now unless a bracket is open.
    void changed();

    // The records taking part in the filter, in evaluation order.
    const QList<int>& activeList() const { return m_active; }
    void rebuildActiveList();
    bool isActive(const TFieldRecord& record) const;

    // Binds the records to the owner's table (the data set's fields in
    // default-fields mode).
    void bind();

    // The stored forms "Values" and "CommentTexts".
    QVariantList storedValues() const;
    void readValues(const QVariantList& values);
    QVariantList storedCommentTexts() const;
    void readCommentTexts(const QVariantList& texts);

private:
    void notify();

    TFieldsSetModel* m_owner;
    std::function<std::unique_ptr<TFieldRecord>(TFieldsList*)> m_make;
    std::vector<std::unique_ptr<TFieldRecord>> m_items;
    bool m_defaultFields = true;
    QList<int> m_active;
    int m_flags = 0;
    int m_updateCount = 0;
};

// What a panel of conditions is apart from its widgets: the per-type
// defaults, the captions, the text comparison, the conditions and the link
// to the table, and the locks that hold back rebuilding its rows and
// applying its filter. The panel of rows and the filter refine it.
class TFieldsSetModel
{
public:
    // Holds the apply lock for a scope.
    class ApplyLock
    {
    public:
        explicit ApplyLock(TFieldsSetModel& model) : m_model(model) { m_model.lockApply(); }
        ~ApplyLock() { m_model.unlockApply(); }
        ApplyLock(const ApplyLock&) = delete;
        ApplyLock& operator=(const ApplyLock&) = delete;

    private:
        TFieldsSetModel& m_model;
    };

public:
    using RecordFactory = std::function<std::unique_ptr<TFieldRecord>(TFieldsList*)>;
    // `make` gives the conditions' class (plain TFieldRecords by default).
    explicit TFieldsSetModel(RecordFactory make = {});
    virtual ~TFieldsSetModel();
    TFieldsSetModel(const TFieldsSetModel&) = delete;
    TFieldsSetModel& operator=(const TFieldsSetModel&) = delete;

    TFieldsList& fields() { return *m_fields; }
    const TFieldsList& fields() const { return *m_fields; }
    TCompareOptions& compareOptions() { return m_compareOptions; }
    TCountOptions& countOptions() { return m_countOptions; }

    void setDataSource(TDataSource* source);
    TDataSource* dataSource() const;
    TTable* dataSet() const; // the table while the link is active, else null
    bool linkActive() const;

    // "von" and "bis".
    QString withCaption() const { return m_withCaption; }
    void setWithCaption(const QString& text);
    QString onCaption() const { return m_onCaption; }
    void setOnCaption(const QString& text);

    // 1024: the German collation; -1: by character code.
    int localeId() const { return m_localeId; }
    void setLocaleId(int id) { m_localeId = id; }
    int compareText(QStringView a, QStringView b, bool ignoreCase) const;

    // Queries the conditions are evaluated by.
    virtual TCountType effectiveCount(const TFieldRecord& record) const;
    virtual TCompareType effectiveCompare(const TFieldRecord& record) const;
    virtual bool caseFolding(const TFieldRecord& record) const;
    virtual bool isFilterable(const TFieldRecord& record) const;

    // While the owner loads its settings nothing binds or notifies.
    bool loading() const { return m_loading; }
    void setLoading(bool on);

    void lockLayout() { ++m_layoutLock; }
    void unlockLayout();
    bool layoutLocked() const { return m_layoutLock > 0; }
    // The apply lock only counts: a request made while it is held is
    // remembered, and applyPending() carries it out once the lock is free.
    // Releasing it never applies, so that no destructor ever reaches the
    // table.
    void lockApply() { ++m_applyLock; }
    void unlockApply();
    bool applyLocked() const { return m_applyLock > 0; }
    bool applyRequested() const { return m_applyPending; }
    // Applies a request held back by the lock; throws what applying throws.
    void applyPending();

    // Held back while the matching lock is taken.
    void requestRebuildRows();
    void requestApply();

    // What rebuilding the rows means: the panel that shows them sets it.
    std::function<void()> onRebuildRows;

protected:
    virtual void rebuildRows()
    {
        if (onRebuildRows)
            onRebuildRows();
    }
    virtual void applyFilter() {}
    // The data set changed; the filter takes over its filtered state.
    virtual void dataSetChanged() {}
    virtual void dataSetSwitched(TTable* previous);

private:
    class Link;
    std::unique_ptr<Link> m_link;
    std::unique_ptr<TFieldsList> m_fields;
    TCompareOptions m_compareOptions{this};
    TCountOptions m_countOptions{this};
    QString m_withCaption = QStringLiteral("von");
    QString m_onCaption = QStringLiteral("bis");
    int m_localeId = 1024;
    bool m_loading = false;
    int m_layoutLock = 0;
    int m_applyLock = 0;
    bool m_applyPending = false;
    TTable* m_boundTable = nullptr;
};
