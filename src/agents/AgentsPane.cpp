// The Agents pane.
#include "agents/AgentsPane.h"

#include "agents/AgentsPaneRules.h"
#include "agents/ProjectFolderRows.h"
#include "agents/RevealedKeySheet.h"
#include "agents/RouteEditor.h"
#include "agents/ScheduledSends.h"
#include "listener/DelegateListenerController.h"
#include "platform/Errors.h"
#include "platform/SiteLinks.h"
#include "platform/Text.h"
#include "store/Store.h"
#include "ui/AgentLogo.h"
#include "ui/CheckAction.h"
#include "ui/FailureAlert.h"
#include "ui/RowFill.h"
#include "ui/SettingsForm.h"
#include "ui/SettingsHero.h"
#include "ui/SpringAnimation.h"
#include "ui/Symbols.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"
#include "workspace/WorkspaceController.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <utility>

namespace tandro {

namespace {

// Builds the pane where assistants are connected, keys made and delegation routes managed, and
// keeps it in step with the current Store. attachStore connects the Store's change signals to the
// refresh methods, which rebuild the rows from its lists; user actions go to the Store, and the
// rows follow when it signals a change. A removed route can stay in the model as a leaving row
// while a spring shrinks it, and the methods that do this share m_leaving. Loading runs as a
// coroutine tied to the pane's visibility, while key creation guards itself with QPointers.
constexpr int PanePaddingX = 12;
constexpr qreal MarkSize = 16;

// A label above a caption line, as the switch and the entries show.
QWidget *twoLines(const QString &title, TextLabel *second)
{
    // The caller may keep `second` and change its text later, as refreshSchedule does with the
    // waiting summary. The layout makes both labels children of the returned box, which has no
    // parent until the caller places it.
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto *first = new TextLabel(Theme::font(TextStyle::body), Hierarchy::primary);
    first->setText(title);
    column->addWidget(first);
    second->setWordWrap(true);
    column->addWidget(second);
    return box;
}

// Fetches the lists one after another for showEvent. Nothing is returned: the pane learns of new
// data through the Store's change signals. The parameters are taken by value because the coroutine
// outlives the call that started it, and the QPointer turns null if the controller is destroyed
// during a wait.
QCoro::Task<> loadLists(QPointer<WorkspaceController> controller, CancelToken token)
{
    // Each step takes the Store as it is then: a sign-out between steps skips the rest.
    auto store = [&controller]() -> Store * { return controller ? controller->store() : nullptr; };
    if (Store *current = store()) {
        co_await current->loadAgentKeys(token);
    }
    // hideEvent may have cancelled during the wait; checking before each further step keeps a
    // hidden pane from starting another request.
    token.throwIfCancelled();
    if (Store *current = store()) {
        co_await current->loadWebhooks(token);
    }
    token.throwIfCancelled();
    if (Store *current = store()) {
        co_await current->loadScheduledDelegations(token);
    }
    token.throwIfCancelled();
    // This load takes no token, so the check just above is the last point at which a cancel is
    // noticed here.
    if (Store *current = store()) {
        co_await current->loadProjectFolders();
    }
}

// Makes a key and reports at most once: `shown` with the key, `failed` with a sentence, or neither
// when the Store is gone, the task was cancelled or the pane has closed. The callbacks use the
// pane without a check of their own, so the test of `pane` after the wait must stay ahead of both.
QCoro::Task<> runCreateKey(QPointer<AgentsPane> pane, QPointer<Store> store, QString name,
                           std::function<void(const QString &key)> shown,
                           std::function<void(const QString &failure)> failed)
{
    QString key;
    std::optional<QString> failure;
    try {
        if (!store) {
            co_return;
        }
        key = co_await store->createAgentKey(name);
    } catch (const CancelledError &) {
        // Handlers are tried in order, so the general one for std::exception has to come last. A
        // cancel ends quietly, since it is no failure to report.
        co_return;
    } catch (const AppError &error) {
        failure = error.message();
    } catch (const std::exception &) {
        failure = QStringLiteral("Tandro couldn't save that. Please try again.");
    }
    // A key made after the pane closed stays in the list and is never shown.
    if (!pane) {
        co_return;
    }
    if (failure) {
        failed(*failure);
    } else {
        shown(key);
    }
}

} // namespace

// An existing route is known by its id and a new one by its kind, so two targets for new routes of
// one kind have the same id.
QString RouteTarget::id() const
{
    if (existing) {
        return uuidText(existing->id);
    }
    return QStringLiteral("new-") + toWire(kind);
}

// The last value makes the delegate draw the computer symbol and set 18 pixels aside for it. The
// label depends on the Mac's name, which is why a listener change rebuilds these rows too.
AgentListRow routeRow(const Webhook &route, const std::optional<QString> &macName)
{
    return {route.id, route.name, route.targetLabel(macName), route.kind == Webhook::Kind::mac};
}

// The list carries the prefix alone; the full key passes through this pane on its way from
// runCreateKey to showKey.
AgentListRow keyRow(const AgentKey &key)
{
    return {key.id, key.name, key.keyPrefix + QStringLiteral("…"), false};
}

// Rows are handed out role by role, so the delegate can work from an index without knowing the row
// type. An index past the end, or a role not listed, gives an empty QVariant, which converts to
// false, 0 or an empty string.
QVariant AgentListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows().size()) {
        return {};
    }
    const AgentListRow &row = rows().at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.name;
    case Qt::AccessibleTextRole:
        // When strings are joined through QStringBuilder the sum is not yet a QString, so the
        // conversion is spelled out before it goes into a QVariant.
        return QString(row.name + QStringLiteral(", ") + row.trailing);
    case TrailingRole:
        return row.trailing;
    case MacRole:
        return row.isMac;
    case LeavingRole:
        return row.isLeaving;
    case ShownRole:
        return row.shown;
    default:
        return {};
    }
}

