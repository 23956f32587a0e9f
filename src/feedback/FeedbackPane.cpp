// The Feature Requests pane.
#include "feedback/FeedbackPane.h"

#include "feedback/FeedbackComposer.h"
#include "feedback/FeedbackPostList.h"
#include "feedback/FeedbackPostSheet.h"
#include "feedback/FeedbackRows.h"
#include "ui/FailureAlert.h"
#include "ui/SegmentedPicker.h"
#include "ui/SettingsForm.h"
#include "ui/SettingsHero.h"
#include "ui/Spinner.h"
#include "ui/SpringAnimation.h"
#include "ui/Symbols.h"
#include "ui/TextLabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <array>

namespace tandro {

namespace {

// Builds the pane's controls and keeps them in step with the board through signals. Input goes to
// the board as a sort, vote, sheet or paging request, and the signals of the board and its model
// then refresh the picker, spinner, empty text and alert. Two cancellable tasks fetch data: the
// load of the current view, started when the pane is shown or the sort changes, and the next page,
// asked for as the list's end comes near. Hiding or destroying the pane cancels both.
constexpr std::array<FeedbackSort, 3> Sorts{FeedbackSort::top, FeedbackSort::newest, FeedbackSort::shipped};

// The position in Sorts doubles as the picker's segment index, so Sorts must list the views in the
// order of the titles given to the picker in the constructor. A sort missing from Sorts selects
// segment 0.
int sortIndex(FeedbackSort sort)
{
    for (int i = 0; i < int(Sorts.size()); ++i) {
        if (Sorts[i] == sort) {
            return i;
        }
    }
    return 0;
}

// Takes its arguments by value, so the coroutine's own frame keeps the guarded pointer and the
// token while it is suspended, even after the lambda that started it is gone. The board isn't
// touched after the await.
QCoro::Task<> runLoad(QPointer<FeedbackBoard> board, CancelToken token)
{
    if (board) {
        co_await board->load(token);
    }
}

QCoro::Task<> runLoadMore(QPointer<FeedbackBoard> board, CancelToken token)
{
    if (board) {
        co_await board->loadMore(token);
    }
}

} // namespace

QString feedbackEmptyText(bool hasLoaded, FeedbackSort sort)
{
    if (!hasLoaded) {
        return QStringLiteral("Loading…");
    }
    return sort == FeedbackSort::shipped ? QStringLiteral("Nothing shipped from the board yet.")
                                         : QStringLiteral("No requests yet. Be the first.");
}

bool feedbackPaneAlertShows(const std::optional<QString> &errorMessage, bool isPostOpen, bool isComposing)
{
    return errorMessage.has_value() && !isPostOpen && !isComposing;
}

FeedbackPane::FeedbackPane(FeedbackBoard *board, QWidget *parent, ReduceMotion *motion)
    : QWidget(parent)
    , m_board(board)
    , m_sortPicker(new SegmentedPicker(QStringLiteral("Sort"),
                                       {feedbackSortTitle(FeedbackSort::top), feedbackSortTitle(FeedbackSort::newest),
                                        feedbackSortTitle(FeedbackSort::shipped)}))
    , m_progress(new Spinner(12))
    , m_suggestButton(new QPushButton(QStringLiteral("Suggest a Feature…")))
    , m_form(new SettingsForm(this))
    , m_emptyRow(new QWidget)
    , m_emptyLabel(new TextLabel(Theme::font(TextStyle::body), Hierarchy::secondary))
    , m_postList(new FeedbackPostList(board->postModel(), nullptr, motion))
    , m_alert(new FailureAlert(AlertTitle, this, [this] { m_board->setErrorMessage(std::nullopt); }))
{
    // The pane becomes the board's owner here, so the board is deleted with the pane's other
    // children, after ~FeedbackPane has cancelled the tasks that use it.
    m_board->setParent(this);
    m_progress->setAccessibleName(QStringLiteral("Loading"));
    m_postList->setAccessibleName(QStringLiteral("Feature requests"));
    paintIcons();

    m_form->addSectionWith(
        new SettingsHero(SettingsPane::feedback, settingsPaneHeaderText(SettingsPane::feedback).value_or(QString())));
    auto *controls = new QWidget;
    auto *controlLine = new QHBoxLayout(controls);
    controlLine->setContentsMargins(0, 0, 0, 0);
    controlLine->addWidget(m_sortPicker, 0, Qt::AlignVCenter);
    controlLine->addWidget(m_progress, 0, Qt::AlignVCenter);
    controlLine->addStretch(1);
    controlLine->addWidget(m_suggestButton, 0, Qt::AlignVCenter);
    m_form->addSection()->addRow(controls);

    m_list = m_form->addSection();
    auto *emptyLine = new QVBoxLayout(m_emptyRow);
    emptyLine->setContentsMargins(SettingsSection::RowPaddingX, 12, SettingsSection::RowPaddingX, 12);
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_emptyLabel->setWordWrap(true);
    emptyLine->addWidget(m_emptyLabel);
    m_list->box()->layout()->addWidget(m_emptyRow);
    m_list->box()->watchRow(m_emptyRow);
    m_list->box()->layout()->addWidget(m_postList);
    m_list->box()->watchRow(m_postList);
    // Qt accepts a tab order only for widgets in the same window, so this comes after both have
    // been placed in the form.
    setTabOrder(m_suggestButton, m_postList);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_form);

    FeedbackPostModel &model = m_board->postModel();
    connect(&model, &QAbstractItemModel::rowsInserted, this, &FeedbackPane::applyEmpty);
    connect(&model, &QAbstractItemModel::rowsRemoved, this, &FeedbackPane::applyEmpty);
    connect(&model, &QAbstractItemModel::modelReset, this, &FeedbackPane::applyEmpty);
    connect(m_postList, &FeedbackPostList::voteRequested, this, [this](const FeedbackPost &post) {
        // The request as its row last showed it, whichever place it holds by then.
        m_board->toggleVote(post);
    });
    connect(m_postList, &FeedbackPostList::openRequested, this, &FeedbackPane::openPost);

