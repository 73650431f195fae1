/*
 * Drives TKeySet and a std::vector<qint64> model through the same seeded run of random inserts and
 * erases at random positions, comparing them as it goes. Afterwards it checks the whole contents
 * through forEach, lookups through indexOf (including a missing key), erasing down to empty from
 * the front, and a fresh insert into the emptied set.
 */
#include "db/KeySet.h"

#include <QRandomGenerator>
#include <QTest>
#include <algorithm>
#include <numeric>

// The block keyset against a plain vector, through many random changes that
// split blocks and empty them again.
class TestKeySet : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void behavesLikeAVector()
    {
        // A fixed seed draws the same 40000 steps on each run, so a failing step repeats.
        QRandomGenerator rng(11);
        std::vector<qint64> model(10000);
        std::iota(model.begin(), model.end(), 1);
        TKeySet keys;
        keys.assign(model);
        qint64 next = 100000;
        for (int step = 0; step < 40000; ++step) {
            // Inserts win 70 of 100 draws for the first 20000 steps and 20 of 100 after that, so
            // the set first grows and then shrinks. An empty model always inserts, so the erase
            // branch never draws from zero positions.
            const bool grow = model.empty() || rng.bounded(100) < (step < 20000 ? 70 : 20);
            if (grow) {
                // The bound is size + 1 so that appending after the last element is drawn too.
                const size_t at = rng.bounded(quint32(model.size() + 1));
                model.insert(model.begin() + qsizetype(at), next);
                keys.insert(at, next++);
            } else {
                const size_t at = rng.bounded(quint32(model.size()));
                model.erase(model.begin() + qsizetype(at));
                keys.erase(at);
            }
            // Every 997th step compares the sizes and every 37th element, which keeps the check
            // cheap.
            if (step % 997 == 0) {
                QCOMPARE(keys.size(), model.size());
                for (size_t i = 0; i < model.size(); i += 37)
                    QCOMPARE(keys[i], model[i]);
            }
        }
        QCOMPARE(keys.size(), model.size());
        std::vector<qint64> all;
        keys.forEach([&all](qint64 id) { all.push_back(id); });
        QVERIFY(all == model);
        QCOMPARE(keys.indexOf(model[model.size() / 2]), qsizetype(model.size() / 2));
        QCOMPARE(keys.indexOf(-5), qsizetype(-1));
        while (!model.empty()) {
            keys.erase(0);
            model.erase(model.begin());
        }
        QVERIFY(keys.empty());
        keys.insert(0, 7);
        QCOMPARE(keys[0], qint64(7));
    }
};

QTEST_GUILESS_MAIN(TestKeySet)
#include "tst_keyset.moc"
