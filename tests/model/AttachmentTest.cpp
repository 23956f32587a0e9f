// Attachments: decoding defaults and failures, encoding, the patch's explicit null, and the derived values (image
// links, hosted files, icons, type descriptions, subtitles and display hosts) against a fixed type registry.
#include "model/Attachment.h"

#include "platform/Errors.h"
#include "platform/SiteLinks.h"
#include "platform/TimeContext.h"
#include "support/TestSupport.h"

#include <QHash>

#include <gtest/gtest.h>

namespace tandro {
namespace {

// A registry with a handful of types, so results do not depend on the machine's MIME data.
class FakeTypeRegistry final : public FileTypeRegistry
{
public:
    FakeTypeRegistry()
    {
        add(QStringLiteral("png"), {QStringLiteral("image/png"), QStringLiteral("PNG image"), true});
        add(QStringLiteral("svg"), {QStringLiteral("image/svg+xml"), QStringLiteral("SVG image"), true});
        add(QStringLiteral("pdf"), {QStringLiteral("application/pdf"), QStringLiteral("PDF document"), false});
        // The small first letter is on purpose: a subtitle test expects "JSON document" and so
        // proves that the description gets its capital from the code under test.
        add(QStringLiteral("json"), {QStringLiteral("application/json"), QStringLiteral("jSON document"), false});
        // Has neither extension nor description. It can be found by MIME type alone, and lets a
        // test reach the case of a registered type with nothing to show.
        add(QString(), {QStringLiteral("application/x-blank"), QString(), false});
    }

    // Lowers the case before the lookup, so "PNG" finds the entry stored as "png". The keys passed
    // in the constructor must therefore be in small letters.
    std::optional<FileType> typeForExtension(QStringView extension) const override
    {
        const auto it = m_byExtension.constFind(extension.toString().toLower());
        // Both branches need one common type, hence the explicit optional. The caller gets a copy,
        // not a reference into the hash.
        return it != m_byExtension.cend() ? std::optional<FileType>(*it) : std::nullopt;
    }

    // Unlike the extension lookup this one is exact, with no change of case.
    std::optional<FileType> typeForMimeType(QStringView mimeType) const override
    {
        const auto it = m_byMime.constFind(mimeType.toString());
        return it != m_byMime.cend() ? std::optional<FileType>(*it) : std::nullopt;
    }

private:
    void add(const QString &extension, const FileType &type)
    {
        // Without this check a type that has no extension would be stored under the empty key, and
        // a lookup with an empty extension would find it.
        if (!extension.isEmpty()) {
            m_byExtension.insert(extension, type);
        }
        m_byMime.insert(type.mimeType, type);
    }

    QHash<QString, FileType> m_byExtension;
    QHash<QString, FileType> m_byMime;
};

// Leaves out kind, created_by and the sizes, which have defaults or may be absent. The cases below
// show that dropping url or created_at, or setting title to null, makes decoding fail.
const char *const MinimalAttachmentRow = R"({
    "id": "11111111-2222-3333-4444-555555555555",
    "user_id": "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee",
    "task_id": "99999999-8888-7777-6666-555555555555",
    "url": "https://example.com/a",
    "title": "Example",
    "created_at": "2025-03-12T14:00:00Z"
})";

// Builds an attachment directly, without JSON, for the tests of derived values. Id and title are
// fixed, and the parameters are what those tests vary.
Attachment attachment(AttachmentKind kind, const QString &url, std::optional<QString> contentType = std::nullopt,
                      std::optional<qint64> byteSize = std::nullopt)
{
    Attachment a;
    a.id = QUuid::fromString(u"11111111-2222-3333-4444-555555555555");
    a.kind = kind;
    a.url = url;
    a.title = QStringLiteral("thing");
    a.contentType = std::move(contentType);
    a.byteSize = byteSize;
    return a;
}

