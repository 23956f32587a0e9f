/*
 * Shows a task's attachments and running uploads as rows, with a field for adding a link below
 * them. User input goes to DetailViewState, AttachmentActions or the Store, and the widgets change
 * when the state's and Store's signals come back. The refresh methods then match rows to items by
 * id through keepRows, so an unchanged row keeps its widget, icon and focus. Attachment and upload
 * rows share one layout, attachments first. Icons load themselves when first shown, and numbered
 * loads keep a late answer from replacing a newer one.
 */
#include "detail/AttachmentsSection.h"

#include "detail/AttachmentActions.h"
#include "detail/DetailViewState.h"
#include "platform/Async.h"
#include "store/SignedURLCache.h"
#include "store/Store.h"
#include "ui/LayoutRows.h"
#include "ui/Spinner.h"
#include "ui/Symbols.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHash>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

namespace tandro {

namespace {

constexpr qreal IconSize = 16;
constexpr qreal ShapeRule = 0.22;

QPainterPath iconShape(const QRectF &square)
{
    QPainterPath path;
    // The corner radius follows the size: a 16 px square gets 0.22 * 16 = 3.52 px.
    const qreal radius = ShapeRule * square.width();
    path.addRoundedRect(square, radius, radius);
    return path;
}

// Runs on a pool thread, so it works on its arguments alone and touches no widget.
QImage decode(const QByteArray &data, int edge)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // Only what the square needs is decoded, however large the picture.
    if (size.isValid() && (size.width() > edge * 4 || size.height() > edge * 4)) {
        // With an edge of 32 the bound is 128: a 4000 x 3000 picture is decoded at 128 x 96, a 100
        // x 80 one as it is. The factor of four means that even a 4:1 picture, reduced to 128 x
        // 32, still fills the square without being enlarged.
        reader.setScaledSize(size.scaled(edge * 4, edge * 4, Qt::KeepAspectRatio));
    }
    return reader.read();
}

bool isImageFile(const Attachment &attachment)
{
    // Narrower than AttachmentActions::isPhoto: a link to a picture does not count here, since a
    // link's row shows its site icon.
    return attachment.kind == AttachmentKind::file && attachment.contentType &&
           attachment.contentType->startsWith(QLatin1String("image/"));
}

// The button that opens an attachment: its icon, then its title (elided in the middle) over its subtitle.
class OpenButton final : public SoftButton
{
public:
    OpenButton(const Attachment &attachment, Store *store, QWidget *parent)
        : SoftButton(parent)
        , m_title(attachment.title)
        , m_subtitle(attachment.subtitle())
    {
        setFocusPolicy(Qt::StrongFocus);
        // The title and subtitle are painted by hand in paintLabel, so assistive tools are given
        // them explicitly.
        setAccessibleName(attachment.title);
        if (m_subtitle) {
            setAccessibleDescription(*m_subtitle);
        }
        m_icon = new AttachmentIcon(attachment, IconSize, store, this);
        // The icon is a child lying over the button; this lets presses and hovering on it reach
        // the button.
        m_icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        setMinimumHeight(m_subtitle ? 36 : 24);
    }
    // The height agrees with the minimum set in the constructor. The width is only a starting
    // wish, as the row's layout stretches the button.
    QSize sizeHint() const override { return QSize(200, m_subtitle ? 36 : 24); }
    AttachmentIcon *icon() const { return m_icon; }

protected:
    // No layout holds the icon, so it is centred by hand: 10 px from the top in a 36 px button, 4
    // px in a 24 px one.
    void resizeEvent(QResizeEvent *) override { m_icon->move(0, int((height() - IconSize) / 2)); }
    void paintLabel(QPainter &painter, const QRectF &bounds) override
    {
        // The text starts 16 + 10 = 26 px from the left, clear of the icon, and stops 8 px before
        // the right edge.
        const QRectF text = bounds.adjusted(IconSize + 10, 0, -8, 0);
        const QFont title = Theme::font(TextStyle::callout);
        const QFont caption = Theme::font(TextStyle::caption);
        const qreal titleHeight = QFontMetricsF(title).height();
        const qreal captionHeight = m_subtitle ? QFontMetricsF(caption).height() + 1 : 0;
        // Title and subtitle are centred as one block. With a title of 18 px and a caption of 14
        // px plus the 1 px gap, the block is 33 px, so in 36 px it starts at 1.5. Without a
        // subtitle the title is centred alone.
        const qreal top = bounds.center().y() - (titleHeight + captionHeight) / 2;
        painter.setFont(title);
        painter.setPen(Theme::label(palette(), Hierarchy::primary));
        painter.drawText(QRectF(text.left(), top, text.width(), titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetricsF(title).elidedText(m_title, Qt::ElideMiddle, text.width()));
        if (m_subtitle) {
            painter.setFont(caption);
            painter.setPen(Theme::label(palette(), Hierarchy::secondary));
            // captionHeight includes the gap, which is taken off again because the top already
            // skips it.
            painter.drawText(QRectF(text.left(), top + titleHeight + 1, text.width(), captionHeight - 1),
                             Qt::AlignLeft | Qt::AlignVCenter,
                             QFontMetricsF(caption).elidedText(*m_subtitle, Qt::ElideRight, text.width()));
        }
    }

private:
    QString m_title;
    std::optional<QString> m_subtitle;
    AttachmentIcon *m_icon;
};

// One attachment's row: the remove button shows while the pointer is over it; the context menu always has both.
class AttachmentRowView final : public QWidget
{
public:
    AttachmentRowView(const Attachment &shown, QWidget *parent)
        : QWidget(parent)
        , attachment(shown)
    {}
    Attachment attachment;
    // The members from here on start empty and are filled by makeAttachmentRow. The event handlers
    // use `remove` and `fillMenu` without a test, so both must be set before the row can receive
    // events.
    QHBoxLayout *line = nullptr;
    Spinner *opening = nullptr; // while its picture is being fetched for the preview
    SoftButton *remove = nullptr;
    std::function<void(QMenu &)> fillMenu;

protected:
    void enterEvent(QEnterEvent *) override { remove->setRevealed(true); }
    void leaveEvent(QEvent *) override
    {
        // A remove button reached with the keyboard stays visible after the pointer leaves;
        // otherwise the focus would sit on something unseen.
        if (!remove->hasFocus()) {
            remove->setRevealed(false);
        }
    }
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        QMenu menu(this);
        // Filled anew at each opening, so no menu is kept between them.
        fillMenu(menu);
        menu.exec(event->globalPos());
    }
};

// The square of an upload: the icon's shape filled in the quaternary colour, a small spinner turning in its middle.
class UploadIcon final : public QWidget
{
public:
    explicit UploadIcon(QWidget *parent)
        : QWidget(parent)
        , m_spinner(new Spinner(std::round(SmallSpinner * IconSize / SpinnerScaleEdge), this))
    {
        setFixedSize(int(IconSize), int(IconSize));
        m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
    }
    Spinner *spinner() const { return m_spinner; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(iconShape(QRectF(0, 0, IconSize, IconSize)), Theme::label(palette(), Hierarchy::quaternary));
    }

private:
    // The platform's small spinner, scaled by the icon's edge against the edge it is drawn for.
    static constexpr qreal SmallSpinner = 16;
    static constexpr qreal SpinnerScaleEdge = 28;
    Spinner *m_spinner;
};

// One upload's row, its texts and bar following the upload's progress in place.
class UploadRowView final : public QWidget
{
public:
    UploadRowView(const FileUpload &shown, QWidget *parent)
        : QWidget(parent)
        , upload(shown)
    {
        setAccessibleName(shown.fileName);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 4, 0, 4);
        layout->setSpacing(10);
        layout->addWidget(new UploadIcon(this), 0, Qt::AlignVCenter);
        text = new QVBoxLayout();
        text->setSpacing(3);
        name = new TextLabel(Theme::font(TextStyle::callout), Hierarchy::secondary, this);
        name->setElideMode(Qt::ElideMiddle);
        text->addWidget(name);
        status = new TextLabel(Theme::font(TextStyle::caption), Hierarchy::tertiary, this);
        status->setObjectName(QStringLiteral("upload-status"));
        text->addWidget(status);
        layout->addLayout(text, 1);
        // The first fill uses the same path as later changes, so an upload that is already
        // prepared gets its bar at once.
        follow(shown);
    }
    void follow(const FileUpload &next)
    {
        // The stored copy is what refreshUploads compares with and what gives the row its id, so
        // it must be replaced together with the texts.
        upload = next;
        name->setText(next.fileName);
        // The bar comes once the file is prepared and its size known.
        if (!next.isPreparing && bar == nullptr) {
            bar = new QProgressBar(this);
            bar->setRange(0, 1000);
            bar->setTextVisible(false);
            bar->setMaximumWidth(180);
            bar->setFixedHeight(4);
            bar->setAccessibleName(next.fileName);
            // Position 1 puts the bar between the name and the status, which the constructor has
            // already added.
            text->insertWidget(1, bar, 0, Qt::AlignLeft);
        }
        if (bar != nullptr) {
            bar->setVisible(!next.isPreparing);
            // The fraction is clamped and then mapped to the bar's 1000 steps: 0.4567 gives 457,
            // and 1.2 gives 1000.
            bar->setValue(int(std::lround(std::clamp(next.fraction, 0.0, 1.0) * 1000)));
        }
        status->setText(next.statusText());
    }

