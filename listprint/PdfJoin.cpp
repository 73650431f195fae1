#include "PdfJoin.h"

#include <QFile>
#include <QIODevice>
#include <algorithm>
#include <map>
#include <vector>

// Joining two PDF files as Qt's PDF writer makes them: a body of numbered
// objects, one cross-reference table, a trailer naming the catalog (2) and
// the document information (1), and one page tree node (3) listing the
// pages. The joined file is the first file's objects without its page tree
// node, the second file's objects renumbered after them (without its
// information, catalog and page tree node, its pages pointing to the one
// node), a page tree node listing both files' pages, and a new table.
// Objects are found through the tables, so the stream data in between is
// copied as it is and never looked into.

namespace
{

struct Parsed {
    QByteArray path;
    std::map<int, qint64> offsets; // object number -> byte offset
    qint64 bodyEnd = 0;            // where the table begins
    int size = 0;                  // /Size of the trailer
    std::vector<int> kids;         // the pages, in order
    QByteArray pagesExtra;         // what else the page tree node says
};

bool isDelimiter(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '[' || c == ']' || c == '<' || c == '>' ||
           c == '/' || c == '(' || c == ')';
}

// The numbers of the references "N 0 R" in a text.
std::vector<int> references(const QByteArray& text)
{
    std::vector<int> out;
    qsizetype i = 0;
    while ((i = text.indexOf(" 0 R", i)) >= 0) {
        qsizetype start = i;
        while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9')
            --start;
        if (start < i && (start == 0 || isDelimiter(text[start - 1])))
            out.push_back(text.mid(start, i - start).toInt());
        i += 4;
    }
    return out;
}

bool readObject(QFile& file, const Parsed& p, int number, QByteArray& bytes)
{
    const auto at = p.offsets.find(number);
    if (at == p.offsets.end())
        return false;
    // The object ends where the next one (by offset) begins.
    qint64 end = p.bodyEnd;
    for (const auto& [n, offset] : p.offsets)
        if (offset > at->second && offset < end)
            end = offset;
    if (!file.seek(at->second))
        return false;
    bytes = file.read(end - at->second);
    return bytes.size() == end - at->second;
}

bool parse(QFile& file, Parsed& p, QString* error)
{
    const qint64 size = file.size();
    file.seek(std::max<qint64>(0, size - 64));
    const QByteArray tail = file.read(64);
    const qsizetype sx = tail.lastIndexOf("startxref");
    if (sx < 0) {
        *error = QStringLiteral("kein Querverweis am Ende");
        return false;
    }
    p.bodyEnd = tail.mid(sx + 9).trimmed().split('\n').value(0).trimmed().toLongLong();
    file.seek(p.bodyEnd);
    const QByteArray rest = file.read(size - p.bodyEnd);
    // "xref\n0 N\n" then N entries of 20 bytes, then the trailer.
    const QList<QByteArray> head = rest.left(64).split('\n');
    if (head.size() < 2 || !head[0].startsWith("xref")) {
        *error = QStringLiteral("unerwarteter Querverweis");
        return false;
    }
    const QList<QByteArray> range = head[1].trimmed().split(' ');
    const int count = range.value(1).toInt();
    qsizetype at = head[0].size() + 1 + head[1].size() + 1;
    for (int n = 0; n < count; ++n, at += 20) {
        const QByteArray entry = rest.mid(at, 20);
        if (entry.size() < 18) {
            *error = QStringLiteral("unvollständiger Querverweis");
            return false;
        }
        if (entry[17] == 'n')
            p.offsets[n] = entry.left(10).toLongLong();
    }
    const qsizetype sizeAt = rest.indexOf("/Size", at);
    p.size = sizeAt >= 0 ? rest.mid(sizeAt + 5, 16).trimmed().split(' ').value(0).split('\n').value(0).toInt()
                         : count;
    // The page tree node: its kids, and the rest of what it says.
    QByteArray pages;
    if (!readObject(file, p, 3, pages) || !pages.contains("/Type /Pages")) {
        *error = QStringLiteral("kein Seitenbaum");
        return false;
    }
    const qsizetype kidsAt = pages.indexOf("/Kids");
    const qsizetype open = pages.indexOf('[', kidsAt);
    const qsizetype close = pages.indexOf(']', open);
    if (kidsAt < 0 || open < 0 || close < 0) {
        *error = QStringLiteral("kein Seitenbaum");
        return false;
    }
    p.kids = references(pages.mid(open, close - open + 1));
    const qsizetype countAt = pages.indexOf("/Count", close);
    const qsizetype lineEnd = pages.indexOf('\n', countAt);
    const qsizetype dictEnd = pages.lastIndexOf(">>");
    if (countAt >= 0 && lineEnd >= 0 && dictEnd > lineEnd)
        p.pagesExtra = pages.mid(lineEnd + 1, dictEnd - lineEnd - 1);
    return true;
}

// An object of the second file with its numbers shifted: its header and the
// references before its stream data.
QByteArray renumbered(const QByteArray& object, int shift, int pagesNode)
{
    qsizetype dataAt = object.indexOf("\nstream\n");
    if (dataAt < 0)
        dataAt = object.size();
    const QByteArray dict = object.left(dataAt);
    QByteArray out;
    out.reserve(object.size() + 16);
    qsizetype i = 0;
    // The header "N 0 obj".
    const qsizetype headerEnd = dict.indexOf(" 0 obj");
    if (headerEnd < 0)
        return object;
    out += QByteArray::number(dict.left(headerEnd).trimmed().toInt() + shift);
    i = headerEnd;
    qsizetype r = 0;
    while ((r = dict.indexOf(" 0 R", i)) >= 0) {
        qsizetype start = r;
        while (start > i && dict[start - 1] >= '0' && dict[start - 1] <= '9')
            --start;
        if (start < r && (start == 0 || isDelimiter(dict[start - 1]))) {
            out += dict.mid(i, start - i);
            const int n = dict.mid(start, r - start).toInt();
            out += QByteArray::number(n == 3 ? pagesNode : n + shift);
        } else {
            out += dict.mid(i, r - i);
        }
        out += " 0 R";
        i = r + 4;
    }
    out += dict.mid(i);
    out += object.mid(dataAt);
    return out;
}

} // namespace

