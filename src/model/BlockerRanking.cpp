// Blocker ranking: tokens, term weights, rarity, embeddings, heuristics and the final order.
#include "model/BlockerRanking.h"

#include "model/BlockerLanguage.h"
#include "model/TitleEmbedding.h"
#include "platform/Text.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <bitset>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace tandro {
namespace {

// Scores candidate tasks by how likely the given task is to wait on them, then sorts them. Texts
// become folded tokens, and tokens become a cached TermEntry with numbered words;
// scoreBlockerCandidates adds up 3 x keyword cosine, 2 x title embedding similarity, 1.5 for a
// title found in the notes, and blockerHeuristic. Caches and word numbers live in the one
// BlockerRanking behind shared(), which TitleEmbedding uses as well. prepareForRanking has to run
// before a ranking fetches its first entry, since it may forget the word numbers that entries
// refer to.
constexpr int NotesHeadForTerms = 600;
constexpr int NotesHeadForLanguage = 200;
// Word numbers are forgotten once there are this many per entry the term cache may hold (and at least the floor).
constexpr qsizetype MaxWordNumbersPerCacheEntry = 20;
// At the base limit of 4,000 entries the per-entry rule gives 80,000, so this floor decides until
// the cache limit passes 10,000.
constexpr qsizetype MinWordNumbersKept = 200000;

const QSet<QString> &stopWords()
{
    // Built on the first call and shared afterwards. The entries are compared with folded words,
    // so they are written in lower case without accents.
    static const QSet<QString> words = [] {
        const char *const list[] = {"a",    "an", "the", "and",  "or",   "but",   "to",    "for", "of",  "on",
                                    "in",   "at", "by",  "with", "from", "into",  "about", "as",  "is",  "are",
                                    "be",   "it", "its", "this", "that", "these", "those", "my",  "our", "your",
                                    "me",   "we", "you", "i",    "do",   "does",  "make",  "get", "add", "new",
                                    "task", "o",  "os",  "um",   "uma",  "e",     "de",    "da",  "dos", "das",
                                    "em",   "no", "na",  "nos",  "nas",  "para",  "pra",   "por", "com", "que",
                                    "se",   "el", "la",  "los",  "las",  "y",     "del",   "en",  "un",  "una"};
        QSet<QString> set;
        for (const char *word : list) {
            set.insert(QString::fromLatin1(word));
        }
        return set;
    }();
    return words;
}

double statusWeight(TaskStatus status)
{
    switch (status) {
    case TaskStatus::backlog:
        return 0.1;
    case TaskStatus::draft:
        return 0.0;
    case TaskStatus::todo:
        return 0.4;
    case TaskStatus::doing:
        return 0.6;
    case TaskStatus::done:
        return 0.0;
    }
    return 0.0;
}

double priorityWeight(const std::optional<TaskPriority> &priority)
{
    if (!priority) {
        return 0.0;
    }
    switch (*priority) {
    case TaskPriority::low:
        return 0.0;
    case TaskPriority::medium:
        return 0.15;
    case TaskPriority::high:
        return 0.3;
    }
    return 0.0;
}

double squaredNorm(const TermWeights &weights)
{
    double sum = 0;
    for (auto it = weights.cbegin(); it != weights.cend(); ++it) {
        sum += it.value() * it.value();
    }
    return sum;
}

// The very same characters in memory, which a held copy keeps alive and unchanged, or both empty.
bool isSameText(const QString &held, const QString &text)
{
    // Equal characters in a different buffer answer false, which costs entryFor no more than a
    // lookup by key.
    return (held.isEmpty() && text.isEmpty()) ||
           (held.isSharedWith(text) && held.constData() == text.constData() && held.size() == text.size());
}

double dot(const std::vector<double> &a, const std::vector<double> &b)
{
    double sum = 0;
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        sum += a[i] * b[i];
    }
    return sum;
}

// Whether texts occur in one text (a task's folded notes), asked for every candidate's title. A title holding a run
// of three characters the notes never hold cannot occur in them, which a table of the notes' runs tells without a
// search; only the other titles are looked for.
class MentionFinder
{
public:
    explicit MentionFinder(QString text)
        : m_text(std::move(text))
    {
        for (qsizetype i = 0; i + Run <= m_text.size(); ++i) {
            m_runs.set(runSlot(m_text.constData() + i));
        }
    }

