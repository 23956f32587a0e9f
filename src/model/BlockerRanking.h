// Blocker ranking: orders the tasks a task may wait on, most likely blocker first, by keyword similarity of titles
// and notes (weighted by how rare each word is among all the user's tasks), similarity of title embeddings when an
// embedding is installed, and heuristics from status, project, due days, times, priority and load.
//
// Everything runs synchronously on the main thread, with process-wide caches (term maps by text, embeddings by
// language) held by BlockerRanking::shared(). Nothing here throws.
#pragma once

#include "model/IdKey.h"
#include "model/TaskItem.h"
#include "model/WordEmbedding.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>

namespace tandro {

class TitleEmbedding;

// Word -> weight (or rarity).
using TermWeights = QHash<QString, double>;

// The kept words of a text in order, repeats included: folded (case and accents ignored), split at word
// boundaries, a plural "s" dropped from words of four or more characters (not from "ss"), and words shorter than
// two characters and stop words left out.
QStringList blockerTokens(QStringView text);

// 2 per title token and 1 per token of the first 600 characters of the notes. Cached by those texts.
TermWeights blockerTerms(const TaskItem &task);

// ln((N + 1) / (df + 1)) + 1 per word, where N is the number of maps and df the number that hold the word.
TermWeights inverseDocumentFrequencies(const QList<TermWeights> &termMaps);

// (ln t + 1) x rarity per word; a word without a rarity counts 1.
TermWeights weightTerms(const TermWeights &terms, const TermWeights &rarity);

// The cosine of two weight maps, 0 when they share nothing (from 0 to 1 for positive weights).
double cosineSimilarity(const TermWeights &a, const TermWeights &b);

// Candidate id -> title similarity normalised over the candidates to 0..1; empty when there is no embedding, the
// task's title has no vector, or the similarities hardly differ.
QHash<QUuid, double> embeddingSimilarities(const QList<TaskItem> &candidates, const TaskItem &task);

// The heuristic part of a candidate's score: status, same project, due day order, creation closeness, recency,
// the number of open tasks it already blocks (up to three) and priority.
double blockerHeuristic(const TaskItem &candidate, const TaskItem &task, int blockedCount, const QDateTime &now);

struct ScoredBlocker
{
    qsizetype index = 0; // place in the candidate list
    QUuid id;
    double position = 0;
    double score = 0;

    bool operator==(const ScoredBlocker &) const = default;
};

// Whether `a` goes before `b`: the task's present blocker first, then the higher score, then the lower position.
bool blockerOrder(const ScoredBlocker &a, const ScoredBlocker &b, const TaskItem &task);

// Every candidate with its score, in candidate order.
QList<ScoredBlocker> scoreBlockerCandidates(const QList<TaskItem> &candidates, const TaskItem &task,
                                            const QList<TaskItem> &allTasks, const QDateTime &now);

// The candidates, each exactly once, best blocker first (a stable sort by blockerOrder). `allTasks`, done ones
// included, gives the word statistics and how many open tasks each candidate already blocks.
QList<TaskItem> rankBlockerCandidates(const QList<TaskItem> &candidates, const TaskItem &task,
                                      const QList<TaskItem> &allTasks, const QDateTime &now);

// The process-wide state of the ranking: the term cache, the embeddings found per language and those known to be
// missing, and where embeddings come from. Main thread only.
class BlockerRanking
{
public:
    static constexpr int BaseTermCacheLimit = 4000;

    static BlockerRanking &shared();

    // Installs where embeddings come from and forgets the embeddings and absences found so far.
    void setEmbeddingProvider(std::shared_ptr<EmbeddingProvider> provider);
    // Empties the term cache and forgets the embeddings (not the provider).
    void clearCaches();

    int termCacheSize() const { return int(m_termCache.size()); }
    // Tasks whose texts are remembered by id, which spares a lookup in the term cache; bounded as it is.
    int textsSeenSize() const { return int(m_textsSeen.size()); }
    int termCacheLimit() const { return m_termCacheLimit; }
    // The ranking raises the limit to twice the number of tasks it looks at; it never goes below the base limit.
    void setTermCacheLimit(int limit);

private:
    BlockerRanking();

    friend TermWeights blockerTerms(const TaskItem &task);
    friend QList<ScoredBlocker> scoreBlockerCandidates(const QList<TaskItem> &, const TaskItem &,
                                                       const QList<TaskItem> &, const QDateTime &);
    friend class TitleEmbedding;

    // The cached form of one task's texts: its term weights, the same weights by word number (which the ranking's
    // arithmetic runs on, without a hash lookup per word), and its folded title for the notes bonus.
    struct TermEntry;

    // What a task's texts were when its entry was last looked up: the same strings (the very same text in memory,
    // which the Store's copies of a task share) find the entry without building and hashing the cache's key.
    struct TextsSeen
    {
        QString title;
        QString notes;
        std::shared_ptr<const TermEntry> entry;
    };

    std::shared_ptr<const TermEntry> entryFor(const TaskItem &task);
    std::shared_ptr<const TermEntry> entryForTexts(const TaskItem &task);
    int wordNumber(const QString &word);
    void clearTermCache();
    // Called before a ranking looks at `taskCount` tasks: sizes the term cache to them, and forgets the word
    // numbers (with the term maps that use them) once they have piled up, never in the middle of a ranking.
    void prepareForRanking(qsizetype taskCount);

    std::shared_ptr<EmbeddingProvider> m_provider;
    QHash<QString, std::shared_ptr<const TermEntry>> m_termCache;
    QHash<IdKey, TextsSeen> m_textsSeen; // emptied with the term cache, and on its own past the same limit
    int m_termCacheLimit = BaseTermCacheLimit;
    QHash<QString, int> m_wordNumbers;
    QHash<BlockerLanguage, std::shared_ptr<TitleEmbedding>> m_embeddings;
    QSet<BlockerLanguage> m_languagesWithoutEmbedding;
};

} // namespace tandro
