// The links and attachments section on real widgets offscreen: the upload status line, the link field (normalised,
// refused with the beep, closed after adding or when left empty), copying a stored address, which addresses open
// and which open nothing, the remove button and the context menu's entries, the preview opened on a picture and
// closed with Esc, names for screen readers, and the list with an upload in progress in light and dark.
#include "detail/AttachmentsSection.h"
#include "../support/FakeHttpServer.h"
#include "DetailFixture.h"
#include "detail/AttachmentActions.h"
#include "detail/DetailViewState.h"
#include "store/Store.h"
#include "store/StoreTestSeam.h"
#include "ui/Spinner.h"
#include "ui/TextLabel.h"

#include <QAccessible>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QLineEdit>
#include <QProgressBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;
using test::task;
using test::taskId;

// The number n gives each item its own id and title and a creation time n seconds after the base,
// so items numbered upwards are also in order of age. All belong to task 1, the task that show()
// displays.
Attachment attachment(int n, const QString &url, AttachmentKind kind = AttachmentKind::link,
                      std::optional<QString> contentType = std::nullopt)
{
    Attachment item;
    item.id = test::numberedId(7, n);
    item.userId = test::WorkspaceUser;
    item.taskId = taskId(1);
    item.url = url;
    item.title = QStringLiteral("Attachment %1").arg(n);
    item.kind = kind;
    item.contentType = std::move(contentType);
    item.createdAt = test::utc("2025-03-02T09:00:00Z").addSecs(n);
    return item;
}

