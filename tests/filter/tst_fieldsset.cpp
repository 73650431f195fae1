/*
 * Exercises the field-condition model and the record filter against a receipt table in a temporary
 * book, along with the pure layout functions that place the filter window's rows and scroll bars.
 * Each test starts from init, which pins today's date, builds the book and opens the receipt table
 * on the Name index. filter() then builds a TRecordFilter with the eleven receipt conditions on
 * that table, and enter() sets values the way the panel does, through each record's own text
 * conversion. Rows are inserted with add() and read back with names() in table order, and cleanup
 * releases the filter before the source and table it points to.
 */
#include "base/Errors.h"
#include "db/Setup.h"
#include "db/Table.h"
#include "filter/FieldsSet.h"
#include "filter/FieldsSetLayout.h"
#include "filter/RecordFilter.h"
#include "platform/Clock.h"
#include "support/BookFolder.h"
#include <QFile>
#include <sqlite3.h>

#include <QTemporaryDir>
#include <QTest>

using FilterValue::TCurrency;

// The field conditions and the record filter on a real receipt table.
class TestFieldsSet : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Each test gets a fresh table in a fresh temporary directory; cleanup resets these in reverse
    // of the links made between them.
    std::unique_ptr<TTable> m_table;
    std::unique_ptr<TDataSource> m_source;
    // Null until filter() runs; condition() and enter() need it.
    std::unique_ptr<TRecordFilter> m_filter;

    // The receipt book's eleven conditions on the receipt table.
    TRecordFilter& filter()
    {
        // Replaces any earlier filter, so each call starts from fresh conditions;
        // storedValuesReadBack moves the old one out first to keep it.
        m_filter = std::make_unique<TRecordFilter>();
        m_filter->changeCursor = false;
        // Loading stays on while the conditions are built and the source attached, and is switched
        // off only after Filtered is set.
        m_filter->setLoading(true);
        // With defaults on, the filter takes its conditions from the table, as
        // memoIsNeverFilterable shows; here only the eleven names below are used, in this order.
        m_filter->fields().setDefaultFields(false);
        for (const char* f : {"Datum", "Vorname", "Name", "Stasse", "PLZ", "Ort", "Land", "Zweck",
                              "Steuer-Nr", "Finanzamt", "Brutto"})
            m_filter->fields().add()->setFieldName(QString::fromLatin1(f));
        m_filter->setDataSource(m_source.get());
        m_filter->setFiltered(true);
        m_filter->setLoading(false);
        return *m_filter;
    }
    TFieldRecord& condition(const char* field)
    {
        // The field must be one of the filter's conditions and filter() must have run, since the
        // pointer found is dereferenced directly.
        return *m_filter->fields().find(QString::fromLatin1(field));
    }

    void add(const QString& name, const QString& datum = {}, double brutto = 10)
    {
        // Inserts and posts one row; an empty datum leaves Datum unset, which is how the undated
        // row in conditionsNarrowTheTable is made.
        m_table->insert();
        m_table->fieldByName("Name")->setAsString(name);
        if (!datum.isEmpty())
            m_table->fieldByName("Datum")->setAsString(datum);
        m_table->fieldByName("Brutto")->setValue(brutto);
        m_table->post();
    }

    QStringList names()
    {
        QStringList out;
        // Walks the rows the table currently exposes, so the result reflects any active filter and
        // the Name_ind order set in init.
        for (int row = 0; row < m_table->rowCount(); ++row)
            out << m_table->rowValue(row, m_table->fieldByName("Name")->index()).toString();
        return out;
    }

    // Values are set as the panel sets them while typing.
    void enter(const char* field, int index, const QString& text)
    {
        TFieldRecord& r = condition(field);
        // The text goes through the record's own textToValue, so parsing follows that field's
        // type, e.g. a comma decimal for Brutto or a day.month.year date for Datum.
        r.setValue(index, r.textToValue(text));
    }

