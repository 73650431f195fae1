#pragma once

#include <QDate>
#include <QList>
#include <QString>

class QComboBox;
class TDateField;

// The periods a bookkeeper picks most: the month, the quarter and the year
// before, and this year; offered in a box beside the two date fields of a
// period.
namespace PeriodPresets
{

struct Preset {
    QString name;
    QDate from, to;
};

// "Vormonat", "Voriges Quartal", "Voriges Jahr", "Dieses Jahr", seen from `today`.
QList<Preset> presets(const QDate& today);

// At the turn of the year (in January) the year before, for the year-end
// work; else `otherwise`.
Preset proposed(const QDate& today, const Preset& otherwise);

// Fills `box` with the presets and "Eigener Zeitraum": picking one puts
// its days into the fields, and a day typed into a field that makes the
// period one of them shows it in the box.
void attach(QComboBox* box, TDateField* from, TDateField* to, const QDate& today);

} // namespace PeriodPresets
