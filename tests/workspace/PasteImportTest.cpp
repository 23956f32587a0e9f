// What Ctrl+V attaches to the open task, read from built clipboard data over a temporary folder: copied files with
// folders and links to folders skipped, else one item's image, video or other data named like a screenshot; text
// first attaches nothing. And the paste itself: one upload per source, nothing with nothing to attach.
#include "WorkspaceFixture.h"

#include "workspace/PasteImport.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tandro {
namespace {

using test::numberedTask;
using test::taskNumber;

// What a test expects of one source: a path, or bytes with their name and type.
struct Expected
{
    QString pathOrName;
    // Set for data from the clipboard; a copied file carries no type here.
    std::optional<QString> contentType = std::nullopt;
    bool isFile = false;
};

// Turns the sources into plain values that can be compared with a table. A source is either a path
// or bytes, and the bytes themselves are left out here; the test checks them on its own.
QList<Expected> described(const QList<FileSource> &sources, const QDir &folder)
{
    QList<Expected> found;
    for (const FileSource &source : sources) {
        if (const QString *path = std::get_if<QString>(&source.source)) {
            // The path is made relative so that the expected values do not depend on the temporary
            // folder. Links are not resolved by this, so "to-file" stays distinct from "a.txt".
            found.append({folder.relativeFilePath(*path), std::nullopt, true});
        } else {
            const FileSource::Bytes &bytes = std::get<FileSource::Bytes>(source.source);
            found.append({bytes.fileName, bytes.contentType, false});
        }
    }
    return found;
}

// Comparing two lists of Expected needs this operator for their elements.
bool operator==(const Expected &a, const Expected &b)
{
    return a.pathOrName == b.pathOrName && a.contentType == b.contentType && a.isFile == b.isFile;
}

// GoogleTest finds this function by its name and the argument's type, and prints readable values
// on failure, such as "file a.txt -", where the dash stands for no content type.
void PrintTo(const Expected &e, std::ostream *out)
{
    *out << (e.isFile ? "file " : "data ") << e.pathOrName.toStdString() << ' '
         << e.contentType.value_or(QStringLiteral("-")).toStdString();
}

class PasteImport : public test::WorkspaceFixture
{
protected:
    PasteImport()
        : folder(files.path())
    {
        for (const char *name : {"a.txt", "b.pdf"}) {
            QFile file(folder.filePath(QString::fromLatin1(name)));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("content");
        }
        EXPECT_TRUE(folder.mkdir(QStringLiteral("Folder")));
        // One link leads to a folder and one to a file, because a link is judged by what it points
        // at: the first is skipped, the second attached.
        EXPECT_TRUE(
            QFile::link(folder.filePath(QStringLiteral("Folder")), folder.filePath(QStringLiteral("to-folder"))));
        EXPECT_TRUE(QFile::link(folder.filePath(QStringLiteral("a.txt")), folder.filePath(QStringLiteral("to-file"))));
    }
    // The clipboard belongs to the whole application, so what a test put there would otherwise
    // still be there for the next one.
    ~PasteImport() override { QGuiApplication::clipboard()->clear(); }

    QUrl fileUrl(const char *name) const { return QUrl::fromLocalFile(folder.filePath(QString::fromLatin1(name))); }