    FileUpload upload;
    QVBoxLayout *text;
    TextLabel *name;
    QProgressBar *bar = nullptr;
    TextLabel *status;
};

// The rows for `items` in their order: the row of an item already shown is kept (`update` may still replace it),
// the others are made; rows no longer wanted go.
template <typename Item, typename Key, typename Make, typename Update>
QList<QWidget *> keepRows(const QList<QWidget *> &shown, const QList<Item> &items, const Key &key, const Make &make,
                          const Update &update)
{
    // Rows are indexed by id; whatever is still in the index after the loop has no item any more.
    QHash<QUuid, QWidget *> byKey;
    byKey.reserve(shown.size());
    for (QWidget *row : shown) {
        byKey.insert(key(row), row);
    }
    QList<QWidget *> next;
    next.reserve(items.size());
    for (const Item &item : items) {
        // Taking the row out of the index marks it as wanted. It also means a repeated id gets a
        // new row the second time rather than the same widget twice.
        QWidget *row = byKey.take(item.id);
        // The row that `update` returns is the one kept. If it returns another one, it must have
        // dropped the old row itself, because that row is no longer in the index.
        next.append(row != nullptr ? update(row, item) : make(item));
    }
    for (QWidget *gone : std::as_const(byKey)) {
        dropRow(gone);
    }
    return next;
}

} // namespace