QByteArray pngBytes()
{
    QImage image(40, 30, QImage::Format_ARGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(UploadStatus, Text)
{
    struct Case
    {
        bool isPreparing;
        std::optional<qint64> byteCount;
        double fraction;
        QString text;
    };
    // Preparing hides both size and progress, even when they are known, as the second case shows.
    // Otherwise the fraction becomes a whole percentage, 0.424 giving "42%", and a known size goes
    // in front in decimal megabytes, 1,500,000 bytes giving "1.5 MB".
    const Case cases[] = {
        {true, std::nullopt, 0, QStringLiteral("Preparing…")},
        {true, 2'000'000, 0.5, QStringLiteral("Preparing…")},
        {false, std::nullopt, 0.424, QStringLiteral("42%")},
        {false, 1'500'000, 1.0, QStringLiteral("1.5 MB · 100%")},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.text.toStdString());
        FileUpload upload;
        upload.isPreparing = each.isPreparing;
        upload.byteCount = each.byteCount;
        upload.fraction = each.fraction;
        EXPECT_EQ(upload.statusText(), each.text);
    }
}

class AttachmentsTest : public test::DetailFixture
{
protected:
    // Puts the attachments into the store before the state and the section are made, so the
    // section finds them when it is built. The section is a child of the host widget; the returned
    // reference is good only as long as that host lives. Each call replaces the state.
    AttachmentsSection &show(const QList<Attachment> &attachments = {}, bool dark = false)
    {
        attach({{task(1)}});
        StoreTestSeam(store()).setAttachments(attachments);
        state = std::make_unique<DetailViewState>(*store().task(taskId(1)), controller);
        // Refusals are counted instead of sounded, so a test can tell one beep from none or two.
        state->setRefusalSound([this] { ++beeps; });
        auto *host = new QWidget;
        host->setAutoFillBackground(true);
        auto *section = new AttachmentsSection(*state, host);
        section->setGeometry(12, 12, 420, 300);
        PreviewSources sources;
        sources.cacheFolder = cache.path();
        // Hands back the stored address unchanged, so the preview tests need no server. The
        // download then notes each address and answers with the same picture whatever was asked
        // for.
        sources.resolve = [](Attachment item) -> QCoro::Task<std::optional<QUrl>> { co_return QUrl(item.url); };
        sources.download = [this](QUrl url) -> QCoro::Task<std::optional<QByteArray>> {
            downloaded.append(url);
            co_return pngBytes();
        };
        section->setPreviewSources(sources);
        showInPanel(host, dark);
        return *section;
    }
    // Asks the accessibility interface, which is where a screen reader gets its names, and not a
    // widget property. An object without such an interface yields an empty string, so a comparison
    // fails instead of crashing.
    static QString nameOf(QObject *object)
    {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(object);
        return face != nullptr ? face->text(QAccessible::Name) : QString();
    }
    // Reads from the store and not from the rows, so a test sees what was really added or removed.
    QStringList storedUrls()
    {
        QStringList urls;
        for (const Attachment &each : store().attachmentsOfTask(taskId(1))) {
            urls.append(each.url);
        }
        return urls;
    }

    std::unique_ptr<DetailViewState> state;
    // Lasts for one test, so a copy made by a first opening is still there for a second one in the
    // same test.
    QTemporaryDir cache;
    QList<QUrl> downloaded;
    int beeps = 0;
};

TEST_F(AttachmentsTest, LinkFieldAddsOnReturnAndRefusesWithABeep)
{
    AttachmentsSection &section = show();
    EXPECT_FALSE(section.linkField()->isVisible());
    QTest::mouseClick(section.addLinkButton(), Qt::LeftButton);
    test::drainEvents();
    ASSERT_TRUE(section.linkField()->isVisible());
    EXPECT_TRUE(section.linkField()->hasFocus());
    EXPECT_EQ(nameOf(section.linkField()), QStringLiteral("Link"));
    EXPECT_EQ(section.linkField()->placeholderText(), QStringLiteral("Paste a link, then press return"));

    for (const char *refused : {"two words.com", "localhost", "ftp://example.com/a", "javascript:alert(1)", ""}) {
        SCOPED_TRACE(refused);
        // The counter runs on through the loop, so each pass compares with its own starting value.
        // An empty text also beeps when Return is pressed; only losing the focus while empty
        // closes the field quietly.
        const int before = beeps;
        section.linkField()->setText(QString::fromLatin1(refused));
        QTest::keyClick(section.linkField(), Qt::Key_Return);
        EXPECT_EQ(beeps, before + 1);
        EXPECT_TRUE(section.linkField()->isVisible()) << "the field stays open with its text";
        EXPECT_EQ(section.linkField()->text(), QString::fromLatin1(refused));
    }
    EXPECT_TRUE(storedUrls().isEmpty());

    section.linkField()->clear();
    QTest::keyClicks(section.linkField(), QStringLiteral("example.com/plan"));
    QTest::keyClick(section.linkField(), Qt::Key_Return);
    test::drainEvents();
    EXPECT_EQ(storedUrls(), QStringList{QStringLiteral("https://example.com/plan")});
    EXPECT_FALSE(section.linkField()->isVisible());
    EXPECT_TRUE(state->linkText().isEmpty());
    EXPECT_EQ(section.rows().size(), 1);

    // Opened, then left empty: it closes.
    QTest::mouseClick(section.addLinkButton(), Qt::LeftButton);
    test::drainEvents();
    ASSERT_TRUE(section.linkField()->hasFocus());
    // Moving the focus to the button takes it away from the empty field, which is what closes it.
    // The assertion before makes sure that the field had the focus to lose.
    section.addLinkButton()->setFocus();
    section.linkField()->clearFocus();
    test::drainEvents();
    EXPECT_FALSE(state->addingLink());
}

TEST_F(AttachmentsTest, CopyLinkCopiesTheStoredAddressOnly)
{
    QClipboard &clipboard = *QGuiApplication::clipboard();
    // A known text goes in first, so a refused copy can be told from one that empties the
    // clipboard.
    clipboard.setText(QStringLiteral("before"));
    AttachmentActions::copyAttachmentLink(attachment(1, QStringLiteral("not a url ::")), clipboard);
    EXPECT_EQ(clipboard.text(), QStringLiteral("before"));
    AttachmentActions::copyAttachmentLink(attachment(2, QString()), clipboard);
    EXPECT_EQ(clipboard.text(), QStringLiteral("before"));
    // A file's address is copied as stored, in the same call, with no request to resolve it first.
    AttachmentActions::copyAttachmentLink(
        attachment(3, QStringLiteral("https://api.example.com/files/a/b.pdf"), AttachmentKind::file), clipboard);
    EXPECT_EQ(clipboard.text(), QStringLiteral("https://api.example.com/files/a/b.pdf"));
}

TEST_F(AttachmentsTest, OnlyWebAddressesOpen)
{
    const QStringList addresses{QStringLiteral("http://example.com/a"), QStringLiteral("https://example.com/b"),
                                QStringLiteral("file:///etc/passwd"),   QStringLiteral("smb://host/share/x"),
                                QStringLiteral("javascript:alert(1)"),  QStringLiteral("tandro-custom://open/x")};
    QList<Attachment> items;
    for (int i = 0; i < addresses.size(); ++i) {
        items.append(attachment(i + 1, addresses[i]));
    }
    // The section is shown for the store and state it sets up; the openings below call the action
    // directly and click no row.
    show(items);
    // Through the Store's own resolution, not the test's.
    for (const Attachment &each : items) {
        AttachmentActions::openAttachment(*state, each, AttachmentActions::defaultSources(store()));
    }
    test::drainEvents();
    // The whole list is compared, so an extra opening would fail as surely as a missing one. The
    // two web addresses come first in the list and must also open in that order.
    EXPECT_EQ(opened, (QList<QUrl>{QUrl(addresses[0]), QUrl(addresses[1])}));
    EXPECT_EQ(store().errorMessage(), std::nullopt) << "an attachment that resolves to nothing does nothing";
}

TEST_F(AttachmentsTest, PictureOpensInThePreviewAndEscClosesIt)
{
    const Attachment photo = attachment(1, QStringLiteral("https://files.example.com/cat.png"), AttachmentKind::file,
                                        QStringLiteral("image/png"));
    AttachmentsSection &section = show({photo});
    ASSERT_EQ(section.rows().size(), 1);
    // The row's first SoftButton is the one that opens the attachment; the remove button is the
    // last.
    auto *open = section.rows().first()->findChild<SoftButton *>();
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(nameOf(open), QStringLiteral("Attachment 1"));
    QTest::mouseClick(open, Qt::LeftButton);
    // Resolving, downloading and writing the copy run as coroutines, so the preview appears some
    // time after the click and has to be waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return section.preview() != nullptr; }, 3000));
    EXPECT_EQ(downloaded, QList<QUrl>{QUrl(photo.url)});
    EXPECT_TRUE(opened.isEmpty()) << "a picture is not handed to the browser";
    // The mark for a photo being opened must be gone once the preview is up.
    EXPECT_FALSE(state->openingPhoto().has_value());
    PhotoPreview *preview = section.preview();
    EXPECT_TRUE(preview->hasImage());
    EXPECT_TRUE(preview->isVisible());
    // The picture is saved beside the test program, where it can be looked at by eye; the test
    // itself checks only that saving worked.
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("photo-preview.png"));
    EXPECT_TRUE(preview->grab().save(path));
    QTest::keyClick(preview, Qt::Key_Escape);
    test::drainEvents();
    EXPECT_EQ(section.preview(), nullptr);
    EXPECT_FALSE(state->previewFile().has_value());

    // The copy is reused: the second opening downloads nothing.
    QTest::mouseClick(section.rows().first()->findChild<SoftButton *>(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return section.preview() != nullptr; }, 3000));
    EXPECT_EQ(downloaded.size(), 1);
    QTest::keyClick(section.preview(), Qt::Key_Space);
    test::drainEvents();
    EXPECT_EQ(section.preview(), nullptr);
}