private Q_SLOTS:
    void init()
    {
        // Pinning today to 12 Dec 2026 makes the year-less date "24.12." in textToValueAndBack
        // resolve to 2026.
        Clock::setTodayForTesting([] { return QDate(2026, 12, 12); });
        m_dir = std::make_unique<QTemporaryDir>();
        // The tables opened below, the receipt table and Mwst.DB, are read from this directory.
        QVERIFY(TestSupport::makeBook(m_dir->path()));
        m_table = std::make_unique<TTable>();
        m_table->setDatabaseName(m_dir->path());
        m_table->setTableName("rendalix.db");
        m_table->setIndexName("Name_ind");
        m_table->open();
        m_source = std::make_unique<TDataSource>();
        m_source->setDataSet(m_table.get());
    }
    void cleanup()
    {
        // The filter holds the data source and the source holds the table, so they are released in
        // that order.
        m_filter.reset();
        m_source.reset();
        m_table.reset();
    }

    // ---------------------------------------------------------------- model

    void receiptBookDefaults()
    {
        filter();
        // Datum and Brutto default to a from/to range, Name to a case-insensitive prefix; with no
        // values entered, none of them is active.
        QCOMPARE(condition("Datum").count(), coTwo);
        QCOMPARE(condition("Datum").compare(), ctExact);
        QCOMPARE(condition("Brutto").count(), coTwo);
        QCOMPARE(condition("Name").count(), coOne);
        QCOMPARE(condition("Name").compare(), ctInitial);
        QVERIFY(condition("Name").caseInsensitive());
        QCOMPARE(condition("Zweck").displayWidth(), 50);
        QCOMPARE(condition("Stasse").displayLabel(), QStringLiteral("Stasse"));
        QCOMPARE(condition("Brutto").alignment(), Qt::Alignment(Qt::AlignRight));
        QVERIFY(m_filter->fields().activeList().isEmpty());
    }

    // A range is never a substring compare, for the defaults and a record.
    void rangeAndSubstringExcludeEachOther()
    {
        filter();
        TFieldRecord& datum = condition("Datum");
        // Switching Datum to a substring compare drops its range to one value; setting the range
        // back then makes the compare a prefix, not the exact compare Datum had before.
        datum.setCompare(ctInternal);
        QCOMPARE(datum.count(), coOne);
        datum.setCount(coTwo);
        QCOMPARE(datum.compare(), ctInitial);
        TCompareOptions& compare = m_filter->compareOptions();
        // The per-type defaults follow the same rule: a range set after a substring compare turns
        // the string compare into a prefix.
        compare.setCompare(typeGroup(ftString), ctInternal);
        m_filter->countOptions().setCount(typeGroup(ftString), coTwo);
        QCOMPARE(compare.compare(typeGroup(ftString)), ctInitial);
        // For floats the order is reversed: the substring compare comes last and cuts the range
        // back to one value.
        m_filter->countOptions().setCount(typeGroup(ftFloat), coTwo);
        compare.setCompare(typeGroup(ftFloat), ctInternal);
        QCOMPARE(m_filter->countOptions().count(typeGroup(ftFloat)), coOne);
        QCOMPARE(condition("Brutto").count(), coOne); // follows the default it never overrode
    }

    void textToValueAndBack_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("error");
        // Dates are expected as UTC date-times at midnight.
        const auto day = [](int y, int m, int d) {
            return QVariant(QDateTime(QDate(y, m, d), QTime(0, 0), Qt::UTC));
        };
        // Each row gives the field type, the text typed, the value expected, its text when shown
        // again and the exact error message, empty when the text is valid; trailing blanks are
        // dropped from text.
        QTest::newRow("text, trailing blanks")
            << int(ftString) << "Müller  " << QVariant("Müller") << "Müller"
            << "";
        // A blank entry is a null value, not an error, and shows as empty.
        QTest::newRow("blank is null") << int(ftFloat) << "   " << QVariant() << ""
                                       << "";
        QTest::newRow("integer") << int(ftInteger) << "42" << QVariant(42) << "42"
                                 << "";
        QTest::newRow("integer error") << int(ftInteger) << "4,2" << QVariant() << ""
                                       << "'4,2' ist kein gültiger Integerwert";
        // 40000 lies outside the smallint range, so it fails with the integer message.
        QTest::newRow("smallint beyond") << int(ftSmallint) << "40000" << QVariant() << ""
                                         << "'40000' ist kein gültiger Integerwert";
        // Numbers use a comma decimal; the next row rejects a point.
        QTest::newRow("float") << int(ftFloat) << "12,5" << QVariant(12.5) << "12,5"
                               << "";
        QTest::newRow("float error") << int(ftFloat) << "12.5" << QVariant() << ""
                                     << "'12.5' ist kein gültiger Fließkommawert";
        // Currency keeps four decimals: 1,23456 rounds to 1,2346, held as 12346.
        QTest::newRow("currency") << int(ftCurrency) << "1,23456" << QVariant::fromValue(TCurrency{12346})
                                  << "1,2346"
                                  << "";
        QTest::newRow("boolean") << int(ftBoolean) << "true" << QVariant(true) << "True"
                                 << "";
        QTest::newRow("boolean by prefix") << int(ftBoolean) << "FALSCH?" << QVariant() << ""
                                           << "'FALSCH?' ist kein gueltiger logischer Wert";
        // The one-digit year 3 becomes 2003, and the date shows with two-digit day, month and
        // year.
        QTest::newRow("date") << int(ftDate) << "1.2.3" << day(2003, 2, 1) << "01.02.03"
                              << "";
        // With no year given, the pinned current year applies, giving 24.12.2026.
        QTest::newRow("date, this year") << int(ftDate) << "24.12." << day(2026, 12, 24) << "24.12.26"
                                         << "";
        // 31 February does not exist, so the text fails.
        QTest::newRow("date error") << int(ftDate) << "31.2.26" << QVariant() << ""
                                    << "'31.2.26' ist kein gültiges Datum";
        // A time alone is a date-time on 30 Dec 1899; the 12-hour text 7:05 PM becomes 19:05 and
        // shows in 24-hour form with seconds.
        QTest::newRow("time") << int(ftTime) << "7:05 PM"
                              << QVariant(QDateTime(QDate(1899, 12, 30), QTime(19, 5), Qt::UTC)) << "19:05:00"
                              << "";
        QTest::newRow("time error") << int(ftTime) << "25:00" << QVariant() << ""
                                    << "'25:00' ist keine gültige Zeit";
        QTest::newRow("date and time")
            << int(ftDateTime) << "1.2.26 8:30"
            << QVariant(QDateTime(QDate(2026, 2, 1), QTime(8, 30), Qt::UTC)) << "01.02.26 08:30:00"
            << "";
        QTest::newRow("date and time error") << int(ftDateTime) << "1.2.26 x" << QVariant() << ""
                                             << "'1.2.26 x' ist kein gültiges Datum und Zeit";
    }
    void textToValueAndBack()
    {
        QFETCH(int, type);
        QFETCH(QString, text);
        QFETCH(QVariant, value);
        QFETCH(QString, shown);
        QFETCH(QString, error);
        QString message;
        QVariant v;
        // Errors are caught as ERendalixError; message stays empty when parsing succeeds.
        try {
            v = FilterValue::fromText(text, TFieldType(type));
        } catch (const ERendalixError& e) {
            message = e.message();
        }
        QCOMPARE(message, error);
        // isValidText must agree with whether fromText threw.
        QCOMPARE(FilterValue::isValidText(text, TFieldType(type)), error.isEmpty());
        if (!error.isEmpty())
            return;
        QCOMPARE(v.isNull(), value.isNull());
        if (!value.isNull())
            QCOMPARE(FilterValue::compare(v, value), 0);
        // Formatting the parsed value must give the shown text, e.g. "1.2.3" comes back as
        // "01.02.03".
        QCOMPARE(FilterValue::toText(v, TFieldType(type)), shown);
    }

    void booleanErrorIsTheLibrarysOwn()
    {
        // Checks the exact exception type thrown for text that is no boolean.
        QVERIFY_THROWS_EXCEPTION(EFieldsSetError, FilterValue::fromText("vielleicht", ftBoolean));
    }

    // A calculated row carries its own type; a comma is no integer.
    void calculatedRowsAndTheirCharacters()
    {
        filter();
        TFieldRecord* calc = m_filter->fields().add();
        QString message;
        try {
            // Only a calculated record may set its own data type; on a field record the call
            // throws with the message checked below.
            calc->setDataType(ftInteger);
        } catch (const ERendalixError& e) {
            message = e.message();
        }
        QCOMPARE(message,
                 QStringLiteral("Ausfuehrung dieser Operation nicht moeglich. 'RecordKind'-Eigenschaft von "
                                "TFieldRecord muss in 'rkCalculated' festgelegt werden"));
        calc->setRecordKind(rkCalculated);
        calc->setDataType(ftInteger);
        // Valid characters follow the data type: an integer takes digits but no comma, while the
        // float Brutto takes a comma but no letter.
        QVERIFY(!calc->isValidChar(QLatin1Char(',')));
        QVERIFY(calc->isValidChar(QLatin1Char('7')));
        QVERIFY(!condition("Brutto").isValidChar(QLatin1Char('x')));
        QVERIFY(condition("Brutto").isValidChar(QLatin1Char(',')));
        calc->setValue(0, 5);
        QVERIFY(m_filter->fields().activeList().isEmpty()); // a calculated row is never active
    }

    // A memo field is never filterable, whatever its defaults say.
    void memoIsNeverFilterable()
    {
        // A separate table and filter local to the test, so m_filter and the receipt table are
        // left untouched.
        TTable vat;
        vat.setDatabaseName(m_dir->path());
        vat.setTableName("Mwst.DB");
        vat.open();
        TDataSource source;
        source.setDataSet(&vat);
        TRecordFilter f;
        f.setDataSource(&source);
        QCOMPARE(f.fields().count(), 1); // default fields: "1-MwSt" alone
        QCOMPARE(f.fields().at(0)->fieldName(), QStringLiteral("1-MwSt"));
        // With defaults off, MwSt is added by hand, and effectiveCount must still give coNone for
        // it.
        f.fields().setDefaultFields(false);
        TFieldRecord* memo = f.fields().add();
        memo->setFieldName("MwSt");
        QCOMPARE(f.effectiveCount(*memo), coNone);
    }

    // "Values" and "CommentTexts" come back as they were written.
    void storedValuesReadBack()
    {
        filter();
        // Three conditions get values and Ort gets only a comment, so storedValues has three
        // entries while the comments are stored apart.
        enter("Datum", 0, "1.2.21");
        enter("Datum", 1, "28.2.21");
        enter("Name", 0, "Mü");
        enter("Brutto", 1, "99,5");
        condition("Ort").setCommentText(1, "Hauptsitz");
        const QVariantList values = m_filter->fields().storedValues();
        const QVariantList comments = m_filter->fields().storedCommentTexts();
        QCOMPARE(values.size(), 3);
        // Each entry is [condition index, type code, [[place, value], ...]]; Datum is condition 0
        // and its from value sits at place 0.
        QCOMPARE(values[0].toList()[0].toInt(), 0);
        QCOMPARE(values[0].toList()[1].toInt(), int(ftDate));
        QCOMPARE(values[0].toList()[2].toList()[0].toList()[1].toDouble(), 44228.0); // serial of 1.2.21
        // The old filter is kept in copy and a fresh one is built, so the read-back can be
        // compared condition by condition.
        auto copy = std::move(m_filter);
        filter();
        m_filter->fields().readValues(values);
        m_filter->fields().readCommentTexts(comments);
        // Both values of every condition, set or not, must match, and so must every comment text.
        for (int i = 0; i < copy->fields().count(); ++i)
            for (int k = 0; k < 2; ++k) {
                QCOMPARE(m_filter->fields().at(i)->value(k), copy->fields().at(i)->value(k));
                QCOMPARE(m_filter->fields().at(i)->commentText(k), copy->fields().at(i)->commentText(k));
            }
        // A stored form with type codes or value places no version wrote is
        // passed over.
        const QVariant before = m_filter->fields().at(0)->value(0);
        // Each of these four entries has one bad part, either the type code or the place, so none
        // of them may change Datum's from value.
        m_filter->fields().readValues({QVariantList{0, 3002, QVariantList{QVariantList{0, 1.5}}},
                                       QVariantList{0, -1, QVariantList{QVariantList{0, "x"}}},
                                       QVariantList{0, int(ftDate), QVariantList{QVariantList{2, 1.0}}},
                                       QVariantList{0, int(ftDate), QVariantList{QVariantList{-1, 1.0}}}});
        QCOMPARE(m_filter->fields().at(0)->value(0), before);
    }

    // ---------------------------------------------------------------- filter

    void conditionsNarrowTheTable_data()
    {
        QTest::addColumn<QStringList>("entries"); // field:index:text
        QTest::addColumn<QStringList>("names");
        // Rows as added in conditionsNarrowTheTable, listed in Name_ind order; the undated Zorn
        // passes a to-date bound but fails a from-date bound.
        QTest::newRow("nothing entered")
            << QStringList() << QStringList({"Amüller", "Bauer", "Müller", "MÜNCH", "Zorn"});
        // Bounds are inclusive: from 2.1.21 keeps Bauer itself.
        QTest::newRow("from date") << QStringList({"Datum:0:2.1.21"})
                                   << QStringList({"Bauer", "Müller", "MÜNCH"});
        QTest::newRow("to date") << QStringList({"Datum:1:2.1.21"})
                                 << QStringList({"Amüller", "Bauer", "Zorn"});
        QTest::newRow("both dates") << QStringList({"Datum:0:2.1.21", "Datum:1:3.1.21"})
                                    << QStringList({"Bauer", "Müller"});
        // mü matches Müller and MÜNCH but not Amüller, whose mü is not at the start.
        QTest::newRow("prefix, any case") << QStringList({"Name:0:mü"}) << QStringList({"Müller", "MÜNCH"});
        // Equal from and to values select exactly 100.
        QTest::newRow("exactly 100") << QStringList({"Brutto:0:100", "Brutto:1:100"})
                                     << QStringList({"Müller"});
        QTest::newRow("amount to") << QStringList({"Brutto:1:50"})
                                   << QStringList({"Amüller", "Bauer", "Zorn"});
        // Conditions combine: a name starting with m and an amount of at least 150 leave MÜNCH
        // (200) but not Müller (100).
        QTest::newRow("AND") << QStringList({"Name:0:m", "Brutto:0:150"}) << QStringList({"MÜNCH"});
    }
    void conditionsNarrowTheTable()
    {
        QFETCH(QStringList, entries);
        QFETCH(QStringList, names);
        add("Amüller", "1.1.21", 10);
        add("Bauer", "2.1.21", 20);
        add("Müller", "3.1.21", 100);
        add("MÜNCH", "4.1.21", 200);
        add("Zorn", {}, 30); // no date
        m_table->setFiltered(true);
        filter();
        // The bracket holds back applying until endUpdate, so all entries take effect together.
        m_filter->fields().beginUpdate();
        for (const QString& e : entries) {
            const QStringList p = e.split(QLatin1Char(':'));
            enter(p[0].toLatin1().constData(), p[1].toInt(), p[2]);
        }
        m_filter->fields().endUpdate();
        QCOMPARE(this->names(), names);
        // After the apply, the table cursor is at the first row.
        QVERIFY(m_table->bof());
    }

    // A prefix is a prefix as the German collation reads it, also where the
    // table sorts records out by their first character before asking.
    void prefixesAsTheCollationReadsThem_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QStringList>("names");
        // A full-width s differs from s only as case does.
        QTest::newRow("ASCII first letter") << "sch" << QStringList({"Schön", "Schulz", "ｓchulz"});
        QTest::newRow("umlaut first letter") << "ö" << QStringList({"Öztürk"});
        QTest::newRow("digit") << "1" << QStringList({"1a Autos"});
    }
    void prefixesAsTheCollationReadsThem()
    {
        QFETCH(QString, prefix);
        QFETCH(QStringList, names);
        // Tschick holds sch only inside, Ozelot starts with O rather than Ö, and the leading
        // control character keeps "\x01Schulz" from matching sch.
        for (const char* n :
             {"Schulz", "ｓchulz", "Schön", "Tschick", "Öztürk", "Ozelot", "1a Autos", "\x01Schulz"})
            add(QString::fromUtf8(n));
        m_table->setFiltered(true);
        filter();
        enter("Name", 0, prefix);
        QCOMPARE(this->names(), names);
    }

    // With a non-exact compare the to value bounds by prefix: M admits every
    // name beginning with M.
    void prefixBoundedRange()
    {
        for (const char* n : {"Adler", "Maier", "Müller", "Mzz", "Nagel"})
            add(QString::fromUtf8(n));
        m_table->setFiltered(true);
        filter();
        condition("Name").setCount(coTwo);
        QCOMPARE(condition("Name").compare(), ctInitial);
        // Only a to value is entered, so Adler passes with no lower bound and Nagel is the one cut
        // off.
        enter("Name", 1, "M");
        QCOMPARE(names(), QStringList({"Adler", "Maier", "Müller", "Mzz"}));
    }

    // Nothing is applied while a bracket or the apply lock is held; a
    // request held back is applied explicitly, once, after the release.
    void bracketsAndTheApplyLock()
    {
        add("Adler");
        add("Müller");
        m_table->setFiltered(true);
        filter();
        // While the lock is held, entering mü changes no rows.
        m_filter->lockApply();
        enter("Name", 0, "mü");
        QCOMPARE(names(), QStringList({"Adler", "Müller"}));
        m_filter->unlockApply(); // releasing only counts
        QVERIFY(m_filter->applyRequested());
        QCOMPARE(names(), QStringList({"Adler", "Müller"}));
        // applyPending does the held-back apply once and clears the request.
        m_filter->applyPending();
        QVERIFY(!m_filter->applyRequested());
        QCOMPARE(names(), QStringList({"Müller"}));
        // Inside the update bracket a changed value waits too; endUpdate applies it, swapping
        // Müller for Adler.
        m_filter->fields().beginUpdate();
        enter("Name", 0, "a");
        QCOMPARE(names(), QStringList({"Müller"}));
        m_filter->fields().endUpdate();
        QCOMPARE(names(), QStringList({"Adler"}));
    }

    // The filter goes while another program locks the table: letting go of
    // its handler reads nothing, so its destructor cannot fail; and an apply
    // that fails leaves the table's filter as it was.
    void aLockedTableFailsNothingOnTheWayOut()
    {
        add("Adler");
        add("Müller");
        filter();
        enter("Name", 0, "mü");
        QCOMPARE(names(), QStringList({"Müller"}));
        sqlite3* other = nullptr;
        // A second connection opens the same database file, apart from the table.
        QCOMPARE(sqlite3_open(QFile::encodeName(m_dir->path() + "/rendalix.db").constData(), &other),
                 SQLITE_OK);
        // An exclusive transaction there keeps the table from reading, so the next apply fails.
        QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        bool failed = false;
        try {
            // The apply triggered by this entry throws EDatabaseError, and the table must still
            // count as filtered.
            enter("Name", 0, "a");
        } catch (const EDatabaseError&) {
            failed = true;
        }
        QVERIFY(failed);
        QVERIFY(m_table->filtered());
        m_filter.reset(); // no terminate
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        // Once the lock is gone, a refresh shows both rows, so the destroyed filter left no
        // filtering on the table.
        m_table->refresh();
        QCOMPARE(names(), QStringList({"Adler", "Müller"}));
    }

    // Switching Filtered off shows everything; the values stay and count
    // again once it is on.
    void filteredSwitch()
    {
        add("Adler");
        add("Müller");
        filter();
        enter("Name", 0, "mü");
        QCOMPARE(names(), QStringList({"Müller"}));
        // The entered condition stays; only the filter's switch, mirrored on the table, changes.
        m_filter->setFiltered(false);
        QVERIFY(!m_table->filtered());
        QCOMPARE(names(), QStringList({"Adler", "Müller"}));
        m_filter->setFiltered(true);
        QCOMPARE(names(), QStringList({"Müller"}));
        // The table's own switch is taken over by the filter.
        m_table->setFiltered(false);
        QVERIFY(!m_filter->filtered());
    }

    // An application handler is asked first; its refusal stands.
    void applicationHandlerComesFirst()
    {
        add("Adler", {}, 5);
        add("Müller", {}, 50);
        add("Möller", {}, 500);
        filter();
        // The handler rejects a Brutto of 100 or more, here Möller at 500.
        m_filter->setOnFilterRecord(
            [](TTable& t, bool& accept) { accept = t.fieldByName("Brutto")->asFloat() < 100; });
        // An explicit apply puts the handler into effect before any condition is entered.
        m_filter->apply();
        QCOMPARE(names(), QStringList({"Adler", "Müller"}));
        // The prefix m admits both Müller and Möller, but the handler's refusal of Möller still
        // holds.
        enter("Name", 0, "m");
        QCOMPARE(names(), QStringList({"Müller"}));
    }

    // ------------------------------------------------------------ arrangement

    // The receipt book's rows as the filter window measures them: captions,
    // "von"/"bis" for the ranges, entry fields of their display widths.
    static FieldsSetLayout::Input receiptRows(int largestWidth, bool verticalBar)
    {
        FieldsSetLayout::Input in;
        in.largestWidth = largestWidth;
        in.largestHeight = 2000;
        in.verticalBar = verticalBar;
        // One entry per receipt condition in filter() order: caption width, display width in
        // characters, and whether it is a range; Datum and Brutto are the two ranges.
        const struct {
            int caption, width;
            bool range;
        } rows[] = {{40, 8, true},   {60, 20, false}, {40, 30, false}, {50, 30, false},
                    {30, 5, false},  {25, 30, false}, {35, 20, false}, {50, 51, false},
                    {70, 20, false}, {65, 30, false}, {45, 12, true}};
        for (const auto& r : rows) {
            FieldsSetLayout::Row row;
            row.captionWidth = r.caption;
            row.twoValues = r.range;
            // Only ranges have the von and bis captions; -1 marks them absent on single rows.
            row.withWidth = r.range ? 20 : -1;
            row.onWidth = r.range ? 16 : -1;
            row.displayWidth = r.width;
            in.rows.push_back(row);
        }
        return in;
    }

    // Every row within the width that is really there (less the frame and a
    // vertical scroll bar), its fields in one column, never narrower than
    // two characters.
    void rowsFitTheRoomThereIs_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("verticalBar");
        for (int width : {1200, 600, 400, 320})
            for (bool bar : {false, true})
                QTest::addRow("%d%s", width, bar ? ", Bildlaufleiste" : "") << width << bar;
    }
    void rowsFitTheRoomThereIs()
    {
        QFETCH(int, width);
        QFETCH(bool, verticalBar);
        const FieldsSetLayout::Input in = receiptRows(width, verticalBar);
        const FieldsSetLayout::Result out = FieldsSetLayout::arrange(in);
        QCOMPARE(out.rows.size(), in.rows.size());
        // The width left for rows: the given width less the frame and, when shown, the vertical
        // bar.
        const int room = width - in.frame - (verticalBar ? in.scrollBar : 0);
        // The entry column is read from row 1, the first single-value row, and every row must
        // share it.
        const int column = out.rows[1].edit[0].x();
        for (size_t i = 0; i < out.rows.size(); ++i) {
            const FieldsSetLayout::RowPlace& row = out.rows[i];
            QCOMPARE(row.edit[0].x(), column);
            QCOMPARE(row.edit[0].y(), int(i) * in.metrics.step);
            QVERIFY(row.edit[0].width() >= 2 * in.metrics.editCharWidth);
            const QRect& last = in.rows[i].twoValues ? row.edit[1] : row.edit[0];
            // A field already at its two-character minimum may run past the room; any other last
            // field must end inside it.
            const bool atLeast = last.width() == 2 * in.metrics.editCharWidth;
            QVERIFY2(
                atLeast || last.right() < room,
                qPrintable(
                    QStringLiteral("Zeile %1 endet bei %2, Platz %3").arg(i).arg(last.right()).arg(room)));
            if (in.rows[i].twoValues) {
                QCOMPARE(row.with.right() + in.metrics.gap + 1, column); // "von" just before the column
                // The bis caption lies after the first entry field.
                QVERIFY(row.on.left() > row.edit[0].right());
            }
        }
        QVERIFY(out.content.width() <= std::max(room, column + 2 * in.metrics.editCharWidth));
        QCOMPARE(out.content.height(), int(in.rows.size()) * in.metrics.step - in.metrics.stepHeight);
    }

    // Scroll bars: each takes its breadth from the room of the other, so
    // the last row is never covered by a horizontal bar it cannot be
    // scrolled from under.
    void scrollBarsTakeRoomFromEachOther_data()
    {
        QTest::addColumn<QSize>("content");
        QTest::addColumn<bool>("vertical");
        QTest::addColumn<bool>("horizontal");
        // Room: 400 × 300, frame 2, bars 16.
        QTest::newRow("passt") << QSize(398, 298) << false << false;
        // Beside the vertical bar the width left is 398 − 16 = 382, still enough for 300.
        QTest::newRow("zu hoch") << QSize(300, 500) << true << false;
        // 390 is more than the 382 left beside the vertical bar, so a horizontal bar follows.
        QTest::newRow("zu hoch, dann zu breit") << QSize(390, 500) << true << true;
        // Above the horizontal bar 298 − 16 = 282 remain, enough for 200.
        QTest::newRow("zu breit") << QSize(600, 200) << false << true;
        // 290 exceeds those 282, so the vertical bar is needed as well.
        QTest::newRow("zu breit, dann zu hoch") << QSize(600, 290) << true << true;
    }
    void scrollBarsTakeRoomFromEachOther()
    {
        QFETCH(QSize, content);
        QFETCH(bool, vertical);
        QFETCH(bool, horizontal);
        const FieldsSetLayout::Bars bars = FieldsSetLayout::scrollBars(content, 2, 16, 400, 300);
        QCOMPARE(bars.vertical, vertical);
        QCOMPARE(bars.horizontal, horizontal);
    }

    // On a low screen the window widens for its vertical scroll bar instead
    // of letting it cover the ends of the fields.
    void theHostWidensForItsScrollBar()
    {
        const QSize content(300, 500);
        const FieldsSetLayout::Bars bars = FieldsSetLayout::scrollBars(content, 2, 16, 620, 250);
        QVERIFY(bars.vertical && !bars.horizontal);
        // Only the width grows: frame 2, content width 300 and the 16-wide bar give 318, while the
        // height stays at the 250 given.
        QCOMPARE(FieldsSetLayout::hostSize(content, bars, 2, 16, 620, 250), QSize(2 + 300 + 16, 250));
    }
};

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TestFieldsSet)
#include "tst_fieldsset.moc"