// --- AttachmentIcon

AttachmentIcon::AttachmentIcon(const Attachment &attachment, qreal size, Store *store, QWidget *parent)
    : QWidget(parent)
    , m_attachment(attachment)
    , m_size(size)
    , m_store(store)
{
    setFixedSize(int(size), int(size));
}

void AttachmentIcon::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Fetched once the icon is on screen: building a list of rows asks the network for nothing.
    if (m_started) {
        return;
    }
    // Set before the outcome is known, so hiding and showing the icon again neither repeats a load
    // nor retries a failed one.
    m_started = true;
    const Attachment &attachment = m_attachment;
    Store *store = m_store.data();
    // There are three ways on: a known address is loaded at once, a hosted image file without one
    // has it resolved first, and for the rest nothing starts and the glyph stays.
    if (const std::optional<QUrl> url = addressFor(attachment)) {
        start(*url);
    } else if (isImageFile(attachment) && isHostedFile(attachment)) {
        // No fresh signed address yet: the glyph shows until one is resolved.
        if (store != nullptr) {
            // The number identifies this load. It is compared after the wait, so an answer
            // overtaken by a later load is ignored.
            const quint64 generation = ++m_generation;
            m_load = Load::loading;
            TaskHandle::start([self = QPointer(this), store = QPointer(store), attachment,
                               generation](CancelToken token) -> QCoro::Task<> {
                if (store == nullptr) {
                    co_return;
                }
                const std::optional<QUrl> url =
                    co_await SignedURLCache::shared().resolve(store->client(), attachment, token);
                // The pointer is tested first, as the number lives in the icon. start() then takes
                // a number of its own, which retires this one.
                if (self != nullptr && self->m_generation == generation) {
                    if (url) {
                        self->start(*url);
                    } else {
                        self->m_load = Load::failed;
                        emit self->loadChanged();
                    }
                }
            });
        }
    }
}

AttachmentIcon::~AttachmentIcon()
{
    // Outdates pending loads right away; the guarded pointers they hold go null only later, in the
    // base class's destructor.
    ++m_generation;
}

