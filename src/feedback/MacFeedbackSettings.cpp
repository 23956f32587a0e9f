// The Feature Requests pane.
#include "feedback/MacFeedbackSettings.h"

#include "feedback/FeedbackRows.h"
#include "feedback/MacFeedbackComposer.h"
#include "feedback/MacFeedbackPostSheet.h"
#include "ui/FailureAlert.h"
#include "ui/MacSettingsHero.h"
#include "ui/SegmentedPicker.h"
#include "ui/SettingsForm.h"
#include "ui/Spinner.h"
#include "ui/SpringAnimation.h"
#include "ui/Symbols.h"
#include "ui/TextLabel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>

namespace tandro {

namespace {

// The order matches the titles given to the sort picker in the constructor, since a picker index
// is used directly as an index into this array. A sort added or moved here must be added or moved
// there too.
constexpr std::array<FeedbackSort, 3> Sorts{FeedbackSort::top, FeedbackSort::newest, FeedbackSort::shipped};

// Looks the sort up in Sorts, so newest gives 1. A sort that isn't listed falls back to 0, the
// first segment, so the picker still gets a valid index.
int sortIndex(FeedbackSort sort)
{
    for (int i = 0; i < int(Sorts.size()); ++i) {
        if (Sorts[i] == sort) {
            return i;
        }
    }
    return 0;
}

const QString OpenAction = QStringLiteral("Open");

// A row reads as a button named by its request's title, with "Open" as its action.
class PaneRowAccessible final : public QAccessibleWidget
{
public:
    explicit PaneRowAccessible(MacFeedbackPaneRow *row)
        : QAccessibleWidget(row, QAccessible::Button)
    {}

    QString text(QAccessible::Text type) const override
    {
        // The text is read from the row on each call, so it follows setPost without any update
        // here. A request with one vote is described as its status title, a comma and "1 vote".
        const auto *row = static_cast<const MacFeedbackPaneRow *>(widget());
        if (type == QAccessible::Name) {
            return row->post().title;
        }
        if (type == QAccessible::Description) {
            return feedbackStatusTitle(row->post().status) + QStringLiteral(", ") +
                   feedbackVoteValue(row->post().votes);
        }
        return QAccessibleWidget::text(type);
    }

    QStringList actionNames() const override { return {OpenAction, pressAction()}; }

