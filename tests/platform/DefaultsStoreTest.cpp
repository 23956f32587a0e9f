// The typed preferences store keeps types across a restart and writes atomically.
#include "platform/DefaultsStore.h"

#include <QFile>
#include <QPoint>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tandro {
namespace {

// Writes through one store object and reads back through a second one opened on the same path, so
// what the second returns has to come from the file. The first two tests cover typed values,
// unsupported ones, removal and a broken file, each in a temporary folder of its own. The last
// uses the stores shared by the process, app() and group(), which find their files through one
// static folder setting that has to be cleared again.
TEST(DefaultsStore, ValuesKeepTheirTypeAcrossARestart)
{
    QTemporaryDir folder;
    // The "nested" folder does not exist yet, so the writes below succeed only if the store
    // creates it.
    const QString path = folder.filePath(QStringLiteral("nested/defaults.json"));
    const QVariantMap dictionary{{QStringLiteral("flag"), true}, {QStringLiteral("count"), qint64(3)}};
    {
        DefaultsStore store(path);
        EXPECT_TRUE(store.setValue(QStringLiteral("bool"), true));
        // This is 2^53 + 1. A trip through a double would give 9007199254740992 and fail the
        // comparison after reopening.
        EXPECT_TRUE(store.setValue(QStringLiteral("int"), qint64(9007199254740993))); // beyond a double's precision
        EXPECT_TRUE(store.setValue(QStringLiteral("real"), 1.0));
        EXPECT_TRUE(store.setValue(QStringLiteral("string"), QStringLiteral("1")));
        // The explicit length is needed: the first byte is zero, and a plain C string would end
        // there and give an empty array.
        EXPECT_TRUE(store.setValue(QStringLiteral("data"), QByteArray("\x00\xff", 2)));
        EXPECT_TRUE(store.setValue(QStringLiteral("array"), QVariantList{1, QStringLiteral("two")}));
        EXPECT_TRUE(store.setValue(QStringLiteral("dict"), dictionary));
        EXPECT_FALSE(store.setValue(QStringLiteral("unsupported"), QVariant(QPoint(1, 2))));
    }
    EXPECT_EQ(QFile::permissions(path) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);

    DefaultsStore reopened(path);
    EXPECT_EQ(reopened.boolValue(QStringLiteral("bool")), true);
    EXPECT_EQ(reopened.integer(QStringLiteral("int")), qint64(9007199254740993));
    EXPECT_EQ(reopened.real(QStringLiteral("real")), 1.0);
    EXPECT_EQ(reopened.integer(QStringLiteral("real")), std::nullopt); // a real stays a real
    EXPECT_EQ(reopened.string(QStringLiteral("string")), QStringLiteral("1"));
    EXPECT_EQ(reopened.integer(QStringLiteral("string")), std::nullopt);
    EXPECT_EQ(reopened.data(QStringLiteral("data")), QByteArray("\x00\xff", 2));
    EXPECT_EQ(reopened.array(QStringLiteral("array")), (QVariantList{qint64(1), QStringLiteral("two")}));
    EXPECT_EQ(reopened.dictionary(QStringLiteral("dict")), dictionary);
    EXPECT_FALSE(reopened.contains(QStringLiteral("unsupported")));
}

TEST(DefaultsStore, RemoveAndUnreadableFiles)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("defaults.json"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not json");
    }
    DefaultsStore store(path); // an unreadable file counts as empty
    EXPECT_TRUE(store.keys().isEmpty());
    store.setValue(QStringLiteral("a"), QStringLiteral("x"));
    store.setValue(QStringLiteral("b"), QStringLiteral("y"));
    store.remove(QStringLiteral("a"));
    // An invalid QVariant removes the key, just as remove() does for "a", so no keys are left
    // after reopening.
    store.setValue(QStringLiteral("b"), QVariant());
    DefaultsStore reopened(path);
    EXPECT_TRUE(reopened.keys().isEmpty());
}

TEST(DefaultsStore, SharedStoresFollowTheTestFolder)
{
    QTemporaryDir folder;
    DefaultsStore::setFolderForTesting(folder.path());
    DefaultsStore::app().setValue(QStringLiteral("appearance"), QStringLiteral("dark"));
    DefaultsStore::group().setValue(QStringLiteral("widget.userId"), QStringLiteral("ID"));
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("defaults.json"))));
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("group.json"))));
    EXPECT_FALSE(DefaultsStore::app().contains(QStringLiteral("widget.userId")));

    QTemporaryDir other;
    // Changing the folder must also drop the values app() has already loaded, or "appearance"
    // would still be found.
    DefaultsStore::setFolderForTesting(other.path());
    EXPECT_FALSE(DefaultsStore::app().contains(QStringLiteral("appearance")));
    DefaultsStore::setFolderForTesting(QString());
}

} // namespace
} // namespace tandro