    // Two runs may share a slot, so the table can let through a part that is absent but cannot
    // reject one that is present; contains() has the last word. A part shorter than three
    // characters goes straight to that search.
    bool mentions(const QString &part) const
    {
        if (part.size() > m_text.size()) {
            return false;
        }
        // For notes "fix login page" and the title "log out", "log" is in the table but "og " is
        // not, so unless another run shares its slot the title is rejected here.
        for (qsizetype i = 0; i + Run <= part.size(); ++i) {
            if (!m_runs.test(runSlot(part.constData() + i))) {
                return false;
            }
        }
        return m_text.contains(part);
    }

private:
    static constexpr qsizetype Run = 3;
    static constexpr std::size_t Slots = 1 << 16;

    static std::size_t runSlot(const QChar *run)
    {
        const quint32 packed = (quint32(run[0].unicode()) * 31 + run[1].unicode()) * 31 + run[2].unicode();
        // The product wraps at 32 bits and its top 16 bits give 0 to 65535, exactly the range of
        // Slots. Changing Slots means changing this shift too.
        return (packed * 2654435761u) >> 16;
    }

    QString m_text;
    std::bitset<Slots> m_runs;
};

} // namespace

// One task's texts in the forms a ranking needs, built once by entryForTexts and then shared as
// const. The numbers in byWord hold only while m_wordNumbers is kept, so the two places that clear
// the numbers empty the term cache as well.
struct BlockerRanking::TermEntry
{
    TermWeights terms;
    std::vector<std::pair<int, double>> byWord; // word number -> ln(weight) + 1, by word number
    QString foldedTitle;
    bool isTitleMentionable = false; // the folded title has at least four characters
};

// --- Tokens and term weights ---

QStringList blockerTokens(QStringView text)
{
    QStringList tokens;
    if (text.isEmpty()) {
        return tokens;
    }
    const QString folded = foldForSearch(text);
    const QSet<QString> &stops = stopWords();
    // Words are cut from the folded string that the finder walks, so positions fit whatever
    // folding did to the length.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, folded);
    qsizetype wordStart = -1;
    // The first boundary is the start of the text itself, which may open a word.
    for (qsizetype position = finder.position(); position != -1; position = finder.toNextBoundary()) {
        const QTextBoundaryFinder::BoundaryReasons reasons = finder.boundaryReasons();
        if (wordStart >= 0 && reasons.testFlag(QTextBoundaryFinder::EndOfItem)) {
            // Measured and cut as a view; only a kept word becomes a string of its own.
            QStringView word = QStringView(folded).sliced(wordStart, position - wordStart);
            wordStart = -1;
            int characters = graphemeCount(word);
            // The plural goes before the stop word test, so "tasks" becomes "task" and is then
            // dropped as a stop word. "class" keeps its ending, and "bus" is too short to lose its
            // "s".
            if (characters >= 4 && word.endsWith(u's') && !word.endsWith(QLatin1StringView("ss"))) {
                word.chop(1);
                characters = graphemeCount(word);
            }
            if (characters >= 2) {
                QString kept = word.toString();
                if (!stops.contains(kept)) {
                    tokens.append(std::move(kept));
                }
            }
        }
        // Tested after the end of a word, because one position can close a word and open the next;
        // the other way round, the new start would overwrite the old one before its word was cut.
        if (reasons.testFlag(QTextBoundaryFinder::StartOfItem)) {
            wordStart = position;
        }
    }
    return tokens;
}

TermWeights blockerTerms(const TaskItem &task)
{
    // Returned by value, so the map stays good after the cache lets the entry go.
    return BlockerRanking::shared().entryFor(task)->terms;
}

