// Session storage: the keyring store keeps values for the run whether or not a keyring answers, and never puts
// them in a plain file.
#include "backend/SessionStorage.h"

#include "support/Pending.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>
#include <QUuid>

#include <gtest/gtest.h>

namespace tandro {
namespace {

// Every file under the folders where a careless store would write, holding `needle`.
QStringList filesContaining(const QByteArray &needle)
{
    // A root that does not exist yields no entries, so the list may name folders that a machine
    // lacks.
    QStringList roots{QDir::homePath() + QStringLiteral("/.config"), QDir::homePath() + QStringLiteral("/.local"),
                      QDir::homePath() + QStringLiteral("/.qttest"), QDir::tempPath()};
    QStringList found;
    for (const QString &root : roots) {
        // Hidden is needed to see dot files; symlinks are skipped so that the walk stays under the
        // root.
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            // Files over 1 MiB (1 << 20 bytes) or that cannot be opened are passed over, so an
            // empty result speaks only for the files that were read.
            if (file.size() > 1 << 20 || !file.open(QIODevice::ReadOnly)) {
                continue;
            }
            if (file.readAll().contains(needle)) {
                found.append(file.fileName());
            }
        }
    }
    return found;
}

TEST(KeyringSessionStorage, KeepsValuesForTheRunAndNeverInAPlainFile)
{
    // Both names carry a fresh UUID: the first read cannot meet a value from an earlier run, and a
    // hit in the file scan can only come from this one.
    const QString service = QStringLiteral("tandro-tests-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QByteArray secret = "refresh-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    KeyringSessionStorage storage(service);

    EXPECT_EQ(test::run(storage.read("session"), std::chrono::seconds(15)), std::nullopt);
    test::run(storage.write("session", secret), std::chrono::seconds(15));
    EXPECT_EQ(test::run(storage.read("session"), std::chrono::seconds(15)), secret);
    // The scan has to come before remove, while the value is still held.
    EXPECT_TRUE(filesContaining(secret).isEmpty()) << filesContaining(secret).join(u' ').toStdString();

    test::run(storage.remove("session"), std::chrono::seconds(15));
    EXPECT_EQ(test::run(storage.read("session"), std::chrono::seconds(15)), std::nullopt);
}

TEST(MemorySessionStorage, ReadsWhatWasWritten)
{
    MemorySessionStorage storage;
    test::run(storage.write("a", "1"));
    // A second write to the same key replaces the value, so the read gives "2".
    test::run(storage.write("a", "2"));
    EXPECT_EQ(test::run(storage.read("a")), QByteArray("2"));
    test::run(storage.remove("a"));
    EXPECT_EQ(test::run(storage.read("a")), std::nullopt);
}

} // namespace
} // namespace tandro
