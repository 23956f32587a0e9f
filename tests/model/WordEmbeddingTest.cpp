// The word-vector file loader and the background load: headers, folded words, bad lines, unreadable files, and
// reading off the caller's thread.
#include "model/WordEmbedding.h"

#include "platform/Errors.h"
#include "support/Pending.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <sys/stat.h>

namespace tandro {
namespace {

// Exercises the reading of word vectors from text files, first one file at a time, then several by
// language in the background, and finally the in-memory store that holds them. The tests write
// small files into a temporary directory, which is removed when the test's QTemporaryDir goes out
// of scope, and look words up in what was loaded. A single load throws when it yields no vectors,
// while the background load leaves that language without an embedding.
QString writeFile(const QTemporaryDir &dir, const char *name, const char *content)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return path;
}

// std::span has no equality operator, so the numbers are copied into a vector that can be compared
// and printed on failure.
std::vector<float> values(std::span<const float> span)
{
    return std::vector<float>(span.begin(), span.end());
}

TEST(WordEmbedding, LoadsTheCommonTextFormat)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The header announces five words of three numbers, but only "Café" and "tabs" survive. Bad
    // lines are skipped one by one, and a count that differs from the header is no error.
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
    // The exponent form -1e-2 reads as -0.01, and the carriage return after the 4 must not spoil
    // the last number.
    EXPECT_EQ(values(embedding->vector(QStringLiteral("tabs"))), (std::vector<float>{0.5f, -0.01f, 4}));
    EXPECT_TRUE(embedding->vector(QStringLiteral("bad")).empty());
    EXPECT_TRUE(embedding->vector(QStringLiteral("short")).empty());
}

// A missing file, a header with no words after it and a line without numbers must all throw, so a
// caller never gets an empty embedding from them.
TEST(WordEmbedding, FilesWithoutVectorsFail)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_THROW(loadWordVectorFile(dir.filePath(QStringLiteral("missing.vec"))), AppError);
    EXPECT_THROW(loadWordVectorFile(writeFile(dir, "header.vec", "10 300\n")), AppError);
    EXPECT_THROW(loadWordVectorFile(writeFile(dir, "words.vec", "just words here\n")), AppError);
}

TEST(WordEmbedding, BackgroundLoadGivesTheLanguagesWhoseFilesLoaded)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // There is no header line here: the first line is already a word, and its two numbers give the
    // dimension.
    const QString good = writeFile(dir, "de.vec", "haus 1 0\nbaum 0 1\n");
    const std::shared_ptr<EmbeddingProvider> provider = test::run(loadWordVectorFiles(
        {{BlockerLanguage::german, good}, {BlockerLanguage::french, dir.filePath(QStringLiteral("missing.vec"))}}));
    const std::shared_ptr<const WordEmbedding> german = provider->embedding(BlockerLanguage::german);
    ASSERT_NE(german, nullptr);
    EXPECT_EQ(values(german->vector(QStringLiteral("baum"))), (std::vector<float>{0, 1}));
    EXPECT_EQ(provider->embedding(BlockerLanguage::french), nullptr) << "an unreadable file counts as none";
    EXPECT_EQ(provider->embedding(BlockerLanguage::english), nullptr);
}

TEST(WordEmbedding, FilesAreReadOffTheCallingThread)
{
    // The file is a pipe that only gets its words once the caller has its thread back: read on the caller's thread,
    // the load would block it until the writer gives up waiting.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("en.vec"));
    // Opening a pipe for reading blocks until some thread opens it for writing, which is what
    // makes a read on the wrong thread noticeable.
    ASSERT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0);

    std::mutex mutex;
    std::condition_variable changed;
    bool callerFree = false;
    bool writerWaited = false;
    std::thread writer([&] {
        {
            std::unique_lock lock(mutex);
            // Returns the predicate's value: true if the caller got free within five seconds, even
            // if that happened before the wait began, and false on timeout.
            writerWaited = changed.wait_for(lock, std::chrono::seconds(5), [&] { return callerFree; });
        }
        // The writer opens the pipe after a timeout too, so a load stuck on the caller's thread is
        // released and the test fails instead of hanging. Leaving the lambda closes the pipe,
        // which gives the reader its end of file.
        QFile pipe(path);
        if (pipe.open(QIODevice::WriteOnly)) {
            pipe.write("word 1 2\n");
        }
    });
    test::Pending<std::shared_ptr<EmbeddingProvider>> loading(loadWordVectorFiles({{BlockerLanguage::english, path}}));
    {
        std::lock_guard lock(mutex);
        callerFree = true;
    }
    changed.notify_all();
    const std::shared_ptr<EmbeddingProvider> provider = loading.get();
    // Joining first makes the writer's result visible here, so it can be read without the mutex.
    writer.join();
    EXPECT_TRUE(writerWaited) << "the caller's thread was blocked reading the file";
    ASSERT_NE(provider->embedding(BlockerLanguage::english), nullptr);
    EXPECT_EQ(values(provider->embedding(BlockerLanguage::english)->vector(QStringLiteral("word"))),
              (std::vector<float>{1, 2}));
}

// A refused word returns false and leaves the store as it was: after a repeat and a three-number
// vector offered to a store of dimension two, the count is still one.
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