TermWeights inverseDocumentFrequencies(const QList<TermWeights> &termMaps)
{
    QHash<QString, int> documentFrequency;
    for (const TermWeights &terms : termMaps) {
        for (auto it = terms.cbegin(); it != terms.cend(); ++it) {
            // A word is a key once per map, so this counts maps that hold it, not how often it
            // occurs in them.
            ++documentFrequency[it.key()];
        }
    }
    const double documents = double(termMaps.size());
    TermWeights rarity;
    rarity.reserve(documentFrequency.size());
    for (auto it = documentFrequency.cbegin(); it != documentFrequency.cend(); ++it) {
        // With three maps, a word in one of them gets ln(4 / 2) + 1 = 1.69 and a word in all three
        // gets ln(4 / 4) + 1 = 1, the lowest value possible.
        rarity.insert(it.key(), std::log((documents + 1) / (it.value() + 1)) + 1);
    }
    return rarity;
}

TermWeights weightTerms(const TermWeights &terms, const TermWeights &rarity)
{
    TermWeights weighted;
    weighted.reserve(terms.size());
    for (auto it = terms.cbegin(); it != terms.cend(); ++it) {
        // A word once in the title and once in the notes has weight 3, hence ln 3 + 1 = 2.10
        // before rarity. Weights must be above zero for the logarithm.
        weighted.insert(it.key(), (std::log(it.value()) + 1) * rarity.value(it.key(), 1.0));
    }
    return weighted;
}

double cosineSimilarity(const TermWeights &a, const TermWeights &b)
{
    // Walking the smaller map keeps the number of lookups down; the product is the same either
    // way.
    const TermWeights &smaller = a.size() <= b.size() ? a : b;
    const TermWeights &larger = a.size() <= b.size() ? b : a;
    double product = 0;
    for (auto it = smaller.cbegin(); it != smaller.cend(); ++it) {
        const auto match = larger.constFind(it.key());
        if (match != larger.cend()) {
            product += it.value() * match.value();
        }
    }
    // Written as a negation so that NaN also ends up as 0.
    if (!(product > 0)) {
        return 0;
    }
    const double norms = std::sqrt(squaredNorm(a)) * std::sqrt(squaredNorm(b));
    return norms > 0 ? product / norms : 0;
}

// --- Embeddings ---

TitleEmbedding::TitleEmbedding(std::shared_ptr<const WordEmbedding> embedding)
    : m_embedding(std::move(embedding))
{
    Q_ASSERT_X(m_embedding, "TitleEmbedding", "a title embedding needs a word embedding");
}

void TitleEmbedding::setCacheLimit(int limit)
{
    // A smaller value lowers the limit again, down to the base. Vectors already held stay until a
    // miss in vector() finds the cache above the limit.
    m_cacheLimit = std::max(limit, BaseCacheLimit);
}

std::shared_ptr<TitleEmbedding> TitleEmbedding::forLanguage(BlockerLanguage language)
{
    BlockerRanking &ranking = BlockerRanking::shared();
    if (const auto it = ranking.m_embeddings.constFind(language); it != ranking.m_embeddings.cend()) {
        return *it;
    }
    // An absence is remembered too, so the provider is asked once per language until a new
    // provider is installed or the caches are cleared.
    if (ranking.m_languagesWithoutEmbedding.contains(language)) {
        return nullptr;
    }
    std::shared_ptr<const WordEmbedding> embedding = ranking.m_provider->embedding(language);
    if (!embedding || embedding->dimension() <= 0) {
        ranking.m_languagesWithoutEmbedding.insert(language);
        return nullptr;
    }
    auto titleEmbedding = std::make_shared<TitleEmbedding>(std::move(embedding));
    ranking.m_embeddings.insert(language, titleEmbedding);
    return titleEmbedding;
}

std::shared_ptr<TitleEmbedding> TitleEmbedding::forTask(const TaskItem &task)
{
    const QString text = task.title + u' ' + stringPrefix(task.notes, NotesHeadForLanguage);
    const BlockerLanguage language = recognizeBlockerLanguage(text);
    if (std::shared_ptr<TitleEmbedding> embedding = forLanguage(language)) {
        return embedding;
    }
    // A language without an embedding falls back to the English one; when English itself has just
    // failed there is nothing left to try.
    if (language != BlockerLanguage::english) {
        return forLanguage(BlockerLanguage::english);
    }
    return nullptr;
}