AgentRowDelegate::AgentRowDelegate(QList<Button> buttons, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_buttons(std::move(buttons))
{}

// Buttons are placed from the right edge inwards, the last one ending 12 pixels short of it. In a
// row at x 0 that is 300 wide, right() is 299, so with two buttons, button 1 starts at 288 minus
// ButtonWidth and ends at 287, and button 0 lies directly to its left. The + 1 is there because
// QRect::right() is the last pixel inside.
QRect AgentRowDelegate::buttonRect(const QRect &rect, int button) const
{
    const int fromRight = int(m_buttons.size()) - button;
    return QRect(rect.right() - PanePaddingX - fromRight * ButtonWidth + 1, rect.top(), ButtonWidth, rect.height());
}

// The mark goes on the left, the buttons on the right, and the name, symbol and target share what
// lies between. Save and restore bracket it all, since the clip and opacity of a leaving row would
// otherwise carry over to whatever is painted next.
void AgentRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QPalette &palette = option.palette;
    // A leaving row fades as it collapses; what is left of it shows its top.
    const bool isLeaving = index.data(AgentListModel::LeavingRole).toBool();
    // Laid out at full height even when option.rect has shrunk, so the contents of a collapsing
    // row keep their place and are cut off by the clip instead of sliding upwards.
    const QRect rect(option.rect.topLeft(), QSize(option.rect.width(), RowHeight));
    if (isLeaving) {
        painter->setClipRect(option.rect);
        painter->setOpacity(std::clamp(index.data(AgentListModel::ShownRole).toDouble(), 0.0, 1.0));
    } else {
        RowFill fill;
        // Each list keeps its own selection, so without the focus test both could show a selected
        // row at once.
        fill.isSelected =
            option.state.testFlag(QStyle::State_Selected) && option.state.testFlag(QStyle::State_HasFocus);
        fill.isHovered = option.state.testFlag(QStyle::State_MouseOver);
        fill.cornerRadius = 6;
        fill.paint(*painter, QRectF(option.rect).adjusted(2, 1, -2, -1), palette);
    }

    const QString name = index.data(Qt::DisplayRole).toString();
    // QRect::center() is a whole pixel, and the extra half centres the mark in a row of odd
    // height: 31 high gives centre 15 and an offset of 7.5, which leaves 7.5 below the mark as
    // well.
    QRectF mark(rect.left() + PanePaddingX, rect.center().y() - MarkSize / 2 + 0.5, MarkSize, MarkSize);
    AgentMark::paint(*painter, mark, name, MarkSize, palette);

    const int buttonsLeft = buttonRect(rect, 0).left();
    const QFont body = Theme::font(TextStyle::body);
    const QFontMetrics bodyMetrics(body);
    const int nameLeft = int(mark.right()) + 8;
    const QString trailing = index.data(AgentListModel::TrailingRole).toString();
    const QFontMetrics trailingMetrics(body);
    // The name keeps up to half the room; the target line takes what is left.
    const int room = buttonsLeft - 8 - nameLeft;
    const bool isMac = index.data(AgentListModel::MacRole).toBool();
    const int symbolWidth = isMac ? 18 : 0;
    // With 300 of room and no symbol, a target 100 wide leaves max(150, 188) = 188 for the name,
    // while a target 280 wide leaves max(150, 8) = 150. A name shorter than its share takes just
    // its own width.
    const int nameWidth =
        std::min(bodyMetrics.horizontalAdvance(name),
                 std::max(room / 2, room - trailingMetrics.horizontalAdvance(trailing) - 12 - symbolWidth));
    painter->setFont(body);
    painter->setPen(Theme::label(palette, Hierarchy::primary));
    // A little room over the measured width: the painter's metrics may round up where the view's did not.
    const QRect nameRect(nameLeft, rect.top(), std::max(0, nameWidth + 4), rect.height());
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                      bodyMetrics.elidedText(name, Qt::ElideRight, nameRect.width()));
    if (isMac) {
        Symbols::paint(*painter, u"macbook", QRectF(nameRect.right() + 5, rect.top(), 12, rect.height()),
                       Theme::pixelSize(TextStyle::caption), Theme::label(palette, Hierarchy::tertiary));
    }
    // The symbol spans 5 to 17 pixels past the name, so the target starts 30 past it for a Mac
    // route and 12 past it otherwise. In a very narrow pane the target's width stops at 0 instead
    // of going negative.
    const int trailingLeft = nameRect.right() + 12 + symbolWidth;
    const QRect trailingRect(trailingLeft, rect.top(), std::max(0, buttonsLeft - 6 - trailingLeft), rect.height());
    painter->setPen(Theme::label(palette, Hierarchy::secondary));
    // Eliding in the middle lets a long target still show how it starts and how it ends.
    painter->drawText(trailingRect, Qt::AlignRight | Qt::AlignVCenter,
                      trailingMetrics.elidedText(trailing, Qt::ElideMiddle, trailingRect.width()));

    for (int i = 0; i < m_buttons.size(); ++i) {
        Symbols::paint(*painter, m_buttons.at(i).symbol, buttonRect(rect, i), 14,
                       Theme::label(palette, Hierarchy::secondary));
    }
    painter->restore();
}

// The view asks again after sizeHintChanged, which stepLeaving emits as a row shrinks; that is how
// the rows below move up.
QSize AgentRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    return {option.rect.width(), rowHeight(index)};
}

// Used both for the delegate's size hint and for the list's own height, so the two agree. If
// RowHeight were 32, a share of 0.4 would give 12.8, rounded to 13. The clamp matters because a
// spring can swing past its target, and a share below 0 would give a negative height.
int AgentRowDelegate::rowHeight(const QModelIndex &index)
{
    if (!index.data(AgentListModel::LeavingRole).toBool()) {
        return RowHeight;
    }
    return int(std::lround(RowHeight * std::clamp(index.data(AgentListModel::ShownRole).toDouble(), 0.0, 1.0)));
}