TEST_F(AttachmentsTest, RemoveButtonAndUploadRowsInPictures)
{
    QList<Attachment> items{attachment(1, QStringLiteral("https://www.example.com/plan")),
                            attachment(2, QStringLiteral("https://files.example.com/report.pdf"), AttachmentKind::file,
                                       QStringLiteral("application/pdf"))};
    items[1].byteSize = 2'400'000;
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // The second pass builds a whole new section, as show() runs again with the dark setting.
        // What the first pass left in the store and the window is therefore cleared at the end of
        // the loop body.
        AttachmentsSection &section = show(items, dark);
        FileUpload uploading;
        uploading.id = test::numberedId(8, 1);
        uploading.taskId = taskId(1);
        uploading.fileName = QStringLiteral("holiday-photo.jpg");
        uploading.byteCount = 3'000'000;
        uploading.fraction = 0.4;
        uploading.isPreparing = false;
        // Copied from the running upload, so it still has a size and a fraction of 0.4. Its row
        // must show "Preparing…" and no bar all the same: the flag decides, not the numbers.
        FileUpload preparing = uploading;
        preparing.id = test::numberedId(8, 2);
        preparing.fileName = QStringLiteral("scan.tiff");
        preparing.isPreparing = true;
        StoreTestSeam(store()).setUploads({uploading, preparing});
        test::drainEvents();
        // Two attachments and two uploads make four rows, with the uploads after the attachments
        // at indexes 2 and 3.
        ASSERT_EQ(section.rows().size(), 4);
        EXPECT_EQ(section.rows()[2]->findChild<TextLabel *>(QStringLiteral("upload-status"))->text(),
                  uploading.statusText());
        EXPECT_EQ(section.rows()[3]->findChild<TextLabel *>(QStringLiteral("upload-status"))->text(),
                  QStringLiteral("Preparing…"));
        EXPECT_EQ(section.rows()[3]->findChild<QProgressBar *>(), nullptr) << "no bar while preparing";
        EXPECT_NE(section.rows()[2]->findChild<QProgressBar *>(), nullptr);
        const QString name = dark ? QStringLiteral("attachments-dark.png") : QStringLiteral("attachments-light.png");
        EXPECT_TRUE(section.window()->grab().save(QDir(QCoreApplication::applicationDirPath()).filePath(name)));
        // The dark pass is there for the colours and the picture; removing is tested once, in the
        // light pass.
        if (dark) {
            break;
        }
        QList<SoftButton *> buttons = section.rows().first()->findChildren<SoftButton *>();
        SoftButton *remove = buttons.last();
        EXPECT_EQ(nameOf(remove), QStringLiteral("Remove"));
        EXPECT_FALSE(remove->isRevealed()) << "hidden until the pointer is over the row";
        // Clicked from code, so the pointer need not be over the row to reveal the button.
        // Removing the first item must leave the second one's address alone in the store.
        remove->click();
        test::drainEvents();
        EXPECT_EQ(storedUrls(), QStringList{items[1].url});
        // Undoes what show() set up: the uploads, the state, the widgets directly under the window
        // and the attached store. Without this the next show() would add its host beside the old
        // one.
        StoreTestSeam(store()).setUploads({});
        state.reset();
        qDeleteAll(window.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
        test::drainEvents();
        controller.attachStore(std::nullopt);
    }
}

