// The word embedding of one language as blocker ranking uses it: the mean word vector of a title, remembered per
// title. One object per language for the life of the process, made, used and released on the main thread.
#pragma once

#include "model/BlockerLanguage.h"
#include "model/WordEmbedding.h"

#include <QHash>
#include <QString>

#include <memory>
#include <vector>

namespace tandro {

struct TaskItem;

using TitleVector = std::shared_ptr<const std::vector<double>>; // null: no word of the title has a vector

class TitleEmbedding
{
public:
    explicit TitleEmbedding(std::shared_ptr<const WordEmbedding> embedding);

    // The embedding for the language recognised in the task's title and the start of its notes; English when that
    // language has none; nothing when English has none either.
    static std::shared_ptr<TitleEmbedding> forTask(const TaskItem &task);
    // The embedding of a language, asking the provider once per language (an absence is remembered too).
    static std::shared_ptr<TitleEmbedding> forLanguage(BlockerLanguage language);

    // The mean vector of the title's blocker tokens that the embedding knows, or null when it knows none. Cached
    // by the exact title; the cache is emptied whole when it grows past its limit.
    TitleVector vector(const QString &title);

    int cacheSize() const { return int(m_cache.size()); }
    // The ranking raises the limit to twice the number of titles it looks at, so a big account does not empty the
    // cache on every call; it never goes below the base limit.
    void setCacheLimit(int limit);

    static constexpr int BaseCacheLimit = 2000;

private:
    std::shared_ptr<const WordEmbedding> m_embedding;
    QHash<QString, TitleVector> m_cache;
    int m_cacheLimit = BaseCacheLimit;
};

} // namespace tandro