    // Declared before folder, which is initialized from its path.
    QTemporaryDir files;
    QDir folder;
};

TEST_F(PasteImport, WhatTheClipboardGives)
{
    // A real encoded picture is made in memory, so the clipboard holds valid PNG data without a
    // file in the test folder.
    const QByteArray png = [] {
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }();
    // The formats are added in the order written, and the order counts: text before an image
    // attaches nothing, while an image before text is attached.
    const auto withData = [](std::initializer_list<std::pair<const char *, QByteArray>> entries) {
        auto *data = new QMimeData;
        for (const auto &[format, bytes] : entries) {
            data->setData(QString::fromLatin1(format), bytes);
        }
        return data;
    };
    // The middle part of a made-up file name, from the test's clock in local time. Together with a
    // kind and an extension it gives, for instance, "Photo 2025-03-10 at 11.00.00.png".
    const QString at = QStringLiteral(" 2025-03-10 at 11.00.00.");
    struct Case
    {
        const char *name;
        // A function and not an object, since QMimeData cannot be copied; the loop calls it and
        // owns the result.
        std::function<QMimeData *()> data;
        QList<Expected> sources;
    };
    const Case cases[] = {
        {"two files and a folder",
         [&] {
             auto *data = new QMimeData;
             data->setUrls({fileUrl("a.txt"), fileUrl("Folder"), fileUrl("b.pdf")});
             return data;
         },
         {{QStringLiteral("a.txt"), std::nullopt, true}, {QStringLiteral("b.pdf"), std::nullopt, true}}},
        {"only a folder",
         [&] {
             auto *data = new QMimeData;
             data->setUrls({fileUrl("Folder")});
             return data;
         },
         {}},
        {"links to a folder and to a file",
         [&] {
             auto *data = new QMimeData;
             data->setUrls({fileUrl("to-folder"), fileUrl("to-file")});
             return data;
         },
         {{QStringLiteral("to-file"), std::nullopt, true}}},
        {"a file that went meanwhile is still offered",
         [&] {
             // No such file was created. What is left out is a path known to be a folder, so a
             // missing file still becomes a source.
             auto *data = new QMimeData;
             data->setUrls({fileUrl("gone.txt")});
             return data;
         },
         {{QStringLiteral("gone.txt"), std::nullopt, true}}},
        {"a web link",
         [&] {
             // A web address is not a local file, so nothing is attached, even though it ends like
             // a picture.
             auto *data = new QMimeData;
             data->setUrls({QUrl(QStringLiteral("https://example.com/a.png"))});
             return data;
         },
         {}},
        {"PNG bytes",
         [&] {
             return withData({{"image/png", png}});
         },
         {{QStringLiteral("Photo") + at + QStringLiteral("png"), QStringLiteral("image/png")}}},
        {"a movie",
         [&] {
             return withData({{"video/mp4", "movie"}});
         },
         {{QStringLiteral("Video") + at + QStringLiteral("mp4"), QStringLiteral("video/mp4")}}},
        {"an image type without a file extension",
         [&] {
             // No extension is known for this type, so the name falls back to "jpg" while the
             // content type is passed on unchanged.
             return withData({{"image/x-tandro-sketch", "sketch"}});
         },
         {{QStringLiteral("Photo") + at + QStringLiteral("jpg"), QStringLiteral("image/x-tandro-sketch")}}},
        {"text first",
         [&] {
             return withData({{"text/plain", "milk"}, {"image/png", png}});
         },
         {}},
        {"an image, then text",
         [&] {
             return withData({{"image/png", png}, {"text/plain", "milk"}});
         },
         {{QStringLiteral("Photo") + at + QStringLiteral("png"), QStringLiteral("image/png")}}},
        {"other data before an image",
         [&] {
             // Being first does not help other data: an image further down is preferred to it.
             return withData({{"application/x-sketch-app", "s"}, {"image/png", png}});
         },
         {{QStringLiteral("Photo") + at + QStringLiteral("png"), QStringLiteral("image/png")}}},
        {"only other data",
         [&] {
             // With no image or video present the other data is taken after all. Its name starts
             // with "Photo" too, but the extension follows the type.
             return withData({{"application/pdf", "%PDF"}});
         },
         {{QStringLiteral("Photo") + at + QStringLiteral("pdf"), QStringLiteral("application/pdf")}}},
        {"Qt's own image format",
         [&] {
             // Qt keeps such an image under a format of its own rather than as encoded bytes, and
             // that format yields no source.
             auto *data = new QMimeData;
             data->setImageData(QImage(2, 2, QImage::Format_RGB32));
             return data;
         },
         {}},
        {"an image without bytes",
         [&] {
             // The format is announced but holds zero bytes, so there is nothing to upload.
             return withData({{"image/png", QByteArray()}});
         },
         {}},
        {"nothing", [] { return new QMimeData; }, {}},
    };
    const QDateTime local = TimeContext::toLocal(TimeContext::now());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<QMimeData> data(c.data());
        const QList<FileSource> sources = pasteboardFileSources(*data, local);
        EXPECT_EQ(described(sources, folder), c.sources);
        // A single data source must also carry the clipboard's bytes unchanged. Files are left out
        // of this check because they are described by path.
        if (c.sources.size() == 1 && !c.sources.first().isFile) {
            EXPECT_EQ(std::get<FileSource::Bytes>(sources.first().source).data,
                      data->data(*c.sources.first().contentType));
        }
    }
}

TEST_F(PasteImport, EachSourceBecomesOneUploadOfTheOpenTask)
{
    const auto copy = [this](const QList<QUrl> &urls) {
        auto *data = new QMimeData;
        data->setUrls(urls);
        // The clipboard takes ownership of the data, so it is not deleted here.
        QGuiApplication::clipboard()->setMimeData(data);
    };
    // This content stays on the clipboard through the next three refusals, so they come from the
    // missing Store or task and not from an empty clipboard. The same content is then accepted
    // once task 2 is open.
    copy({fileUrl("a.txt"), fileUrl("Folder"), fileUrl("b.pdf")});
    EXPECT_FALSE(controller.pasteIntoOpenTask()) << "no Store";

    attach({{numberedTask(1), numberedTask(2)}});
    EXPECT_FALSE(controller.pasteIntoOpenTask()) << "no task open";
    controller.setEditingTask(taskNumber(9));
    EXPECT_FALSE(controller.pasteIntoOpenTask()) << "a task the Store does not hold";

    controller.setEditingTask(taskNumber(2));
    // Created before the paste so that it can report the uploads the paste starts; it is asked
    // again at the end for the later ones.
    const test::StartedUploads uploads(store());
    EXPECT_TRUE(controller.pasteIntoOpenTask());
    // Three copied entries make two uploads, in clipboard order, with the folder left out.
    EXPECT_EQ(uploads.of(taskNumber(2)), QStringList({QStringLiteral("a.txt"), QStringLiteral("b.pdf")}));
    EXPECT_TRUE(uploads.of(taskNumber(1)).isEmpty());

    copy({fileUrl("Folder")});
    EXPECT_FALSE(controller.pasteIntoOpenTask()) << "nothing to attach";
    QGuiApplication::clipboard()->setText(QStringLiteral("milk"));
    EXPECT_FALSE(controller.pasteIntoOpenTask());
    // Still two: neither the folder nor the text started another upload.
    EXPECT_EQ(uploads.of(taskNumber(2)).size(), 2);
    // The uploads fail against no service; they end before the Store goes.
    EXPECT_TRUE(test::waitUntil([this] { return store().uploads().isEmpty(); }));
}

} // namespace
} // namespace tandro
