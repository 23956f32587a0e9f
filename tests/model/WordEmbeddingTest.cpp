// The word-vector file loader and the file provider: headers, folded words, bad lines, unreadable files.
#include "model/WordEmbedding.h"

#include "platform/Errors.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tandro {
namespace {

QString writeFile(const QTemporaryDir &dir, const char *name, const char *content)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return path;
}

std::vector<float> values(std::span<const float> span)
{
    return std::vector<float>(span.begin(), span.end());
}

TEST(WordEmbedding, LoadsTheCommonTextFormat)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = writeFile(dir, "en.vec",
                                   "5 3\n"
                                   "Café 1 2 3\n"
                                   "cafe 9 9 9\n"            // the same word once folded: the first one stays
                                   "bad 1 x 3\n"             // a number that does not read
                                   "short 1 2\n"             // another dimension
                                   "tabs\t0.5\t-1e-2\t4\r\n" // tabs and a Windows line end
                                   "\n");
    const std::shared_ptr<InMemoryWordEmbedding> embedding = loadWordVectorFile(path);
    EXPECT_EQ(embedding->dimension(), 3);
    EXPECT_EQ(embedding->wordCount(), 2);
    EXPECT_EQ(values(embedding->vector(QStringLiteral("cafe"))), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(values(embedding->vector(QStringLiteral("tabs"))), (std::vector<float>{0.5f, -0.01f, 4}));
    EXPECT_TRUE(embedding->vector(QStringLiteral("bad")).empty());
    EXPECT_TRUE(embedding->vector(QStringLiteral("short")).empty());
}

TEST(WordEmbedding, FilesWithoutVectorsFail)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_THROW(loadWordVectorFile(dir.filePath(QStringLiteral("missing.vec"))), AppError);
    EXPECT_THROW(loadWordVectorFile(writeFile(dir, "header.vec", "10 300\n")), AppError);
    EXPECT_THROW(loadWordVectorFile(writeFile(dir, "words.vec", "just words here\n")), AppError);
}

TEST(WordEmbedding, FileProviderLoadsConfiguredLanguagesOnly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString good = writeFile(dir, "de.vec", "haus 1 0\nbaum 0 1\n");
    WordVectorFileProvider provider(
        {{BlockerLanguage::german, good}, {BlockerLanguage::french, dir.filePath(QStringLiteral("missing.vec"))}});
    const std::shared_ptr<const WordEmbedding> german = provider.embedding(BlockerLanguage::german);
    ASSERT_NE(german, nullptr);
    EXPECT_EQ(values(german->vector(QStringLiteral("baum"))), (std::vector<float>{0, 1}));
    EXPECT_EQ(provider.embedding(BlockerLanguage::french), nullptr) << "an unreadable file counts as none";
    EXPECT_EQ(provider.embedding(BlockerLanguage::english), nullptr);
}

TEST(WordEmbedding, InMemoryEmbeddingRefusesOtherDimensionsAndRepeats)
{
    InMemoryWordEmbedding embedding(2);
    const float pair[] = {1, 2};
    const float triple[] = {1, 2, 3};
    EXPECT_TRUE(embedding.add(QStringLiteral("a"), pair));
    EXPECT_FALSE(embedding.add(QStringLiteral("a"), pair));
    EXPECT_FALSE(embedding.add(QStringLiteral("b"), triple));
    EXPECT_EQ(embedding.wordCount(), 1);
}

} // namespace
} // namespace tandro