    void doAction(const QString &name) override
    {
        // Both listed actions do the same thing as a click: they emit openRequested, which the
        // pane turns into a sheet. Other names are ignored.
        if (name == OpenAction || name == pressAction()) {
            emit static_cast<MacFeedbackPaneRow *>(widget())->openRequested();
        }
    }
};

// Qt asks each installed factory about objects of many classes. Returning null for anything but a
// pane row lets Qt go on to its other factories.
QAccessibleInterface *paneRowAccessible(const QString &, QObject *object)
{
    if (auto *row = qobject_cast<MacFeedbackPaneRow *>(object)) {
        return new PaneRowAccessible(row);
    }
    return nullptr;
}

// A free coroutine rather than a coroutine lambda: its parameters are copied into the coroutine's
// frame, while a lambda's captures would die with the lambda object as soon as startLoad's call
// was over. The board is held weakly and tested before the load begins.
QCoro::Task<> runLoad(QPointer<FeedbackBoard> board, CancelToken token)
{
    if (board) {
        co_await board->load(token);
    }
}

} // namespace

// Until the first load is done an empty list proves nothing, so it reads as loading whatever the
// sort. After that, the shipped list gets its own wording because an empty one doesn't mean the
// board has no requests.
QString feedbackEmptyText(bool hasLoaded, FeedbackSort sort)
{
    if (!hasLoaded) {
        return QStringLiteral("Loading…");
    }
    return sort == FeedbackSort::shipped ? QStringLiteral("Nothing shipped from the board yet.")
                                         : QStringLiteral("No requests yet. Be the first.");
}

// Holds the pane's alert back while a sheet is up. The error itself stays on the board, and both
// sheets' closing callbacks call applyAlert, so one that is still set shows then.
bool feedbackPaneAlertShows(const std::optional<QString> &errorMessage, bool isPostOpen, bool isComposing)
{
    return errorMessage.has_value() && !isPostOpen && !isComposing;
}

MacFeedbackPaneRow::MacFeedbackPaneRow(const FeedbackPost &post, std::function<void()> onVote, QWidget *parent)
    : QWidget(parent)
    , m_row(new FeedbackPostRow(post, std::move(onVote), this))
{
    // A function-local static runs its initializer once, so the factory is installed with the
    // first row and not again for each later one.
    static const bool installed = [] {
        QAccessible::installFactory(paneRowAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    auto *chevron = new QLabel(this);
    const int side = Theme::pixelSize(TextStyle::caption);
    chevron->setPixmap(
        Symbols::pixmap(u"chevron.right", side, Theme::label(palette(), Hierarchy::tertiary), devicePixelRatioF()));
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(SettingsSection::RowPaddingX, 6, SettingsSection::RowPaddingX, 6);
    line->setSpacing(8);
    line->addWidget(m_row, 1, Qt::AlignVCenter);
    line->addWidget(chevron, 0, Qt::AlignVCenter);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

const FeedbackPost &MacFeedbackPaneRow::post() const
{
    return m_row->post();
}

void MacFeedbackPaneRow::setPost(const FeedbackPost &post)
{
    m_row->setPost(post);
}

void MacFeedbackPaneRow::mousePressEvent(QMouseEvent *event)
{
    // Remembers whether the press was a left one, for the release to check. Accepting the event
    // keeps it from travelling on to the parent widget.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void MacFeedbackPaneRow::mouseReleaseEvent(QMouseEvent *event)
{
    // A click counts only if it both began and ended on this row with the left button, so dragging
    // off the row before letting go cancels it.
    const bool open = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    // Cleared before the signal goes out, so whatever the slot opens finds no press left over.
    m_pressed = false;
    event->accept();
    if (open) {
        emit openRequested();
    }
}

void MacFeedbackPaneRow::keyPressEvent(QKeyEvent *event)
{
    // The keypad's Enter arrives with KeypadModifier set, so that bit is masked out first.
    // Ctrl+Return still counts as modified and goes to the base class.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        event->accept();
        emit openRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MacFeedbackPaneRow::paintEvent(QPaintEvent *)
{
    // Only the focus ring is drawn here; the child widgets paint the rest.
    if (!hasFocus()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Theme::accent(palette()), 2));
    painter.setBrush(Qt::NoBrush);
    // The 2-pixel pen is centred on a path inset by 2, so the ring covers from 1 to 3 pixels
    // inside the edge and isn't clipped.
    painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 6, 6);
}

// Builds the pane and then binds it to the board: the model's signals keep m_rows in step with the
// posts, and the board's own signals drive the picker, spinner, empty text and alert. The alert's
// callback clears the board's error, which comes back through errorMessageChanged to applyAlert.
MacFeedbackSettings::MacFeedbackSettings(FeedbackBoard *board, QWidget *parent)
    : QWidget(parent)
    , m_board(board)
    , m_sortPicker(new SegmentedPicker(QStringLiteral("Sort"),
                                       {feedbackSortTitle(FeedbackSort::top), feedbackSortTitle(FeedbackSort::newest),
                                        feedbackSortTitle(FeedbackSort::shipped)}))
    , m_progress(new Spinner(12))
    , m_suggestButton(new QPushButton(QStringLiteral("Suggest a Feature…")))
    , m_emptyRow(new QWidget)
    , m_emptyLabel(new TextLabel(Theme::font(TextStyle::body), Hierarchy::secondary))
    , m_alert(new FailureAlert(AlertTitle, this, [this] { m_board->setErrorMessage(std::nullopt); }))
{
    // The pane takes ownership: the board is deleted along with its other children.
    m_board->setParent(this);
    m_progress->setAccessibleName(QStringLiteral("Loading"));
    m_suggestButton->setIcon(
        QIcon(Symbols::pixmap(u"plus", 12, palette().color(QPalette::ButtonText), devicePixelRatioF())));

    auto *form = new SettingsForm(this);
    form->addSectionWith(new MacSettingsHero(MacSettingsPane::feedback,
                                             settingsPaneHeaderText(MacSettingsPane::feedback).value_or(QString())));
    auto *controls = new QWidget;
    auto *controlLine = new QHBoxLayout(controls);
    controlLine->setContentsMargins(0, 0, 0, 0);
    controlLine->addWidget(m_sortPicker, 0, Qt::AlignVCenter);
    controlLine->addWidget(m_progress, 0, Qt::AlignVCenter);
    controlLine->addStretch(1);
    controlLine->addWidget(m_suggestButton, 0, Qt::AlignVCenter);
    form->addSection()->addRow(controls);

    m_list = form->addSection();
    auto *emptyLine = new QVBoxLayout(m_emptyRow);
    emptyLine->setContentsMargins(SettingsSection::RowPaddingX, 12, SettingsSection::RowPaddingX, 12);
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_emptyLabel->setWordWrap(true);
    emptyLine->addWidget(m_emptyLabel);
    // The empty row is added before any request row, and the insertions below count on it holding
    // slot 0 of this layout. It is hidden rather than removed when there are requests.
    m_list->box()->layout()->addWidget(m_emptyRow);
    m_list->box()->watchRow(m_emptyRow);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(form);

    FeedbackPostModel &model = m_board->postModel();
    connect(&model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { insertRows(first, last); });
    connect(&model, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex &, int first, int last) { removeRows(first, last); });
    connect(&model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &from, const QModelIndex &to) { changeRows(from.row(), to.row()); });
    connect(&model, &QAbstractItemModel::modelReset, this, &MacFeedbackSettings::resetRows);

    // The index is clamped before the lookup, so -1 would select the first sort and 3 the last.
    connect(m_sortPicker, &SegmentedPicker::activated, this,
            [this](int index) { m_board->setSort(Sorts[std::clamp(index, 0, int(Sorts.size()) - 1)]); });
    connect(m_board, &FeedbackBoard::sortChanged, this, [this] {
        m_sortPicker->setCurrentIndex(sortIndex(m_board->sort()));
        applyEmpty();
        // A hidden pane doesn't load on a sort change; showEvent starts a load when it next
        // appears.
        if (isVisible()) {
            startLoad();
        }
    });
    connect(m_board, &FeedbackBoard::isLoadingChanged, this, [this] { m_progress->setVisible(m_board->isLoading()); });
    connect(m_board, &FeedbackBoard::hasLoadedChanged, this, &MacFeedbackSettings::applyEmpty);
    connect(m_board, &FeedbackBoard::errorMessageChanged, this, &MacFeedbackSettings::applyAlert);
    connect(m_suggestButton, &QPushButton::clicked, this, &MacFeedbackSettings::openComposer);

    // The connections above report only later changes, so the state the board already has is
    // applied once by hand. resetRows also sets the empty row and the tab order.
    m_sortPicker->setCurrentIndex(sortIndex(m_board->sort()));
    m_progress->setVisible(m_board->isLoading());
    resetRows();
}

MacFeedbackSettings::~MacFeedbackSettings()
{
    // The load is cancelled here, before the base destructor deletes the board as a child.
    m_loading.cancel();
}

void MacFeedbackSettings::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    startLoad();
}

void MacFeedbackSettings::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_loading.cancel();
}

