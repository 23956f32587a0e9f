// In-memory word embeddings, the word-vector file loader and the embedding providers.
#include "model/WordEmbedding.h"

#include "platform/AsyncPool.h"
#include "platform/Errors.h"
#include "platform/Text.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <charconv>

namespace tandro {
namespace {

// Parses word-vector text files into a word-to-vector table and hands the finished tables out per
// language. loadWordVectorFiles starts one loadWordVectorFile per path on the pool, then awaits
// them and wraps the tables that loaded in a provider. Within a load, lines are cut into fields
// that view the line's own bytes, the numbers are parsed, and the folded word goes in through
// add(). All vectors share one flat float array, and the hash keeps where each starts. Failures
// travel as AppError and end as a logged warning.
Q_LOGGING_CATEGORY(lcEmbedding, "tandro.model.embedding")

// Splits a line at runs of spaces and tabs.
QList<QByteArrayView> fieldsOf(QByteArrayView line)
{
    QList<QByteArrayView> fields;
    qsizetype i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        const qsizetype start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            ++i;
        }
        if (i > start) {
            fields.append(line.sliced(start, i - start));
        }
    }
    return fields;
}

// The number must fill the whole field: "0.5" reads, while "0.5x" stops early and fails.
// std::from_chars ignores the locale, so the decimal mark is a point everywhere, and it takes no
// leading plus sign.
bool readFloat(QByteArrayView text, float &value)
{
    const char *end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end;
}

bool isWholeNumber(QByteArrayView text)
{
    if (text.isEmpty()) {
        return false;
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

} // namespace

InMemoryWordEmbedding::InMemoryWordEmbedding(int dimension)
    : m_dimension(dimension)
{}

std::span<const float> InMemoryWordEmbedding::vector(const QString &word) const
{
    const auto it = m_rows.constFind(word);
    if (it == m_rows.constEnd()) {
        return {};
    }
    // The span points into m_values, so a later add() that makes the array grow leaves it
    // dangling. Fill the embedding first, then hand out vectors.
    return std::span<const float>(m_values.data() + *it, std::size_t(m_dimension));
}

bool InMemoryWordEmbedding::add(const QString &word, std::span<const float> values)
{
    if (m_dimension <= 0 || values.size() != std::size_t(m_dimension) || m_rows.contains(word)) {
        return false;
    }
    // The start index is the array's size before the append, so this must come before the insert
    // below. With dimension 3 the first word gets 0 and the second 3.
    m_rows.insert(word, qsizetype(m_values.size()));
    m_values.insert(m_values.end(), values.begin(), values.end());
    return true;
}

std::shared_ptr<InMemoryWordEmbedding> loadWordVectorFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw AppError(QStringLiteral("Couldn't read the word vectors in “%1”: %2.")
                           .arg(QFileInfo(path).fileName(), file.errorString()));
    }
    std::shared_ptr<InMemoryWordEmbedding> embedding;
    std::vector<float> values;
    bool isFirstLine = true;
    // Until readLine() gives nothing: atEnd() would stop at once on a pipe whose writer has not written yet.
    for (QByteArray line = file.readLine(); !line.isEmpty(); line = file.readLine()) {
        // Drops both parts of a CR LF ending. A leftover '\r' would stick to the last number and
        // make readFloat reject the line.
        while (!line.isEmpty() && (line.endsWith('\n') || line.endsWith('\r'))) {
            line.chop(1);
        }
        const QList<QByteArrayView> fields = fieldsOf(line);
        const bool isHeader = isFirstLine && fields.size() == 2 && isWholeNumber(fields[0]) && isWholeNumber(fields[1]);
        isFirstLine = false;
        if (isHeader || fields.size() < 2) {
            continue;
        }
        const int dimension = int(fields.size() - 1);
        // The first line with at least two fields that is not a header fixes the dimension, before
        // its numbers are parsed.
        if (!embedding) {
            embedding = std::make_shared<InMemoryWordEmbedding>(dimension);
        }
        if (dimension != embedding->dimension()) {
            continue;
        }
        values.resize(std::size_t(dimension));
        bool readable = true;
        for (int i = 0; i < dimension && readable; ++i) {
            readable = readFloat(fields[i + 1], values[std::size_t(i)]);
        }
        if (readable) {
            embedding->add(foldForSearch(QString::fromUtf8(fields[0])), values);
        }
    }
    // readLine() gives an empty array on a read error as well as at the end, so the loop's exit
    // alone does not prove the file was read whole.
    if (file.error() != QFileDevice::NoError) {
        throw AppError(QStringLiteral("Couldn't read the word vectors in “%1”: %2.")
                           .arg(QFileInfo(path).fileName(), file.errorString()));
    }
    // The embedding can exist and still be empty, when no line had readable numbers.
    if (!embedding || embedding->wordCount() == 0) {
        throw AppError(QStringLiteral("The file “%1” holds no word vectors.").arg(QFileInfo(path).fileName()));
    }
    return embedding;
}

StaticEmbeddingProvider::StaticEmbeddingProvider(
    QHash<BlockerLanguage, std::shared_ptr<const WordEmbedding>> embeddings)
    : m_embeddings(std::move(embeddings))
{}

std::shared_ptr<const WordEmbedding> StaticEmbeddingProvider::embedding(BlockerLanguage language)
{
    // A language without an entry yields a null pointer, the default value of the shared_ptr.
    return m_embeddings.value(language);
}

QCoro::Task<std::shared_ptr<EmbeddingProvider>> loadWordVectorFiles(QHash<BlockerLanguage, QString> paths)
{
    // All files at once: each load starts on the pool before the first is awaited.
    std::vector<std::pair<BlockerLanguage, QCoro::Task<std::shared_ptr<InMemoryWordEmbedding>>>> loads;
    for (auto it = paths.constBegin(); it != paths.constEnd(); ++it) {
        const auto load = [path = it.value()] { return loadWordVectorFile(path); };
        loads.emplace_back(it.key(), runConcurrently(load));
    }
    QHash<BlockerLanguage, std::shared_ptr<const WordEmbedding>> embeddings;
    for (auto &[language, loading] : loads) {
        // Catching inside the loop lets one failed file cost its own language and leaves the
        // others to be collected.
        try {
            embeddings.insert(language, co_await std::move(loading));
        } catch (const AppError &error) {
            qCWarning(lcEmbedding) << "No word vectors for" << BlockerLanguageCodes.word(language) << ":"
                                   << error.message();
        }
    }
    co_return std::make_shared<StaticEmbeddingProvider>(std::move(embeddings));
}

} // namespace tandro