// The buttons are painted, not widgets, so a release is matched against the rectangles buttonRect
// gave to paint. A hit returns true and ends there; anything else goes on to the base class.
bool AgentRowDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                   const QModelIndex &index)
{
    if (index.data(AgentListModel::LeavingRole).toBool()) {
        return true; // on its way out: nothing to press
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        const QPoint at = static_cast<QMouseEvent *>(event)->position().toPoint();
        for (int i = 0; i < m_buttons.size(); ++i) {
            if (buttonRect(option.rect, i).contains(at)) {
                // Later: the click may take this very row away.
                const QPersistentModelIndex row(index);
                // The persistent index follows its row if the model changes before the queued call
                // runs, and turns invalid if the row is removed, a case rowId answers with a null
                // id. With `this` as context, the call is dropped if the delegate is destroyed
                // first.
                QMetaObject::invokeMethod(
                    this, [this, row, i] { emit buttonClicked(row, i); }, Qt::QueuedConnection);
                return true;
            }
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// A button with empty help is passed over and the event goes to the base class, which finds no
// text either, as the model answers nothing for the tooltip role.
bool AgentRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                 const QModelIndex &index)
{
    if (event->type() == QEvent::ToolTip) {
        for (int i = 0; i < m_buttons.size(); ++i) {
            if (buttonRect(option.rect, i).contains(event->pos()) && !m_buttons.at(i).help.isEmpty()) {
                QToolTip::showText(event->globalPos(), m_buttons.at(i).help, view);
                return true;
            }
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// Lists the painted buttons as named rectangles in the order of m_buttons, so a position in the
// result is the number pressRowControl takes. A button without a name goes by its help text. A
// leaving row offers nothing, in line with editorEvent.
QList<RowControl> AgentRowDelegate::rowControls(const QModelIndex &index, const QRect &item) const
{
    if (!index.isValid() || index.data(AgentListModel::LeavingRole).toBool()) {
        return {};
    }
    const QRect rect(item.topLeft(), QSize(item.width(), RowHeight));
    QList<RowControl> controls;
    for (int i = 0; i < m_buttons.size(); ++i) {
        RowControl control;
        control.name = m_buttons.at(i).name.isEmpty() ? m_buttons.at(i).help : m_buttons.at(i).name;
        control.rect = buttonRect(rect, i);
        controls.append(control);
    }
    return controls;
}

// Sends the same signal as a click, so the pane handles both in one place, but at once instead of
// queued.
void AgentRowDelegate::pressRowControl(const QModelIndex &index, int control)
{
    emit buttonClicked(index, control);
}

// fitRows keeps the list as tall as its rows, so the scroll bars stay off, and the fixed vertical
// policy stops a layout from stretching it. With the edit triggers off, no in-place editor opens
// over a row.
AgentRowList::AgentRowList(QWidget *parent)
    : QListView(parent)
{
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // A leaving row is shorter than the others.
    setUniformItemSizes(false);
    setMouseTracking(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

// Adds up AgentRowDelegate::rowHeight without asking the view, so the total needs no finished
// layout and follows a row that is collapsing. A list without a model is 0 high.
QSize AgentRowList::sizeHint() const
{
    int height = 0;
    const int rows = model() ? model()->rowCount() : 0;
    for (int row = 0; row < rows; ++row) {
        height += AgentRowDelegate::rowHeight(model()->index(row, 0));
    }
    return {QListView::sizeHint().width(), height};
}

QSize AgentRowList::minimumSizeHint() const
{
    return {0, sizeHint().height()};
}

// Has to run after a change to the rows or to a leaving row's share: the height is fixed, so no
// layout would adjust it. An empty list is hidden.
void AgentRowList::fitRows()
{
    setFixedHeight(sizeHint().height());
    setVisible(model() && model()->rowCount() > 0);
}

// A leaving row can still be the current one. Its edit and delete keys are swallowed, while other
// keys, such as the arrows, fall through both switches to QListView, so the selection can still
// move.
void AgentRowList::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    if (current.isValid() && current.data(AgentListModel::LeavingRole).toBool()) {
        // Already deleted and on its way out: a second Delete or Return does nothing.
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Delete:
        case Qt::Key_Backspace:
            event->accept();
            return;
        default:
            break;
        }
    }
    if (current.isValid()) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            emit editRequested(current);
            event->accept();
            return;
        case Qt::Key_Delete:
        case Qt::Key_Backspace:
            emit deleteRequested(current);
            event->accept();
            return;
        default:
            break;
        }
    }
    QListView::keyPressEvent(event);
}

// A double click on a row ends here, so QListView does not emit its own doubleClicked for it; one
// on empty space goes to the base class.
void AgentRowList::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QModelIndex at = indexAt(event->position().toPoint());
    if (at.isValid() && at.data(AgentListModel::LeavingRole).toBool()) {
        event->accept();
        return;
    }
    if (at.isValid()) {
        emit editRequested(at);
        event->accept();
        return;
    }
    QListView::mouseDoubleClickEvent(event);
}

// The sections are built before attachStore runs, because its refresh methods use their widgets
// without null checks. The listener may be null, which refreshFolders allows for.
AgentsPane::AgentsPane(WorkspaceController &controller, DelegateListenerController *listener, SteadyClock &clock,
                       QWidget *parent)
    : QWidget(parent)
    , m_controller(&controller)
    , m_listener(listener)
    , m_clock(clock)
    , m_alert(new FailureAlert(QStringLiteral("Couldn't create key"), this, [this] { setErrorMessage(std::nullopt); }))
{
    auto *form = new SettingsForm;
    form->addSectionWith(new SettingsHero(
        SettingsPane::agents,
        QStringLiteral("Connect ChatGPT, Claude or any MCP client, and hand tasks to your own agents.")));
    buildConnect(form);
    buildKeys(form);
    buildRoutes(form);
    buildFolders(form);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(form);

    connect(&controller, &WorkspaceController::storeChanged, this, &AgentsPane::attachStore);
    attachStore();
}

AgentsPane::~AgentsPane()
{
    m_loading.cancel();
    // The rows still collapsing stop as the list hides on its way out, after this pane's own parts are gone.
    for (SpringAnimation *motion : std::as_const(m_leaving)) {
        // The motions are children of m_routeList and are deleted with it, so cutting their link
        // to the pane is enough here.
        motion->disconnect(this);
    }
}

void AgentsPane::buildConnect(SettingsForm *form)
{
    SettingsSection *section = form->addSection(QStringLiteral("Connect an assistant"));
    section->addRow(new AgentLogoStrip({AgentBrand::chatgpt, AgentBrand::claude, AgentBrand::codex, AgentBrand::cursor,
                                        AgentBrand::grok, AgentBrand::gemini, AgentBrand::copilot,
                                        AgentBrand::perplexity, AgentBrand::windsurf, AgentBrand::zed},
                                       22));
    auto *text = new TextLabel(Theme::font(TextStyle::callout), Hierarchy::secondary);
    text->setText(QStringLiteral("Add Tandro as a custom connector in ChatGPT, Claude or any MCP client, then sign in "
                                 "to approve. Anything an agent creates lands in Drafts."));
    text->setWordWrap(true);
    section->addRow(text);

    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(Theme::pixelSize(TextStyle::caption));
    // Without a web site there is no address to paste anywhere: the row says so and has nothing to copy.
    const QUrl mcp = SiteLinks::mcpURL();
    const bool hasMCP = !mcp.isEmpty();
    m_mcpURL = new TextLabel(hasMCP ? mono : Theme::font(TextStyle::caption),
                             hasMCP ? Hierarchy::primary : Hierarchy::secondary);
    m_mcpURL->setText(mcpURLText(mcp));
    // Eliding changes what is displayed, while copyMCPURL reads the address from SiteLinks, so the
    // Copy button gives the whole of it however narrow the label is.
    m_mcpURL->setElideMode(Qt::ElideMiddle);
    m_mcpURL->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_copyMCP = new QToolButton;
    m_copyMCP->setEnabled(hasMCP);
    m_copyMCP->setAutoRaise(true);
    m_copyMCP->setToolTip(QStringLiteral("Copy"));
    m_copyMCP->setAccessibleName(QStringLiteral("Copy MCP server URL"));
    m_copyMCP->setFocusPolicy(Qt::StrongFocus);
    m_copyMCP->setIcon(
        QIcon(Symbols::pixmap(u"doc.on.doc", 14, Theme::label(palette(), Hierarchy::secondary), devicePixelRatioF())));
    connect(m_copyMCP, &QToolButton::clicked, this, &AgentsPane::copyMCPURL);
    auto *urlLine = new QWidget;
    auto *urlLayout = new QHBoxLayout(urlLine);
    urlLayout->setContentsMargins(0, 0, 0, 0);
    urlLayout->setSpacing(4);
    urlLayout->addWidget(m_mcpURL, 1);
    urlLayout->addWidget(m_copyMCP);
    section->addLabeledRow(QStringLiteral("MCP server URL"), urlLine);

    m_setupGuide = new QPushButton(QStringLiteral("Open setup guide"));
    m_setupGuide->setAutoDefault(false);
    // The embedded service has no web site to guide anyone.
    const QUrl website = SiteLinks::buildSettings().websiteURL;
    m_setupGuide->setEnabled(!website.isEmpty());
    if (website.isEmpty()) {
        m_setupGuide->setToolTip(NoWebsiteSentence);
    }
    connect(m_setupGuide, &QPushButton::clicked, this, [] { QDesktopServices::openUrl(SiteLinks::websiteURL()); });
    section->addRowOf({m_setupGuide}, 0);
}

void AgentsPane::buildKeys(SettingsForm *form)
{
    SettingsSection *section = form->addSection(
        QStringLiteral("API keys"),
        QStringLiteral("For terminals and scripts — the same MCP URL, authorized with a key instead of signing in."));
    m_keys = new AgentListModel(this);
    m_keyList = new AgentRowList;
    m_keyList->setAccessibleName(QStringLiteral("API keys"));
    m_keyList->setModel(m_keys);
    auto *delegate =
        new AgentRowDelegate({{QStringLiteral("trash"), QString(), QStringLiteral("Revoke the key")}}, m_keyList);
    m_keyList->setItemDelegate(delegate);
    exposeRowControls(m_keyList, delegate);
    // The form's row is kept as well as the list, since refreshKeys hides the row as a whole when
    // there are no keys.
    m_keyListRow = section->addRow(m_keyList);
    m_newKey = new QPushButton(QStringLiteral("New agent key…"));
    m_newKey->setAutoDefault(false);
    section->addRowOf({m_newKey}, 0);

    // A key row has a single button, so the button number in the signal is dropped. editRequested
    // is left unconnected on this list, so Return and a double click change nothing.
    connect(delegate, &AgentRowDelegate::buttonClicked, this,
            [this](const QModelIndex &index) { revokeKey(rowId(index)); });
    // value() gives a default row for a position out of range, and revokeKey ignores its null id.
    connect(m_keyList, &AgentRowList::deleteRequested, this,
            [this](const QModelIndex &index) { revokeKey(m_keys->rows().value(index.row()).id); });
    connect(m_newKey, &QPushButton::clicked, this, &AgentsPane::startNaming);
}

void AgentsPane::buildRoutes(SettingsForm *form)
{
    SettingsSection *section = form->addSection(
        QStringLiteral("Delegate to AI"),
        QStringLiteral("“Delegate to AI” on a task hands it to one of these routes: Claude Code or Codex on this Mac "
                       "(run by the Delegate Listener), or a webhook URL that gets the task as JSON. Name each after "
                       "its agent to get its logo. Edit a route for its model, effort, access, folder, parameters "
                       "and secret — the same routes as on your iPhone."));
    m_routes = new AgentListModel(this);
    m_routeList = new AgentRowList;
    m_routeList->setAccessibleName(QStringLiteral("Routes"));
    m_routeList->setModel(m_routes);
    auto *delegate =
        new AgentRowDelegate({{QStringLiteral("slider.horizontal.3"), QStringLiteral("Edit the route"), {}},
                              {QStringLiteral("trash"), QStringLiteral("Delete the route"), {}}},
                             m_routeList);
    m_routeList->setItemDelegate(delegate);
    exposeRowControls(m_routeList, delegate);
    m_routeListRow = section->addRow(m_routeList);

    m_newRoute = new QToolButton;
    m_newRoute->setText(QStringLiteral("New Route"));
    m_newRoute->setAccessibleName(QStringLiteral("New Route"));
    m_newRoute->setPopupMode(QToolButton::InstantPopup);
    m_newRoute->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_newRoute->setFocusPolicy(Qt::StrongFocus);
    auto *menu = new QMenu(m_newRoute);
    // With no existing route in the target, the editor is opened for a new one, and the kind is
    // all that is passed on.
    menu->addAction(QStringLiteral("Claude Code or Codex on This Mac…"), this, [this] {
        edit({std::nullopt, Webhook::Kind::mac});
    });
    menu->addAction(QStringLiteral("Webhook URL…"), this, [this] { edit({std::nullopt, Webhook::Kind::url}); });
    m_newRoute->setMenu(menu);
    section->addRowOf({m_newRoute}, 0);

    m_switch = new QCheckBox;
    m_switch->setAccessibleName(QStringLiteral("Schedule delegate"));
    auto *switchText = new TextLabel(Theme::font(TextStyle::caption), Hierarchy::secondary);
    switchText->setText(QStringLiteral("Adds a time to “Delegate to AI”. Pick one and the task is posted then instead "
                                       "of now — by the server, so it goes out with both apps closed."));
    auto *switchLine = new QWidget;
    auto *switchLayout = new QHBoxLayout(switchLine);
    switchLayout->setContentsMargins(0, 0, 0, 0);
    switchLayout->addWidget(twoLines(QStringLiteral("Schedule delegate"), switchText), 1);
    switchLayout->addWidget(m_switch, 0, Qt::AlignVCenter);
    m_switchRow = section->addRow(switchLine);
    // The Store is looked up at each toggle and not captured, so the setting goes to whoever is
    // signed in at that moment, and nowhere when nobody is.
    whenToggled(m_switch, this, [this](bool on) {
        if (Store *current = store()) {
            current->setScheduleDelegate(on);
        }
    });

    m_waitingSummary = new TextLabel(Theme::font(TextStyle::caption), Hierarchy::secondary);
    m_manage = new QPushButton(QStringLiteral("Manage…"));
    m_manage->setAutoDefault(false);
    m_manage->setAccessibleName(QStringLiteral("Manage waiting sends"));
    auto *waitingLine = new QWidget;
    auto *waitingLayout = new QHBoxLayout(waitingLine);
    waitingLayout->setContentsMargins(0, 0, 0, 0);
    waitingLayout->addWidget(twoLines(QStringLiteral("Waiting to send"), m_waitingSummary), 1);
    waitingLayout->addWidget(m_manage, 0, Qt::AlignVCenter);
    m_waitingRow = section->addRow(waitingLine);
    connect(m_manage, &QPushButton::clicked, this, &AgentsPane::showScheduledSends);

    // The list's rows can hold leaving routes the Store no longer lists: a row finds its route by id.
    const auto editRoute = [this](const QUuid &id) {
        // The route is read again at the time of the request, so the editor gets the Store's
        // current values. An id that matches no route opens nothing.
        if (Store *current = store()) {
            for (const Webhook &route : current->webhooks()) {
                if (route.id == id) {
                    edit({route, route.kind});
                }
            }
        }
    };
    connect(delegate, &AgentRowDelegate::buttonClicked, this, [this, editRoute](const QModelIndex &index, int button) {
        const QUuid id = rowId(index);
        // The numbers follow the order in which the buttons were given to the delegate: 0 edits, 1
        // deletes. Reordering that list means changing this test too.
        if (button == 0) {
            editRoute(id);
        } else {
            deleteRoute(id);
        }
    });
    connect(m_routeList, &AgentRowList::editRequested, this,
            [this, editRoute](const QModelIndex &index) { editRoute(rowId(index)); });
    connect(m_routeList, &AgentRowList::deleteRequested, this,
            [this](const QModelIndex &index) { deleteRoute(rowId(index)); });
}

void AgentsPane::buildFolders(SettingsForm *form)
{
    m_folderSection = form->addSection(
        std::nullopt,
        QStringLiteral("A task in a project with a folder runs there, whichever Claude Code or Codex route it's sent "
                       "to — unless that send names a folder of its own. Leave blank to use the route's folder. The "
                       "folder must exist on the Mac, inside your home folder."));
    m_folderToggle = new QToolButton;
    m_folderToggle->setText(QStringLiteral("Project folders"));
    m_folderToggle->setAccessibleName(QStringLiteral("Project folders"));
    m_folderToggle->setCheckable(true);
    m_folderToggle->setAutoRaise(true);
    m_folderToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_folderToggle->setFocusPolicy(Qt::StrongFocus);
    m_folderSummary = new TextLabel(Theme::font(TextStyle::caption), Hierarchy::secondary);
    auto *head = new QWidget;
    auto *headColumn = new QVBoxLayout(head);
    headColumn->setContentsMargins(0, 0, 0, 0);
    headColumn->setSpacing(0);
    headColumn->addWidget(m_folderToggle, 0, Qt::AlignLeft);
    auto *summaryLine = new QHBoxLayout;
    summaryLine->setContentsMargins(22, 0, 0, 0);
    summaryLine->addWidget(m_folderSummary);
    headColumn->addLayout(summaryLine);
    m_folderSection->addRow(head);
    // The body stays empty and hidden until it is opened; refreshFolders then creates the rows, so
    // a pane whose folders stay closed does not build them.
    m_folderBody = new QWidget;
    new QVBoxLayout(m_folderBody);
    m_folderBody->layout()->setContentsMargins(0, 4, 0, 4);
    m_folderBodyRow = m_folderSection->addRow(m_folderBody);
    m_folderBodyRow->hide();
    whenToggled(m_folderToggle, this, [this](bool shows) { setShowsProjectFolders(shows); });
}

ProjectFolderRows *AgentsPane::folderRows() const
{
    return m_folderRows;
}

QDialog *AgentsPane::namingDialog() const
{
    return m_namingDialog;
}

QLineEdit *AgentsPane::namingField() const
{
    return m_namingField;
}

RevealedKeySheet *AgentsPane::keySheet() const
{
    return m_keySheet;
}

RouteEditor *AgentsPane::routeEditor() const
{
    return m_routeEditor;
}

ScheduledSendsSheet *AgentsPane::sendsSheet() const
{
    return m_sendsSheet;
}

bool AgentsPane::isNaming() const
{
    return m_namingDialog != nullptr;
}

bool AgentsPane::showsScheduledSends() const
{
    return m_sendsSheet != nullptr;
}

// Gives null when the controller is gone or has no Store, so actions ask when they run instead of
// holding on to an earlier answer.
Store *AgentsPane::store() const
{
    return m_controller ? m_controller->store() : nullptr;
}

QUuid AgentsPane::rowId(const QModelIndex &index) const
{
    // A click queued on a row that has gone since arrives with an invalid index: it names no row.
    if (!index.isValid()) {
        return {};
    }
    const auto *model = qobject_cast<const QAbstractItemModel *>(index.model());
    // Both lists share this lookup, and the index's own model tells them apart; anything but the
    // route model is read as a key row. A position out of range gives a null id, which deleteRoute
    // and revokeKey ignore.
    if (model == m_routes) {
        return m_routes->rows().value(index.row()).id;
    }
    return m_keys->rows().value(index.row()).id;
}

// Runs at construction and on each storeChanged. The connections are made just when the Store
// differs from the last one, as connecting again to the same one would call each slot twice. The
// refreshes run either way.
void AgentsPane::attachStore()
{
    Store *current = store();
    if (current != m_store) {
        if (m_store) {
            m_store->disconnect(this);
        }
        m_store = current;
        // The folder rows were built for the old Store, so they go with it, and refreshFolders
        // builds new ones if the block is open. No line here resets the pointer, so m_folderRows
        // has to be of a kind that clears itself, such as QPointer.
        delete m_folderRows;
        // Rows leaving another user's list are not this one's.
        for (SpringAnimation *motion : std::exchange(m_leaving, {})) {
            // Deleting a running animation makes it emit stateChanged with Stopped, which would
            // call endLeaving and refresh the list in the middle of this switch. Disconnecting
            // first prevents that.
            motion->disconnect(this);
            delete motion;
        }
        if (m_store) {
            connect(m_store, &Store::agentKeysChanged, this, &AgentsPane::refreshKeys);
            connect(m_store, &Store::webhooksChanged, this, &AgentsPane::refreshRoutes);
            connect(m_store, &Store::listenersChanged, this, &AgentsPane::refreshRoutes);
            // Routes matter to the folder block as well: showsProjectFolderBlock decides from them
            // whether it appears at all.
            connect(m_store, &Store::webhooksChanged, this, &AgentsPane::refreshFolders);
            connect(m_store, &Store::settingsChanged, this, &AgentsPane::refreshSchedule);
            connect(m_store, &Store::scheduledDelegationsChanged, this, &AgentsPane::refreshSchedule);
            connect(m_store, &Store::projectsChanged, this, &AgentsPane::refreshFolders);
            connect(m_store, &Store::projectFoldersChanged, this, &AgentsPane::refreshFolders);
            connect(m_store, &Store::deviceProjectFoldersChanged, this, &AgentsPane::refreshFolders);
        }
    }
    refreshKeys();
    refreshRoutes();
    refreshSchedule();
    refreshFolders();
}

// Keys have no leaving rows: the whole list is replaced, and a key the Store no longer lists is
// gone at once. Without a Store the list is emptied.
void AgentsPane::refreshKeys()
{
    QList<AgentListRow> rows;
    if (m_store) {
        for (const AgentKey &key : m_store->agentKeys()) {
            rows.append(keyRow(key));
        }
    }
    m_keys->setRows(rows);
    m_keyList->fitRows();
    m_keyListRow->setVisible(!rows.isEmpty());
}

// Works in two passes: the Store's routes in their own order, then the rows that were on display
// and are now missing, put back as leaving rows if they are to collapse. It may run again in
// mid-collapse, and motions already under way then carry on.
void AgentsPane::refreshRoutes()
{
    QList<AgentListRow> rows;
    QSet<QUuid> listed;
    if (m_store) {
        for (const Webhook &route : m_store->webhooks()) {
            rows.append(routeRow(route, m_store->routeMacName(route)));
            listed.insert(route.id);
        }
    }
    // A route back in the list (its deletion failed and the Store reloaded) stops leaving.
    for (const QUuid &id : m_leaving.keys()) {
        // keys() returns a copy, so taking entries out inside the loop does not disturb it. The
        // row made by routeRow above is not a leaving one, so the route is back at full height at
        // once.
        if (listed.contains(id)) {
            SpringAnimation *motion = m_leaving.take(id);
            motion->disconnect(this);
            delete motion;
        }
    }
    // A route gone from the list by this pane's deletion, or by a change the Store animates, collapses where it
    // stood; any other goes at once.
    const QList<AgentListRow> &before = m_routes->rows();
    QList<QUuid> started;
    for (int i = 0; i < before.size(); ++i) {
        const AgentListRow &row = before.at(i);
        if (listed.contains(row.id)) {
            continue;
        }
        const bool animates = m_leaving.contains(row.id) || m_deleting.contains(row.id) || Spring::ambient() != nullptr;
        // A collapse nobody can see is skipped, and the row is simply left out.
        if (!animates || !m_routeList->isVisible()) {
            continue;
        }
        // The copy keeps `shown`, so a row caught halfway goes on from its present height instead
        // of jumping back to full size.
        AgentListRow leaving = row;
        leaving.isLeaving = true;
        // Walking the old list from the top puts rows back where they stood: with A, B and C on
        // display and just A left, B goes in at 1 and then C at 2. The limit covers earlier rows
        // that went without a motion: if all three are gone and C alone animates, its old place 2
        // becomes 0.
        rows.insert(std::min(i, int(rows.size())), leaving);
        if (!m_leaving.contains(row.id)) {
            started.append(row.id);
        }
    }
    m_routes->setRows(rows);
    m_routeList->fitRows();
    m_routeListRow->setVisible(!rows.isEmpty());
    // Motions start after setRows, because stepLeaving looks its row up in the model and does
    // nothing if it is not there.
    for (const QUuid &id : std::as_const(started)) {
        startLeaving(id);
    }
}

// Runs a row's share from 1 down to 0. The motion is entered in m_leaving before animateTo, since
// its handlers look it up there and may be called before animateTo returns. Both connections have
// the pane as receiver, so one disconnect(this) cuts them.
void AgentsPane::startLeaving(const QUuid &routeId)
{
    auto *motion = new SpringAnimation(m_routeList, Spring::standard(), 1.0);
    m_leaving.insert(routeId, motion);
    connect(motion, &QVariantAnimation::valueChanged, this, [this, routeId] { stepLeaving(routeId); });
    connect(motion, &QAbstractAnimation::stateChanged, this, [this, routeId](QAbstractAnimation::State state) {
        if (state == QAbstractAnimation::Stopped) {
            endLeaving(routeId);
        }
    });
    motion->animateTo(0.0);
    // If the motion stopped inside animateTo, endLeaving has already run through the signal. The
    // object can still be asked for its state because endLeaving defers the deletion, and the
    // second call finds no entry and does nothing.
    if (motion->state() != QAbstractAnimation::Running) {
        endLeaving(routeId); // reduced motion, or the list is not on screen
    }
}

// Takes one step of the collapse. The new share must be in the model before sizeHintChanged has
// the view measure the row again and fitRows adds up the heights. If the motion or the row has
// gone, the step is skipped.
void AgentsPane::stepLeaving(const QUuid &routeId)
{
    SpringAnimation *motion = m_leaving.value(routeId);
    const int at = m_routes->rowOf(routeId);
    if (motion == nullptr || at < 0) {
        return;
    }
    AgentListRow row = m_routes->rows().at(at);
    row.shown = motion->value().toDouble();
    m_routes->updateRow(at, row);
    emit m_routeList->itemDelegate()->sizeHintChanged(m_routes->index(at));
    m_routeList->fitRows();
}

void AgentsPane::endLeaving(const QUuid &routeId)
{
    // The entry is taken out before refreshRoutes runs, which would otherwise keep the row as one
    // still collapsing. deleteLater is needed because this can be called from the motion's own
    // signal.
    if (SpringAnimation *motion = m_leaving.take(routeId)) {
        motion->disconnect(this);
        motion->deleteLater();
        refreshRoutes();
    }
}

void AgentsPane::refreshSchedule()
{
    const bool on = m_store && scheduleSwitchIsOn(m_store->settings());
    // A plain setChecked emits toggled when the state changes, and a toggle of this switch is
    // answered with a write to the Store, so a value that came from the settings is set through
    // setCheckedQuietly.
    setCheckedQuietly(m_switch, on);
    m_switchRow->setVisible(m_store != nullptr);
    const int open = m_store ? int(m_store->openScheduledSends().size()) : 0;
    m_waitingRow->setVisible(m_store && showsWaitingEntry(on, open));
    m_waitingSummary->setText(m_store ? m_store->scheduledSendsSummary() : QString());
}

void AgentsPane::refreshFolders()
{
    const bool shows = m_store && showsProjectFolderBlock(m_store->webhooks());
    m_folderSection->setVisible(shows);
    m_folderSummary->setText(
        m_store ? projectFolderSummary(m_store->projects(), m_store->projectFolders(), m_store->deviceProjectFolders())
                : QString());
    applyIcons();
    // The rows are made the first time the block is open and then kept: closing it hides them, and
    // a change of Store deletes them. Without a listener, no listener id is passed on.
    if (shows && m_showsProjectFolders && m_folderRows == nullptr) {
        m_folderRows = new ProjectFolderRows(
            m_store, m_listener ? std::optional<QUuid>(m_listener->listenerId()) : std::nullopt, m_clock);
        m_folderBody->layout()->addWidget(m_folderRows);
    }
    m_folderBodyRow->setVisible(shows && m_showsProjectFolders);
}

// The tint is baked into the pixmaps, so they are painted again when the palette changes.
// refreshFolders calls this too, because the chevron depends on whether the block is open.
void AgentsPane::applyIcons()
{
    const QColor tint = Theme::label(palette(), Hierarchy::secondary);
    m_copyMCP->setIcon(QIcon(Symbols::pixmap(u"doc.on.doc", 14, tint, devicePixelRatioF())));
    const QString chevron = m_showsProjectFolders ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right");
    m_folderToggle->setIcon(QIcon(Symbols::pixmap(chevron, 12, tint, devicePixelRatioF())));
}

void AgentsPane::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyIcons();
    }
}