    // Scrolling toward the list's end, the list growing or shrinking, and a page landing may each bring the end near.
    QScrollBar *scroll = m_form->verticalScrollBar();
    connect(scroll, &QScrollBar::valueChanged, this, [this] { loadMoreIfNear(true); });
    connect(scroll, &QScrollBar::rangeChanged, this, [this] { loadMoreIfNear(false); });
    // The check waits for the next turn of the event loop, after the board has returned from
    // emitting the signal, instead of starting a task from inside it. With the pane as context,
    // the timer does nothing once the pane is gone.
    connect(m_board, &FeedbackBoard::pagingChanged, this,
            [this] { QTimer::singleShot(0, this, [this] { loadMoreIfNear(false); }); });

    // The clamp keeps an index outside the segments in range: -1 becomes 0 and 5 becomes 2. The
    // load isn't started here but follows from sortChanged.
    connect(m_sortPicker, &SegmentedPicker::activated, this,
            [this](int index) { m_board->setSort(Sorts[std::clamp(index, 0, int(Sorts.size()) - 1)]); });
    connect(m_board, &FeedbackBoard::sortChanged, this, [this] {
        m_sortPicker->setCurrentIndex(sortIndex(m_board->sort()));
        applyEmpty();
        // A sort changed while the pane is hidden loads nothing now; showEvent() starts the load
        // for the sort in force by then.
        if (isVisible()) {
            startLoad();
        }
    });
    connect(m_board, &FeedbackBoard::isLoadingChanged, this, [this] { m_progress->setVisible(m_board->isLoading()); });
    connect(m_board, &FeedbackBoard::hasLoadedChanged, this, &FeedbackPane::applyEmpty);
    connect(m_board, &FeedbackBoard::errorMessageChanged, this, &FeedbackPane::applyAlert);
    connect(m_suggestButton, &QPushButton::clicked, this, &FeedbackPane::openComposer);

    // The signals above report later changes, so the board's present state is applied once by
    // hand.
    m_sortPicker->setCurrentIndex(sortIndex(m_board->sort()));
    m_progress->setVisible(m_board->isLoading());
    applyEmpty();
}

FeedbackPane::~FeedbackPane()
{
    m_loading.cancel();
    m_paging.cancel();
}

int FeedbackPane::rowCount() const
{
    return m_postList->rowCount();
}

void FeedbackPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    startLoad();
}

void FeedbackPane::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_loading.cancel();
    m_paging.cancel();
}

void FeedbackPane::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        paintIcons();
    }
}

void FeedbackPane::paintIcons()
{
    // Tinted in the palette's colour, so a switch between light and dark paints it again.
    m_suggestButton->setIcon(
        QIcon(Symbols::pixmap(u"plus", 12, palette().color(QPalette::ButtonText), devicePixelRatioF())));
}

void FeedbackPane::startLoad()
{
    m_loading.cancel();
    m_paging.cancel();
    m_loading = TaskHandle::start([board = QPointer(m_board)](CancelToken token) { return runLoad(board, token); });
}

void FeedbackPane::loadMoreIfNear(bool byScrolling)
{
    // Scrolling and range changes can call this many times in a row, so a page or view load under
    // way must keep it from starting another.
    if (!isVisible() || !m_board->hasMorePosts() || m_board->isLoadingMore() || m_board->isLoading() ||
        (m_board->hasFailedPage() && !byScrolling)) {
        return;
    }
    // Where the list ends once its rows have grown in: the first page's own motion doesn't bring the end near.
    if (!m_postList->isEndNear(m_postList->contentHeight())) {
        return;
    }
    m_paging.cancel();
    m_paging = TaskHandle::start([board = QPointer(m_board)](CancelToken token) { return runLoadMore(board, token); });
}

void FeedbackPane::applyEmpty()
{
    // Reads everything afresh from the board, so the signals for rows, sort and the loaded flag
    // can call it in whatever order they arrive.
    const bool empty = m_board->posts().isEmpty();
    m_emptyRow->setVisible(empty);
    m_postList->setVisible(!empty);
    m_emptyLabel->setText(feedbackEmptyText(m_board->hasLoaded(), m_board->sort()));
}

void FeedbackPane::applyAlert()
{
    // With a sheet open the alert is told there is no message, while the board keeps its own; when
    // the sheet closes, applyAlert() runs again and shows a message that is still set.
    m_alert->follow(feedbackPaneAlertShows(m_board->errorMessage(), m_openPost.has_value(), m_composer != nullptr)
                        ? m_board->errorMessage()
                        : std::nullopt);
}

void FeedbackPane::openPost(const FeedbackPost &post)
{
    if (m_postSheet || m_composer) {
        return;
    }
    // Set before the sheet is built, so an error the board reports during its construction or
    // presentation is already kept from the pane's alert.
    m_openPost = post.id;
    m_postSheet = new FeedbackPostSheet(*m_board, post.id, this);
    m_postSheet->present(this, [this] {
        // The id is cleared before applyAlert(), which would otherwise still find a post open and
        // withhold the message.
        m_openPost.reset();
        m_postSheet = nullptr;
        applyAlert();
    });
}

void FeedbackPane::openComposer()
{
    if (m_postSheet || m_composer) {
        return;
    }
    m_composer = new FeedbackComposer(*m_board, this);
    m_composer->present(this, [this] {
        m_composer = nullptr;
        applyAlert();
    });
}

} // namespace tandro