TitleVector TitleEmbedding::vector(const QString &title)
{
    // A null vector is a valid cached answer: a title without known words is not tokenised again.
    if (const auto it = m_cache.constFind(title); it != m_cache.cend()) {
        return *it;
    }
    if (m_cache.size() > m_cacheLimit) {
        m_cache.clear();
    }
    const int dimension = m_embedding->dimension();
    std::vector<double> sum(std::size_t(dimension), 0.0);
    int known = 0;
    for (const QString &token : blockerTokens(title)) {
        const std::span<const float> values = m_embedding->vector(token);
        // A token whose vector has another length, an empty one included, counts neither in the
        // sum nor in `known`, so the mean is taken over the words that did contribute.
        if (values.size() != std::size_t(dimension)) {
            continue;
        }
        for (int i = 0; i < dimension; ++i) {
            sum[std::size_t(i)] += values[std::size_t(i)];
        }
        ++known;
    }
    TitleVector result;
    // Without a known word the result stays null, which also avoids dividing by zero.
    if (known > 0) {
        for (double &value : sum) {
            value /= known;
        }
        result = std::make_shared<const std::vector<double>>(std::move(sum));
    }
    m_cache.insert(title, result);
    return result;
}

QHash<QUuid, double> embeddingSimilarities(const QList<TaskItem> &candidates, const TaskItem &task)
{
    // The embedding chosen for the task serves the candidates as well, whatever language their
    // titles are in, because vectors from different embeddings cannot be compared.
    const std::shared_ptr<TitleEmbedding> embedding = TitleEmbedding::forTask(task);
    if (!embedding) {
        return {};
    }
    // Twice the titles this call asks for, counting the task's own.
    embedding->setCacheLimit(2 * int(candidates.size() + 1));
    const TitleVector taskVector = embedding->vector(task.title);
    if (!taskVector) {
        return {};
    }
    // This is the squared length, hence the single square root over both squared lengths below.
    const double taskNorm = dot(*taskVector, *taskVector);
    QHash<QUuid, double> similarities;
    for (const TaskItem &candidate : candidates) {
        const TitleVector vector = embedding->vector(candidate.title);
        if (!vector) {
            // A candidate without a vector stays out of the map, and the caller then reads 0 for
            // it, the same as the lowest normalised value.
            continue;
        }
        const double root = std::sqrt(taskNorm * dot(*vector, *vector));
        similarities.insert(candidate.id, root > 0 ? dot(*taskVector, *vector) / root : 0.0);
    }
    if (similarities.isEmpty()) {
        return {};
    }
    const auto [low, high] = std::minmax_element(similarities.cbegin(), similarities.cend());
    const double min = *low;
    const double spread = *high - min;
    // A single candidate has spread 0 and ends here, so the division below never blows up tiny
    // differences or divides by zero.
    if (!(spread > 0.0001)) {
        return {};
    }
    for (double &value : similarities) {
        // Similarities 0.2, 0.5 and 0.8 become 0, 0.5 and 1. Both min and spread were copied out
        // beforehand, as this loop overwrites the values they came from.
        value = (value - min) / spread;
    }
    return similarities;
}

// --- Heuristics and order ---

double blockerHeuristic(const TaskItem &candidate, const TaskItem &task, int blockedCount, const QDateTime &now)
{
    double score = statusWeight(candidate.status);
    // The first test keeps two tasks without a project from counting as being in the same one.
    if (task.projectId && candidate.projectId == task.projectId) {
        score += 1.0;
    }
    if (task.dueDate && candidate.dueDate) {
        // A candidate due on the same day or earlier gains, a later one loses, and a missing date
        // on either side changes nothing.
        score += *candidate.dueDate <= *task.dueDate ? 0.5 : -0.5;
    }
    const double createdApart = std::abs(double(task.createdAt.msecsTo(candidate.createdAt)) / 1000.0);
    // The decay constant is two days in seconds: tasks created together get 0.6, and tasks created
    // two days apart get 0.6 / e = 0.22, in whichever order.
    score += 0.6 * std::exp(-createdApart / 172800.0);
    const double age = double(candidate.updatedAt.msecsTo(now)) / 1000.0;
    // The constant here is seven days, so an update a week old gives 0.11. An update later than
    // `now` is held at 0.3, where the exponential would climb above it.
    score += age >= 0 ? 0.3 * std::exp(-age / 604800.0) : 0.3;
    score += 0.1 * std::min(blockedCount, 3);
    score += priorityWeight(candidate.priority);
    return score;
}

