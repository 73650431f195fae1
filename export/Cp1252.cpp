#include "Cp1252.h"

namespace Cp1252
{

namespace
{

// The code page's bytes 0x80 … 0x9F; 0 where it has none.
constexpr char16_t High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                               0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                               0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                               0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The byte for a character the code page holds; 0 when it holds none.
unsigned char byteOf(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<unsigned char>(c);
    for (int i = 0; i < 32; ++i)
        if (High[i] != 0 && High[i] == c)
            return static_cast<unsigned char>(0x80 + i);
    return 0;
}

// Letters whose plain form is not their decomposition's base.
const char* spelled(char32_t c)
{
    switch (c) {
    case 0x0141:
        return "L"; // Ł
    case 0x0142:
        return "l"; // ł
    case 0x0110:
        return "D"; // Đ
    case 0x0111:
        return "d"; // đ
    case 0x0131:
        return "i"; // ı
    case 0x0126:
        return "H"; // Ħ
    case 0x0127:
        return "h"; // ħ
    case 0x0132:
        return "IJ";
    case 0x0133:
        return "ij";
    case 0x013F:
        return "L"; // Ŀ
    case 0x0140:
        return "l"; // ŀ
    case 0x0166:
        return "T"; // Ŧ
    case 0x0167:
        return "t"; // ŧ
    case 0x1E9E:
        return "SS"; // ẞ
    case 0x2190:
        return "<-";
    case 0x2192:
        return "->";
    case 0x2212:
        return "-"; // minus sign
    case 0x2010:
    case 0x2011:
        return "-";
    case 0x00AD:
        return ""; // soft hyphen is held; never reached
    case 0x2002:
    case 0x2003:
    case 0x2009:
    case 0x202F:
        return " ";
    case 0x2032:
        return "'";
    case 0x2033:
        return "\"";
    default:
        return nullptr;
    }
}

// A character the code page lacks, as it reads in it.
void transliterate(QByteArray& out, char32_t c)
{
    if (const char* s = spelled(c)) {
        out += s;
        return;
    }
    // A letter with marks: its base letter when the code page holds that
    // (as a composed letter it may, "ǻ" → "å"), else the plain base.
    QString decomposed = QChar::decomposition(c);
    while (!decomposed.isEmpty()) {
        const char32_t base = decomposed.at(0).unicode();
        if (const unsigned char b = byteOf(base); b != 0 && base != 0x20) {
            out += char(b);
            return;
        }
        const QString further = QChar::decomposition(base);
        if (further.isEmpty())
            break;
        decomposed = further;
    }
    out += '?';
}

} // namespace

bool append(QByteArray& out, QStringView text)
{
    bool exact = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        // The common case, ASCII and Latin-1 letters, without a lookup.
        if (ch.unicode() < 0x80 || (ch.unicode() >= 0xA0 && ch.unicode() <= 0xFF)) {
            out += char(ch.unicode());
            continue;
        }
        char32_t c = ch.unicode();
        if (ch.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            c = QChar::surrogateToUcs4(ch, text.at(++i));
        if (const unsigned char b = byteOf(c)) {
            out += char(b);
            continue;
        }
        exact = false;
        transliterate(out, c);
    }
    return exact;
}

QString transliterated(QStringView text)
{
    QByteArray bytes;
    append(bytes, text);
    QString back;
    back.reserve(bytes.size());
    for (const char b : std::as_const(bytes)) {
        const auto u = static_cast<unsigned char>(b);
        back += u >= 0x80 && u <= 0x9F ? QChar(High[u - 0x80]) : QChar(char16_t(u));
    }
    return back;
}

} // namespace Cp1252
