// The program as a seat of an office starts it, with a remote control on
// its standard input: each line is what a user does in the main window,
// and each is answered with one line of JSON saying what the window shows
// then. Message boxes are answered "OK" and their texts reported with the
// answer. Ends when its input ends.
//
//   neu NAME      "+Neu", 50,00 € at 19 % on 1.12.26 for NAME, "Speichern"
//   tippe NAME    the same receipt typed, not saved
//   gehe NR       the receipt's row in the list clicked
//   aendern       "Ändern"
//   name TEXT     the payer's field typed over
//   speichern     "Speichern"
//   abbrechen     "Abbrechen"
//   zeige         nothing done: what the window shows
#include "app/Application.h"
#include "app/Start.h"
#include "app/Unit1.h"
#include "controls/FlatDataEdit.h"
#include "controls/HoverButton.h"
#include "controls/ListGrid.h"
#include "db/Table.h"
#include "support/MessageBoxes.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTest>
#include <cstdio>
#include <unistd.h>

namespace
{

void typeInto(QWidget* control, const QString& text)
{
    control->setFocus();
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(control, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(control, &release);
    }
}

class Seat
{
public:
    explicit Seat(TForm1& form) : m_form(form), m_input(STDIN_FILENO, QSocketNotifier::Read)
    {
        QObject::connect(&m_input, &QSocketNotifier::activated, [this] { readInput(); });
    }

    static TestSupport::MessageBoxes boxes;

private:
    TForm1& m_form;
    QSocketNotifier m_input;
    QByteArray m_pending;

    void readInput()
    {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            m_input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        m_pending.append(buffer, n);
        for (qsizetype end; (end = m_pending.indexOf('\n')) >= 0;) {
            const QString line = QString::fromUtf8(m_pending.left(end));
            m_pending.remove(0, end + 1);
            boxes.seen.clear();
            do_(line.section(QLatin1Char(' '), 0, 0), line.section(QLatin1Char(' '), 1));
            answer();
        }
    }

    void typeReceipt(const QString& name)
    {
        m_form.HoverButton1Click();
        typeInto(m_form.FlatDataMemo1, QStringLiteral("50"));
        QTest::keyClick(m_form.FlatDataMemo1, Qt::Key_Tab);
        typeInto(m_form.FlatDataEdit1, QStringLiteral("0"));
        QTest::keyClick(m_form.FlatDataEdit1, Qt::Key_Tab);
        typeInto(m_form.FlatDataEdit15, QStringLiteral("19"));
        typeInto(m_form.FlatDataEditDate1, QStringLiteral("1.12.26"));
        typeInto(m_form.FlatDataEdit8, name);
    }

    void click(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton); }

    void do_(const QString& command, const QString& argument)
    {
        if (command == QLatin1String("neu")) {
            typeReceipt(argument);
            click(m_form.HoverButton3);
        } else if (command == QLatin1String("tippe")) {
            typeReceipt(argument);
        } else if (command == QLatin1String("gehe")) {
            QAbstractItemModel* model = m_form.ListGrid1->model();
            for (int row = 0; row < model->rowCount(); ++row)
                if (model->index(row, 0).data().toString() == argument) {
                    const QRect cell = m_form.ListGrid1->visualRect(model->index(row, 1));
                    QTest::mouseClick(m_form.ListGrid1->viewport(), Qt::LeftButton, {}, cell.center());
                    break;
                }
        } else if (command == QLatin1String("aendern")) {
            click(m_form.HoverButton2);
        } else if (command == QLatin1String("name")) {
            m_form.FlatDataEdit8->selectAll();
            typeInto(m_form.FlatDataEdit8, argument);
        } else if (command == QLatin1String("speichern")) {
            click(m_form.HoverButton3);
        } else if (command == QLatin1String("abbrechen")) {
            click(m_form.HoverButton4);
        }
    }

    void answer()
    {
        TTable& t = *m_form.Table1;
        QStringList said;
        for (const Dialogs::Request& r : std::as_const(boxes.seen))
            said << r.text;
        const auto state = t.state();
        const QJsonObject shown{
            {QStringLiteral("nr"),
             t.isEmpty() ? 0 : qint64(t.fieldByName(QStringLiteral("Nr"))->asInteger())},
            {QStringLiteral("anzahl"), qint64(t.recordCount())},
            {QStringLiteral("zustand"), state == TDataSetState::dsEdit     ? QStringLiteral("edit")
                                        : state == TDataSetState::dsInsert ? QStringLiteral("insert")
                                                                           : QStringLiteral("browse")},
            {QStringLiteral("name"), m_form.FlatDataEdit8->text()},
            {QStringLiteral("meldung"), said.join(QLatin1Char('\n'))}};
        const QByteArray line = QJsonDocument(shown).toJson(QJsonDocument::Compact) + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fflush(stdout);
    }
};

TestSupport::MessageBoxes Seat::boxes;

} // namespace

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    Seat::boxes.install();
    std::unique_ptr<Seat> seat;
    return Start::run(app, [&seat](TForm1& form) {
        seat = std::make_unique<Seat>(form);
        std::fputs("bereit\n", stdout);
        std::fflush(stdout);
    });
}