// Sets the toggle as well as the flag, so a call that did not come from a click leaves the two in
// agreement. The flag has to be set before refreshFolders, which reads it.
void AgentsPane::setShowsProjectFolders(bool shows)
{
    m_showsProjectFolders = shows;
    setCheckedQuietly(m_folderToggle, shows);
    refreshFolders();
}

// The lists are asked for on each show, so changes made elsewhere while the pane was hidden come
// in. An earlier load is cancelled first. The task is given the controller and not the pane, so it
// holds no pointer to a widget that may be destroyed while it waits.
void AgentsPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_loading.cancel();
    m_loading = TaskHandle::start(
        [controller = m_controller](CancelToken token) { return loadLists(controller, std::move(token)); });
}

void AgentsPane::hideEvent(QHideEvent *event)
{
    m_loading.cancel();
    QWidget::hideEvent(event);
}

void AgentsPane::copyMCPURL()
{
    // The button is disabled when there is no address, but the slot checks too: going on would
    // clear the clipboard and put nothing useful there.
    if (SiteLinks::mcpURL().isEmpty()) {
        return;
    }
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear(QClipboard::Clipboard);
    clipboard->setText(SiteLinks::mcpURL().toString(), QClipboard::Clipboard);
}

void AgentsPane::startNaming()
{
    // One naming dialog at a time. The pointer is not reset when the dialog is deleted, so it must
    // be one that clears itself, or a second key could not be named.
    if (m_namingDialog) {
        return;
    }
    // The new field starts empty and textChanged fires just on a change, so without this, pressing
    // Create before typing would reuse the name from the last dialog.
    m_newKeyName.clear();
    auto *dialog = new QDialog(this);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(QStringLiteral("New agent key"));
    dialog->setAccessibleName(QStringLiteral("New agent key"));
    auto *title = new TextLabel(Theme::font(TextStyle::headline), Hierarchy::primary);
    title->setText(QStringLiteral("New agent key"));
    auto *field = new QLineEdit;
    field->setPlaceholderText(QStringLiteral("Name (e.g. Claude Code)"));
    field->setAccessibleName(QStringLiteral("Name"));
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    auto *create = new QPushButton(QStringLiteral("Create"));
    create->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(create);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(20, 20, 20, 14);
    column->setSpacing(12);
    column->addWidget(title);
    column->addWidget(field);
    column->addLayout(buttons);
    dialog->setFixedWidth(320);
    connect(field, &QLineEdit::textChanged, this, &AgentsPane::setNewKeyName);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(create, &QPushButton::clicked, dialog, &QDialog::accept);
    // finished comes for Create, Cancel and Escape alike, so the dialog is disposed of in one
    // place and a key is made on acceptance alone. The deletion is deferred because the dialog is
    // still emitting this signal.
    connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
        dialog->deleteLater();
        if (result == QDialog::Accepted) {
            createKey();
        }
    });
    m_namingDialog = dialog;
    m_namingField = field;
    // open() returns at once and the outcome arrives through finished, so there is no nested event
    // loop and the pointers are set beforehand.
    dialog->open();
}

