#include "DatevDialog.h"

#include "base/Errors.h"
#include "controls/PeriodPresets.h"
#include "db/NumText.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"

#include <QApplication>
#include <QLocale>

#include <QPushButton>
#include <QRegularExpressionValidator>
#include <cmath>

namespace
{

std::function<void(TDatevDialog&)>& dialogHook()
{
    static std::function<void(TDatevDialog&)> hook;
    return hook;
}

// Empty rows after the set rates, for rates to come.
constexpr int SpareRows = 3;

DatevExport::Chart chartAt(int index)
{
    return index == 1 ? DatevExport::Chart::SKR04 : DatevExport::Chart::SKR03;
}

} // namespace

TDatevDialog::TDatevDialog(const DatevExport::Settings& s, const QDate& from, const QDate& to,
                           QWidget* parent)
    : QDialog(parent)
{
    setupUi(this);
    setFixedSize(size());
    ButtonBox->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Exportieren …"));
    ButtonBox->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    connect(ButtonBox, &QDialogButtonBox::accepted, this, &TDatevDialog::accept);
    connect(ButtonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    const auto digits = [this](int n) {
        return new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,%1}").arg(n)), this);
    };
    EditAdvisor->setValidator(digits(7));
    EditClient->setValidator(digits(5));
    EditCash->setValidator(digits(8));
    EditFiscalStart->setInputMask(QStringLiteral("99.99"));
    TableRevenue->horizontalHeader()->setStretchLastSection(true);
    TableRevenue->verticalHeader()->hide();
    TableRevenue->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);

    DateFrom->setDate(from);
    DateTo->setDate(to);
    PeriodPresets::attach(ComboPreset, DateFrom, DateTo, Clock::today());
    ButtonShow->hide();
    // The count follows the period and the accounts, a moment after typing.
    m_recount.setSingleShot(true);
    m_recount.setInterval(250);
    connect(&m_recount, &QTimer::timeout, this, &TDatevDialog::recount);
    const auto changed = [this] {
        // What was counted for another period is no longer shown.
        m_counted = false;
        ++m_generation;
        LabelCount->setText((m_book.folder().isEmpty() && !m_book.onServer())
                                ? QString()
                                : QStringLiteral("Die Quittungen des Zeitraums werden gezählt …"));
        LabelObstacles->clear();
        ButtonShow->hide();
        m_recount.start();
    };
    connect(DateFrom, &TDateField::dateChanged, this, changed);
    connect(DateTo, &TDateField::dateChanged, this, changed);
    connect(TableRevenue, &QTableWidget::itemChanged, this, changed);
    connect(ButtonShow, &QPushButton::clicked, this, [this] {
        m_receiptToShow = m_firstObstacle;
        reject();
    });
    EditAdvisor->setText(s.advisor > 0 ? QString::number(s.advisor) : QString());
    EditClient->setText(s.client > 0 ? QString::number(s.client) : QString());
    ComboChart->setCurrentIndex(s.chart == DatevExport::Chart::SKR04 ? 1 : 0);
    SpinLength->setValue(s.accountLength);
    EditFiscalStart->setText(QStringLiteral("%1.%2")
                                 .arg(s.fiscalStartDay, 2, 10, QLatin1Char('0'))
                                 .arg(s.fiscalStartMonth, 2, 10, QLatin1Char('0')));
    showAccounts(s);
    connect(ComboChart, &QComboBox::currentIndexChanged, this, &TDatevDialog::chartChosen);
}

TDatevDialog::~TDatevDialog()
{
    m_wanted->store(0); // the counts still running stop; they are waited for as m_counts goes
}

void TDatevDialog::setBook(const TBook& book)
{
    m_book = book;
    recount();
}

// Counted on a thread of its own with a connection of its own; the answer
// comes back through the event loop, and only the newest question's
// answer is shown.
void TDatevDialog::recount()
{
    if ((m_book.folder().isEmpty() && !m_book.onServer()))
        return;
    const QDate from = DateFrom->date(), to = DateTo->date();
    const quint64 generation = ++m_generation;
    m_wanted->store(generation);
    m_counted = false;
    if (!from.isValid() || !to.isValid()) {
        LabelCount->clear();
        LabelObstacles->clear();
        ButtonShow->hide();
        return;
    }
    LabelCount->setText(QStringLiteral("Die Quittungen des Zeitraums werden gezählt …"));
    // The count's thread hands its answer over through its future and only
    // tells the dialog, by its generation, that it has ended. The dialog
    // waits for every count as it goes, so the news reaches a dialog that
    // is still there; news posted as it goes is dropped.
    m_counts.emplace_back(
        generation, std::async(std::launch::async, [this, book = m_book, from, to, settings = settings(),
                                                    generation, wanted = m_wanted] {
            DatevExport::Result r;
            try {
                r = DatevExport::check(book, from, to, settings,
                                       [&](qint64, qint64) { return wanted->load() == generation; });
            } catch (const std::exception&) {
                r.obstacles = QStringLiteral("Das Buch kann gerade nicht gelesen werden.");
            }
            QMetaObject::invokeMethod(this, "takeCount", Qt::QueuedConnection, Q_ARG(quint64, generation));
            return r;
        }));
}

void TDatevDialog::takeCount(quint64 generation)
{
    const auto it = std::find_if(m_counts.begin(), m_counts.end(),
                                 [generation](const auto& c) { return c.first == generation; });
    if (it == m_counts.end())
        return;
    const DatevExport::Result r = it->second.get(); // the thread is about to end, if it has not
    m_counts.erase(it);
    if (generation == m_generation)
        showCheck(r);
}