void MacFeedbackSettings::startLoad()
{
    // Cancelling first means a quick change of sort, or showing the pane again, replaces the
    // running load instead of adding a second one beside it.
    m_loading.cancel();
    m_loading = TaskHandle::start([board = QPointer(m_board)](CancelToken token) { return runLoad(board, token); });
}

MacFeedbackPaneRow *MacFeedbackSettings::makeRow(const FeedbackPost &post)
{
    // The row is built without a vote callback because the callback needs the row's own pointer,
    // which exists only after this line.
    auto *row = new MacFeedbackPaneRow(post, {}, m_list->box());
    // The vote acts on the row's request as last shown, whichever place it holds by then.
    row->row()->setOnVote([board = QPointer(m_board), row] {
        if (board) {
            board->toggleVote(row->post());
        }
    });
    connect(row, &MacFeedbackPaneRow::openRequested, this, [this, row] { openPost(row->post()); });
    m_list->box()->watchRow(row);
    return row;
}

void MacFeedbackSettings::insertRows(int first, int last)
{
    // The model has already taken in the new posts when rowsInserted arrives, so posts[index] is
    // the inserted request. Going upward keeps each index right for m_rows as well.
    auto *box = static_cast<QVBoxLayout *>(m_list->box()->layout());
    const QList<FeedbackPost> &posts = m_board->posts();
    for (int index = first; index <= last; ++index) {
        MacFeedbackPaneRow *row = makeRow(posts[index]);
        m_rows.insert(index, row);
        // Slot 0 is the empty row, so request 0 goes to slot 1 and request 4 to slot 5.
        box->insertWidget(1 + index, row);
        grow(row);
    }
    applyEmpty();
    restackTabOrder();
}

void MacFeedbackSettings::removeRows(int first, int last)
{
    // Runs backwards so that taking a row doesn't shift those still to be taken: for 1 to 3 it
    // takes 3, then 2, then 1.
    for (int index = last; index >= first; --index) {
        MacFeedbackPaneRow *row = m_rows.takeAt(index);
        // Hiding takes the row off the screen at once, while deleteLater puts off its destruction
        // until control is back in the event loop, in case one of its own signals led here.
        row->hide();
        row->deleteLater();
    }
    applyEmpty();
    restackTabOrder();
}

void MacFeedbackSettings::changeRows(int first, int last)
{
    const QList<FeedbackPost> &posts = m_board->posts();
    for (int index = first; index <= last && index < m_rows.size(); ++index) {
        m_rows[index]->setPost(posts[index]);
    }
}