void AgentsPane::setNewKeyName(const QString &name)
{
    m_newKeyName = name;
}

void AgentsPane::createKey()
{
    Store *current = store();
    if (current == nullptr) {
        return;
    }
    // The name is worked out once and given to both the Store and the sheet, so typing in a later
    // dialog cannot make the two differ.
    const QString name = agentKeyName(m_newKeyName);
    QPointer<AgentsPane> self(this);
    // The lambda is a plain function that returns runCreateKey's task. That coroutine keeps its
    // own copies of the arguments, so nothing refers to the lambda's captures after it returns.
    // The task is separate from m_loading, so the cancel in hideEvent does not reach it.
    TaskHandle::start([self, store = QPointer<Store>(current), name](CancelToken) -> QCoro::Task<> {
        return runCreateKey(
            self, store, name, [self, name](const QString &key) { self->showKey(name, key); },
            [self](const QString &failure) { self->setErrorMessage(failure); });
    });
}

void AgentsPane::showKey(const QString &name, const QString &key)
{
    // A sheet still open from an earlier key is closed first, so the pane has one key on display
    // at a time.
    if (m_keySheet) {
        m_keySheet->reject();
    }
    m_keySheet = new RevealedKeySheet(name, key, SiteLinks::mcpURL(), SiteLinks::agentAPIURL(), m_clock, this);
    m_keySheet->present(this, [] {});
}

