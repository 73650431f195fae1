#pragma once

#include <QString>

// Why a receipt is final, as the list and the receipt area mark it:
// "storniert durch Nr. 20", "Storno zu Nr. 13", "festgeschrieben bis
// 30.11.2026"; none while it can be changed.
struct TReceiptMark {
    enum Kind { None, Cancelled, Storno, Fixed } kind = None;
    QString text;
};
