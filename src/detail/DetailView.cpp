// The task detail pane: its frame, its left column's sections, drops, the file dialog and the composer's scroll.
#include "detail/DetailView.h"

#include "detail/AttachmentsSection.h"
#include "detail/CompletionNoteSection.h"
#include "detail/DelegationComposer.h"
#include "detail/DetailFooter.h"
#include "detail/DetailHeader.h"
#include "detail/DetailTexts.h"
#include "detail/DetailViewState.h"
#include "detail/NotesField.h"
#include "detail/NotesText.h"
#include "detail/PropertyColumn.h"
#include "detail/RunStatusSection.h"
#include "detail/ScheduledSendLine.h"
#include "detail/TitleField.h"
#include "detail/TransitionBox.h"
#include "store/Store.h"
#include "ui/CursorAnchor.h"
#include "ui/Divider.h"
#include "ui/LineLimitedLabel.h"
#include "ui/SpringAnimation.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"
#include "workspace/WorkspaceController.h"

#include <QChildEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

namespace tandro {
namespace {

constexpr int ColumnSide = 26;     // the left column's sections, in from its sides
constexpr int ColumnEnd = 20;      // above the first section and below the last
constexpr int SectionSpacing = 16; // between two sections

// The right column's ground: the primary colour at 1.8 %.
class TintedColumn final : public QWidget
{
public:
    explicit TintedColumn(QWidget *parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Theme::withOpacity(palette().color(QPalette::Text), 0.018));
    }
};

QScrollArea *scrollColumn(QWidget *parent)
{
    auto *area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setAttribute(Qt::WA_TranslucentBackground);
    area->viewport()->setAutoFillBackground(false);
    return area;
}

// Drops are taken as copies only: a source that offers nothing but a move would delete its file once it landed.
bool takesDrop(const QDropEvent *event)
{
    return event->mimeData()->hasUrls() && (event->possibleActions() & Qt::CopyAction) != 0;
}

void takeAsCopy(QDropEvent *event)
{
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

QWidget *host(QWidget *parent)
{
    auto *widget = new QWidget(parent);
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    widget->hide();
    return widget;
}

// The text of a field, read from the Store by the task's id (else the pane's copy) and written back through
// updateTask. It holds no pointer into the pane, which may be gone when a field still editing writes its draft.
NotesField::Binding taskTextBinding(QPointer<Store> store, const TaskItem &fallback, QString TaskItem::*field)
{
    return {[store, fallback, field] {
                const std::optional<TaskItem> stored = store != nullptr ? store->task(fallback.id) : std::nullopt;
                return stored.value_or(fallback).*field;
            },
            [store, id = fallback.id, field](const QString &text) {
                if (store == nullptr) {
                    return;
                }
                if (std::optional<TaskItem> stored = store->task(id)) {
                    (*stored).*field = text;
                    store->updateTask(*stored);
                }
            }};
}

// Shows a host while any of its lines shows: each line hides itself when it has nothing to say, and a hidden host
// takes no room (nor the column's spacing) under the title.
class FollowsLines final : public QObject
{
public:
    explicit FollowsLines(QWidget *host)
        : QObject(host)
        , m_host(host)
    {
        host->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_host && event->type() == QEvent::ChildAdded) {
            QObject *child = static_cast<QChildEvent *>(event)->child();
            if (child->isWidgetType()) {
                child->installEventFilter(this);
            }
        } else if (watched != m_host &&
                   (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)) {
            follow();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void follow()
    {
        const QList<QWidget *> lines = m_host->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        m_host->setVisible(std::any_of(lines.cbegin(), lines.cend(), [](const QWidget *line) {
            // A line not told to hide shows with its host.
            return !line->testAttribute(Qt::WA_WState_ExplicitShowHide) || !line->isHidden();
        }));
    }

    QWidget *m_host;
};

} // namespace

DetailView::DetailView(const TaskItem &task, WorkspaceController &controller, std::function<void()> close,
                       DetailEnvironment environment, QWidget *parent)
    : QWidget(parent)
    , m_controller(&controller)
    , m_close(std::move(close))
    , m_environment(environment)
    , m_state(new DetailViewState(task, controller, this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAcceptDrops(true);
    auto *frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(0);

    m_header = new DetailHeader(
        controller, environment.shortcutStore(), [this] { this->close(); }, this, environment.motion);
    frame->addWidget(m_header);
    frame->addWidget(new Divider(Qt::Horizontal, 0.5, 0, this));

    auto *body = new QHBoxLayout();
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(makeLeftColumn(), 1);
    body->addWidget(new Divider(Qt::Vertical, 0.5, 0, this));
    body->addWidget(makeRightColumn());
    frame->addLayout(body, 1);

    m_footer = new DetailFooter(controller, environment.shortcutStore(), this, environment.motion);
    frame->addWidget(m_footer);
    for (QWidget *child : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        routeDrops(child);
    }

    connect(m_state, &DetailViewState::taskChanged, this, &DetailView::taskChanged);
    connect(m_state, &DetailViewState::blockedTasksChanged, this, &DetailView::refreshBlocks);
    connect(m_state, &DetailViewState::composerRouteChanged, this, &DetailView::composerChanged);
    connect(m_state, &DetailViewState::isDelegatingChanged, this,
            [this] { m_footer->setDelegating(m_state->isDelegating()); });
    m_footer->setDelegating(m_state->isDelegating()); // a send of this task may have outlived an earlier pane
    connect(m_state, &DetailViewState::notesEditRequestChanged, this,
            [this] { m_notes->setEditRequest(m_state->notesEditRequest()); });
    connect(m_state, &DetailViewState::importingFilesChanged, this, &DetailView::importingFilesChanged);
    connect(&controller, &WorkspaceController::delegateComposerChanged, this, &DetailView::scrollToComposer);
    connect(&controller, &WorkspaceController::editingTaskChanged, this, [this] {
        if (m_controller != nullptr && m_controller->editingTask() != m_state->task().id) {
            leave(); // closed, or another task took its place
        }
    });

    // The panel's key handling takes Esc first (the composer, then the pane); this serves where none runs.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this, this, [this] {
        if (m_controller != nullptr && m_controller->delegateComposer()) {
            m_controller->setDelegateComposer(std::nullopt);
        } else {
            this->close();
        }
    });
    escape->setContext(Qt::WidgetWithChildrenShortcut);

    setTabOrder(m_header->backButton(), m_header->actionsButton());
    setTabOrder(m_header->actionsButton(), m_title);
    setTabOrder(m_title, m_notes->view());

    m_header->setTask(m_state->task());
    refreshBlocks();
    composerChanged();
}

DetailView::~DetailView()
{
    leave();
    // The widgets go while the state still stands: the notes field writes its last edit as it goes, and the
    // composer hears that write from the Store and reads the state. This view, half gone, hears nothing more.
    m_state->disconnect(this);
    if (m_controller != nullptr) {
        m_controller->disconnect(this);
    }
    qDeleteAll(findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
}

QWidget *DetailView::makeLeftColumn()
{
    m_left = scrollColumn(this);
    auto *content = new QWidget(m_left);
    content->setAttribute(Qt::WA_TranslucentBackground);
    // Given to the scroll area while empty: it sizes its widget at once, which would lay out every text in it at a
    // width it will never have.
    m_left->setWidget(content);
    content->setAutoFillBackground(false); // the scroll area turned it on: the panel's glass shows through
    // The body style, set before the notes are made so they are drawn once in it.
    content->setFont(Theme::font(TextStyle::body));
    // The sections stand 26 in from the sides. The composer's card lines up with them, and its shadow spreads over
    // those sides and below the card: its box spans the column with the shadow's room on every side.
    const QMargins room = DelegationComposer::shadowRoom();
    auto *page = new QVBoxLayout(content);
    page->setContentsMargins(ColumnSide - room.left(), 0, ColumnSide - room.right(), 0);
    page->setSpacing(0);
    page->setAlignment(Qt::AlignTop);
    m_column = new QVBoxLayout;
    m_column->setContentsMargins(room.left(), ColumnEnd, room.right(), 0);
    m_column->setSpacing(SectionSpacing);
    page->addLayout(m_column);

    const TaskItem task = m_state->boundTask();
    m_title = new TitleField(content);
    m_title->setTitle(task.title);
    m_title->moveCursor(QTextCursor::End);
    connect(m_title, &TitleField::titleEdited, this, [this](const QString &title) {
        TaskItem edited = m_state->boundTask();
        edited.title = title;
        m_state->writeTask(edited);
    });
    connect(m_title, &TitleField::submitted, this, &DetailView::close);
    connect(m_title, &TitleField::tabPressed, this,
            [this] { m_state->setNotesEditRequest(m_state->notesEditRequest() + 1); });
    // The caret goes into the title, at its end, once the pane shows.
    new CursorAnchor(m_title, m_state->store() != nullptr ? m_state->store()->clock() : SteadyClock::system());
    m_column->addWidget(m_title);

    m_runLines = host(content);
    new FollowsLines(m_runLines);
    m_runLines->layout()->addWidget(new RunStatusSection(*m_state, m_environment, m_runLines));
    m_column->addWidget(m_runLines);
    m_sendLines = new ScheduledSendLines(*m_state, m_environment, content);
    m_column->addWidget(m_sendLines);

    m_notes = new NotesField(
        taskTextBinding(m_state->store(), task, &TaskItem::notes), QStringLiteral("Notes"), false, false, [](bool) {},
        content);
    m_notes->setFont(Theme::font(TextStyle::body));
    m_column->addWidget(m_notes);

    m_completion = new CompletionNoteSection(*m_state, content);
    m_column->addWidget(m_completion);

    m_attachments = host(content);
    m_attachments->layout()->addWidget(new AttachmentsSection(*m_state, m_attachments));
    m_attachments->show();
    m_column->addWidget(m_attachments);

    m_blocks = new QWidget(content);
    auto *blocks = new QVBoxLayout(m_blocks);
    blocks->setContentsMargins(0, 0, 0, 0);
    blocks->setSpacing(4);
    auto *blocksHeading = new TextLabel(Theme::font(TextStyle::caption), Hierarchy::tertiary, m_blocks);
    blocksHeading->setText(QStringLiteral("Blocks"));
    blocks->addWidget(blocksHeading);
    m_blocksTitles = new LineLimitedLabel(Theme::font(TextStyle::callout), Hierarchy::secondary, 3, m_blocks);
    blocks->addWidget(m_blocksTitles);
    m_column->addWidget(m_blocks);

    m_composerBox = new TransitionBox(TransitionBox::Edge::bottom, false, m_environment.motion, content);
    m_composer = host(m_composerBox);
    m_composer->setObjectName(QStringLiteral("delegate-instructions"));
    m_composerCard = new DelegationComposer(*m_state, m_environment, m_composer);
    m_composer->layout()->addWidget(m_composerCard);
    m_composerBox->setContent(m_composer);
    // The card starts a section's spacing below the last section, its shadow's room above it included; the column
    // ends as far below the last section whether the composer is there or not.
    page->addSpacing(SectionSpacing - room.top());
    page->addWidget(m_composerBox);
    page->addSpacing(ColumnEnd - (SectionSpacing - room.top()));
    return m_left;
}

QWidget *DetailView::makeRightColumn()
{
    auto *column = new TintedColumn(this);
    column->setFixedWidth(RightColumnWidth);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    m_right = scrollColumn(column);
    m_properties = new QWidget(m_right);
    m_properties->setAttribute(Qt::WA_TranslucentBackground);
    auto *properties = new QVBoxLayout(m_properties);
    properties->setContentsMargins(0, 0, 0, 0);
    properties->setSpacing(0);
    properties->setAlignment(Qt::AlignTop);
    properties->addWidget(new PropertyColumn(*m_state, m_properties, m_environment.motion));
    m_right->setWidget(m_properties);
    m_properties->setAutoFillBackground(false);
    layout->addWidget(m_right);
    return column;
}

QFileDialog *DetailView::fileDialog() const
{
    return m_fileDialog.data();
}

void DetailView::close()
{
    const std::function<void()> close = m_close; // the close may delete the pane
    if (close) {
        close();
    }
}

void DetailView::taskChanged()
{
    const TaskItem &task = m_state->task();
    m_header->setTask(task);
    m_title->setTitle(task.title);
    m_notes->refresh();
}

void DetailView::refreshBlocks()
{
    const QStringList titles = m_state->blockedTitles();
    m_blocks->setVisible(!titles.isEmpty());
    m_blocksTitles->setText(detailTexts::blocksLine(titles));
}

void DetailView::composerChanged()
{
    // Chosen or closed, the composer comes and goes along the standard spring; a route gone from the Store takes
    // its card away with the Store's change; before the pane shows, nothing moves.
    const std::optional<QUuid> chosen = m_controller != nullptr ? m_controller->delegateComposer() : std::nullopt;
    const Spring *spring = !m_shownOnce ? nullptr : chosen != m_shownComposer ? &Spring::standard() : Spring::ambient();
    m_shownComposer = chosen;
    m_composerBox->setPresent(m_state->composerRoute().has_value(), spring);
}

void DetailView::scrollToComposer()
{
    m_state->resetComposerEntries(); // every change of route starts from an empty composer
    restoreFailedEntries(*m_state);  // … unless a send to that route failed and left its entries
    composerChanged();
    if (m_controller == nullptr || !m_controller->delegateComposer() || !m_composerBox->isPresent() ||
        !m_composerBox->isVisible()) {
        return;
    }
    QWidget *content = m_left->widget();
    content->layout()->activate();
    content->adjustSize();
    QScrollBar *bar = m_left->verticalScrollBar();
    bar->setRange(0, std::max(0, content->height() - m_left->viewport()->height()));
    // The card ends at the foot of the visible area, with its shadow.
    const int target = std::clamp(m_composerBox->geometry().bottom() + 1 - m_left->viewport()->height(), bar->minimum(),
                                  bar->maximum());
    if (m_scroll == nullptr) {
        m_scroll = new SpringAnimation(m_left, Spring::standard(), double(bar->value()), m_environment.motion);
        connect(m_scroll, &QVariantAnimation::valueChanged, this,
                [bar](const QVariant &value) { bar->setValue(int(std::round(value.toDouble()))); });
    }
    m_scroll->jumpTo(double(bar->value()));
    m_scroll->animateTo(double(target));
    bar->setValue(int(std::round(m_scroll->value().toDouble())));
}

void DetailView::importingFilesChanged()
{
    if (!m_state->importingFiles()) {
        if (m_fileDialog != nullptr) {
            m_fileDialog->close();
        }
        return;
    }
    if (m_fileDialog != nullptr) {
        return;
    }
    // Parented to the panel so it stays above it; window-modal and answered by signals, so the pane may go while
    // it is up without a nested event loop running on.
    auto *dialog = new QFileDialog(window(), QStringLiteral("Attach Files"));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QFileDialog::urlsSelected, this,
            [this](const QList<QUrl> &urls) { m_state->attachImportedFiles(urls); });
    connect(dialog, &QDialog::finished, this, [this] { m_state->setImportingFiles(false); });
    m_fileDialog = dialog;
    dialog->open();
}

void DetailView::routeDrops(QWidget *widget)
{
    widget->installEventFilter(this); // hears its children added later, too
    for (QWidget *each : widget->findChildren<QWidget *>()) {
        each->installEventFilter(this);
    }
}

bool DetailView::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ChildAdded:
    case QEvent::ChildPolished: { // a popover, a window of its own, is announced to its parent only here
        QObject *child = static_cast<QChildEvent *>(event)->child();
        if (child->isWidgetType()) {
            routeDrops(static_cast<QWidget *>(child));
        }
        break;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDragMoveEvent *>(event);
        if (drag->mimeData()->hasUrls()) {
            dragMoveEvent(drag);
            return true;
        }
        break;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        if (drop->mimeData()->hasUrls()) {
            dropEvent(drop);
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void DetailView::dragEnterEvent(QDragEnterEvent *event)
{
    dragMoveEvent(event);
}

void DetailView::dragMoveEvent(QDragMoveEvent *event)
{
    // No highlight while a drag hovers: the pane only says it takes addresses.
    if (takesDrop(event)) {
        takeAsCopy(event);
    } else {
        event->ignore();
    }
}

void DetailView::dropEvent(QDropEvent *event)
{
    if (takesDrop(event) && m_state->attachDroppedURLs(event->mimeData()->urls())) {
        takeAsCopy(event);
    } else {
        event->ignore();
    }
}

void DetailView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_shownOnce) {
        m_state
            ->clearComposerAndNotice(); // before it counts as shown: the composer of an earlier pane just isn't there
        m_shownOnce = true;
    }
}

void DetailView::leave()
{
    if (m_gone) {
        return;
    }
    m_gone = true;
    m_state->clearComposerAndNotice();
    // The dialog belongs to the panel, not the pane: left up, its choice would go nowhere.
    if (m_fileDialog != nullptr) {
        m_fileDialog->disconnect(this);
        m_fileDialog->reject();
    }
}

} // namespace tandro
