#pragma once

#include "Schema.h"

#include <QDate>
#include <QVariant>

class TTable;

// A text as a text field of `size` characters holds it: at most `size`
// UTF-16 units, cut at the last whole character (an emoji, a letter with its
// accent, a flag) that fits, and without halves of characters that an
// editor's own limit may have left.
QString cutToFieldSize(const QString& text, int size);

// How a field's values show as text, as a value of its own: what a thread
// other than the window's formats with, while the field itself may change.
struct TFieldFormat {
    TFieldDef def;
    QString displayFormat; // "0.00" for the program-filled amounts; empty: general

    // The text that shows a value, as display or as edit text.
    QString format(const QVariant& value, bool display) const;
};

// One field of a table's current record. A field reads and writes the record
// the table holds at the moment: the browsed record, the record in edit, or
// the record the per-record filter is looking at.
class TField
{
public:
    TField(TTable* table, const TFieldDef& def, int index);

    TTable* dataSet() const { return m_table; }
    const QString& fieldName() const { return m_def.name; }
    QString displayName() const { return m_def.name; }
    QString displayLabel() const { return m_def.name; }
    TFieldType dataType() const { return m_def.type; }
    int size() const { return m_def.size; }
    int index() const { return m_index; }       // 0-based position in the record
    int fieldNo() const { return m_index + 1; } // 1-based, as the stored order counts
    int displayWidth() const;
    Qt::Alignment alignment() const;
    bool isNumeric() const
    {
        return m_def.type == ftFloat || m_def.type == ftAutoInc || m_def.type == ftInteger;
    }

    // "0.00" for the program-filled amounts; empty means the general format.
    const QString& displayFormat() const { return m_displayFormat; }
    void setDisplayFormat(const QString& format) { m_displayFormat = format; }

    bool canModify() const;
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool on) { m_readOnly = on; }

    // Whether a typed character can belong to a value of this field.
    bool isValidChar(QChar c) const;

    bool isNull() const { return value().isNull(); }
    // Null, double, int, QDate or QString.
    QVariant value() const;
    void setValue(const QVariant& value);
    void clear() { setValue(QVariant()); }

    QString asString() const; // the edit text
    double asFloat() const;
    qint32 asInteger() const;
    QDate asDate() const;
    void setAsString(const QString& text);

    QString displayText() const; // the value in its display format
    QString text() const { return asString(); }

    // The text that shows a value of this field, as display or as edit text.
    QString format(const QVariant& value, bool display) const
    {
        return formatSnapshot().format(value, display);
    }
    TFieldFormat formatSnapshot() const { return {m_def, m_displayFormat}; }
    // Converts a text into a value of this field's type; throws EConvertError.
    QVariant parse(const QString& text) const;

    const TFieldDef& def() const { return m_def; }

private:
    TTable* m_table;
    TFieldDef m_def;
    int m_index;
    QString m_displayFormat;
    bool m_readOnly = false;
};
