// The workspace frame: search field, scope pills, list and hints, the layers over them, and the alerts.
#include "workspace/WorkspaceView.h"

#include "analytics/AnalyticsView.h"
#include "store/Store.h"
#include "ui/Alert.h"
#include "ui/BrevantiMark.h"
#include "ui/CursorAnchor.h"
#include "ui/Divider.h"
#include "ui/EffectNesting.h"
#include "ui/ShortcutStore.h"
#include "ui/SoftButtonStyle.h"
#include "ui/SpringAnimation.h"
#include "ui/Theme.h"
#include "workspace/HintBar.h"
#include "workspace/ListCover.h"
#include "workspace/ScopeBar.h"
#include "workspace/TaskListView.h"
#include "workspace/WorkspaceController.h"
#include "workspace/WorkspaceStandIns.h"

#include <QContextMenuEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <memory>

namespace tandro {
namespace {

constexpr int SearchBarHeight = 56;
constexpr qreal LayerSlide = 28;
const QString EntryName = QStringLiteral("tandro-layer-entry");

// One frame of a layer's transition, `value` 0 (away) … 1 (in): its opacity and, for a screen, its place 28 pixels
// to the right while away.
void showLayerAt(QWidget *layer, double value, bool slides)
{
    if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(layer->graphicsEffect())) {
        effect->setOpacity(std::clamp(value, 0.0, 1.0));
    }
    if (slides) {
        layer->move(int(std::round(LayerSlide * (1 - value))), 0);
    }
}

// Runs `done` once `motion` rests at its end: when it ran its course, and also when the panel hid and cut it short,
// which stops it there without `finished` (a leaving layer left behind would go on following the Store). The check
// waits a turn of the loop: a move that restarts stops only to start again. Nothing runs once `motion` is gone.
void whenStill(SpringAnimation *motion, const std::function<void()> &done)
{
    QObject::connect(motion, &QAbstractAnimation::stateChanged, motion,
                     [motion, done](QAbstractAnimation::State state) {
                         if (state != QAbstractAnimation::Stopped) {
                             return;
                         }
                         QMetaObject::invokeMethod(
                             motion,
                             [motion, done] {
                                 if (motion->state() == QAbstractAnimation::Stopped) {
                                     done();
                                 }
                             },
                             Qt::QueuedConnection);
                     });
}

} // namespace

bool WorkspaceView::isCovered(const WorkspaceController &controller)
{
    if (controller.showsAnalytics()) {
        return true;
    }
    const Store *store = controller.store();
    return controller.editingTask() && store != nullptr && store->task(*controller.editingTask()).has_value();
}

void WorkspaceView::completeWithNote(Store &store, const QUuid &taskId, const std::optional<QString> &note)
{
    std::optional<TaskItem> task = store.task(taskId);
    if (!task) {
        return;
    }
    if (task->status == TaskStatus::done) {
        if (task->completionNote != note) {
            task->completionNote = note;
            store.updateTask(*task);
        }
        return;
    }
    store.setStatus(TaskStatus::done, *task, note);
}

WorkspaceView::WorkspaceView(WorkspaceController &controller, Store &store, WorkspaceFactories factories,
                             WorkspaceEnvironment environment, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_store(&store)
    , m_factories(std::move(factories))
    , m_shortcuts(environment.shortcuts != nullptr ? *environment.shortcuts : ShortcutStore::shared())
    , m_clock(environment.clock != nullptr ? *environment.clock : SteadyClock::system())
    , m_motion(environment.motion)
    , m_column(new QWidget(this))
{
    installStoreAnimationHook();
    setAttribute(Qt::WA_TranslucentBackground);
    m_column->setAttribute(Qt::WA_TranslucentBackground);
    auto *column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeSearchBar());
    column->addWidget(new Divider(Qt::Horizontal, 0.5, 0, m_column));
    m_scope = new ScopeBar(controller, m_column, m_motion);
    column->addWidget(m_scope);
    m_list = new TaskListView(controller, m_column, m_clock, m_motion);
    column->addWidget(m_list, 1);
    m_hints = new HintBar(controller, m_shortcuts, m_column);
    column->addWidget(m_hints);
    m_anchor = new CursorAnchor(m_search, m_clock);

    connect(&controller, &WorkspaceController::searchTextChanged, this, &WorkspaceView::searchTextChanged);
    for (auto signal : {&WorkspaceController::editingTaskChanged, &WorkspaceController::showsAnalyticsChanged,
                        &WorkspaceController::notingCompletionChanged, &WorkspaceController::paletteChanged,
                        &WorkspaceController::noticeChanged}) {
        connect(&controller, signal, this, &WorkspaceView::coverChanged);
    }
    connect(&controller, &WorkspaceController::noticeChanged, this, &WorkspaceView::showNoticeAlert);
    connect(&controller, &WorkspaceController::focusTokenChanged, this, [this] {
        if (!isListCovered(m_controller)) {
            focusSearch();
        }
    });
    for (auto signal : {&WorkspaceController::selectedIndexChanged, &WorkspaceController::selectionAnchorChanged,
                        &WorkspaceController::searchTextChanged, &WorkspaceController::filterChanged,
                        &WorkspaceController::sidebarChanged}) {
        connect(&controller, signal, this, &WorkspaceView::refreshHints);
    }
    connect(&store, &Store::errorMessageChanged, this, &WorkspaceView::showErrorAlert);
    connect(&store, &Store::tasksChanged, this, [this] {
        updateLayers();
        updateOverlays();
        refreshHints();
    });
    connect(&store, &Store::settingsChanged, this, &WorkspaceView::reconcileFilters);
    connect(&store, &Store::customFiltersChanged, this, &WorkspaceView::reconcileFilters);
    m_search->installEventFilter(this);
    m_wasCovered = isListCovered(controller);
    updateLayers();
    updateOverlays();
    showErrorAlert();
    showNoticeAlert();
}

