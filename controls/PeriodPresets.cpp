/*
 * Derives four preset periods from a given day and couples a combo box with two date fields both
 * ways. attach fills the box, puts a picked preset's days into the fields, and on each field
 * change looks for the preset that matches. It sets the box once at the end.
 */
#include "PeriodPresets.h"

#include "DateField.h"

#include <QComboBox>

namespace PeriodPresets
{

QList<Preset> presets(const QDate& today)
{
    const QDate month(today.year(), today.month(), 1);
    // Example: for August, (8 − 1) / 3 × 3 + 1 = 7, so July 1; the quarter before runs from April
    // 1 to June 30.
    const QDate quarter(today.year(), (today.month() - 1) / 3 * 3 + 1, 1);
    const QDate year(today.year(), 1, 1);
    return {
        {QStringLiteral("Vormonat"), month.addMonths(-1), month.addDays(-1)},
        {QStringLiteral("Voriges Quartal"), quarter.addMonths(-3), quarter.addDays(-1)},
        {QStringLiteral("Voriges Jahr"), year.addYears(-1), year.addDays(-1)},
        {QStringLiteral("Dieses Jahr"), year, year.addYears(1).addDays(-1)},
    };
}

Preset proposed(const QDate& today, const Preset& otherwise)
{
    // Entry 2 of presets() is the year before.
    return today.month() == 1 ? presets(today).at(2) : otherwise;
}

void attach(QComboBox* box, TDateField* from, TDateField* to, const QDate& today)
{
    const QList<Preset> all = presets(today);
    box->clear();
    for (const Preset& p : all)
        box->addItem(p.name);
    box->addItem(QStringLiteral("Eigener Zeitraum"));
    // What the fields hold picks the box's entry; the box's entry, the fields.
    const auto showChoice = [box, from, to, all] {
        // With no match, the last entry, "Eigener Zeitraum", is chosen.
        int index = int(all.size());
        for (int i = 0; i < all.size(); ++i)
            if (all[i].from == from->date() && all[i].to == to->date())
                index = i;
        // Blocked so that setting the box does not write the dates back into the fields.
        const QSignalBlocker quiet(box);
        box->setCurrentIndex(index);
    };
    QObject::connect(box, &QComboBox::currentIndexChanged, box, [from, to, all](int index) {
        // "Eigener Zeitraum" has index all.size() and -1 comes from clear(); both leave the fields
        // as they are.
        if (index < 0 || index >= all.size())
            return;
        from->setDate(all[index].from);
        to->setDate(all[index].to);
    });
    QObject::connect(from, &TDateField::dateChanged, box, showChoice);
    QObject::connect(to, &TDateField::dateChanged, box, showChoice);
    showChoice();
}

} // namespace PeriodPresets