bool PdfJoin::join(const QString& firstPath, const QString& secondPath, QIODevice& out, QString* error)
{
    QString why;
    QFile first(firstPath), second(secondPath);
    Parsed a, b;
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly)) {
        *error = first.isOpen() ? second.errorString() : first.errorString();
        return false;
    }
    if (!parse(first, a, &why) || !parse(second, b, &why)) {
        *error = QStringLiteral("Die Teile des PDF lassen sich nicht verbinden: %1").arg(why);
        return false;
    }
    std::map<int, qint64> offsets;
    qint64 written = 0;
    const auto write = [&](const QByteArray& bytes) {
        if (out.write(bytes) != bytes.size())
            return false;
        written += bytes.size();
        return true;
    };
    const auto fail = [&] {
        *error = out.errorString();
        return false;
    };
    // The first file up to its table, without its page tree node.
    {
        std::vector<std::pair<qint64, int>> order;
        for (const auto& [n, offset] : a.offsets)
            order.emplace_back(offset, n);
        std::sort(order.begin(), order.end());
        first.seek(0);
        if (!write(first.read(order.empty() ? 0 : order.front().first)))
            return fail();
        for (size_t k = 0; k < order.size(); ++k) {
            const qint64 end = k + 1 < order.size() ? order[k + 1].first : a.bodyEnd;
            first.seek(order[k].first);
            const QByteArray object = first.read(end - order[k].first);
            if (order[k].second == 3)
                continue;
            offsets[order[k].second] = written;
            if (!write(object))
                return fail();
        }
    }
    // The second file's objects, renumbered after the first's.
    const int shift = a.size - 1;
    {
        std::vector<std::pair<qint64, int>> order;
        for (const auto& [n, offset] : b.offsets)
            order.emplace_back(offset, n);
        std::sort(order.begin(), order.end());
        for (size_t k = 0; k < order.size(); ++k) {
            const qint64 end = k + 1 < order.size() ? order[k + 1].first : b.bodyEnd;
            const int n = order[k].second;
            if (n <= 3)
                continue; // information, catalog, page tree node
            second.seek(order[k].first);
            const QByteArray object = second.read(end - order[k].first);
            offsets[n + shift] = written;
            if (!write(renumbered(object, shift, 3)))
                return fail();
        }
    }
    // One page tree node over both files' pages.
    QByteArray pages = "3 0 obj\n<<\n/Type /Pages\n/Kids \n[\n";
    for (int k : a.kids)
        pages += QByteArray::number(k) + " 0 R\n";
    for (int k : b.kids)
        pages += QByteArray::number(k + shift) + " 0 R\n";
    pages += "]\n/Count " + QByteArray::number(qsizetype(a.kids.size() + b.kids.size())) + "\n";
    pages += a.pagesExtra;
    pages += ">>\nendobj\n";
    offsets[3] = written;
    if (!write(pages))
        return fail();
    // The table and the trailer.
    const int size = b.size + shift;
    const qint64 xref = written;
    QByteArray table = "xref\n0 " + QByteArray::number(size) + "\n";
    table += "0000000000 65535 f \n";
    for (int n = 1; n < size; ++n) {
        const auto at = offsets.find(n);
        if (at == offsets.end())
            table += "0000000000 65535 f \n";
        else
            table += QByteArray::number(at->second).rightJustified(10, '0') + " 00000 n \n";
    }
    table += "trailer\n<<\n/Size " + QByteArray::number(size) +
             " \n/Info 1 0 R\n/Root 2 0 R\n>>\nstartxref\n" + QByteArray::number(xref) + " \n%%EOF\n";
    if (!write(table))
        return fail();
    return true;
}