WorkspaceView::~WorkspaceView()
{
    m_load.cancel();
}

QWidget *WorkspaceView::makeSearchBar()
{
    auto *bar = new QWidget(m_column);
    bar->setFixedHeight(SearchBarHeight);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(18, 0, 18, 0);
    layout->setSpacing(10);
    layout->addWidget(new BrevantiMark(15, Hierarchy::secondary, bar));
    m_search = new QLineEdit(bar);
    m_search->setFrame(false);
    m_search->setFont(Theme::systemFont(19));
    m_search->setPlaceholderText(QStringLiteral("Search or add a task…"));
    m_search->setAccessibleName(QStringLiteral("Search or add a task"));
    m_search->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette clear = m_search->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    m_search->setPalette(clear);
    m_search->setText(m_controller.searchText());
    layout->addWidget(m_search, 1);
    m_clear = new SoftButton(bar, m_motion);
    m_clear->setSymbol(QStringLiteral("xmark.circle.fill"), 15, Hierarchy::tertiary);
    m_clear->setAccessibleName(QStringLiteral("Clear the search"));
    m_clear->setToolTip(QStringLiteral("Clear the search"));
    m_clear->setFixedSize(m_clear->sizeHint());
    m_clear->setRevealed(!m_controller.searchText().isEmpty());
    layout->addWidget(m_clear);

    connect(m_search, &QLineEdit::textEdited, this, [this](const QString &text) { m_controller.setSearchText(text); });
    connect(m_clear, &QAbstractButton::clicked, this, [this] {
        m_controller.setSearchText(QString());
        m_controller.setSelectedIndex(0);
    });
    return bar;
}

void WorkspaceView::searchTextChanged()
{
    const QString &text = m_controller.searchText();
    if (m_search->text() != text) {
        const QSignalBlocker blocker(m_search);
        m_search->setText(text);
    }
    m_clear->setRevealed(!text.isEmpty());
    m_controller.clampSelection();
}

void WorkspaceView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_shownOnce) {
        return;
    }
    m_shownOnce = true;
    reconcileFilters();
    m_load = TaskHandle::start([store = m_store](CancelToken token) -> QCoro::Task<> {
        if (store != nullptr) {
            co_await store->loadAll(token);
        }
    });
    focusSearch();
}

void WorkspaceView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_column->setGeometry(rect());
    for (QWidget *layer : {m_analytics.data(), m_detail.data(), m_card.data(), m_palette.data()}) {
        if (layer != nullptr) {
            layer->resize(size());
        }
    }
}