TEST_F(AttachmentsTest, AnUploadSpinsInTheMiddleOfAFilledSquare)
{
    AttachmentsSection &section = show();
    FileUpload preparing;
    preparing.id = test::numberedId(8, 1);
    preparing.taskId = taskId(1);
    preparing.fileName = QStringLiteral("scan.tiff");
    StoreTestSeam(store()).setUploads({preparing});
    test::drainEvents();
    ASSERT_EQ(section.rows().size(), 1);
    QWidget *row = section.rows().first();
    auto *spinner = row->findChild<Spinner *>();
    ASSERT_NE(spinner, nullptr);
    QWidget *square = spinner->parentWidget();
    ASSERT_NE(square, row) << "the spinner stands on a square of its own";
    EXPECT_EQ(square->size(), QSize(16, 16));
    // The spinner's geometry is in its parent's coordinates, so it can be compared with the
    // square's own rectangle. For 16 by 16 the centre is (7, 7), so a spinner 9 wide covers
    // columns 3 to 11.
    EXPECT_EQ(spinner->geometry().center(), square->rect().center());
    EXPECT_EQ(spinner->width(), 9) << "the small spinner scaled by 16 / 28";
    EXPECT_TRUE(spinner->isSpinning());

    // The square is filled: beside the spinner it differs from the row's background just right of it.
    const QPoint origin = square->mapTo(section.window(), QPoint(0, 0));
    // The strip is 24 wide: columns 0 to 15 are the square, 16 to 23 the row beside it. Column 1
    // lies left of the spinner, so it shows the fill alone, and column 21 shows the row's
    // background. These positions hold at a device pixel ratio of 1.
    const QImage picture = section.window()->grab(QRect(origin, QSize(24, 16))).toImage();
    const QColor filled = picture.pixelColor(1, 8);
    const QColor background = picture.pixelColor(21, 8);
    // Lightness runs from 0 to 255, and the difference is taken without its sign, so the fill may
    // be lighter or darker than the row.
    EXPECT_GT(std::abs(filled.lightness() - background.lightness()), 6)
        << filled.name().toStdString() << " against " << background.name().toStdString();
    // Comparing a second point makes sure that the background sample did not land on text or an
    // edge.
    EXPECT_EQ(picture.pixelColor(21, 8), picture.pixelColor(22, 2)) << "the background right of it is even";
}

