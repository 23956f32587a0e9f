// Blocker ranking: tokens and term maps, rarity and cosine, the heuristic's parts, the order (present blocker,
// score, position), the notes bonus, ranking with and without a tiny in-memory embedding, language fallback, and
// the cache bounds.
#include "model/BlockerRanking.h"

#include "model/BlockerLanguage.h"
#include "model/TitleEmbedding.h"
#include "platform/Text.h"
#include "support/TestSupport.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cmath>

namespace tandro {
namespace {

// Pads n with zeros to the twelve digits of the last group, so 900 ends in 000000000900. Different
// numbers give different ids, and the same number gives the same id again, which the tests use to
// build edited or repeated tasks.
QUuid idNumber(int n)
{
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// A fixed clock keeps the age-based parts of the score the same on every run. It is passed into
// the scoring calls below.
const QDateTime Now = QDateTime(QDate(2025, 3, 12), QTime(12, 0), Qt::UTC);

// A todo task created and updated long before Now, so its heuristic starts near its status weight.
TaskItem rankedTask(int n, const QString &title, const QString &notes = QString())
{
    TaskItem item;
    item.id = idNumber(n);
    item.title = title;
    item.notes = notes;
    item.status = TaskStatus::todo;
    // The position follows the number, so tasks with equal scores rank in the order of their
    // numbers unless a test changes it.
    item.position = n;
    item.createdBy = QStringLiteral("user");
    // Each number moves the creation time 30 days further back, so tasks with different numbers do
    // not earn the closeness part by accident. Tests that want it set createdAt themselves.
    item.createdAt = Now.addDays(-400 - n * 30);
    item.updatedAt = Now.addDays(-400);
    return item;
}

QStringList titlesOf(const QList<TaskItem> &tasks)
{
    QStringList titles;
    for (const TaskItem &item : tasks) {
        titles.append(item.title);
    }
    return titles;
}

// The vectors are laid out so that the expected order can be seen by eye: deploy, release and ship
// lie close to the first axis, milk lies at a right angle to deploy, and garden leans only
// slightly towards it.
std::shared_ptr<InMemoryWordEmbedding> tinyEmbedding()
{
    auto embedding = std::make_shared<InMemoryWordEmbedding>(3);
    const auto add = [&embedding](const char *word, float x, float y, float z) {
        const float values[] = {x, y, z};
        embedding->add(QString::fromLatin1(word), values);
    };
    add("deploy", 1.0f, 0.0f, 0.0f);
    add("release", 0.9f, 0.1f, 0.0f);
    add("ship", 0.95f, 0.0f, 0.05f);
    add("milk", 0.0f, 1.0f, 0.0f);
    add("garden", 0.2f, 0.1f, 1.0f);
    return embedding;
}

// Counts how often each language is asked for, and answers only for the languages it was given.
class RecordingProvider final : public EmbeddingProvider
{
public:
    explicit RecordingProvider(QHash<BlockerLanguage, std::shared_ptr<const WordEmbedding>> embeddings)
        : m_embeddings(std::move(embeddings))
    {}
    std::shared_ptr<const WordEmbedding> embedding(BlockerLanguage language) override
    {
        // A language asked for the first time starts at zero, because the hash creates a missing
        // count with the value 0.
        ++asked[language];
        // A language that was not supplied yields a null pointer, which is how this provider
        // reports an absence.
        return m_embeddings.value(language);
    }
    QHash<BlockerLanguage, int> asked;

private:
    QHash<BlockerLanguage, std::shared_ptr<const WordEmbedding>> m_embeddings;
};

// The ranking is one object shared by the process. Its provider and caches are reset before and
// after each test, so neither an embedding nor a remembered term map can leak into the next one.
// Tests that count cache entries or provider calls depend on this.
class BlockerRankingTest : public ::testing::Test
{
protected:
    void SetUp() override { reset(nullptr); }
    void TearDown() override { reset(nullptr); }

    // A null provider means ranking without an embedding. Tests also call this midway to switch
    // providers, and the caches go with it so that nothing derived from the previous provider is
    // used.
    static void reset(std::shared_ptr<EmbeddingProvider> provider)
    {
        BlockerRanking::shared().setEmbeddingProvider(std::move(provider));
        BlockerRanking::shared().clearCaches();
    }
};

TEST_F(BlockerRankingTest, Tokens)
{
    struct Case
    {
        const char *text;
        QStringList expected;
    };
    // The rows fix the token rules: accents and case are folded, a hyphen splits a word, and stop
    // words and single letters are dropped. A final "s" goes from "bugs" but stays on "class",
    // which ends in "ss", and on the three-letter "bus". Repeats are kept in order, since the term
    // maps count them.
    const Case cases[] = {
        {"Fix the login bugs", {"fix", "login", "bug"}},
        {"Café MENUS, été!", {"cafe", "menu", "ete"}},
        {"class glass boss", {"class", "glass", "boss"}},
        {"bus gas is", {"bus", "gas"}},
        {"a b c x1 42", {"x1", "42"}},
        {"bug bug, bug.", {"bug", "bug", "bug"}},
        {"para la casa de mi madre", {"casa", "mi", "madre"}},
        {"New tasks to add", {}},
        {"e-mail the docs", {"mail", "doc"}},
        {"", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(blockerTokens(QString::fromUtf8(c.text)), c.expected);
    }
}

TEST_F(BlockerRankingTest, TermMapsIgnoreCaseAccentsPluralsAndStopWords)
{
    const QString notes = QStringLiteral("Check the invoice totals first");
    // Both titles reduce to "resume" and "review", so two tasks with different ids and spellings
    // get equal maps.
    EXPECT_EQ(blockerTerms(rankedTask(1, QStringLiteral("Résumé reviews"), notes)),
              blockerTerms(rankedTask(2, QStringLiteral("the RESUME review"), notes)));

    // A word counts 2 for each appearance in the title and 1 for each in the notes. "bug" appears
    // twice in the title and gets 4, "fix" gets 2 + 1 = 3, and "login" gets 1.
    const TermWeights terms =
        blockerTerms(rankedTask(3, QStringLiteral("Bug bug fix"), QStringLiteral("fix the login")));
    EXPECT_EQ(terms,
              (TermWeights{{QStringLiteral("bug"), 4}, {QStringLiteral("fix"), 3}, {QStringLiteral("login"), 1}}));

    EXPECT_TRUE(blockerTerms(rankedTask(4, QStringLiteral("Do it to me"), QStringLiteral("a b c, o e y"))).isEmpty());
}

TEST_F(BlockerRankingTest, TermMapsReadTheFirst600CharactersOfTheNotes)
{
    // Each "é " is two user-perceived characters but three code units: the head must be cut by characters.
    const QString accented = QStringLiteral("e\u0301 ").repeated(299);
    // The 299 repeats make 598 characters, so "ab" fills places 599 and 600 and the cut falls just
    // before "cd". Uncut notes would give the words "abcd" and "zebra" instead. A cut at 600 code
    // units would stop after 200 repeats and never reach "ab".
    const QString notes = accented + QStringLiteral("ab") + QStringLiteral("cd zebra");
    const TermWeights terms = blockerTerms(rankedTask(1, QStringLiteral("Title"), notes));
    EXPECT_TRUE(terms.contains(QStringLiteral("ab")));
    EXPECT_FALSE(terms.contains(QStringLiteral("abcd")));
    EXPECT_FALSE(terms.contains(QStringLiteral("zebra")));
}

TEST_F(BlockerRankingTest, RarityWeightsAndCosine)
{
    // Three maps are counted, the empty one included. Rarity is ln((maps + 1) / (maps with the
    // word + 1)) + 1, so alpha, found in two, gets ln(4/3) + 1. Its count of 3 in the second map
    // changes nothing, because only presence matters here.
    const TermWeights rarity = inverseDocumentFrequencies(
        {{{QStringLiteral("alpha"), 1}, {QStringLiteral("beta"), 2}}, {{QStringLiteral("alpha"), 3}}, {}});
    EXPECT_DOUBLE_EQ(rarity.value(QStringLiteral("alpha")), std::log(4.0 / 3.0) + 1);
    EXPECT_DOUBLE_EQ(rarity.value(QStringLiteral("beta")), std::log(4.0 / 2.0) + 1);
    EXPECT_EQ(rarity.size(), 2);

    // A weight is (ln(count) + 1) times the rarity. For beta both factors happen to be ln 2 + 1.
    // For gamma the count of 1 gives the factor 1, which leaves just the rarity used for unknown
    // words.
    const TermWeights weighted = weightTerms({{QStringLiteral("beta"), 2}, {QStringLiteral("gamma"), 1}}, rarity);
    EXPECT_DOUBLE_EQ(weighted.value(QStringLiteral("beta")), (std::log(2.0) + 1) * (std::log(2.0) + 1));
    EXPECT_DOUBLE_EQ(weighted.value(QStringLiteral("gamma")), 1.0) << "an unknown word counts rarity 1";

    struct Case
    {
        const char *name;
        TermWeights a;
        TermWeights b;
        double expected;
    };
    // In the second row the product is 1 and the lengths are √2 and 1, giving 1/√2. The empty row
    // would divide by a zero length without a special case, and a negative product is raised to 0.
    const Case cases[] = {
        {"identical", {{"x", 2}, {"y", 1}}, {{"x", 2}, {"y", 1}}, 1.0},
        {"one shared word of two", {{"x", 1}, {"y", 1}}, {{"x", 1}}, 1 / std::sqrt(2.0)},
        {"nothing shared", {{"x", 1}}, {{"y", 1}}, 0.0},
        {"empty", {}, {{"y", 1}}, 0.0},
        {"negative product", {{"x", -1}}, {{"x", 1}}, 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(cosineSimilarity(c.a, c.b), c.expected, 1e-12);
        // The measure must not depend on which side is the subject, so each pair is also compared
        // the other way round.
        EXPECT_NEAR(cosineSimilarity(c.b, c.a), c.expected, 1e-12);
    }
}

TEST_F(BlockerRankingTest, HeuristicParts)
{
    const QUuid project = idNumber(900);
    TaskItem subject = rankedTask(1, QStringLiteral("Subject"));
    subject.projectId = project;
    subject.dueDate = QStringLiteral("2025-03-20");
    subject.createdAt = Now.addDays(-10);

    // A draft created a year away from the subject and untouched for a year: its heuristic is all but zero.
    TaskItem base = rankedTask(2, QStringLiteral("Candidate"));
    base.status = TaskStatus::draft;
    base.createdAt = subject.createdAt.addDays(-365);
    base.updatedAt = Now.addDays(-365);
    // The expected values below are single parts of the heuristic, not sums. That only works if
    // the unchanged pair scores zero, so the test stops here if it does not.
    ASSERT_NEAR(blockerHeuristic(base, subject, 0, Now), 0.0, 1e-9);

    struct Case
    {
        const char *name;
        // The change receives both tasks because some parts depend on the pair, and two rows take
        // a value away from the subject.
        std::function<void(TaskItem &candidate, TaskItem &subject)> change;
        int blockedCount;
        double expected;
    };
    // Due the same day or earlier earns 0.5, and due later costs 0.5. Each blocked task adds 0.1
    // up to a cap of 0.3, so five count like three. Closeness in creation falls from 0.6 to 0.6/e
    // over two days, freshness from 0.3 to 0.3/e over a week, and an update time in the future
    // counts as now.
    const Case cases[] = {
        {"backlog", [](TaskItem &c, TaskItem &) { c.status = TaskStatus::backlog; }, 0, 0.1},
        {"todo", [](TaskItem &c, TaskItem &) { c.status = TaskStatus::todo; }, 0, 0.4},
        {"doing", [](TaskItem &c, TaskItem &) { c.status = TaskStatus::doing; }, 0, 0.6},
        {"done", [](TaskItem &c, TaskItem &) { c.status = TaskStatus::done; }, 0, 0.0},
        {"same project", [&](TaskItem &c, TaskItem &) { c.projectId = project; }, 0, 1.0},
        {"other project", [](TaskItem &c, TaskItem &) { c.projectId = idNumber(901); }, 0, 0.0},
        {"subject without a project",
         [&](TaskItem &c, TaskItem &s) {
             // The project part needs the same project on both sides, so a candidate's project
             // alone earns nothing.
             c.projectId = project;
             s.projectId.reset();
         },
         0, 0.0},
        {"due the same day", [](TaskItem &c, TaskItem &) { c.dueDate = QStringLiteral("2025-03-20"); }, 0, 0.5},
        {"due earlier", [](TaskItem &c, TaskItem &) { c.dueDate = QStringLiteral("2025-03-01"); }, 0, 0.5},
        {"due later", [](TaskItem &c, TaskItem &) { c.dueDate = QStringLiteral("2025-04-01"); }, 0, -0.5},
        {"subject without a due day",
         [](TaskItem &c, TaskItem &s) {
             // With no due day on the subject there is nothing to compare, so the candidate gets
             // neither the gain nor the penalty.
             c.dueDate = QStringLiteral("2025-03-01");
             s.dueDate.reset();
         },
         0, 0.0},
        {"created at the same moment", [&](TaskItem &c, TaskItem &s) { c.createdAt = s.createdAt; }, 0, 0.6},
        {"created two days later", [&](TaskItem &c, TaskItem &s) { c.createdAt = s.createdAt.addDays(2); }, 0,
         0.6 / M_E},
        {"updated in the future", [](TaskItem &c, TaskItem &) { c.updatedAt = Now.addSecs(3600); }, 0, 0.3},
        {"updated just now", [](TaskItem &c, TaskItem &) { c.updatedAt = Now; }, 0, 0.3},
        {"updated a week ago", [](TaskItem &c, TaskItem &) { c.updatedAt = Now.addDays(-7); }, 0, 0.3 / M_E},
        {"blocks one open task", [](TaskItem &, TaskItem &) {}, 1, 0.1},
        {"blocks three", [](TaskItem &, TaskItem &) {}, 3, 0.3},
        {"blocks five", [](TaskItem &, TaskItem &) {}, 5, 0.3},
        {"medium priority", [](TaskItem &c, TaskItem &) { c.priority = TaskPriority::medium; }, 0, 0.15},
        {"high priority", [](TaskItem &c, TaskItem &) { c.priority = TaskPriority::high; }, 0, 0.3},
        {"low priority", [](TaskItem &c, TaskItem &) { c.priority = TaskPriority::low; }, 0, 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row works on new copies, so a change made for one row cannot add to the next.
        TaskItem candidate = base;
        TaskItem changedSubject = subject;
        c.change(candidate, changedSubject);
        EXPECT_NEAR(blockerHeuristic(candidate, changedSubject, c.blockedCount, Now), c.expected, 1e-6);
    }
}

TEST_F(BlockerRankingTest, WorkedExampleScores295)
{
    TaskItem subject = rankedTask(1, QStringLiteral("Write the quarterly report"));
    subject.projectId = idNumber(900);
    subject.dueDate = QStringLiteral("2025-03-20");
    subject.createdAt = Now.addDays(-3);
    TaskItem candidate = rankedTask(2, QStringLiteral("Book the venue"));
    candidate.projectId = subject.projectId;
    candidate.status = TaskStatus::todo;
    candidate.priority = TaskPriority::medium;
    candidate.dueDate = subject.dueDate;
    candidate.createdAt = subject.createdAt;
    candidate.updatedAt = Now;

    const QList<ScoredBlocker> scored = scoreBlockerCandidates({candidate}, subject, {subject, candidate}, Now);
    ASSERT_EQ(scored.size(), 1);
    EXPECT_NEAR(scored[0].score, 2.95, 1e-9);
}

// What the ranking's definition gives a candidate, from the term functions and a plain search of the notes: the
// reference its faster arithmetic is held to.
struct ReferenceScore
{
    // Kept apart from the total so that tests can check how many candidates earned keyword points,
    // and can subtract them to isolate the notes bonus.
    double keywords = 0;
    double score = 0;
};

QList<ReferenceScore> referenceScores(const QList<TaskItem> &candidates, const TaskItem &subject,
                                      const QList<TaskItem> &all)
{
    QHash<QUuid, TermWeights> termsById;
    QList<TermWeights> termMaps;
    for (const TaskItem &item : all) {
        const TermWeights terms = blockerTerms(item);
        // The first task with an id decides its words. A later one with the same id is left out of
        // the rarity count as well, so a repeated task does not make its words look more common.
        if (!termsById.contains(item.id)) {
            termsById.insert(item.id, terms);
            termMaps.append(terms);
        }
    }
    const TermWeights rarity = inverseDocumentFrequencies(termMaps);
    // A task that is not in the full list falls back to its own texts. Its words are weighted with
    // the list's rarity but do not take part in computing it.
    const auto termsOf = [&](const TaskItem &item) { return termsById.value(item.id, blockerTerms(item)); };
    const TermWeights subjectVector = weightTerms(termsOf(subject), rarity);
    const QString foldedNotes = foldForSearch(subject.notes);
    QList<ReferenceScore> scores;
    for (const TaskItem &candidate : candidates) {
        int blockedCount = 0;
        for (const TaskItem &item : all) {
            // Adds 1 for each task that is not done and names this candidate as its blocker. The
            // count runs over the whole list, so an open task that is repeated counts each time.
            blockedCount += item.status != TaskStatus::done && item.blockedBy == candidate.id;
        }
        // The cosine lies between 0 and 1, so keywords can add at most 3 points.
        const double keywords = 3 * cosineSimilarity(subjectVector, weightTerms(termsOf(candidate), rarity));
        const QString foldedTitle = foldForSearch(candidate.title);
        // The length is checked on the folded title and in characters, not code units. The search
        // is for a plain substring, so a match inside a longer word counts.
        const double bonus = graphemeCount(foldedTitle) >= 4 && foldedNotes.contains(foldedTitle) ? 1.5 : 0.0;
        scores.append({keywords, keywords + bonus + blockerHeuristic(candidate, subject, blockedCount, Now)});
    }
    return scores;
}

// Scores the candidates and holds each score to the reference; returns the reference.
QList<ReferenceScore> expectReferenceScores(const QList<TaskItem> &candidates, const TaskItem &subject,
                                            const QList<TaskItem> &all)
{
    const QList<ReferenceScore> expected = referenceScores(candidates, subject, all);
    const QList<ScoredBlocker> scored = scoreBlockerCandidates(candidates, subject, all, Now);
    EXPECT_EQ(scored.size(), candidates.size());
    // The size check above does not stop the function, so the loop is limited to the shorter list
    // and cannot read past either end.
    for (qsizetype i = 0; i < std::min(scored.size(), candidates.size()); ++i) {
        SCOPED_TRACE(candidates[i].title.toStdString());
        // Scores come back in the order of the candidates, each with its place in that list.
        // Sorting is left to the ranking call.
        EXPECT_EQ(scored[i].index, i);
        EXPECT_NEAR(scored[i].score, expected[i].score, 1e-9);
    }
    return expected;
}

// The ranking runs its keyword arithmetic on word numbers for speed; it must give the scores the term functions
// give, including the first-task-wins rule for repeated ids and a candidate missing from all tasks.
TEST_F(BlockerRankingTest, ScoresAgreeWithTheTermFunctions)
{
    // The list mixes upper case, plurals, an accent and the stop word "the", so folding and
    // dropping of words is exercised along with the arithmetic.
    const QStringList words{"deploy", "payment", "Service", "bugs",  "login", "résumé", "invoice", "report",
                            "the",    "api",     "keys",    "cache", "menu",  "garden", "budget",  "release"};
    // The fixed seed produces the same tasks on every run, which makes a failure repeatable.
    QRandomGenerator random(42);
    const auto text = [&](int count) {
        QStringList picked;
        for (int i = 0; i < count; ++i) {
            picked.append(words[int(random.bounded(words.size()))]);
        }
        return picked.join(u' ');
    };
    QList<TaskItem> all;
    for (int n = 0; n < 60; ++n) {
        TaskItem item = rankedTask(n, text(1 + int(random.bounded(4))), random.bounded(3) == 0 ? text(12) : QString());
        item.status = static_cast<TaskStatus>(random.bounded(5));
        // The test for n > 0 must come first, since bounded(n) needs a range that is not empty.
        // Blockers are always earlier tasks, so every blockedBy names an id in the list.
        if (n > 0 && random.bounded(4) == 0) {
            item.blockedBy = idNumber(int(random.bounded(n)));
        }
        all.append(item);
    }
    TaskItem repeated = all[7];
    repeated.title = QStringLiteral("Garden garden budget"); // same id: the earlier task's words count
    all.append(repeated);
    // The subject is not in the full list either, so its words too must come from its own texts.
    const TaskItem subject = rankedTask(1000, QStringLiteral("Deploy the payment service"),
                                        QStringLiteral("Needs the API keys and the login bugs report first"));
    QList<TaskItem> candidates = all.mid(1, 40);
    candidates.append(rankedTask(2000, QStringLiteral("Invoice cache release"))); // not among all tasks

    const QList<ReferenceScore> expected = expectReferenceScores(candidates, subject, all);
    const auto withKeywords =
        std::count_if(expected.cbegin(), expected.cend(), [](const ReferenceScore &e) { return e.keywords > 0; });
    // Without this check the test could pass on data where every keyword score is zero, and the
    // keyword arithmetic would go untested.
    EXPECT_GT(withKeywords, 10) << "the account should exercise the keyword part";
}

// The ranking remembers each task's term map by the task's texts; a task edited since (its title or its notes,
// under the same id) is scored by what it says now, as a ranking with every cache emptied scores it.
TEST_F(BlockerRankingTest, AnEditedTaskIsScoredByItsNewTexts)
{
    const TaskItem subject = rankedTask(1, QStringLiteral("Deploy the payment service"));
    QList<TaskItem> all{subject};
    for (int n = 2; n < 30; ++n) {
        all.append(rankedTask(n, QStringLiteral("Garden chore %1").arg(n), QStringLiteral("Water the plants")));
    }
    const QList<TaskItem> before = all.mid(1);
    // This run only fills the caches with the old texts, and its result is not needed.
    scoreBlockerCandidates(before, subject, all, Now);

    // The subject is at index 0 of the full list, so all[3] is after[2] and all[5] is after[4] in
    // the checks below.
    all[3].title = QStringLiteral("Payment service checks"); // shares the subject's rare words now
    all[5].notes = QStringLiteral("Deploy the payment service first");
    // Builds a new buffer with equal characters, so recognising the text by its address alone
    // would miss it. The score must not change either way.
    all[7].title = QString(all[7].title.constData(), all[7].title.size()); // the same text in another string
    const QList<TaskItem> after = all.mid(1);
    const QList<ScoredBlocker> edited = scoreBlockerCandidates(after, subject, all, Now);
    // The edited list has just been scored with the old entries still remembered. Scoring it again
    // from empty caches gives the values it must match.
    BlockerRanking::shared().clearCaches();
    const QList<ScoredBlocker> fresh = scoreBlockerCandidates(after, subject, all, Now);
    ASSERT_EQ(edited.size(), fresh.size());
    for (qsizetype i = 0; i < edited.size(); ++i) {
        SCOPED_TRACE(after[i].title.toStdString());
        EXPECT_NEAR(edited[i].score, fresh[i].score, 1e-9);
    }
    EXPECT_GT(fresh[2].score, fresh[0].score + 1) << "the edited title should share words with the subject";
    EXPECT_GT(fresh[4].score, fresh[0].score) << "the edited notes should share words with the subject";
}

// The notes bonus looks for every candidate's folded title in the subject's folded notes; whatever shortcut finds
// it, the answer is a plain substring search's: titles taken from anywhere in the notes (its very start and end,
// accented and astral letters, runs that repeat), near misses and titles longer than the notes.
TEST_F(BlockerRankingTest, TheNotesBonusIsAPlainSearchOfTheNotes)
{
    // "𝔸" takes two code units, so cuts made by code unit can fall in the middle of it. The few
    // short pieces also produce many partial repeats, which is hard on a search that skips ahead.
    const QStringList pieces{"ab", "ba", "É", "e", "ß", "𝔸", " ", "-", "é", "x"};
    QRandomGenerator random(7);
    QString notes;
    while (notes.size() < 300) {
        notes += pieces[int(random.bounded(pieces.size()))];
    }
    const TaskItem subject = rankedTask(1, QStringLiteral("Subject"), notes);
    QList<TaskItem> candidates;
    const auto add = [&](const QString &title) { candidates.append(rankedTask(int(candidates.size()) + 2, title)); };
    add(notes.left(6));
    add(notes.right(6));
    add(notes);
    // Two units longer than the notes, so it can never be found in them.
    add(notes + QStringLiteral("ab"));
    for (int i = 0; i < 120; ++i) {
        const int length = 4 + int(random.bounded(12));
        // The upper bound is exclusive, so the start plus the length always stays inside the
        // notes.
        const int at = int(random.bounded(int(notes.size()) - length));
        QString title = notes.mid(at, length);
        if (i % 3 == 1) {
            // No piece contains a "q", so a title changed this way cannot occur anywhere in the
            // notes.
            title[int(random.bounded(length))] = QLatin1Char('q'); // a near miss
        } else if (i % 3 == 2) {
            title = title.toUpper(); // folded, it is still in the notes
        }
        add(title);
    }
    QList<TaskItem> all = candidates;
    all.prepend(subject);

    const QList<ReferenceScore> expected = expectReferenceScores(candidates, subject, all);
    int mentioned = 0;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        // With keywords and heuristic taken away, what remains is 0 or the bonus of 1.5, and a
        // threshold of 1 tells them apart. The blocked count is 0 because no task here has a
        // blocker.
        mentioned += expected[i].score - expected[i].keywords - blockerHeuristic(candidates[i], subject, 0, Now) > 1;
    }
    // Of the 120 random titles 40 are near misses. The limits are kept loose because a short title
    // can also fold to fewer than four characters and earn nothing.
    EXPECT_GT(mentioned, 40) << "most titles taken from the notes should earn the bonus";
    EXPECT_LT(mentioned, int(candidates.size()) - 20) << "the near misses should not";
}

TEST_F(BlockerRankingTest, NoCandidatesComputesNothing)
{
    const TaskItem subject = rankedTask(1, QStringLiteral("Subject"));
    EXPECT_TRUE(rankBlockerCandidates({}, subject, {subject, rankedTask(2, QStringLiteral("Other"))}, Now).isEmpty());
    // The fixture left the cache empty, so a size of 0 shows that not even the tasks of the full
    // list were turned into term maps.
    EXPECT_EQ(BlockerRanking::shared().termCacheSize(), 0);
}

TEST_F(BlockerRankingTest, PresentBlockerFirstThenScoreThenPosition)
{
    TaskItem subject = rankedTask(1, QStringLiteral("Launch the website"));
    TaskItem weak = rankedTask(2, QStringLiteral("Unrelated chore"));
    weak.status = TaskStatus::backlog;
    TaskItem strong = rankedTask(3, QStringLiteral("Website launch checklist"));
    strong.status = TaskStatus::doing;
    const QList<TaskItem> all{subject, weak, strong};

    EXPECT_EQ(titlesOf(rankBlockerCandidates({weak, strong}, subject, all, Now)),
              QStringList({"Website launch checklist", "Unrelated chore"}));
    // Naming the weak task as the present blocker puts it first even though its score is lower.
    // The candidates are passed in the opposite order this time, so input order cannot explain the
    // result.
    subject.blockedBy = weak.id;
    EXPECT_EQ(titlesOf(rankBlockerCandidates({strong, weak}, subject, all, Now)),
              QStringList({"Unrelated chore", "Website launch checklist"}));

    // Equal scores: the lower position first, and on equal positions the candidate list's order.
    TaskItem twinA = rankedTask(4, QStringLiteral("Twin"));
    // Copied before the positions are set, so the twins share title, status and times and score
    // the same. Only the positions, 9 for A and 2 for B and C, and the list order remain to
    // separate them.
    TaskItem twinB = twinA;
    twinB.id = idNumber(5);
    twinA.position = 9;
    twinB.position = 2;
    TaskItem twinC = twinB;
    twinC.id = idNumber(6);
    twinC.title = QStringLiteral("Twin"); // same text, same times, same position as B
    // C is listed before B on purpose: they tie on score and on position, so C must stay ahead.
    const QList<TaskItem> twins{twinA, twinC, twinB};
    const QList<TaskItem> ranked = rankBlockerCandidates(twins, rankedTask(1, QStringLiteral("Unrelated")), twins, Now);
    ASSERT_EQ(ranked.size(), 3);
    EXPECT_EQ(ranked[0].id, twinC.id);
    EXPECT_EQ(ranked[1].id, twinB.id);
    EXPECT_EQ(ranked[2].id, twinA.id);
}

TEST_F(BlockerRankingTest, SharedRareWordsOutweighHeuristics)
{
    const TaskItem subject = rankedTask(1, QStringLiteral("Deploy the payment service"));
    TaskItem related = rankedTask(2, QStringLiteral("Provision payment database"));
    related.status = TaskStatus::backlog;
    TaskItem busy = rankedTask(3, QStringLiteral("Buy milk"));
    busy.status = TaskStatus::doing;
    busy.priority = TaskPriority::high;
    QList<TaskItem> all{subject, related, busy};
    // There are 33 tasks in all. "service" is in 31 of them and gets a rarity of ln(34/32) + 1,
    // about 1.06, while "payment" is in two and gets ln(34/3) + 1, about 3.43.
    for (int i = 10; i < 40; ++i) {
        all.append(rankedTask(i, QStringLiteral("Service chore %1").arg(i))); // "service" is common, "payment" rare
    }
    // "Buy milk" has about 0.9 from its heuristic, 0.6 for doing and 0.3 for high priority. The
    // related task has only 0.1 for backlog, but the shared "payment" gives a cosine near 0.35,
    // worth about 1.05 points, so it wins with about 1.15.
    EXPECT_EQ(titlesOf(rankBlockerCandidates({busy, related}, subject, all, Now)),
              QStringList({"Provision payment database", "Buy milk"}));
}

TEST_F(BlockerRankingTest, NotesBonusNeedsFourCharactersOfTheFoldedTitle)
{
    const TaskItem subject =
        rankedTask(1, QStringLiteral("Subject"), QStringLiteral("First the ZAPPPER, then le CAFÉ DÉJÀ vu"));
    // "zap" and "zapp" both occur inside "zappper", but only the second has the four characters
    // needed. Neither equals the whole word, so they earn no keyword points that would blur the
    // comparison.
    const QList<TaskItem> candidates{rankedTask(2, QStringLiteral("Zap")), rankedTask(3, QStringLiteral("Zapp")),
                                     rankedTask(4, QStringLiteral("cafe deja")),
                                     rankedTask(5, QStringLiteral("Zebra"))};
    QList<TaskItem> all = candidates;
    all.prepend(subject);
    const QList<ScoredBlocker> scored = scoreBlockerCandidates(candidates, subject, all, Now);
    ASSERT_EQ(scored.size(), 4);
    const double expectedBonus[] = {0.0, 1.5, 1.5, 0.0};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(candidates[i].title.toStdString());
        const double heuristic = blockerHeuristic(candidates[i], subject, 0, Now);
        if (i == 2) {
            // "cafe deja" also shares words with the notes, so it earns keyword similarity on top.
            EXPECT_GT(scored[i].score, heuristic + expectedBonus[i]);
        } else {
            EXPECT_NEAR(scored[i].score, heuristic + expectedBonus[i], 1e-9);
        }
    }
}

TEST_F(BlockerRankingTest, RanksWithAndWithoutAnEmbedding)
{
    const TaskItem subject = rankedTask(1, QStringLiteral("Deploy"));
    const QList<TaskItem> candidates{rankedTask(2, QStringLiteral("Weed garden")),
                                     rankedTask(3, QStringLiteral("Buy milk")),
                                     rankedTask(4, QStringLiteral("Ship release"))};
    QList<TaskItem> all = candidates;
    all.append(subject);

    // Without an embedding nothing tells the titles apart: position decides.
    EXPECT_TRUE(embeddingSimilarities(candidates, subject).isEmpty());
    EXPECT_EQ(titlesOf(rankBlockerCandidates(candidates, subject, all, Now)),
              QStringList({"Weed garden", "Buy milk", "Ship release"}));

    reset(std::make_shared<StaticEmbeddingProvider>(
        QHash<BlockerLanguage, std::shared_ptr<const WordEmbedding>>{{BlockerLanguage::english, tinyEmbedding()}}));
    // The similarities are spread over the candidates, the closest getting 1 and the farthest 0.
    // "Ship release" averages to (0.925, 0.05, 0.025), almost in line with deploy, while milk is
    // at a right angle to it. "weed" and "buy" have no vector and are left out.
    const QHash<QUuid, double> similarities = embeddingSimilarities(candidates, subject);
    ASSERT_EQ(similarities.size(), 3);
    EXPECT_DOUBLE_EQ(similarities.value(idNumber(4)), 1.0);
    EXPECT_DOUBLE_EQ(similarities.value(idNumber(3)), 0.0);
    EXPECT_GT(similarities.value(idNumber(2)), 0.0);
    EXPECT_EQ(titlesOf(rankBlockerCandidates(candidates, subject, all, Now)),
              QStringList({"Ship release", "Weed garden", "Buy milk"}));

    // One candidate gives no spread, so the embedding adds nothing.
    EXPECT_TRUE(embeddingSimilarities({candidates[2]}, subject).isEmpty());
    // A title with no known word has no vector.
    EXPECT_TRUE(embeddingSimilarities(candidates, rankedTask(9, QStringLiteral("Unknown words"))).isEmpty());
}

TEST_F(BlockerRankingTest, FallsBackToEnglishAndRemembersMissingLanguages)
{
    auto englishOnly = std::make_shared<RecordingProvider>(
        QHash<BlockerLanguage, std::shared_ptr<const WordEmbedding>>{{BlockerLanguage::english, tinyEmbedding()}});
    reset(englishOnly);
    const TaskItem portuguese =
        rankedTask(1, QStringLiteral("Preciso comprar pão e leite para o café da manhã de amanhã com a minha família"));
    ASSERT_EQ(recognizeBlockerLanguage(portuguese.title), BlockerLanguage::portuguese);
    EXPECT_NE(TitleEmbedding::forTask(portuguese), nullptr);
    // The same call is repeated on purpose. Both calls get the English fallback, and the counts
    // below show that the second one asked the provider for neither language again.
    EXPECT_NE(TitleEmbedding::forTask(portuguese), nullptr);
    EXPECT_EQ(englishOnly->asked.value(BlockerLanguage::portuguese), 1) << "an absence is asked for once";
    EXPECT_EQ(englishOnly->asked.value(BlockerLanguage::english), 1);

    auto portugueseOnly = std::make_shared<RecordingProvider>(
        QHash<BlockerLanguage, std::shared_ptr<const WordEmbedding>>{{BlockerLanguage::portuguese, tinyEmbedding()}});
    reset(portugueseOnly);
    const TaskItem english = rankedTask(2, QStringLiteral("Deploy the new release to production before the weekend"));
    // The fallback leads to English only. English text with no English embedding gets nothing,
    // even though a Portuguese one is available.
    EXPECT_EQ(TitleEmbedding::forTask(english), nullptr);
    const QList<TaskItem> candidates{rankedTask(3, QStringLiteral("Ship release")),
                                     rankedTask(4, QStringLiteral("Buy milk"))};
    EXPECT_TRUE(embeddingSimilarities(candidates, english).isEmpty());
    // A missing embedding must not drop candidates, since the ranking still has keywords and
    // heuristic to go by.
    EXPECT_EQ(rankBlockerCandidates(candidates, english, candidates, Now).size(), 2);
}

TEST_F(BlockerRankingTest, RecognisesTheSixLanguagesAndDefaultsToEnglish)
{
    struct Case
    {
        const char *text;
        BlockerLanguage expected;
    };
    // The last two rows cover the default: text in a language outside the six and an empty text
    // both count as English.
    const Case cases[] = {
        {"Please review the pull request and update the documentation before Friday", BlockerLanguage::english},
        {"Preciso terminar o relatório financeiro antes da reunião com os investidores", BlockerLanguage::portuguese},
        {"Necesito terminar el informe financiero antes de la reunión con los inversores", BlockerLanguage::spanish},
        {"Je dois terminer le rapport financier avant la réunion avec les investisseurs", BlockerLanguage::french},
        {"Ich muss den Finanzbericht vor dem Treffen mit den Investoren fertigstellen", BlockerLanguage::german},
        {"Devo finire il rapporto finanziario prima della riunione con gli investitori", BlockerLanguage::italian},
        {"今日は新しい機能のテストを書いてから、レビューを依頼します", BlockerLanguage::english},
        {"", BlockerLanguage::english},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(recognizeBlockerLanguage(QString::fromUtf8(c.text)), c.expected);
    }
}

TEST_F(BlockerRankingTest, TermCacheIsEmptiedWholeWhenItOverflows)
{
    BlockerRanking &ranking = BlockerRanking::shared();
    // The loop includes the limit itself and so stores one title more than the limit. Nothing is
    // emptied yet, because the cache is cleared only when the next new text arrives and finds it
    // over the limit.
    for (int i = 0; i <= BlockerRanking::BaseTermCacheLimit; ++i) {
        blockerTerms(rankedTask(i, QStringLiteral("Title %1").arg(i)));
    }
    EXPECT_EQ(ranking.termCacheSize(), BlockerRanking::BaseTermCacheLimit + 1);
    blockerTerms(rankedTask(0, QStringLiteral("Title 0"))); // a hit stores nothing
    EXPECT_EQ(ranking.termCacheSize(), BlockerRanking::BaseTermCacheLimit + 1);
    // The id was used before but the text is new, and the text is what counts for the cache. This
    // store clears the old entries and leaves one.
    blockerTerms(rankedTask(1, QStringLiteral("One more title")));
    EXPECT_EQ(ranking.termCacheSize(), 1);
}

TEST_F(BlockerRankingTest, TextsRememberedByIdStayBoundedWhileTheTermCacheKeepsHitting)
{
    // Tasks come and go with the same text (a template, a daily "Standup"): the term cache holds one entry, and what
    // is remembered by id must not keep every id ever seen.
    BlockerRanking &ranking = BlockerRanking::shared();
    const QString title = QStringLiteral("Standup");
    // More than three times the base limit of different ids share one text, so the term cache
    // stays at one entry and its own overflow never triggers a clean-up of what is remembered by
    // id.
    for (int i = 0; i <= 3 * BlockerRanking::BaseTermCacheLimit; ++i) {
        blockerTerms(rankedTask(i, title));
    }
    EXPECT_EQ(ranking.termCacheSize(), 1);
    EXPECT_LE(ranking.textsSeenSize(), ranking.termCacheLimit() + 1);
    // The bound must not be met by remembering nothing at all.
    EXPECT_GT(ranking.textsSeenSize(), 0);
}

TEST_F(BlockerRankingTest, BigAccountsKeepTheirTermMapsBetweenRankings)
{
    constexpr int Tasks = 5000;
    QList<TaskItem> all;
    for (int i = 0; i < Tasks; ++i) {
        // The running number makes every title different, so each task needs a cache entry of its
        // own.
        all.append(rankedTask(i, QStringLiteral("Task number %1 about topic %2").arg(i).arg(i % 97)));
    }
    const TaskItem subject = all.first();
    const QList<TaskItem> candidates = all.mid(1);
    const QList<TaskItem> first = rankBlockerCandidates(candidates, subject, all, Now);
    // An exact match with the number of tasks shows that nothing was emptied during the ranking.
    // The second run must leave the size unchanged, since all of its texts are already known.
    EXPECT_EQ(BlockerRanking::shared().termCacheSize(), Tasks);
    const QList<TaskItem> second = rankBlockerCandidates(candidates, subject, all, Now);
    EXPECT_EQ(BlockerRanking::shared().termCacheSize(), Tasks);
    EXPECT_EQ(first, second);
    // The limit may grow with the account, but not without bound: for 5000 tasks it must stay at
    // or below 20002.
    EXPECT_LE(BlockerRanking::shared().termCacheLimit(), 2 * (2 * Tasks + 1));
}

TEST_F(BlockerRankingTest, TitleVectorCacheIsBounded)
{
    // This test builds its own object instead of using the shared ranking, so the cache starts
    // empty and its size depends only on the calls below.
    const auto embedding = std::make_shared<TitleEmbedding>(tinyEmbedding());
    for (int i = 0; i <= TitleEmbedding::BaseCacheLimit; ++i) {
        // Every title contains the known word "ship", so each one has a vector, and the number
        // makes each a separate entry.
        embedding->vector(QStringLiteral("ship %1").arg(i));
    }
    EXPECT_EQ(embedding->cacheSize(), TitleEmbedding::BaseCacheLimit + 1);
    EXPECT_NE(embedding->vector(QStringLiteral("ship 7")), nullptr);
    // A title without a vector is remembered too. Storing that absence finds the cache over its
    // limit and empties it, which is why one entry is left.
    EXPECT_EQ(embedding->vector(QStringLiteral("nothing known")), nullptr);
    EXPECT_EQ(embedding->cacheSize(), 1);
    const TitleVector mean = embedding->vector(QStringLiteral("Deploy milk"));
    ASSERT_NE(mean, nullptr);
    // The vector is the plain average of (1, 0, 0) and (0, 1, 0), not scaled to length 1. One half
    // is exact in binary, so comparing without a tolerance works.
    EXPECT_EQ(*mean, (std::vector<double>{0.5, 0.5, 0.0}));
}

} // namespace
} // namespace tandro
