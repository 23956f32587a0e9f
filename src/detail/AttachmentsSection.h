// AttachmentsSection: the task's links and files in the detail: one row per attachment (its site icon or
// thumbnail, title and subtitle; a click opens it, the pointer reveals the remove button, the context menu copies
// or removes), one row per upload in flight, and the link field or the "Add link" and "Attach file" buttons. The
// picture preview opens over the panel when the state names a preview file. Rows are kept per attachment and per
// upload: a change touches only the rows it concerns, so an icon is fetched once and a focused button stays
// focused while uploads report their progress.
#pragma once

#include "detail/AttachmentPreview.h"
#include "model/Attachment.h"
#include "store/FileUpload.h"
#include "ui/SoftButtonStyle.h"

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QProgressBar;
class QVBoxLayout;

namespace tandro {

class DetailViewState;
class Spinner;
class Store;

// The square icon of a row: a link's site icon or a file's thumbnail, loaded from a web address off the frame
// path, with the glyph of its kind while loading or after a failure. Main thread.
class AttachmentIcon final : public QWidget
{
    Q_OBJECT

public:
    enum class Load { none, loading, loaded, failed };

    AttachmentIcon(const Attachment &attachment, qreal size, Store *store, QWidget *parent = nullptr);
    ~AttachmentIcon() override;

    Load load() const { return m_load; }
    // The web address the icon loads from: a link's site icon, an image file's cached or resolved address.
    static std::optional<QUrl> addressFor(const Attachment &attachment);
    QSize sizeHint() const override;

signals:
    void loadChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void start(const QUrl &url);

    Attachment m_attachment;
    qreal m_size;
    QPointer<Store> m_store;
    bool m_started = false;
    Load m_load = Load::none;
    QImage m_image;
    quint64 m_generation = 0;
};

// The picture preview over the panel: fitted to the window, closed by Esc or Space. Main thread.
class PhotoPreview final : public QDialog
{
    Q_OBJECT

public:
    PhotoPreview(const QString &file, QWidget *parent);
    bool hasImage() const { return !m_image.isNull(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QImage m_image;
};

// Main thread.
class AttachmentsSection final : public QWidget
{
    Q_OBJECT

public:
    explicit AttachmentsSection(DetailViewState &state, QWidget *parent = nullptr);

    // Where opening fetches from; the Store's by default.
    void setPreviewSources(PreviewSources sources) { m_sources = std::move(sources); }
    QLineEdit *linkField() const { return m_linkField; }
    QAbstractButton *addLinkButton() const { return m_addLink; }
    QAbstractButton *attachFileButton() const { return m_attachFile; }
    // The rows shown, attachments first, then uploads.
    QList<QWidget *> rows() const;
    PhotoPreview *preview() const { return m_preview; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void refreshAttachments();
    void refreshUploads();
    void retint();
    void showLinkRow();
    void followPreview();
    QWidget *makeAttachmentRow(const Attachment &attachment);
    QWidget *makeUploadRow(const FileUpload &upload);

    DetailViewState &m_state;
    PreviewSources m_sources;
    QVBoxLayout *m_rows;
    // The rows in the order shown, by the attachment or upload each stands for.
    QList<QWidget *> m_attachmentRows;
    QList<QWidget *> m_uploadRows;
    QWidget *m_linkRow;
    QLineEdit *m_linkField;
    QLabel *m_linkGlyph;
    QWidget *m_buttons;
    QAbstractButton *m_addLink;
    QAbstractButton *m_attachFile;
    QPointer<PhotoPreview> m_preview;
};

} // namespace tandro