void MacFeedbackSettings::resetRows()
{
    // A load keeps the row of every request it lists again, so the focus and the vote button's look stay put.
    QHash<QUuid, MacFeedbackPaneRow *> kept;
    for (MacFeedbackPaneRow *row : std::as_const(m_rows)) {
        kept.insert(row->post().id, row);
    }
    auto *box = static_cast<QVBoxLayout *>(m_list->box()->layout());
    QList<MacFeedbackPaneRow *> next;
    for (const FeedbackPost &post : m_board->posts()) {
        // Taking the row out of the map marks it as reused, so what is left after the loop is what
        // the board no longer lists. With rows A, B, C and new posts C, A, D, the rows of C and A
        // are kept, D gets a new one and B's goes.
        MacFeedbackPaneRow *row = kept.take(post.id);
        if (row == nullptr) {
            row = makeRow(post);
        } else {
            row->setPost(post);
            // A kept row leaves its old slot here and is put back below in the new order; the
            // widget itself lives on.
            box->removeWidget(row);
        }
        next.append(row);
    }
    for (MacFeedbackPaneRow *gone : std::as_const(kept)) {
        box->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    m_rows = next;
    for (int index = 0; index < m_rows.size(); ++index) {
        box->insertWidget(1 + index, m_rows[index]);
        m_rows[index]->show();
    }
    applyEmpty();
    restackTabOrder();
}

void MacFeedbackSettings::grow(MacFeedbackPaneRow *row)
{
    // Nobody would see the motion in a hidden pane, so the row simply stays at its full height.
    if (!isVisible()) {
        return;
    }
    auto *growth = new SpringAnimation(row, Spring::quick(), 0.0);
    connect(growth, &QVariantAnimation::valueChanged, row, [row](const QVariant &value) {
        const int full = row->sizeHint().height();
        // The height is measured again at each step in case it changes during the motion. With a
        // full height of 60, a value of 0.5 gives 30, and an overshoot to 1.05 gives 63, clamped
        // to 60.
        row->setMaximumHeight(std::clamp(int(value.toDouble() * full), 0, full));
    });
    auto settle = [row, growth] {
        // Lifting the limit lets the row grow later, for example when its title wraps onto another
        // line.
        row->setMaximumHeight(QWIDGETSIZE_MAX);
        growth->deleteLater();
    };
    connect(growth, &QAbstractAnimation::finished, row, settle);
    row->setMaximumHeight(0);
    growth->animateTo(1.0);
    // If the animation isn't running after animateTo, the row mustn't be left at height 0, so it
    // is settled directly. Settling twice does no harm: the limit is set to the same value and a
    // repeated deleteLater has no further effect.
    if (growth->state() != QAbstractAnimation::Running) {
        settle();
    }
}

void MacFeedbackSettings::applyEmpty()
{
    // Depends on m_rows, so callers that add or remove rows call this after updating the list.
    m_emptyRow->setVisible(m_rows.isEmpty());
    m_emptyLabel->setText(feedbackEmptyText(m_board->hasLoaded(), m_board->sort()));
}

void MacFeedbackSettings::applyAlert()
{
    m_alert->follow(feedbackPaneAlertShows(m_board->errorMessage(), m_openPost.has_value(), m_composer != nullptr)
                        ? m_board->errorMessage()
                        : std::nullopt);
}

// Links the whole chain anew: the suggest button, row 0, its vote button, row 1, its vote button
// and so on. Without it, Tab would follow the order in which the widgets were created, not the
// order on screen.
void MacFeedbackSettings::restackTabOrder()
{
    QWidget *previous = m_suggestButton;
    for (MacFeedbackPaneRow *row : std::as_const(m_rows)) {
        setTabOrder(previous, row);
        setTabOrder(row, row->row()->voteButton());
        previous = row->row()->voteButton();
    }
}

void MacFeedbackSettings::openPost(const FeedbackPost &post)
{
    // One sheet at a time: a second request to open is dropped while either sheet is up.
    if (m_postSheet || m_composer) {
        return;
    }
    m_openPost = post.id;
    m_postSheet = new MacFeedbackPostSheet(*m_board, post.id, this);
    m_postSheet->present(this, [this] {
        // The state is cleared before applyAlert because that call reads m_openPost to decide
        // whether the alert may show.
        m_openPost.reset();
        m_postSheet = nullptr;
        applyAlert();
    });
}

void MacFeedbackSettings::openComposer()
{
    if (m_postSheet || m_composer) {
        return;
    }
    m_composer = new MacFeedbackComposer(*m_board, this);
    m_composer->present(this, [this] {
        // Cleared first for the same reason: a composer pointer still set would keep the alert
        // hidden, and would block the next sheet too.
        m_composer = nullptr;
        applyAlert();
    });
}

} // namespace tandro