// Repeating the current message changes nothing. The callback given to the alert in the
// constructor therefore has to reset it to nullopt, or the same failure a second time would count
// as no change and not reach the alert.
void AgentsPane::setErrorMessage(const std::optional<QString> &message)
{
    if (m_errorMessage == message) {
        return;
    }
    m_errorMessage = message;
    m_alert->follow(message);
}

// A request that comes while an editor is open is ignored. m_editing keeps the target until the
// callback given to present clears it.
void AgentsPane::edit(const RouteTarget &target)
{
    if (m_routeEditor) {
        return;
    }
    m_editing = target;
    m_routeEditor = new RouteEditor(m_controller, m_listener, target.existing, target.kind, this);
    m_routeEditor->present(this, [this] { m_editing.reset(); });
}

void AgentsPane::deleteRoute(const QUuid &routeId)
{
    // A row already on its way out was deleted once; a second press while it collapses writes nothing more.
    if (routeId.isNull() || m_leaving.contains(routeId)) {
        return;
    }
    if (Store *current = store()) {
        // The id is marked just for the length of the call. A refreshRoutes set off by a signal
        // from inside deleteWebhook finds it in m_deleting and lets the row collapse.
        m_deleting.insert(routeId);
        current->deleteWebhook(routeId);
        m_deleting.remove(routeId);
    }
}

// The list is not touched here; the row goes when refreshKeys runs on the Store's signal and no
// longer finds the key.
void AgentsPane::revokeKey(const QUuid &keyId)
{
    if (keyId.isNull()) {
        return;
    }
    if (Store *current = store()) {
        current->revokeAgentKey(keyId);
    }
}

// A second press while the sheet is open does nothing. refreshSchedule hides the row with this
// button when there is no Store.
void AgentsPane::showScheduledSends()
{
    if (m_sendsSheet) {
        return;
    }
    m_sendsSheet = new ScheduledSendsSheet(store(), this);
    m_sendsSheet->present(this, [] {});
}

} // namespace tandro
