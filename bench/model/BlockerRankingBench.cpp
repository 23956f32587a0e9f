// How long ranking blocker candidates takes in a big account: the store ranks synchronously on the main thread
// whenever a view asks for candidates, over all the user's tasks. Cold is the first ranking after start (every
// term map tokenised); warm is every later one with unchanged texts.
#include "model/BlockerRanking.h"
#include "platform/TimeContext.h"

#include <QRandomGenerator>
#include <QStringList>

#include <benchmark/benchmark.h>

namespace {

using namespace tandro;

// The kind fills the first eight digits and n the last twelve, both zero-padded decimals, which
// are also valid hex. numbered(2, 7) gives 00000002-0000-4000-8000-000000000007. The same pair
// always gives the same id, so a task can point at a blocker or project by number alone, without a
// lookup.
QUuid numbered(int kind, int n)
{
    return QUuid(
        QStringLiteral("%1-0000-4000-8000-%2").arg(kind, 8, 10, QLatin1Char('0')).arg(n, 12, 10, QLatin1Char('0')));
}

// The generated dates, the scoped clock and the ranking call all use this one moment, so due dates
// keep their distance from now whatever day the bench runs. It is 11:00 in New York, on the same
// calendar day as in UTC.
const QDateTime Now = QDateTime(QDate(2025, 3, 10), QTime(15, 0), Qt::UTC);

QStringList vocabulary()
{
    // Each literal but the last ends in a space, because adjacent literals are joined as they
    // stand and two words would otherwise fuse. A few words, such as review and notes, appear
    // twice and are therefore drawn twice as often.
    const QString words = QStringLiteral(
        "review deploy fix update plan call draft ship budget notes api invoice release login bug payment service "
        "database migration schema report quarterly meeting agenda slides customer feedback survey onboarding email "
        "campaign newsletter website landing page design mockup prototype test coverage refactor cleanup backlog "
        "sprint retro roadmap hiring interview candidate contract legal review vendor purchase order shipping "
        "warehouse inventory forecast pricing discount coupon checkout cart search index cache latency memory leak "
        "crash upload download storage backup restore monitoring alert dashboard metrics analytics export import "
        "spreadsheet calendar reminder travel flight hotel visa passport dentist doctor insurance taxes rent garden "
        "groceries birthday gift party wedding photos album music playlist podcast episode script video edit thumbnail "
        "translation localisation accessibility keyboard shortcut palette sidebar toolbar settings preferences account "
        "password security audit permissions token secret rotation certificate domain dns server cluster container "
        "kubernetes pipeline build release notes changelog version upgrade dependency library framework plugin");
    return words.split(u' ', Qt::SkipEmptyParts);
}

// Draws with repetition and varies the form, about one word in six capitalised and one in eight
// with an added s, so that the same word turns up in several spellings.
QString sentence(QRandomGenerator &random, const QStringList &words, int count)
{
    QStringList picked;
    for (int i = 0; i < count; ++i) {
        QString word = words[int(random.bounded(words.size()))];
        if (random.bounded(6) == 0) {
            word[0] = word[0].toUpper();
        }
        if (random.bounded(8) == 0) {
            word += u's';
        }
        picked.append(word);
    }
    return picked.join(u' ');
}

// A seeded account: about 30% done, most tasks in one of 25 projects, half with a due day, one in eight blocked,
// titles of two to seven words, notes on 40% of tasks (one in ten of those longer than the 600 characters read).
QList<TaskItem> account(int size)
{
    // Every draw comes from this one generator, so adding, dropping or reordering a draw changes
    // all the data after it and makes earlier timings incomparable. No draw depends on size: the
    // first 3000 tasks of a 5000-task account are those of the 3000-task one.
    QRandomGenerator random(20250310);
    const QStringList words = vocabulary();
    const TaskStatus statuses[] = {TaskStatus::done,    TaskStatus::done, TaskStatus::done,  TaskStatus::todo,
                                   TaskStatus::todo,    TaskStatus::todo, TaskStatus::doing, TaskStatus::backlog,
                                   TaskStatus::backlog, TaskStatus::draft};
    QList<TaskItem> tasks;
    tasks.reserve(size);
    for (int n = 0; n < size; ++n) {
        TaskItem task;
        task.id = numbered(1, n);
        task.userId = numbered(9, 1);
        task.status = statuses[random.bounded(10)];
        task.position = n;
        task.title = sentence(random, words, 2 + int(random.bounded(6)));
        if (random.bounded(10) < 4) {
            // Ordinary notes have 10 to 49 words. At 150 words, an average of four letters already
            // makes 749 characters with the spaces.
            task.notes = sentence(random, words, random.bounded(10) == 0 ? 150 : 10 + int(random.bounded(40)));
        }
        task.createdBy = QStringLiteral("user");
        task.createdAt = Now.addSecs(-qint64(random.bounded(400 * 86400)));
        // Up to 30 days after creation, so a recently created task can carry an update time later
        // than Now.
        task.updatedAt = task.createdAt.addSecs(qint64(random.bounded(30 * 86400)));
        if (random.bounded(10) != 0) {
            task.projectId = numbered(2, int(random.bounded(25)));
        }
        if (random.bounded(2) == 0) {
            // The offset runs from -40 to 79 days, that is from 2025-01-29 to 2025-05-28, so some
            // tasks are overdue.
            task.dueDate = Now.date().addDays(int(random.bounded(120)) - 40).toString(Qt::ISODate);
        }
        // A draw of 3 leaves the priority unset, for one task in four; 0 to 2 are cast straight to
        // the enum.
        if (const int p = int(random.bounded(4)); p < 3) {
            task.priority = static_cast<TaskPriority>(p);
        }
        // A blocker always has a lower number than the task it blocks, so chains cannot form a
        // cycle. Task 0 has nothing before it to draw from.
        if (n > 0 && random.bounded(8) == 0) {
            task.blockedBy = numbered(1, int(random.bounded(n)));
        }
        tasks.append(task);
    }
    return tasks;
}

struct Setup
{
    QList<TaskItem> all;
    QList<TaskItem> candidates;
    TaskItem subject;
};

// The store's candidates: open tasks other than the subject (chains do not matter for the cost).
Setup setup(int size)
{
    Setup s;
    s.all = account(size);
    // Needs a size of at least 1; for 3000 it picks task 1500.
    s.subject = s.all[size / 2];
    for (const TaskItem &task : s.all) {
        if (task.status != TaskStatus::done && task.id != s.subject.id) {
            s.candidates.append(task);
        }
    }
    return s;
}

// A synthetic 100-dimensional embedding of the whole vocabulary, as a word-vector file would give.
std::shared_ptr<EmbeddingProvider> syntheticEmbedding()
{
    QRandomGenerator random(7);
    // The dimension must equal the length of the values vector below.
    auto embedding = std::make_shared<InMemoryWordEmbedding>(100);
    std::vector<float> values(100);
    for (const QString &word : vocabulary()) {
        for (float &value : values) {
            value = float(random.generateDouble() * 2 - 1);
        }
        embedding->add(word, values);
    }
    return std::make_shared<StaticEmbeddingProvider>(
        QHash<BlockerLanguage, std::shared_ptr<const WordEmbedding>>{{BlockerLanguage::english, embedding}});
}

void rankOnce(const Setup &s)
{
    const QList<TaskItem> ranked = rankBlockerCandidates(s.candidates, s.subject, s.all, Now);
    benchmark::DoNotOptimize(ranked.constData());
}

void BM_RankCold(benchmark::State &state)
{
    const ScopedTimeContext time("America/New_York", QLocale(QLocale::English, QLocale::UnitedStates), Now);
    BlockerRanking::shared().setEmbeddingProvider(nullptr);
    const Setup s = setup(int(state.range(0)));
    for (auto _ : state) {
        // Emptying the caches stays outside the measured time, yet happens before every iteration;
        // otherwise only the first would be cold.
        state.PauseTiming();
        BlockerRanking::shared().clearCaches();
        state.ResumeTiming();
        rankOnce(s);
    }
    state.counters["candidates"] = double(s.candidates.size());
}

void BM_RankWarm(benchmark::State &state)
{
    const ScopedTimeContext time("America/New_York", QLocale(QLocale::English, QLocale::UnitedStates), Now);
    BlockerRanking::shared().setEmbeddingProvider(nullptr);
    BlockerRanking::shared().clearCaches();
    const Setup s = setup(int(state.range(0)));
    // This unmeasured pass fills the caches, so the first timed iteration is already warm.
    rankOnce(s);
    for (auto _ : state) {
        rankOnce(s);
    }
    state.counters["candidates"] = double(s.candidates.size());
    state.counters["termCache"] = BlockerRanking::shared().termCacheSize();
}

void BM_RankWarmWithEmbedding(benchmark::State &state)
{
    const ScopedTimeContext time("America/New_York", QLocale(QLocale::English, QLocale::UnitedStates), Now);
    BlockerRanking::shared().setEmbeddingProvider(syntheticEmbedding());
    BlockerRanking::shared().clearCaches();
    const Setup s = setup(int(state.range(0)));
    rankOnce(s);
    for (auto _ : state) {
        rankOnce(s);
    }
    // The ranking is shared by the whole process, so the provider would otherwise stay set after
    // this benchmark.
    BlockerRanking::shared().setEmbeddingProvider(nullptr);
    state.counters["candidates"] = double(s.candidates.size());
}

// The argument is the account size; the candidates counter comes out lower, near 70% of it, since
// done tasks are left out.
BENCHMARK(BM_RankCold)->Arg(3000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RankWarm)->Arg(3000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RankWarmWithEmbedding)->Arg(5000)->Unit(benchmark::kMillisecond);

} // namespace
