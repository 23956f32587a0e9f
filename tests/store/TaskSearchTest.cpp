// The search memo against a search made from scratch: case folding as Qt's case-insensitive match folds, the order,
// and hits narrowed from an earlier text or kept for a revision equal to a fresh search at every step.
#include "StoreTestSupport.h"

#include "store/Orderings.h"
#include "store/TaskSearch.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <algorithm>

namespace tandro {
namespace {

using test::idsOf;
using test::makeTask;
using test::utc;

// What the search promises, written plainly: every task whose title or notes hold the text, ignoring case as
// QString::contains does, unfinished first, then the latest change first, ties in array order.
QList<QUuid> plainSearch(const QList<TaskItem> &tasks, const QString &needle)
{
    QList<TaskItem> found;
    for (const TaskItem &task : tasks) {
        if (task.title.contains(needle, Qt::CaseInsensitive) || task.notes.contains(needle, Qt::CaseInsensitive)) {
            found.append(task);
        }
    }
    std::stable_sort(found.begin(), found.end(), openFirstThenRecentOrder);
    return idsOf(found);
}

TEST(TaskSearch, FoldsCaseAsQtsCaseInsensitiveMatch)
{
    struct Case
    {
        const char *text;
        const char *needle;
    };
    // Letters whose folding is not plain lower-casing: final and capital sigma, the Kelvin sign, the dotted capital
    // I, sharp s (folded alone, not to "ss"), a title-case digraph, a letter outside the basic plane, and an emoji.
    const Case cases[] = {
        {"ΟΔΟΣ ΚΑΙ ΣΤΡΑΤΑ", "οδος"}, {"οδός", "ΟΔΌΣ"},        {"200 K", "200 k"},       {"İstanbul", "istanbul"},
        {"İstanbul", "i̇stan"},       {"Straße", "STRASSE"},   {"Straße", "STRAẞE"},     {"ǅemal", "ǆem"},
        {"𐐀𐐁 notes", "𐐨𐐩"},          {"ship 🚀 today", "🚀 T"}, {"Plain ASCII", "ascii"}, {"mixed Ünïcödé", "ÜNÏ"},
    };
    QList<TaskItem> tasks;
    for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
        TaskItem task = makeTask(int(i) + 1);
        (i % 2 == 0 ? task.title : task.notes) = QString::fromUtf8(cases[i].text);
        tasks.append(task);
    }
    TaskSearch search;
    for (const Case &c : cases) {
        const QString needle = QString::fromUtf8(c.needle);
        SCOPED_TRACE(c.needle);
        EXPECT_EQ(idsOf(search.search(tasks, 1, needle).tasks()), plainSearch(tasks, needle));
    }
    EXPECT_TRUE(search.search(tasks, 1, QStringLiteral("Σ")).size() > 0) << "a capital finds the small final sigma";
    EXPECT_TRUE(search.search(tasks, 1, QString()).isEmpty());
}

TEST(TaskSearch, TypingOnAndBackAcrossRevisionsGivesWhatAFreshSearchGives)
{
    QRandomGenerator random(36);
    const QStringList words{QStringLiteral("Review"), QStringLiteral("report"), QStringLiteral("REVISE"),
                            QStringLiteral("update"), QStringLiteral("plan"),   QStringLiteral("Übersicht")};
    const auto text = [&] {
        QStringList picked;
        for (int i = 0; i < 1 + int(random.bounded(3)); ++i) {
            picked.append(words.at(random.bounded(words.size())));
        }
        return picked.join(QLatin1Char(' '));
    };
    QList<TaskItem> tasks;
    for (int n = 1; n <= 80; ++n) {
        TaskItem task = makeTask(n, static_cast<TaskStatus>(random.bounded(5)));
        task.title = text();
        task.notes = random.bounded(2) == 0 ? QString() : text();
        task.updatedAt = utc("2025-03-01T00:00:00Z").addSecs(random.bounded(20) * 60); // ties too
        tasks.append(task);
    }
    const QStringList typed{QStringLiteral("r"),     QStringLiteral("re"),     QStringLiteral("rev"),
                            QStringLiteral("revi"),  QStringLiteral("rev"),    QStringLiteral("re"),
                            QStringLiteral("rep"),   QStringLiteral("repo"),   QStringLiteral("REPORT"),
                            QStringLiteral("ort u"), QStringLiteral("über"),   QStringLiteral("e"),
                            QStringLiteral("pla"),   QStringLiteral("plan r"), QStringLiteral("plan")};

    TaskSearch search; // kept across the whole run, as the Store keeps it
    qint64 revision = 1;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        for (const QString &needle : typed) {
            SCOPED_TRACE(needle.toStdString());
            const TaskSearchHits hits = search.search(tasks, revision, needle);
            ASSERT_EQ(idsOf(hits.tasks()), plainSearch(tasks, needle));
            for (qsizetype i = 0; i < hits.size(); ++i) {
                const auto current = std::find_if(tasks.cbegin(), tasks.cend(),
                                                  [&](const TaskItem &task) { return task.id == hits.at(i).id; });
                ASSERT_NE(current, tasks.cend());
                ASSERT_EQ(hits.at(i), *current) << "a hit is the task as it is now";
            }
        }
        // The next revision: an edit in place, an append, a removal, or the rows in another order.
        switch (random.bounded(4)) {
        case 0: {
            TaskItem &edited = tasks[random.bounded(tasks.size())];
            (random.bounded(2) == 0 ? edited.title : edited.notes) = text();
            edited.status = static_cast<TaskStatus>(random.bounded(5));
            edited.updatedAt = edited.updatedAt.addSecs(600);
            break;
        }
        case 1: {
            TaskItem added = makeTask(100 + round);
            added.title = text();
            added.updatedAt = utc("2025-03-01T00:10:00Z");
            tasks.append(added);
            break;
        }
        case 2:
            tasks.removeAt(random.bounded(tasks.size()));
            break;
        default:
            std::reverse(tasks.begin(), tasks.end());
            break;
        }
        ++revision;
    }
}

} // namespace
} // namespace tandro
