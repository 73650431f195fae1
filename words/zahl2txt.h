#pragma once

#include <QString>

// A whole number in German words, written as one word, the way an amount is
// written out on a receipt: 119 gives "einhundertneunzehn".

// The top level: "null" for 0, "eins" for 1, "minus " before a negative number.
QString Zahl2Txt(qint32 n);

// The inner, recursive conversion of a non-negative number; 0 gives the empty
// text. Takes 2147483648 too, the magnitude of the most negative value.
QString ZahlWort(quint32 n);