std::optional<QUrl> AttachmentIcon::addressFor(const Attachment &attachment)
{
    std::optional<QUrl> url;
    if (attachment.kind == AttachmentKind::link) {
        if (attachment.faviconURL) {
            // A link's icon address is stored with it, so it is known without waiting.
            url = QUrl(*attachment.faviconURL, QUrl::StrictMode);
        }
    } else if (isImageFile(attachment)) {
        // Only looks for a signed address already in the cache. None here is no failure: showEvent
        // goes on to resolve one.
        url = SignedURLCache::shared().cached(attachment);
    }
    // Both kinds pass this filter, so a site icon given as a "data:" or "file:" address is never
    // requested.
    if (url && !isFetchableAddress(*url)) {
        return std::nullopt;
    }
    return url;
}

QSize AttachmentIcon::sizeHint() const
{
    return QSize(int(m_size), int(m_size));
}

void AttachmentIcon::start(const QUrl &url)
{
    const quint64 generation = ++m_generation;
    m_load = Load::loading;
    // The edge is in device pixels: 16 at a scale of 2 gives 32, at 1.25 gives 20. It is worked
    // out here, as the decoding thread must not ask the widget.
    const int edge = int(std::ceil(m_size * devicePixelRatioF()));
    const qint64 limit = iconByteLimit(m_attachment);
    TaskHandle::start([self = QPointer(this), url, generation, edge, limit](CancelToken) -> QCoro::Task<> {
        const std::optional<QByteArray> data = co_await downloadCached(previewNetwork(), url, limit);
        QImage image;
        if (data) {
            // Named, not a temporary of the co_await: GCC destroys a capturing lambda there twice.
            QFuture<QImage> decoding = QtConcurrent::run(decode, *data, edge);
            // Decoding happens on the thread pool, so a large picture does not hold up the
            // interface.
            image = co_await decoding;
        }
        // The icon may be gone, or another load begun, during the download or the decoding; the
        // result is then dropped.
        if (self == nullptr || self->m_generation != generation) {
            co_return;
        }
        self->m_image = image;
        // A null image stands for a failed download as well as for data that does not decode.
        self->m_load = image.isNull() ? Load::failed : Load::loaded;
        self->update();
        emit self->loadChanged();
    });
}

void AttachmentIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF square(0, 0, m_size, m_size);
    // The clip rounds a picture's corners and also cuts off what reaches beyond the square.
    painter.setClipPath(iconShape(square));
    if (m_load == Load::loaded) {
        // A link's icon is shown whole and a file's picture fills the square. In a 16 px square a
        // 64 x 32 image is drawn at 16 x 8 for a link, and at 32 x 16 with its sides cut off for a
        // file.
        const QSizeF fitted =
            QSizeF(m_image.size())
                .scaled(square.size(), m_attachment.kind == AttachmentKind::link ? Qt::KeepAspectRatio
                                                                                 : Qt::KeepAspectRatioByExpanding);
        painter.drawImage(QRectF(square.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted), m_image);
        return;
    }
    // Reached in all states but loaded, so a waiting icon and a failed one look alike.
    const QColor glyph = Theme::label(palette(), Hierarchy::secondary);
    if (m_attachment.kind == AttachmentKind::link) {
        Symbols::paint(painter, QStringLiteral("link"), square, 0.7 * m_size, glyph);
        return;
    }
    painter.fillPath(iconShape(square), Theme::label(palette(), Hierarchy::quaternary));
    Symbols::paint(painter, symbolForMIME(m_attachment), square, 0.62 * m_size, glyph);
}

// --- PhotoPreview

PhotoPreview::PhotoPreview(const QString &file, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setAccessibleName(tr("Photo preview"));
    // Closing the dialog also destroys it, so whoever opened it must not keep using a plain
    // pointer.
    setAttribute(Qt::WA_DeleteOnClose);
    QImageReader reader(file);
    // Must come before read(): it applies the orientation stored in the file, without which many
    // camera pictures would lie on their side.
    reader.setAutoTransform(true);
    m_image = reader.read();
    if (parent != nullptr) {
        // Lays the preview exactly over its parent. A dialog is a window of its own, so the
        // parent's corner is converted to screen coordinates.
        setGeometry(QRect(parent->mapToGlobal(QPoint(0, 0)), parent->size()));
    }
}

void PhotoPreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 220));
    // A file that could not be read leaves just the dark pane, which the keys still close.
    if (m_image.isNull()) {
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF area = QRectF(rect()).adjusted(24, 24, -24, -24);
    QSizeF fitted = QSizeF(m_image.size());
    // Pictures are only ever reduced. In a 1000 x 600 window the area is 952 x 552: a 400 x 300
    // picture keeps its size, while one of 1904 x 552 is drawn at 952 x 276.
    if (fitted.width() > area.width() || fitted.height() > area.height()) {
        fitted = fitted.scaled(area.size(), Qt::KeepAspectRatio);
    }
    painter.drawImage(QRectF(area.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted), m_image);
}