bool blockerOrder(const ScoredBlocker &a, const ScoredBlocker &b, const TaskItem &task)
{
    const bool aIsBlocker = task.blockedBy && a.id == *task.blockedBy;
    const bool bIsBlocker = task.blockedBy && b.id == *task.blockedBy;
    if (aIsBlocker != bIsBlocker) {
        return aIsBlocker;
    }
    if (a.score != b.score) {
        return a.score > b.score;
    }
    return a.position < b.position;
}

QList<ScoredBlocker> scoreBlockerCandidates(const QList<TaskItem> &candidates, const TaskItem &task,
                                            const QList<TaskItem> &allTasks, const QDateTime &now)
{
    if (candidates.isEmpty()) {
        return {};
    }
    using Entry = std::shared_ptr<const BlockerRanking::TermEntry>;
    BlockerRanking &ranking = BlockerRanking::shared();
    // Counts each lookup the ranking may make: all tasks, the candidates and the task itself.
    ranking.prepareForRanking(allTasks.size() + candidates.size() + 1);

    // One term map per id, the first task with an id winning; every task's texts still pass through the cache.
    QHash<IdKey, Entry> entriesById;
    entriesById.reserve(allTasks.size());
    std::vector<const BlockerRanking::TermEntry *> documents;
    documents.reserve(std::size_t(allTasks.size()));
    for (const TaskItem &item : allTasks) {
        Entry entry = ranking.entryFor(item);
        if (!entriesById.contains(IdKey{item.id})) {
            // The raw pointer is taken before the entry is moved into entriesById, which owns it
            // from then on and is not changed after this loop.
            documents.push_back(entry.get());
            entriesById.insert(IdKey{item.id}, std::move(entry));
        }
    }
    // A task whose id is in allTasks is read with the texts found there, even if the copy passed
    // in differs; others get an entry from their own texts.
    const auto entryOf = [&](const TaskItem &item) {
        const auto it = entriesById.constFind(IdKey{item.id});
        return it != entriesById.cend() ? *it : ranking.entryFor(item);
    };
    const Entry taskEntry = entryOf(task);
    std::vector<Entry> candidateEntries;
    candidateEntries.reserve(std::size_t(candidates.size()));
    for (const TaskItem &candidate : candidates) {
        // Holding shared pointers keeps these entries alive even if a later lookup empties the
        // cache.
        candidateEntries.push_back(entryOf(candidate));
    }

    // Rarity by word number, as inverseDocumentFrequencies gives it; a word no map holds keeps rarity 1.
    const std::size_t wordCount = std::size_t(ranking.m_wordNumbers.size());
    // Sized once all entries are fetched, so each word number in them is a valid index. Calling
    // entryFor after this point could hand out numbers beyond the end.
    std::vector<int> documentFrequency(wordCount, 0);
    for (const BlockerRanking::TermEntry *document : documents) {
        for (const auto &[word, logWeight] : document->byWord) {
            ++documentFrequency[std::size_t(word)];
        }
    }
    const double documentCount = double(documents.size());
    std::vector<double> rarity(wordCount, 1.0);
    for (std::size_t word = 0; word < wordCount; ++word) {
        if (documentFrequency[word] > 0) {
            rarity[word] = std::log((documentCount + 1) / (documentFrequency[word] + 1)) + 1;
        }
    }
    const auto weighted = [&rarity](int word, double logWeight) { return logWeight * rarity[std::size_t(word)]; };

    // The task's weighted vector, sorted by word number like every entry, and its norm.
    std::vector<std::pair<int, double>> taskVector;
    taskVector.reserve(taskEntry->byWord.size());
    double taskSquares = 0;
    for (const auto &[word, logWeight] : taskEntry->byWord) {
        const double value = weighted(word, logWeight);
        taskVector.emplace_back(word, value);
        taskSquares += value * value;
    }
    const double taskNorm = std::sqrt(taskSquares);

    const QHash<QUuid, double> embedding = embeddingSimilarities(candidates, task);
    // The whole notes are searched here, not just the head that feeds the term weights, and they
    // are folded the same way as the titles.
    const MentionFinder notes(foldForSearch(task.notes));

    QHash<IdKey, int> blockedCounts;
    for (const TaskItem &item : allTasks) {
        // Done tasks are no longer waiting, so they add nothing to their blocker's count.
        if (item.status != TaskStatus::done && item.blockedBy) {
            ++blockedCounts[IdKey{*item.blockedBy}];
        }
    }

    QList<ScoredBlocker> scored;
    scored.reserve(candidates.size());
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const TaskItem &candidate = candidates[i];
        const BlockerRanking::TermEntry &entry = *candidateEntries[std::size_t(i)];

        // cosineSimilarity of the two weighted maps, merged by word number instead of looked up by word.
        double product = 0;
        double squares = 0;
        auto taskWord = taskVector.cbegin();
        for (const auto &[word, logWeight] : entry.byWord) {
            const double value = weighted(word, logWeight);
            // Summed over all the candidate's words, shared or not, since the norm needs the whole
            // vector.
            squares += value * value;
            // Both lists ascend by word number, so taskWord moves forward and never back. With
            // task words 2, 5, 9 and candidate words 5, 7, it skips 2, matches 5, then stops at 9
            // without a match for 7.
            while (taskWord != taskVector.cend() && taskWord->first < word) {
                ++taskWord;
            }
            if (taskWord != taskVector.cend() && taskWord->first == word) {
                product += taskWord->second * value;
            }
        }
        double keywordSimilarity = 0;
        if (product > 0) {
            const double norms = taskNorm * std::sqrt(squares);
            keywordSimilarity = norms > 0 ? product / norms : 0;
        }

        double score = 3 * keywordSimilarity;
        score += 2 * embedding.value(candidate.id, 0.0);
        if (entry.isTitleMentionable && notes.mentions(entry.foldedTitle)) {
            score += 1.5;
        }
        score += blockerHeuristic(candidate, task, blockedCounts.value(IdKey{candidate.id}, 0), now);
        scored.append(ScoredBlocker{i, candidate.id, candidate.position, score});
    }
    return scored;
}