TEST_F(AttachmentsTest, UploadProgressLeavesTheRowsTheirIconsAndTheFocusAlone)
{
    test::FakeHttpServer server;
    server.setHandler([](const test::RecordedRequest &) -> std::optional<test::FakeResponse> {
        return test::FakeResponse{200, {{"Content-Type", "image/png"}}, pngBytes()};
    });
    Attachment site = attachment(1, QStringLiteral("https://example.com/"));
    site.faviconURL = server.url().toString() + QStringLiteral("/favicon.png");
    const Attachment file = attachment(2, QStringLiteral("https://files.example.com/report.pdf"), AttachmentKind::file,
                                       QStringLiteral("application/pdf"));
    AttachmentsSection &section = show({site, file});
    // The pointers are kept to be compared later: a row made again would be another widget even if
    // it looked the same.
    const QList<QWidget *> rows = section.rows();
    ASSERT_EQ(rows.size(), 2);
    AttachmentIcon *icon = rows[0]->findChild<AttachmentIcon *>();
    // The icon must be loaded before the uploads start, so that a later second request could come
    // only from a row made again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return icon->load() == AttachmentIcon::Load::loaded; }, 5000));
    SoftButton *remove = rows[1]->findChildren<SoftButton *>().last();
    // The focus sits on a button inside a row. If that row were replaced, the focus would be lost
    // with it, which the later checks would notice.
    remove->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(remove->hasFocus());

    // Another task's upload and this task's own report progress, publication after publication.
    FileUpload elsewhere;
    elsewhere.id = test::numberedId(8, 1);
    elsewhere.taskId = taskId(2);
    elsewhere.fileName = QStringLiteral("elsewhere.mov");
    elsewhere.isPreparing = false;
    FileUpload own = elsewhere;
    own.id = test::numberedId(8, 2);
    own.taskId = taskId(1);
    own.fileName = QStringLiteral("own.mov");
    StoreTestSeam seam(store());
    seam.setUploads({elsewhere, own});
    test::drainEvents();
    // Two attachments and one upload: the upload of task 2 gets no row here, though it is
    // published in the same list.
    ASSERT_EQ(section.rows().size(), 3);
    QWidget *uploadRow = section.rows().at(2);
    for (int n = 1; n <= 40; ++n) {
        // Every other publication moves another task's upload alone.
        elsewhere.fraction = n / 50.0;
        // Changes only when n is even, so on odd passes this section gets a publication with
        // nothing new for its own task. The last pass, n = 40, leaves 0.40, which the checks below
        // expect as "40%" and as 400 on the bar, so the bar counts in thousandths.
        own.fraction = n % 2 == 0 ? n / 100.0 : own.fraction;
        seam.setUploads({elsewhere, own});
        test::drainEvents();
    }
    EXPECT_EQ(section.rows(), (QList<QWidget *>{rows[0], rows[1], uploadRow})) << "no row made again";
    EXPECT_EQ(uploadRow->findChild<TextLabel *>(QStringLiteral("upload-status"))->text(), QStringLiteral("40%"));
    EXPECT_EQ(uploadRow->findChild<QProgressBar *>()->value(), 400);
    EXPECT_TRUE(remove->hasFocus());
    EXPECT_EQ(rows[0]->findChild<AttachmentIcon *>(), icon);
    EXPECT_EQ(icon->load(), AttachmentIcon::Load::loaded);
    EXPECT_EQ(server.count("GET", "/favicon.png"), 1) << "no icon fetched again";

    // The upload ends: its row goes, the rest stay.
    seam.setUploads({elsewhere});
    test::drainEvents();
    EXPECT_EQ(section.rows(), (QList<QWidget *>{rows[0], rows[1]}));
    EXPECT_TRUE(remove->hasFocus());
}