void PhotoPreview::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Space) {
        close();
        return;
    }
    // Other keys keep QDialog's usual handling.
    QDialog::keyPressEvent(event);
}

// --- AttachmentsSection

AttachmentsSection::AttachmentsSection(DetailViewState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
{
    setObjectName(QStringLiteral("attachments"));
    if (Store *store = state.store()) {
        // Built once and reused for each click; the resolver inside holds the store through a
        // guarded pointer.
        m_sources = AttachmentActions::defaultSources(*store);
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *rows = new QWidget(this);
    // This one layout takes both kinds of row; the position given to placeRow keeps the uploads
    // below the attachments.
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    layout->addWidget(rows);

    m_linkRow = new QWidget(this);
    auto *linkLayout = new QHBoxLayout(m_linkRow);
    linkLayout->setContentsMargins(0, 4, 0, 4);
    linkLayout->setSpacing(8);
    m_linkGlyph = new QLabel(m_linkRow);
    linkLayout->addWidget(m_linkGlyph);
    m_linkField = new QLineEdit(m_linkRow);
    m_linkField->setFrame(false);
    m_linkField->setFont(Theme::font(TextStyle::callout));
    m_linkField->setPlaceholderText(QStringLiteral("Paste a link, then press return"));
    m_linkField->setAccessibleName(QStringLiteral("Link"));
    m_linkField->setAttribute(Qt::WA_MacShowFocusRect, false);
    linkLayout->addWidget(m_linkField, 1);
    layout->addWidget(m_linkRow);

    m_buttons = new QWidget(this);
    auto *buttons = new QHBoxLayout(m_buttons);
    buttons->setContentsMargins(0, 4, 0, 4);
    buttons->setSpacing(14);
    auto makeButton = [this](const QString &title, const QString &symbol, const QString &tip) {
        auto *button = new QPushButton(title, m_buttons);
        button->setFlat(true);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        button->setStyleSheet(QStringLiteral("QPushButton { padding: 0px 2px; border: none; }"));
        // The symbol's name stays with the button so that retint can draw the icon again in
        // another colour.
        button->setProperty("symbol", symbol);
        button->setFont(Theme::font(TextStyle::caption));
        button->setToolTip(tip);
        button->setCursor(Qt::PointingHandCursor);
        return button;
    };
    m_addLink = makeButton(QStringLiteral("Add link"), QStringLiteral("link"), QStringLiteral("Paste a link"));
    m_attachFile = makeButton(QStringLiteral("Attach file"), QStringLiteral("paperclip"),
                              QStringLiteral("Attach a file — or drop one on the task"));
    buttons->addWidget(m_addLink);
    buttons->addWidget(m_attachFile);
    buttons->addStretch(1);
    layout->addWidget(m_buttons);

    connect(m_addLink, &QAbstractButton::clicked, this, [this] {
        // Emptied before the row opens, because showLinkRow copies the state's text into the
        // field.
        m_state.setLinkText(QString());
        m_state.setAddingLink(true);
    });
    connect(m_attachFile, &QAbstractButton::clicked, this, [this] { m_state.setImportingFiles(true); });
    // textEdited reports only the user's typing, not setText, so text written back from the state
    // does not return here.
    connect(m_linkField, &QLineEdit::textEdited, this, [this](const QString &text) { m_state.setLinkText(text); });
    connect(m_linkField, &QLineEdit::returnPressed, this, [this] {
        // submitLink reads the state and not the field, so the field's text is handed over first.
        m_state.setLinkText(m_linkField->text());
        AttachmentActions::submitLink(m_state);
    });
    connect(m_linkField, &QLineEdit::editingFinished, this, [this] {
        // Leaving the field empty closes it; a text not yet accepted keeps it open.
        if (!m_linkField->hasFocus() && m_state.linkText().trimmed().isEmpty()) {
            m_state.setAddingLink(false);
        }
    });
    connect(&m_state, &DetailViewState::addingLinkChanged, this, &AttachmentsSection::showLinkRow);
    connect(&m_state, &DetailViewState::linkTextChanged, this, [this] {
        // Writing an equal text again would move the cursor to the end while the user types in the
        // middle.
        if (m_linkField->text() != m_state.linkText()) {
            m_linkField->setText(m_state.linkText());
        }
    });
    // The busy mark is drawn by the rows themselves, so a change of the photo being opened goes
    // through the same refresh as a change of attachments.
    connect(&m_state, &DetailViewState::openingPhotoChanged, this, &AttachmentsSection::refreshAttachments);
    connect(&m_state, &DetailViewState::previewFileChanged, this, &AttachmentsSection::followPreview);
    if (Store *store = state.store()) {
        connect(store, &Store::attachmentsChanged, this, &AttachmentsSection::refreshAttachments);
        connect(store, &Store::uploadsChanged, this, &AttachmentsSection::refreshUploads);
    }
    // The signals tell only of later changes, so what is already there is shown by hand once.
    showLinkRow();
    refreshAttachments();
    refreshUploads();
    retint();
}

void AttachmentsSection::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The symbols are pixmaps drawn in a fixed colour and do not follow the palette by themselves,
    // for instance on a switch to dark mode.
    if (event->type() == QEvent::PaletteChange) {
        retint();
    }
}

void AttachmentsSection::retint()
{
    const QColor secondary = Theme::label(palette(), Hierarchy::secondary);
    const qreal size = Theme::pixelSize(TextStyle::caption);
    m_linkGlyph->setPixmap(Symbols::pixmap(QStringLiteral("link"), size, secondary, devicePixelRatioF()));
    for (QAbstractButton *button : {m_addLink, m_attachFile}) {
        button->setIcon(
            QIcon(Symbols::pixmap(button->property("symbol").toString(), size, secondary, devicePixelRatioF())));
        QPalette colours = button->palette();
        colours.setColor(QPalette::ButtonText, secondary);
        // Set on the button and not on the section, so this does not lead back into changeEvent.
        button->setPalette(colours);
    }
}

QList<QWidget *> AttachmentsSection::rows() const
{
    QList<QWidget *> out;
    for (int i = 0; i < m_rows->count(); ++i) {
        // A layout item that holds no widget, such as a spacer, is left out.
        if (QWidget *row = m_rows->itemAt(i)->widget()) {
            out.append(row);
        }
    }
    return out;
}

void AttachmentsSection::showLinkRow()
{
    const bool adding = m_state.addingLink();
    // The field and the buttons take turns: exactly one of the two is meant to be visible.
    m_linkRow->setVisible(adding);
    m_buttons->setVisible(!adding);
    if (adding) {
        m_linkField->setText(m_state.linkText());
        // Comes after the row is made visible, since a hidden field cannot hold the focus, and
        // after the text is in place.
        m_linkField->setFocus(Qt::OtherFocusReason);
        m_state.setLinkFocused(true);
    } else {
        m_state.setLinkFocused(false);
    }
}

void AttachmentsSection::refreshAttachments()
{
    Store *store = m_state.store();
    // The list is read whole each time and keepRows works out the difference. Without a store it
    // is empty and the remaining rows go.
    const QList<Attachment> attachments =
        store != nullptr ? store->attachmentsOfTask(m_state.task().id) : QList<Attachment>();
    const std::optional<QUuid> opening = m_state.openingPhoto();
    m_attachmentRows = keepRows(
        m_attachmentRows, attachments,
        [](QWidget *row) { return static_cast<AttachmentRowView *>(row)->attachment.id; },
        [this](const Attachment &attachment) { return makeAttachmentRow(attachment); },
        [this, &opening](QWidget *widget, const Attachment &attachment) -> QWidget * {
            auto *row = static_cast<AttachmentRowView *>(widget);
            // A row's handlers and icon hold their own copies of the attachment, so changing the
            // texts alone would leave them acting on the old one.
            if (row->attachment != attachment) {
                // Changed elsewhere: this row alone is made again, with its texts and icon.
                dropRow(row);
                return makeAttachmentRow(attachment);
            }
            // An empty optional equals no id, so with no photo being opened this is false for all
            // rows.
            const bool isOpening = opening == attachment.id;
            if (isOpening && row->opening == nullptr) {
                row->opening = new Spinner(12, row);
                // Position 1 lies between the open button and the remove button, where
                // makeAttachmentRow puts it too.
                row->line->insertWidget(1, row->opening);
            } else if (!isOpening && row->opening != nullptr) {
                delete row->opening;
                // Null means no spinner; without the reset the next opening would not make one and
                // the next refresh would delete it twice.
                row->opening = nullptr;
            }
            return row;
        });
    for (int i = 0; i < m_attachmentRows.size(); ++i) {
        placeRow(*m_rows, m_attachmentRows.at(i), i);
    }
}

void AttachmentsSection::refreshUploads()
{
    Store *store = m_state.store();
    const QList<FileUpload> uploads = store != nullptr ? store->uploadsOfTask(m_state.task().id) : QList<FileUpload>();
    if (uploads.isEmpty() && m_uploadRows.isEmpty()) {
        return; // another task's upload
    }
    m_uploadRows = keepRows(
        m_uploadRows, uploads, [](QWidget *row) { return static_cast<UploadRowView *>(row)->upload.id; },
        [this](const FileUpload &upload) { return makeUploadRow(upload); },
        [](QWidget *widget, const FileUpload &upload) -> QWidget * {
            auto *row = static_cast<UploadRowView *>(widget);
            // uploadsChanged can come for another upload, so rows whose data is the same are not
            // touched.
            if (row->upload != upload) {
                row->follow(upload);
            }
            return row;
        });
    // With three attachments the first upload goes to position 3.
    const int first = int(m_attachmentRows.size());
    for (int i = 0; i < m_uploadRows.size(); ++i) {
        placeRow(*m_rows, m_uploadRows.at(i), first + i);
    }
}

QWidget *AttachmentsSection::makeAttachmentRow(const Attachment &attachment)
{
    auto *row = new AttachmentRowView(attachment, this);
    auto *layout = new QHBoxLayout(row);
    row->line = layout;
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(8);
    auto *open = new OpenButton(attachment, m_state.store(), row);
    layout->addWidget(open, 1);
    // The handler keeps a copy of the attachment, which stays right because refreshAttachments
    // makes a new row when the attachment changes.
    connect(open, &QAbstractButton::clicked, this,
            [this, attachment] { AttachmentActions::openAttachment(m_state, attachment, m_sources); });
    // A row may be made while its picture is being fetched, for instance when the attachment
    // changes meanwhile; the spinner must then be there from the start.
    if (m_state.openingPhoto() == attachment.id) {
        row->opening = new Spinner(12, row);
        layout->addWidget(row->opening);
    }
    auto *remove = new SoftButton(row);
    remove->setSymbol(QStringLiteral("xmark"), Theme::pixelSize(TextStyle::caption2), Hierarchy::tertiary);
    remove->setFixedSize(18, 18);
    remove->setAccessibleName(QStringLiteral("Remove"));
    remove->setFocusPolicy(Qt::StrongFocus);
    remove->setRevealed(false);
    remove->show();
    layout->addWidget(remove);
    row->remove = remove;
    // Shared by the button and the menu. It only asks the store, looked up at the time of the
    // click; the row itself goes with a later refreshAttachments.
    auto removeIt = [this, attachment] {
        if (Store *store = m_state.store()) {
            store->removeAttachment(attachment);
        }
    };
    connect(remove, &QAbstractButton::clicked, this, removeIt);
    // The label depends on the kind, but both kinds copy the address stored in the attachment.
    row->fillMenu = [this, attachment, removeIt](QMenu &menu) {
        menu.addAction(
            attachment.kind == AttachmentKind::file ? QStringLiteral("Copy File Link") : QStringLiteral("Copy Link"),
            this, [attachment] { AttachmentActions::copyAttachmentLink(attachment, *QGuiApplication::clipboard()); });
        menu.addAction(QStringLiteral("Remove"), this, removeIt);
    };
    return row;
}

QWidget *AttachmentsSection::makeUploadRow(const FileUpload &upload)
{
    return new UploadRowView(upload, this);
}

void AttachmentsSection::followPreview()
{
    const std::optional<QUrl> file = m_state.previewFile();
    if (!file) {
        if (m_preview != nullptr) {
            m_preview->close();
        }
        return;
    }
    if (m_preview != nullptr) {
        m_preview->close();
    }
    // The parent is the whole window, so the preview covers all of it and not just this section.
    m_preview = new PhotoPreview(file->toLocalFile(), window());
    // The dialog can close itself on Escape or Space, and this is how the state learns that no
    // file is shown any more.
    connect(m_preview, &QDialog::finished, this, [this] { m_state.setPreviewFile(std::nullopt); });
    m_preview->show();
    m_preview->activateWindow();
}

} // namespace tandro