QList<TaskItem> rankBlockerCandidates(const QList<TaskItem> &candidates, const TaskItem &task,
                                      const QList<TaskItem> &allTasks, const QDateTime &now)
{
    QList<ScoredBlocker> scored = scoreBlockerCandidates(candidates, task, allTasks, now);
    // Candidates equal in score and position keep the order they came in.
    std::stable_sort(scored.begin(), scored.end(),
                     [&task](const ScoredBlocker &a, const ScoredBlocker &b) { return blockerOrder(a, b, task); });
    QList<TaskItem> ordered;
    ordered.reserve(scored.size());
    for (const ScoredBlocker &entry : scored) {
        // The index is the place in `candidates`, which is why scoring must keep that list's
        // order.
        ordered.append(candidates[entry.index]);
    }
    return ordered;
}

// --- Process-wide state ---

BlockerRanking::BlockerRanking()
    : m_provider(std::make_shared<NoEmbeddingProvider>())
{}

BlockerRanking &BlockerRanking::shared()
{
    static BlockerRanking ranking;
    return ranking;
}

void BlockerRanking::setEmbeddingProvider(std::shared_ptr<EmbeddingProvider> provider)
{
    // A null provider is replaced, so m_provider is set at all times and forLanguage can call it
    // without a test.
    m_provider = provider ? std::move(provider) : std::make_shared<NoEmbeddingProvider>();
    m_embeddings.clear();
    m_languagesWithoutEmbedding.clear();
}

void BlockerRanking::clearCaches()
{
    clearTermCache();
    m_termCacheLimit = BaseTermCacheLimit;
    m_wordNumbers.clear();
    m_embeddings.clear();
    m_languagesWithoutEmbedding.clear();
}

void BlockerRanking::setTermCacheLimit(int limit)
{
    m_termCacheLimit = std::max(limit, BaseTermCacheLimit);
}

