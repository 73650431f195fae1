#include "DatevDialog.h"

#include "db/Errors.h"
#include "db/NumText.h"
#include "platform/Dialogs.h"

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
                *wrong << QStringLiteral("'%1' in der Liste der Erlöskonten ist kein Mehrwertsteuersatz.")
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
    try {
        DatevExport::save(s, DatevExport::settingsFile());
    } catch (const ERendalixError& e) {
        Dialogs::showError(this, e.message());
        return;
    }
    QDialog::accept();
}

bool TDatevDialog::ask(QWidget* parent, DatevExport::Settings& settings, QDate& from, QDate& to)
{
    // The previous month: batches usually go to the advisor month by month.
    const QDate thisMonth = QDate::currentDate().addDays(1 - QDate::currentDate().day());
    TDatevDialog dialog(DatevExport::load(DatevExport::settingsFile()), thisMonth.addMonths(-1),
                        thisMonth.addDays(-1), parent);
    if (dialogHook())
        dialogHook()(dialog);
    if (dialog.exec() != QDialog::Accepted)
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