void TDatevDialog::showCheck(const DatevExport::Result& check)
{
    const qint64 n = check.bookings;
    LabelCount->setText(n == 0   ? QStringLiteral("Im Zeitraum liegt keine Quittung.")
                        : n == 1 ? QStringLiteral("Im Zeitraum liegt 1 Quittung.")
                                 : QStringLiteral("Im Zeitraum liegen %1 Quittungen.")
                                       .arg(QLocale(QLocale::German, QLocale::Germany).toString(n)));
    m_obstacles = check.obstacles;
    m_firstObstacle = check.firstObstacle;
    // The lines under the count; the box of OK says it whole.
    const QString lead = QStringLiteral("Diese Quittungen halten den Export auf:\n");
    LabelObstacles->setText(m_obstacles.startsWith(lead) ? m_obstacles.mid(lead.size()) : m_obstacles);
    LabelObstacles->setToolTip(m_obstacles);
    ButtonShow->setVisible(m_firstObstacle > 0);
    ButtonShow->setToolTip(QStringLiteral("Zeigt Quittung Nr. %1 im Hauptfenster").arg(m_firstObstacle));
    m_counted = true;
}

void TDatevDialog::showAccounts(const DatevExport::Settings& s)
{
    EditCash->setText(s.cash);
    TableRevenue->setRowCount(0);
    TableRevenue->setRowCount(int(s.revenue.size()) + SpareRows);
    int row = 0;
    for (auto it = s.revenue.cbegin(); it != s.revenue.cend(); ++it, ++row) {
        TableRevenue->setItem(row, 0, new QTableWidgetItem(NumText::formatGeneral(it.key() / 100.0L)));
        TableRevenue->setItem(row, 1, new QTableWidgetItem(it.value()));
    }
}

// Each chart has accounts of its own: those saved for it, else its own.
void TDatevDialog::chartChosen()
{
    showAccounts(DatevExport::load(DatevExport::settingsFile(), chartAt(ComboChart->currentIndex())));
}

DatevExport::Settings TDatevDialog::settings(QStringList* wrong) const
{
    DatevExport::Settings s;
    s.advisor = EditAdvisor->text().toLongLong();
    s.client = EditClient->text().toLongLong();
    s.chart = chartAt(ComboChart->currentIndex());
    s.accountLength = SpinLength->value();
    const QStringList dayMonth = EditFiscalStart->text().split(QLatin1Char('.'));
    s.fiscalStartDay = dayMonth.value(0).toInt();
    s.fiscalStartMonth = dayMonth.value(1).toInt();
    s.cash = EditCash->text().trimmed();
    for (int row = 0; row < TableRevenue->rowCount(); ++row) {
        const QTableWidgetItem* rate = TableRevenue->item(row, 0);
        const QTableWidgetItem* account = TableRevenue->item(row, 1);
        const QString rateText = rate ? rate->text().trimmed() : QString();
        const QString accountText = account ? account->text().trimmed() : QString();
        if (rateText.isEmpty() && accountText.isEmpty())
            continue;
        QString plain = rateText;
        plain.remove(QLatin1Char('%'));
        plain = plain.trimmed().replace(QLatin1Char(','), QLatin1Char('.'));
        bool ok = false;
        const double value = plain.toDouble(&ok);
        if (!ok || !std::isfinite(value) || value < 0 || value > 100) {
            if (wrong)
                *wrong << QStringLiteral("„%1“ in der Liste der Erlöskonten ist kein Mehrwertsteuersatz.")
                              .arg(rateText);
            continue;
        }
        s.revenue[std::llround(value * 100)] = accountText;
    }
    return s;
}

void TDatevDialog::accept()
{
    if (!checkDays(this, {DateFrom, DateTo}))
        return;
    if (DateTo->date() < DateFrom->date()) {
        Dialogs::showInformation(this, windowTitle(),
                                 QStringLiteral("Das Datum „bis“ liegt vor dem Datum „von“."));
        DateTo->setFocus();
        return;
    }
    QStringList wrong;
    const DatevExport::Settings s = settings(&wrong);
    wrong += DatevExport::problems(s);
    if (!wrong.isEmpty()) {
        Dialogs::showInformation(this, windowTitle(), wrong.join(QLatin1Char('\n')));
        return;
    }
    // Receipts known to stop the export are named before any file is chosen.
    // A count that could not read the book (locked just now) stops nothing:
    // the export itself says what it meets.
    if (m_counted && m_firstObstacle > 0) {
        Dialogs::showInformation(this, windowTitle(), m_obstacles);
        return;
    }
    try {
        DatevExport::save(s, DatevExport::settingsFile());
    } catch (const ERendalixError& e) {
        Dialogs::showError(this, e.message());
        return;
    }
    QDialog::accept();
}

bool TDatevDialog::ask(QWidget* parent, const TBook& book, DatevExport::Settings& settings, QDate& from,
                       QDate& to, qint64* show)
{
    // The month before: batches usually go to the advisor month by month;
    // in January the year before, for the year's end.
    const QDate today = Clock::today();
    const PeriodPresets::Preset period =
        PeriodPresets::proposed(today, PeriodPresets::presets(today).constFirst());
    TDatevDialog dialog(DatevExport::load(DatevExport::settingsFile()), period.from, period.to, parent);
    dialog.setBook(book);
    if (dialogHook())
        dialogHook()(dialog);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    if (show)
        *show = dialog.receiptToShow();
    if (!accepted)
        return false;
    settings = dialog.settings();
    from = dialog.DateFrom->date();
    to = dialog.DateTo->date();
    return true;
}

void TDatevDialog::setDialogHookForTesting(std::function<void(TDatevDialog&)> hook)
{
    dialogHook() = std::move(hook);
}