bool WorkspaceView::eventFilter(QObject *watched, QEvent *event)
{
    // The panel's key router steers the list while the caret stays in the field (Return, Escape, the arrows and the
    // bindings); the menu key, which the router leaves alone, opens the cursor row's menu here (the field keeps its
    // own menu for a right-click).
    if (watched == m_search && event->type() == QEvent::KeyPress && !isListCovered(m_controller) &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Menu && m_list->openMenuForCursorRow()) {
        m_menuKeyOpened = true;
        return true;
    }
    // The desktop turns the menu key into a context menu request as well: the row menu is open already.
    if (watched == m_search && event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent *>(event)->reason() == QContextMenuEvent::Keyboard) {
        const bool opened = m_menuKeyOpened || (!isListCovered(m_controller) && m_list->openMenuForCursorRow());
        m_menuKeyOpened = false;
        if (opened) {
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void WorkspaceView::focusSearch()
{
    m_anchor->claimFocus();
}

void WorkspaceView::coverChanged()
{
    updateLayers();
    updateOverlays();
    refreshHints();
    const bool covered = isListCovered(m_controller);
    if (m_wasCovered && !covered) {
        focusSearch(); // the last thing over the list went
    }
    m_wasCovered = covered;
}

void WorkspaceView::updateLayers()
{
    const bool covered = isCovered(m_controller);
    m_column->setVisible(!covered);

    if (m_controller.showsAnalytics() && m_analytics == nullptr) {
        m_analytics = new AnalyticsView(
            m_store, [this] { m_controller.setShowsAnalytics(false); },
            [this](const QUuid &id) { m_controller.setEditingTask(id); }, this);
        enter(m_analytics, true);
    } else if (!m_controller.showsAnalytics() && m_analytics != nullptr) {
        leave(m_analytics, true);
    }

    const std::optional<TaskItem> task =
        m_controller.editingTask() && m_store != nullptr ? m_store->task(*m_controller.editingTask()) : std::nullopt;
    const std::optional<QUuid> shown = task ? std::optional(task->id) : std::nullopt;
    if (shown != m_detailTask) {
        if (m_detail != nullptr) {
            leave(m_detail, true);
        }
        m_detailTask = shown;
        if (task) {
            // Another task gets a pane of its own.
            auto close = [this] { m_controller.setEditingTask(std::nullopt); };
            m_detail =
                m_factories.detail ? m_factories.detail(*task, close, this) : makeDetailStandIn(*task, close, this);
            enter(m_detail, true);
        }
    }
    if (m_analytics != nullptr) {
        // A task's pane draws on the panel's glass, as over the list: the screen under it steps aside, its state kept.
        m_analytics->setVisible(m_detail == nullptr);
    }
}

void WorkspaceView::updateOverlays()
{
    const std::optional<TaskItem> noting = m_controller.notingCompletion() && m_store != nullptr
                                               ? m_store->task(*m_controller.notingCompletion())
                                               : std::nullopt;
    const std::optional<QUuid> cardTask = noting ? std::optional(noting->id) : std::nullopt;
    if (cardTask != m_cardTask) {
        if (m_card != nullptr) {
            leave(m_card, false);
        }
        m_cardTask = cardTask;
        if (noting) {
            CompleteAction complete = [store = m_store, id = noting->id](const std::optional<QString> &note) {
                if (store != nullptr) {
                    completeWithNote(*store, id, note);
                }
            };
            auto close = [this] { m_controller.setNotingCompletion(std::nullopt); };
            const QString note = noting->completionNote.value_or(QString());
            m_card = m_factories.completionCard ? m_factories.completionCard(*noting, note, complete, close, this)
                                                : makeCompletionCardStandIn(*noting, note, complete, close, this);
            enter(m_card, false);
        }
    }
    if (m_controller.palette() && m_palette == nullptr) {
        auto close = [this] { m_controller.setPalette(std::nullopt); };
        m_palette = m_factories.palette && m_store != nullptr ? m_factories.palette(*m_store, close, this)
                                                              : makePaletteStandIn(close, this);
        enter(m_palette, false);
    } else if (!m_controller.palette() && m_palette != nullptr) {
        leave(m_palette, false);
    }
}

void WorkspaceView::enter(QWidget *layer, bool slides)
{
    layer->setGeometry(rect());
    layer->show();
    layer->raise();
    for (QWidget *top : {m_card.data(), m_palette.data()}) {
        if (top != nullptr && top != layer) {
            top->raise(); // the card and the palette stay above the screens
        }
    }
    // A layer that draws its own way in (the palette) gets no fade around it, which would draw one effect in another;
    // the motion still tells how far in it is, for a way out that starts from there.
    QPointer<QGraphicsOpacityEffect> fade;
    auto held = std::make_shared<HeldEffects>();
    if (layer->graphicsEffect() == nullptr) {
        fade = new QGraphicsOpacityEffect(layer);
        fade->setOpacity(0);
        layer->setGraphicsEffect(fade);
        held->hold(layer);
    }
    auto *motion = new SpringAnimation(layer, Spring::standard(), 0.0, m_motion);
    motion->setObjectName(EntryName);
    connect(motion, &QVariantAnimation::valueChanged, layer,
            [layer, slides](const QVariant &value) { showLayerAt(layer, value.toDouble(), slides); });
    // In: drawing through an effect costs, so none once it is in, and the effects inside it draw again.
    auto arrived = [layer, motion, held, fade] {
        if (fade != nullptr && layer->graphicsEffect() == fade) {
            layer->setGraphicsEffect(nullptr);
        }
        held->release();
        layer->move(0, 0);
        motion->deleteLater();
    };
    whenStill(motion, arrived);
    motion->animateTo(1.0);
    if (motion->state() != QAbstractAnimation::Running) {
        arrived();
    }
}

void WorkspaceView::leave(QPointer<QWidget> &layer, bool slides)
{
    // Gone from the controller's point of view at once; the widget fades away on its own, a screen sliding off to
    // the right the way it came.
    QWidget *going = layer.data();
    layer = nullptr;
    if (going == nullptr) {
        return;
    }
    going->setAttribute(Qt::WA_TransparentForMouseEvents);
    going->setEnabled(false);
    // A layer that leaves while still coming in stops coming in, and goes from where it got to.
    double shown = 1.0;
    if (auto *entry = going->findChild<SpringAnimation *>(EntryName, Qt::FindDirectChildrenOnly)) {
        shown = std::clamp(entry->value().toDouble(), 0.0, 1.0);
        delete entry;
    }
    // Its own way in, if it is still coming, gives way to the fade (one effect at a time), and so do the effects
    // inside it.
    going->setGraphicsEffect(new QGraphicsOpacityEffect(going));
    HeldEffects().hold(going);
    auto *motion = new SpringAnimation(going, Spring::standard(), shown, m_motion);
    connect(motion, &QVariantAnimation::valueChanged, going,
            [going, slides](const QVariant &value) { showLayerAt(going, value.toDouble(), slides); });
    whenStill(motion, [going] { going->deleteLater(); });
    showLayerAt(going, shown, slides);
    motion->animateTo(0.0);
    if (motion->state() != QAbstractAnimation::Running) {
        // Nothing to watch (never in, hidden, or motion reduced). Asked from the loop rather than from inside the
        // change, which may run in a key press: a delete asked for outside any loop waits for one to start.
        QMetaObject::invokeMethod(going, &QObject::deleteLater, Qt::QueuedConnection);
    }
}

void WorkspaceView::reconcileFilters()
{
    if (m_store == nullptr) {
        return;
    }
    const QList<TaskFilter> visible = m_store->sidebarFilters();
    if (m_shownOnce && visible == m_visibleFilters) {
        return;
    }
    m_visibleFilters = visible;
    m_controller.reconcileFilter(visible);
}

void WorkspaceView::showErrorAlert()
{
    const std::optional<QString> message = m_store != nullptr ? m_store->errorMessage() : std::nullopt;
    if (!message) {
        if (m_errorAlert != nullptr) {
            m_errorAlert->done(QMessageBox::Ok);
        }
        return;
    }
    if (m_errorAlert == nullptr) {
        m_errorAlert = new QMessageBox(QMessageBox::Warning, QString(), QString(), QMessageBox::Ok, this);
        setAlertTexts(m_errorAlert, QStringLiteral("Something went wrong"), *message);
        m_errorAlert->setAttribute(Qt::WA_DeleteOnClose);
        m_errorAlert->setWindowModality(Qt::WindowModal);
        connect(m_errorAlert, &QDialog::finished, this, [this] {
            if (m_store != nullptr && m_store->errorMessage()) {
                m_store->setErrorMessage(std::nullopt);
            }
        });
        m_errorAlert->open();
        return;
    }
    setAlertMessage(m_errorAlert, *message);
}

void WorkspaceView::showNoticeAlert()
{
    if (m_noticeAlert != nullptr) {
        QMessageBox *old = m_noticeAlert;
        m_noticeAlert = nullptr;
        old->disconnect(this);
        old->close();
    }
    const std::optional<WorkspaceController::Notice> &notice = m_controller.notice();
    if (!notice) {
        return;
    }
    auto *box = new QMessageBox(QMessageBox::Information, QString(), QString(), QMessageBox::NoButton, this);
    setAlertTexts(box, notice->title, notice->message);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    QPushButton *actionButton = nullptr;
    if (notice->actionTitle && notice->action) {
        actionButton = box->addButton(*notice->actionTitle, QMessageBox::AcceptRole);
        box->addButton(QMessageBox::Cancel);
        box->setDefaultButton(actionButton);
    } else {
        box->addButton(QMessageBox::Ok);
    }
    const std::function<void()> action = notice->action;
    connect(box, &QMessageBox::buttonClicked, this, [this, box, actionButton, action](QAbstractButton *clicked) {
        box->disconnect(this);
        m_noticeAlert = nullptr;
        // The notice goes first, so an action that puts up another notice shows that one.
        m_controller.setNotice(std::nullopt);
        if (clicked == actionButton && action) {
            action();
        }
    });
    connect(box, &QDialog::rejected, this, [this, box] {
        box->disconnect(this);
        m_noticeAlert = nullptr;
        m_controller.setNotice(std::nullopt);
    });
    m_noticeAlert = box;
    box->open();
}

void WorkspaceView::refreshHints()
{
    m_hints->refresh();
}

} // namespace tandro