TEST_F(AttachmentsTest, IconsLoadFromWebAddressesOnly)
{
    test::FakeHttpServer server;
    server.setHandler([](const test::RecordedRequest &request) -> std::optional<test::FakeResponse> {
        // The broken icon is answered with status 200, so its failure has to come from data that
        // can't be read as an image and not from the status.
        if (request.path() == "/broken.png") {
            return test::FakeResponse{200, {}, QByteArrayLiteral("<html>no</html>")};
        }
        return test::FakeResponse{200, {{"Content-Type", "image/png"}}, pngBytes()};
    });
    const QString base = server.url().toString();
    Attachment site = attachment(1, QStringLiteral("https://example.com/"));
    site.faviconURL = base + QStringLiteral("/favicon.png");
    Attachment local = attachment(2, QStringLiteral("https://example.org/"));
    local.faviconURL = QStringLiteral("file:///etc/hostname");
    // This item has no favicon address; its own address is the only one it can load from.
    Attachment picture =
        attachment(3, base + QStringLiteral("/cat.png"), AttachmentKind::file, QStringLiteral("image/png"));
    Attachment broken = attachment(4, QStringLiteral("https://example.net/"));
    broken.faviconURL = base + QStringLiteral("/broken.png");
    AttachmentsSection &section = show({site, local, picture, broken});
    QList<AttachmentIcon *> icons;
    for (QWidget *row : section.rows()) {
        icons.append(row->findChild<AttachmentIcon *>());
    }
    ASSERT_EQ(icons.size(), 4);
    // Waits only for the three icons that reach an end. The one with the file: address never
    // leaves its first state, so it is checked after the others have finished, when a wrongly
    // started load would have had time to show.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return icons[0]->load() == AttachmentIcon::Load::loaded &&
                   icons[2]->load() == AttachmentIcon::Load::loaded && icons[3]->load() == AttachmentIcon::Load::failed;
        },
        5000));
    EXPECT_EQ(icons[1]->load(), AttachmentIcon::Load::none) << "a file: address is never fetched";
    EXPECT_EQ(server.count("GET", "/cat.png"), 1) << "an image file that is not hosted loads from its own address";
    // One request each for the favicon, the picture and the broken icon.
    EXPECT_EQ(server.requests().size(), 3);
}

} // namespace
} // namespace tandro
