// The change journal's entries as they lie in a book file, where another
// program may have written anything: reading the head and the whole entry
// never fails otherwise than by answering nothing; an entry read is the
// head read, and written again it reads back the same; what it changed
// reads the same from its bytes as from its values.
#include "db/Schema.h"
#include "db/journal/ChangeJournal.h"
#include "db/journal/JournalText.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<ChangeJournal::Head> head = ChangeJournal::readHead(bytes);
    const std::optional<ChangeJournal::Entry> entry = ChangeJournal::parse(bytes);
    const QByteArray fromBytes = JournalText::changes(Schema::receiptTable(), bytes);
    if (!entry)
        return 0;
    if (fromBytes != JournalText::changes(Schema::receiptTable(), *entry).toUtf8())
        std::abort(); // the export's reading and the journal window's agree
    if (!head || head->number != entry->number || head->kind != entry->kind || head->nr != entry->nr)
        std::abort(); // what the whole entry says, its head says
    const std::optional<ChangeJournal::Entry> again =
        ChangeJournal::parse(ChangeJournal::canonicalBytes(*entry));
    if (!again || again->number != entry->number || again->kind != entry->kind || again->nr != entry->nr ||
        again->user != entry->user || again->before.size() != entry->before.size() ||
        again->after.size() != entry->after.size())
        std::abort(); // an entry written again reads back
    ChangeJournal::chainHash({}, *entry);
    return 0;
}