TEST(Attachment, DecodingDefaultsAndFailures)
{
    struct Case
    {
        const char *name;
        const char *key;
        QJsonValue value; // Undefined: remove the key
        bool ok;
        // Runs for rows with ok set; the failing rows have nothing decoded to check and pass
        // nullptr.
        std::function<bool(const Attachment &)> check;
    };
    // The kind is strict where activity words are lenient: missing or null means link, but
    // "folder" or "File" throws. Sizes must be whole JSON numbers, so 10.5 and the text "10" both
    // fail.
    const Case cases[] = {
        {"no kind is a link", "kind", QJsonValue::Undefined, true,
         [](const Attachment &a) { return a.kind == AttachmentKind::link; }},
        {"null kind is a link", "kind", QJsonValue::Null, true,
         [](const Attachment &a) { return a.kind == AttachmentKind::link; }},
        {"file", "kind", QStringLiteral("file"), true,
         [](const Attachment &a) { return a.kind == AttachmentKind::file; }},
        {"no creator is the user", "created_by", QJsonValue::Undefined, true,
         [](const Attachment &a) { return a.createdBy == QStringLiteral("user"); }},
        {"no sizes", "width", QJsonValue::Undefined, true,
         [](const Attachment &a) { return !a.width && !a.height && !a.byteSize; }},
        {"size", "byte_size", 1'500'000, true, [](const Attachment &a) { return a.byteSize == 1'500'000; }},
        {"unknown kind", "kind", QStringLiteral("folder"), false, nullptr},
        {"kind in capitals", "kind", QStringLiteral("File"), false, nullptr},
        {"missing url", "url", QJsonValue::Undefined, false, nullptr},
        {"null title", "title", QJsonValue::Null, false, nullptr},
        {"malformed task id", "task_id", QStringLiteral("9999"), false, nullptr},
        {"fractional size", "byte_size", 10.5, false, nullptr},
        {"size as text", "byte_size", QStringLiteral("10"), false, nullptr},
        {"missing created_at", "created_at", QJsonValue::Undefined, false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject row = test::withKey(test::object(MinimalAttachmentRow), c.key, c.value);
        if (c.ok) {
            Attachment decoded;
            // Fatal on a throw, since the check below would otherwise judge a default-constructed
            // attachment.
            ASSERT_NO_THROW(decoded = Attachment::fromJson(row));
            EXPECT_TRUE(c.check(decoded));
        } else {
            EXPECT_THROW(Attachment::fromJson(row), DecodeError);
        }
    }
}

TEST(Attachment, EncodingLeavesAbsentValuesOut)
{
    const Attachment link = Attachment::fromJson(test::object(MinimalAttachmentRow));
    const QJsonObject json = link.toJson();
    for (const char *key : {"width", "height", "byte_size", "favicon_url", "storage_path", "content_type"}) {
        EXPECT_FALSE(json.contains(QLatin1StringView(key))) << key;
    }
    // The input row has neither kind nor created_by, so these two show that defaults taken on
    // decoding are written out, while absent optionals are not.
    EXPECT_EQ(json.value(QLatin1StringView("kind")).toString(), QStringLiteral("link"));
    EXPECT_EQ(json.value(QLatin1StringView("created_by")).toString(), QStringLiteral("user"));
    EXPECT_EQ(Attachment::fromJson(json), link);

    // Starts from the decoded link, so the ids and time are valid and the last comparison tests
    // just the values set here.
    Attachment file = link;
    file.kind = AttachmentKind::file;
    file.storagePath = QStringLiteral("u/t/photo.png");
    file.contentType = QStringLiteral("image/png");
    file.byteSize = 5'000'000'000; // beyond 32 bits
    file.width = 4032;
    file.height = 3024;
    file.faviconURL = QStringLiteral("https://example.com/favicon.ico");
    EXPECT_EQ(Attachment::fromJson(file.toJson()), file);
}

// Differs from encoding a whole attachment, where an absent icon leaves no key. In a patch a
// left-out key could not be told from an icon nobody meant to change, so the absent value is
// written as null.
TEST(Attachment, PatchAlwaysWritesTheIconAddress)
{
    const AttachmentPatch cleared{QStringLiteral("Floor plan"), std::nullopt};
    EXPECT_EQ(cleared.toJson(), test::object(R"({"title":"Floor plan","favicon_url":null})"));
    const AttachmentPatch set{QStringLiteral("Floor plan"), QStringLiteral("https://x.test/i.png")};
    EXPECT_EQ(set.toJson(), test::object(R"({"title":"Floor plan","favicon_url":"https://x.test/i.png"})"));
}

// A link counts as an image when the extension of its last path component is registered as an
// image type. The address is judged by its text alone.
TEST(Attachment, ImageLinks)
{
    const FakeTypeRegistry registry;
    struct Case
    {
        const char *name;
        AttachmentKind kind;
        const char *url;
        bool expected;
    };
    const Case cases[] = {
        {"png link", AttachmentKind::link, "https://example.com/shots/screen.png", true},
        {"extension in capitals", AttachmentKind::link, "https://example.com/screen.PNG?size=2", true},
        {"svg link", AttachmentKind::link, "https://example.com/logo.svg#top", true},
        {"same address stored as a file", AttachmentKind::file, "https://example.com/shots/screen.png", false},
        {"pdf link", AttachmentKind::link, "https://example.com/paper.pdf", false},
        {"no dot in the last component", AttachmentKind::link, "https://example.com/images.png/view", false},
        {"dot only in the host", AttachmentKind::link, "https://example.png", false},
        {"unregistered extension", AttachmentKind::link, "https://example.com/photo.heif2", false},
        {"trailing dot", AttachmentKind::link, "https://example.com/photo.", false},
        {"not a URL", AttachmentKind::link, "http://[bad/photo.png", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(attachment(c.kind, QString::fromLatin1(c.url)).isImageLink(registry), c.expected);
    }
}

// Gives each test a known site address. SiteLinks keeps its settings outside the fixture object,
// so they have to be cleared on both sides of a test.
class HostedFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Clears whatever was configured earlier in the process, so that the configuration below
        // starts from nothing.
        SiteLinks::resetForTesting();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no case runs against a
        // site that was not configured.
        ASSERT_TRUE(SiteLinks::configure({QUrl(), QString(), QUrl(QStringLiteral("https://tandro.example/"))}));
    }
    // Runs after a failed test as well, which keeps the example site from reaching tests that come
    // later.
    void TearDown() override { SiteLinks::resetForTesting(); }
};

TEST_F(HostedFiles, OnlyFilesUnderTheExactPrefix)
{
    struct Case
    {
        const char *name;
        AttachmentKind kind;
        const char *url;
        bool expected;
    };
    // The prefix is the site address followed by "api/agent/files/", compared letter by letter.
    // The closing slash belongs to it, which is what rules out "filesx". The right address is not
    // enough on its own: a link under the prefix is still not a hosted file.
    const Case cases[] = {
        {"file under the prefix", AttachmentKind::file, "https://tandro.example/api/agent/files/u/t/a.pdf", true},
        {"link under the prefix", AttachmentKind::link, "https://tandro.example/api/agent/files/u/t/a.pdf", false},
        {"prefix in other letter case", AttachmentKind::file, "https://tandro.example/API/agent/files/a.pdf", false},
        {"folder without the slash", AttachmentKind::file, "https://tandro.example/api/agent/filesx/a.pdf", false},
        {"another site", AttachmentKind::file, "https://example.com/api/agent/files/a.pdf", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isHostedFile(attachment(c.kind, QString::fromLatin1(c.url))), c.expected);
    }
}

// The icon name is chosen from the content type text alone; kind and address are the same in all
// cases.
TEST(Attachment, SymbolForMime)
{
    struct Case
    {
        std::optional<QString> contentType;
        const char *expected;
    };
    const auto type = [](const char *text) { return std::optional<QString>(QString::fromLatin1(text)); };
    // The comparison takes the text as it stands. "Image/png" with a capital misses the image
    // rule, and "application/json; charset=utf-8" is not equal to "application/json", so both get
    // the general "doc", like a missing type.
    const Case cases[] = {
        {std::nullopt, "doc"},
        {type("image/heic"), "photo"},
        {type("Image/png"), "doc"},
        {type("video/mp4"), "film"},
        {type("audio/mpeg"), "waveform"},
        {type("text/markdown"), "doc.text"},
        {type("application/pdf"), "doc.richtext"},
        {type("application/zip"), "doc.zipper"},
        {type("application/x-tar"), "doc.zipper"},
        {type("application/gzip"), "doc.zipper"},
        {type("application/json"), "curlybraces"},
        {type("application/json; charset=utf-8"), "doc"},
        {type("application/octet-stream"), "doc"},
    };
    for (const Case &c : cases) {
        // The trace needs printable text, and a case without a content type has none, so a
        // placeholder stands in.
        SCOPED_TRACE(c.contentType.value_or(QStringLiteral("(none)")).toStdString());
        EXPECT_EQ(symbolForMIME(attachment(AttachmentKind::file, QStringLiteral("https://x.test/f"), c.contentType)),
                  QString::fromLatin1(c.expected));
    }
}

TEST(Attachment, TypeDescriptionsAndSubtitles)
{
    // Kept alive for the whole loop, because subtitles contain formatted sizes and the table
    // expects the decimal point of "1.2 MB".
    ScopedTimeContext context;
    const FakeTypeRegistry registry;
    struct Case
    {
        const char *name;
        AttachmentKind kind;
        const char *url;
        std::optional<QString> contentType;
        std::optional<qint64> byteSize;
        // Absent when there is nothing to describe, and not an empty string; the same holds for
        // the subtitle.
        std::optional<QString> description;
        std::optional<QString> subtitle;
    };
    const auto text = [](const char *value) { return std::optional<QString>(QString::fromUtf8(value)); };
    // The subtitle joins description and size with a middle dot and drops whichever is missing.
    // Sizes use powers of 1000: 1'234'567 gives 1.2 MB and 2'000 gives 2.0 kB, while 532 stays in
    // bytes. A type that is unknown or has no description shows its subtype in capitals, so
    // "application/x-foo" becomes "X-FOO"; "//" leaves no subtype and so no text. Links show their
    // host instead.
    const Case cases[] = {
        {"registered type with a size", AttachmentKind::file, "f", text("image/png"), 1'234'567, text("PNG image"),
         text("PNG image · 1.2 MB")},
        {"description gets a capital first letter", AttachmentKind::file, "f", text("application/json"), std::nullopt,
         text("JSON document"), text("JSON document")},
        {"unregistered type: its subtype in capitals", AttachmentKind::file, "f", text("application/x-foo"), 532,
         text("X-FOO"), text("X-FOO · 532 bytes")},
        {"registered type without a description", AttachmentKind::file, "f", text("application/x-blank"), std::nullopt,
         text("X-BLANK"), text("X-BLANK")},
        {"only slashes", AttachmentKind::file, "f", text("//"), std::nullopt, std::nullopt, std::nullopt},
        {"size without a type", AttachmentKind::file, "f", std::nullopt, 2'000, std::nullopt, text("2.0 kB")},
        {"neither", AttachmentKind::file, "f", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"link", AttachmentKind::link, "https://www.example.com/page", std::nullopt, std::nullopt, std::nullopt,
         text("example.com")},
        {"link without a host", AttachmentKind::link, "mailto:someone@example.com", std::nullopt, std::nullopt,
         std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Attachment a = attachment(c.kind, QString::fromLatin1(c.url), c.contentType, c.byteSize);
        EXPECT_EQ(a.typeDescription(registry), c.description);
        EXPECT_EQ(a.subtitle(registry), c.subtitle);
    }
}

// The host is what people see for a link: user name, password, port and the brackets of an IPv6
// address are removed, and an address without a host gives no value.
TEST(Attachment, DisplayHost)
{
    struct Case
    {
        const char *url;
        std::optional<QString> expected;
    };
    const auto host = [](const char *value) { return std::optional<QString>(QString::fromLatin1(value)); };
    const Case cases[] = {
        {"https://www.example.com/path", host("example.com")},
        {"https://example.com", host("example.com")},
        {"https://WWW.Example.com/", host("WWW.Example.com")},
        {"https://wwwexample.com", host("wwwexample.com")},
        {"https://www2.example.com", host("www2.example.com")},
        {"https://user:pw@www.example.com:8443/x", host("example.com")},
        {"http://[::1]:8080/", host("::1")},
        {"/just/a/path", std::nullopt},
        {"mailto:someone@example.com", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(displayHost(QString::fromLatin1(c.url)), c.expected);
    }
    // The overload for a parsed QUrl follows the same rules. A file address has an empty host,
    // which counts as none.
    EXPECT_EQ(displayHost(QUrl(QStringLiteral("https://www.example.com/a"))), host("example.com"));
    EXPECT_EQ(displayHost(QUrl(QStringLiteral("file:///tmp/a"))), std::nullopt);
}

// The shared MIME database answers the common types; the fixed registry above covers the rules.
TEST(FileTypeRegistry, SystemRegistryKnowsCommonTypes)
{
    const FileTypeRegistry &registry = FileTypeRegistry::system();
    const std::optional<FileType> png = registry.typeForExtension(u"png");
    // Fatal, because the lines below read through the optional, which is undefined when it is
    // empty.
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(png->mimeType, QStringLiteral("image/png"));
    EXPECT_TRUE(png->isImage);
    const std::optional<FileType> pdf = registry.typeForMimeType(u"application/pdf");
    ASSERT_TRUE(pdf.has_value());
    EXPECT_FALSE(pdf->isImage);
    // Checks for some text and not for its wording, which belongs to the MIME database and can
    // differ between machines.
    EXPECT_FALSE(pdf->description.isEmpty());
    // An unknown name must give no value. A general fallback type would hide from callers that
    // nothing was found.
    EXPECT_FALSE(registry.typeForExtension(u"no-such-extension-here").has_value());
    EXPECT_FALSE(registry.typeForMimeType(u"application/x-no-such-type-here").has_value());
}

} // namespace
} // namespace tandro