void BlockerRanking::prepareForRanking(qsizetype taskCount)
{
    // The term cache grows to twice the tasks a ranking reads, so a big account is tokenised once instead of on
    // every call; the 4,000-entry bound would otherwise empty it during each ranking past 4,000 tasks.
    setTermCacheLimit(int(std::min<qsizetype>(2 * taskCount, std::numeric_limits<int>::max())));
    // Word numbers outlive the term maps emptied from the cache; forget them all, maps included, once they are
    // many times what the cache can refer to.
    if (m_wordNumbers.size() >
        std::max<qsizetype>(MaxWordNumbersPerCacheEntry * qsizetype(m_termCacheLimit), MinWordNumbersKept)) {
        // Both go together: a cached entry with old numbers would point at other words once
        // numbering restarts from 0.
        clearTermCache();
        m_wordNumbers.clear();
    }
}

void BlockerRanking::clearTermCache()
{
    m_termCache.clear();
    // Emptied as well, because its records hold entries and would go on answering with them.
    m_textsSeen.clear();
}

int BlockerRanking::wordNumber(const QString &word)
{
    const auto it = m_wordNumbers.constFind(word);
    if (it != m_wordNumbers.cend()) {
        return *it;
    }
    // The size before the insertion is the next free number, so numbers run 0, 1, 2 without gaps
    // and can index plain vectors.
    const int number = int(m_wordNumbers.size());
    m_wordNumbers.insert(word, number);
    return number;
}

std::shared_ptr<const BlockerRanking::TermEntry> BlockerRanking::entryFor(const TaskItem &task)
{
    // A ranking reads every task's entry; building and hashing the key of each (up to 600 characters of notes)
    // costs more than the rest of a ranking, while the tasks' texts seldom change between two rankings.
    if (const auto seen = m_textsSeen.constFind(IdKey{task.id});
        seen != m_textsSeen.cend() && isSameText(seen->title, task.title) && isSameText(seen->notes, task.notes)) {
        return seen->entry;
    }
    // Comes before the insertion below, because a full term cache empties m_textsSeen on the way
    // and would take the new record with it.
    std::shared_ptr<const TermEntry> entry = entryForTexts(task);
    // Texts the term cache keeps answering leave it as it is, while the ids of tasks deleted since would pile up here.
    if (m_textsSeen.size() > m_termCacheLimit) {
        m_textsSeen.clear();
    }
    m_textsSeen.insert(IdKey{task.id}, TextsSeen{task.title, task.notes, entry});
    return entry;
}

std::shared_ptr<const BlockerRanking::TermEntry> BlockerRanking::entryForTexts(const TaskItem &task)
{
    const QString notesHead = stringPrefix(task.notes, NotesHeadForTerms);
    // The null character keeps title and notes apart: "ab" with "c" and "a" with "bc" would
    // otherwise share a key.
    const QString key = task.title + QChar(0) + notesHead;
    if (const auto it = m_termCache.constFind(key); it != m_termCache.cend()) {
        return *it;
    }
    auto entry = std::make_shared<TermEntry>();
    for (const QString &token : blockerTokens(task.title)) {
        entry->terms[token] += 2;
    }
    for (const QString &token : blockerTokens(notesHead)) {
        // For the title "Deploy server" and the notes "server", deploy ends at 2 and server at 3.
        // Weights are therefore at least 1, and the logarithm below is not negative.
        entry->terms[token] += 1;
    }
    entry->byWord.reserve(std::size_t(entry->terms.size()));
    for (auto it = entry->terms.cbegin(); it != entry->terms.cend(); ++it) {
        entry->byWord.emplace_back(wordNumber(it.key()), std::log(it.value()) + 1);
    }
    // Hash order is arbitrary, while the merge in scoreBlockerCandidates relies on ascending word
    // numbers.
    std::sort(entry->byWord.begin(), entry->byWord.end());
    entry->foldedTitle = foldForSearch(task.title);
    // Very short titles would turn up in notes by chance, inside other words, and earn the bonus.
    entry->isTitleMentionable = graphemeCount(entry->foldedTitle) >= 4;
    // Cleared before the insertion so that the new entry survives. Word numbers are left alone,
    // which keeps the ones just stored in it valid.
    if (m_termCache.size() > m_termCacheLimit) {
        clearTermCache();
    }
    m_termCache.insert(key, entry);
    return entry;
}

} // namespace tandro
