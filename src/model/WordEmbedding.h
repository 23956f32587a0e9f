// Word embeddings for blocker ranking: a vector of one fixed dimension per known word, per language. The default
// provider has none, so the ranking works from keywords and heuristics; a word-vector file in the common text
// format (one word and its numbers per line) can stand in for a language when the user installs one.
#pragma once

#include "model/BlockerLanguage.h"

#include <QHash>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <span>
#include <vector>

namespace tandro {

// Read-only once made; safe to share between threads.
class WordEmbedding
{
public:
    virtual ~WordEmbedding() = default;
    virtual int dimension() const = 0;
    // The word's vector (dimension() numbers), or an empty span for a word it does not know.
    virtual std::span<const float> vector(const QString &word) const = 0;
};

// An embedding held in memory: tests build tiny ones, the file loader fills big ones.
class InMemoryWordEmbedding final : public WordEmbedding
{
public:
    explicit InMemoryWordEmbedding(int dimension);

    int dimension() const override { return m_dimension; }
    std::span<const float> vector(const QString &word) const override;

    // Adds a word; a vector of another dimension, or a word already known, is ignored (returns false).
    bool add(const QString &word, std::span<const float> values);
    int wordCount() const { return int(m_rows.size()); }

private:
    int m_dimension;
    QHash<QString, qsizetype> m_rows; // word -> first index in m_values
    std::vector<float> m_values;
};

// Reads a word-vector text file: one word and its numbers per line, separated by spaces; a first line of two
// whole numbers (word count and dimension) is a header and skipped; the dimension is that of the first vector.
// Words are folded as blocker tokens are (case and accents ignored), the first of several equal words kept. Lines
// of another dimension or with a number that does not read are skipped. Throws AppError when the file cannot be
// read or holds no vector.
std::shared_ptr<InMemoryWordEmbedding> loadWordVectorFile(const QString &path);

// Where embeddings come from, asked at most once per language by the ranking. Main thread, and never slow: a
// provider answers from memory.
class EmbeddingProvider
{
public:
    virtual ~EmbeddingProvider() = default;
    // The embedding of a language, or nothing when there is none.
    virtual std::shared_ptr<const WordEmbedding> embedding(BlockerLanguage language) = 0;
};

// The default: no language has an embedding.
class NoEmbeddingProvider final : public EmbeddingProvider
{
public:
    std::shared_ptr<const WordEmbedding> embedding(BlockerLanguage) override { return nullptr; }
};

// Fixed embeddings per language (tests, or embeddings loaded elsewhere).
class StaticEmbeddingProvider final : public EmbeddingProvider
{
public:
    explicit StaticEmbeddingProvider(QHash<BlockerLanguage, std::shared_ptr<const WordEmbedding>> embeddings);
    std::shared_ptr<const WordEmbedding> embedding(BlockerLanguage language) override;

private:
    QHash<BlockerLanguage, std::shared_ptr<const WordEmbedding>> m_embeddings;
};

// Reads the word-vector file of each language on Qt's thread pool, all at once, so the thread that asks (the main
// thread) never waits on a file of hundreds of megabytes, and gives a provider of those that loaded. A file that
// cannot be loaded is logged and counts as no embedding. Install the result with
// BlockerRanking::setEmbeddingProvider once it is ready; until then the ranking works without embeddings.
QCoro::Task<std::shared_ptr<EmbeddingProvider>> loadWordVectorFiles(QHash<BlockerLanguage, QString> paths);

} // namespace tandro
