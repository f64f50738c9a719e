// The pool on its own, with callbacks that are no pictures: whatever order
// the items finish in, their lines come out in the items' order; the items of
// a group never overlap and run in their order; no more items run at once
// than there are workers; and the writes handed to the committer are all put
// in place and reported.
#include "tools/convert/pool.h"

#include "imaging/files.h"
#include "tests/support/files.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace mozario::convert {
namespace {

struct Span {
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point end;
};

TEST(Pool, LinesInTheItemsOrderGroupsInTurnAndNoMoreAtOnceThanWorkers)
{
    constexpr int kItems = 12;
    constexpr int kJobs = 3;
    QStringList names;
    for (int i = 0; i < kItems; ++i)
        names.append(QStringLiteral("item%1").arg(i));
    // Items 2, 5 and 9 write one file: one group, in that order.
    const std::vector<std::vector<qsizetype>> groups = {{0}, {1}, {2, 5, 9}, {3}, {4}, {6}, {7}, {8}, {10}, {11}};

    std::mutex mutex;
    std::vector<Span> spans(kItems);
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
    const ItemWork work = [&](Turn& turn) -> std::optional<Outcome> {
        const int index = static_cast<int>(turn.index());
        const int now = ++running;
        for (int most = mostAtOnce.load(); now > most && !mostAtOnce.compare_exchange_weak(most, now);) {}
        {
            const std::lock_guard lock(mutex);
            spans[index].start = std::chrono::steady_clock::now();
        }
        // The first items take longest, so that later ones finish first.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 * (kItems - index)));
        Outcome outcome;
        outcome.output = QStringLiteral("out%1").arg(index);
        if (index % 4 == 1)
            outcome.notes.append(QStringLiteral("note %1").arg(index));
        if (index % 5 == 3)
            outcome.reason = QStringLiteral("bad %1").arg(index);
        else
            outcome.converted = true;
        {
            const std::lock_guard lock(mutex);
            spans[index].end = std::chrono::steady_clock::now();
        }
        --running;
        return outcome;
    };

    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    const PoolRun run = runPool(names, groups, kJobs, work, outStream, errStream);
    outStream.flush();
    errStream.flush();

    EXPECT_FALSE(run.abandoned);
    ASSERT_EQ(run.outcomes.size(), std::size_t{kItems});
    QString expectedOut;
    QString expectedErr;
    for (int i = 0; i < kItems; ++i) {
        EXPECT_TRUE(run.outcomes[i].finished) << i;
        if (i % 4 == 1)
            expectedErr += QStringLiteral("item%1: 注意: note %1\n").arg(i);
        if (i % 5 == 3)
            expectedErr += QStringLiteral("item%1: 変換できませんでした: bad %1\n").arg(i);
        else
            expectedOut += QStringLiteral("out%1\n").arg(i);
    }
    EXPECT_EQ(out.toStdString(), expectedOut.toStdString());
    EXPECT_EQ(err.toStdString(), expectedErr.toStdString());
    EXPECT_LE(mostAtOnce.load(), kJobs);
    EXPECT_GT(mostAtOnce.load(), 1);
    // The group's items one after another, in their order.
    EXPECT_LE(spans[2].end, spans[5].start);
    EXPECT_LE(spans[5].end, spans[9].start);
}

TEST(Pool, TheWritesHandedOnArePutInPlaceAndReportedInOrder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    constexpr int kItems = 16;
    QStringList names;
    std::vector<std::vector<qsizetype>> groups;
    for (int i = 0; i < kItems; ++i) {
        names.append(QStringLiteral("item%1").arg(i));
        groups.push_back({i});
    }
    std::atomic<int> handedOn{0};
    const ItemWork work = [&](Turn& turn) -> std::optional<Outcome> {
        Outcome outcome;
        outcome.output = dir.filePath(QStringLiteral("file%1").arg(turn.index()));
        if (!turn.reserve([] { return qint64{1}; }) || !turn.beginWrite())
            return outcome;
        imaging::PreparedWrite write
            = imaging::prepareWrite(outcome.output, QByteArray::number(static_cast<int>(turn.index())));
        if (turn.handOn(write, outcome)) {
            ++handedOn;
            return std::nullopt;
        }
        write.commit();
        outcome.converted = true;
        return outcome;
    };
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    const PoolRun run = runPool(names, groups, 4, work, outStream, errStream);
    outStream.flush();
    errStream.flush();

    EXPECT_GT(handedOn.load(), 0); // the committer took some
    QString expected;
    for (int i = 0; i < kItems; ++i) {
        EXPECT_TRUE(run.outcomes[i].converted) << i;
        EXPECT_EQ(test::readFile(dir.filePath(QStringLiteral("file%1").arg(i))), QByteArray::number(i));
        expected += dir.filePath(QStringLiteral("file%1").arg(i)) + QLatin1Char('\n');
    }
    EXPECT_EQ(out.toStdString(), expected.toStdString());
    EXPECT_TRUE(err.isEmpty()) << err.toStdString();
    // No temporary file is left beside them.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), kItems);
}

} // namespace
} // namespace mozario::convert
