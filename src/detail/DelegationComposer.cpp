// The delegation composer: the card, its options panel, the send-time popover and the start of a send.
#include "detail/DelegationComposer.h"

#include "detail/ComposerChip.h"
#include "detail/DetailPopover.h"
#include "detail/DetailViewState.h"
#include "detail/SendOptions.h"
#include "detail/SendTimes.h"
#include "detail/SendTimesList.h"
#include "detail/TransitionBox.h"
#include "platform/TimeContext.h"
#include "store/Store.h"
#include "store/StoreAnimation.h"
#include "ui/AgentLogo.h"
#include "ui/Divider.h"
#include "ui/DropShadow.h"
#include "ui/GrowingTextEdit.h"
#include "ui/KeyHint.h"
#include "ui/PanelGlass.h"
#include "ui/SpringAnimation.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"
#include "workspace/WorkspaceController.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace tandro {
namespace {

// Builds the card through which a task is sent to a route, and starts the send. DetailViewState
// holds what is typed and which panels show, while the send time lives in the WorkspaceController.
// Widgets write into that state, its change signals call the refresh methods, and those bring the
// widgets back in line, so the state stays the source and a change from elsewhere shows up the
// same way. A click on Send or a plain Return goes through submit() to startDelegationSend(),
// which copies the entries, closes and empties the composer, and only then hands the copies to the
// controller. The card's shadow is painted by the composer around it, in the margins left for
// that.
constexpr int ComposerCardRadius = 12;
// Black at 18 %, blurred over 24 pixels, 10 pixels down.
constexpr DropShadow ComposerShadow{0.18, 24, 10, ComposerCardRadius};
constexpr int BarHeight = 40;

// The route's mark, whose label follows the route.
class RouteMark final : public QWidget
{
public:
    explicit RouteMark(QWidget *parent)
        : QWidget(parent)
    {
        // The mark is 14 by 14 and is painted from y = 1, which fills the height of 15.
        setFixedSize(14, 15); // 1 above the mark
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setLabel(const std::optional<QString> &label)
    {
        // The comparison is on the optional, so having no label and having an empty one count as
        // different. An unchanged label costs no repaint, which matters because refreshRoute()
        // runs on every task, delegation and run change.
        if (m_label != label) {
            m_label = label;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        AgentMark::paint(painter, QRectF(0, 1, 14, 14), m_label, 14, palette());
    }

private:
    std::optional<QString> m_label;
};

// Cancel: the "esc" key cap and the word.
class CancelButton final : public SoftButton
{
public:
    CancelButton(QWidget *parent, ReduceMotion *motion)
        : SoftButton(parent, motion)
    {
        setAccessibleName(QStringLiteral("Cancel"));
        // Reached by Tab but not focused by a click, so pressing it with the mouse doesn't pull
        // the focus out of the instructions by itself.
        setFocusPolicy(Qt::TabFocus);
    }
    QSize sizeHint() const override
    {
        // The same size call is used in paintLabel(), so the hint and the painting agree. The
        // width is rounded up before the 8 is added: 52.3 gives 53 + 8 = 61.
        const QSizeF size = KeyHint::size(Keys, Label);
        return {int(std::ceil(size.width())) + 8, 28};
    }

protected:
    void paintLabel(QPainter &painter, const QRectF &bounds) override
    {
        const QSizeF size = KeyHint::size(Keys, Label);
        // Painted from the left edge and centred vertically: content 16 high in bounds 28 high
        // starts 6 below the top.
        KeyHint::paint(painter, QPointF(bounds.left(), bounds.center().y() - size.height() / 2), Keys, Label,
                       palette());
    }

private:
    static constexpr QLatin1StringView Keys{"esc"};
    static inline const std::optional<QString> Label = QStringLiteral("Cancel");
};

// Send or Schedule, with the return symbol, on a capsule of the primary colour; faint while held back.
class SendButton final : public SoftButton
{
public:
    SendButton(QWidget *parent, ReduceMotion *motion)
        : SoftButton(parent, motion)
    {
        setFocusPolicy(Qt::TabFocus);
        setTitle(QStringLiteral("Send"));
    }
    // Changes the painted title, the button text and the accessible name together, so what is read
    // aloud matches what is seen. The width depends on the title, hence updateGeometry(): going
    // from Send to Schedule needs a new layout as well as a repaint.
    void setTitle(const QString &title)
    {
        m_title = title;
        setText(title);
        setAccessibleName(title);
        updateGeometry();
        update();
    }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        const int width = metrics.horizontalAdvance(m_title) + 6 + metrics.horizontalAdvance(Return) + 2 * 10;
        return {width, 28};
    }

protected:
    void changeEvent(QEvent *event) override
    {
        // paintLabel() picks its opacity from isEnabled(), so the label has to be repainted when
        // that changes.
        if (event->type() == QEvent::EnabledChange) {
            update();
        }
        SoftButton::changeEvent(event);
    }
    void paintLabel(QPainter &painter, const QRectF &bounds) override
    {
        painter.save();
        // Multiplied into the painter's current opacity, so a fade already set by the caller is
        // kept: 0.5 from outside and a disabled button give 0.175.
        painter.setOpacity(painter.opacity() * (isEnabled() ? 1 : 0.35));
        // The capsule is 24 high around the vertical centre. In bounds 28 high it runs from 2 to
        // 26, and the whole width is filled.
        const QRectF capsule(bounds.left(), bounds.center().y() - 12, bounds.width(), 24);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::label(palette(), Hierarchy::primary));
        painter.drawRoundedRect(capsule, 7, 7);
        const QFont font = Theme::font(TextStyle::caption, QFont::DemiBold);
        painter.setFont(font);
        const QFontMetricsF metrics(font);
        const qreal titleWidth = metrics.horizontalAdvance(m_title);
        // Title, gap of 6 and return symbol are centred as one group. With a title 30 wide and a
        // symbol 10 wide the total is 46, so in a capsule 66 wide the title starts at 10 and the
        // symbol at 46.
        const qreal total = titleWidth + 6 + metrics.horizontalAdvance(Return);
        qreal x = capsule.center().x() - total / 2;
        const QColor ink = palette().color(QPalette::Base);
        painter.setPen(ink);
        // The extra pixel of width keeps a fractional text width from cutting off the last glyph,
        // since drawText clips to its rectangle.
        painter.drawText(QRectF(x, capsule.top(), titleWidth + 1, capsule.height()), Qt::AlignVCenter, m_title);
        x += titleWidth + 6;
        painter.setPen(Theme::withOpacity(ink, 0.55));
        painter.drawText(QRectF(x, capsule.top(), capsule.width(), capsule.height()), Qt::AlignVCenter, Return);
        painter.restore();
    }

private:
    static inline const QString Return = QString::fromUtf8("⏎");
    QString m_title;
};

// The caller lays the field out; the parent owns it. The field has no visible caption here, so the
// accessible name is what tells a screen reader which option it is.
QLineEdit *optionField(const QString &accessibleName, bool monospaced, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    QFont font = Theme::font(TextStyle::caption);
    if (monospaced) {
        font.setFamily(QStringLiteral("monospace"));
        // The family name may not exist on the system. The style hint then steers the font
        // matching towards another fixed-width font.
        font.setStyleHint(QFont::Monospace);
    }
    field->setFont(font);
    field->setAccessibleName(accessibleName);
    field->setClearButtonEnabled(false);
    return field;
}

QToolButton *menuButton(const QString &title, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(title);
    button->setAccessibleName(title);
    // A press opens the menu at once; the button has no action of its own.
    button->setPopupMode(QToolButton::InstantPopup);
    button->setFont(Theme::font(TextStyle::caption));
    // QToolButton doesn't take ownership of a menu set on it, so the button is made the menu's
    // parent to have it deleted along with it. refreshMenus() later refills this same menu and
    // never replaces it.
    button->setMenu(new QMenu(button));
    return button;
}

// Carries typing from a field into the state. It listens to textEdited, which is emitted for the
// user's edits but not for setText(), so syncField() can write the state back into the field
// without starting a loop. The state is the connection's context object, so the connection ends
// with it and the captured reference isn't used afterwards.
void bindField(QLineEdit *field, DetailViewState &state, void (DetailViewState::*write)(const QString &))
{
    QObject::connect(field, &QLineEdit::textEdited, &state,
                     [&state, write](const QString &text) { (state.*write)(text); });
}

void syncField(QLineEdit *field, const QString &value)
{
    // While the user types, the state already equals the field and nothing is set. Setting the
    // same text again would throw the cursor to the end in the middle of an edit.
    if (field->text() != value) {
        field->setText(value);
    }
}

} // namespace

// Does not ask sendBlocked() itself; submit() does that before calling. Without a controller it
// returns before anything is closed or emptied, so the entries stay.
void startDelegationSend(DetailViewState &state, const Webhook &route)
{
    WorkspaceController *controller = state.controller();
    if (controller == nullptr) {
        return;
    }
    // Everything the send needs is copied into locals first. Closing the composer forgets the send
    // time and the reset empties the entries, so reading any of these further down would yield
    // blanks.
    const CurrentOverrides current =
        currentOverrides(state.overrideModel(), state.overrideEffort(), state.overrideParams());
    // The fields as typed travel beside the overrides worked out from them, so that
    // restoreFailedEntries() can put back the user's own text.
    const WorkspaceController::SendEntries entries{state.instructions(), state.overrideModel(), state.overrideEffort(),
                                                   state.overrideParams()};
    const std::optional<QDateTime> sendAt = controller->delegateSendAt();
    const TaskItem task = state.boundTask();
    // Closed before the send starts, so a send refused at once can put its entries back into a fresh composer.
    controller->setDelegateComposer(std::nullopt);
    state.resetComposerEntries();
    controller->startSend(task, route, sendAt, current.overrides, entries);
}

// Looks up entries by the pane's task and the composer's route together, so a failure on one route
// doesn't fill the composer opened for another. If there are none, what is in the composer stays.
// If there are, all four entries are replaced, including by empty ones. The send time is not among
// them.
void restoreFailedEntries(DetailViewState &state)
{
    WorkspaceController *controller = state.controller();
    const std::optional<Webhook> route = state.composerRoute();
    if (controller == nullptr || !route) {
        return;
    }
    if (const std::optional<WorkspaceController::SendEntries> entries =
            controller->takeFailedEntries(state.task().id, route->id)) {
        state.setInstructions(entries->instructions);
        state.setOverrideModel(entries->model);
        state.setOverrideEffort(entries->effort);
        state.setOverrideParams(entries->params);
    }
}

// --- The options panel

SendOptionsPanel::SendOptionsPanel(DetailViewState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 0, 14, 12);
    layout->setSpacing(5);

    m_macRow = new QWidget(this);
    // The row gets its own widget so that refresh() can show or hide both fields and both menus
    // with one call. The model field takes the spare width; effort stays at 120.
    auto *macRow = new QHBoxLayout(m_macRow);
    macRow->setContentsMargins(0, 0, 0, 0);
    macRow->setSpacing(6);
    m_model = optionField(QStringLiteral("Model"), true, m_macRow);
    macRow->addWidget(m_model, 1);
    m_models = menuButton(QStringLiteral("Models"), m_macRow);
    macRow->addWidget(m_models);
    m_effort = optionField(QStringLiteral("Effort"), false, m_macRow);
    m_effort->setFixedWidth(120);
    macRow->addWidget(m_effort);
    m_efforts = menuButton(QStringLiteral("Efforts"), m_macRow);
    macRow->addWidget(m_efforts);
    layout->addWidget(m_macRow);

    m_params = optionField(QStringLiteral("Parameters"), true, this);
    m_params->setPlaceholderText(composerTexts::ParamsPlaceholder.toString());
    layout->addWidget(m_params);

    m_hint = new TextLabel(Theme::font(TextStyle::caption2), Hierarchy::tertiary, this);
    m_hint->setWordWrap(true);
    layout->addWidget(m_hint);

    bindField(m_model, state, &DetailViewState::setOverrideModel);
    bindField(m_effort, state, &DetailViewState::setOverrideEffort);
    bindField(m_params, state, &DetailViewState::setOverrideParams);
    // Each of these can change the hint, the placeholders or the menus, so they share one refresh.
    // The model matters to the effort menu too, as effortChoices() is given the chosen model.
    for (auto signal : {&DetailViewState::overrideModelChanged, &DetailViewState::overrideEffortChanged,
                        &DetailViewState::overrideParamsChanged, &DetailViewState::composerRouteChanged}) {
        connect(&state, signal, this, &SendOptionsPanel::refresh);
    }
    if (Store *store = state.store()) {
        // The choices in the menus come from the route's listener, so they have to be rebuilt when
        // the listeners change, even if the route stays the same.
        connect(store, &Store::listenersChanged, this, &SendOptionsPanel::refresh);
    }
    refresh();
}

// Brings the whole panel in line with the state. It can run at any time and in the middle of
// typing, because syncField() leaves a field alone when its text already matches.
void SendOptionsPanel::refresh()
{
    syncField(m_model, m_state.overrideModel());
    syncField(m_effort, m_state.overrideEffort());
    syncField(m_params, m_state.overrideParams());
    const std::optional<Webhook> route = m_state.composerRoute();
    // With no route the panel falls back to the url kind: the Mac row is hidden and the hint is
    // worked out for a url route. The placeholders then keep their last text.
    const Webhook::Kind kind = route ? route->kind : Webhook::Kind::url;
    m_macRow->setVisible(kind == Webhook::Kind::mac);
    if (route) {
        m_model->setPlaceholderText(composerTexts::modelPlaceholder(*route));
        m_effort->setPlaceholderText(composerTexts::effortPlaceholder(*route));
    }
    const OptionsHint hint = optionsHint(
        currentOverrides(m_state.overrideModel(), m_state.overrideEffort(), m_state.overrideParams()), kind);
    m_hintIsError = hint.isError;
    m_hint->setText(hint.text);
    if (hint.isError) {
        // Starts from the panel's palette and replaces only the text colour, so the other roles
        // stay as they are.
        QPalette red = palette();
        red.setColor(QPalette::WindowText, Theme::system(SystemColor::red, palette()));
        m_hint->setPalette(red);
        m_hint->setLevel(Hierarchy::primary);
    } else {
        // A default palette sets no roles, so the label goes back to inheriting its colours and
        // the red from an earlier error is gone.
        m_hint->setPalette(QPalette());
        m_hint->setLevel(Hierarchy::tertiary);
    }
    refreshMenus();
}

// Rebuilds both menus from scratch. The lists stay empty without a route or a store, and an empty
// list hides its button, so the entry for the route's default is not offered alone. The fields can
// still be typed into when the buttons are hidden.
void SendOptionsPanel::refreshMenus()
{
    const std::optional<Webhook> route = m_state.composerRoute();
    Store *store = m_state.store();
    QList<ModelChoice> models;
    QList<QString> efforts;
    if (route && store != nullptr) {
        const std::optional<DelegateListener> mac = store->listenerForRoute(route);
        models = modelChoices(*route, mac);
        efforts = effortChoices(*route, mac, m_state.overrideModel());
    }
    QMenu *modelMenu = m_models->menu();
    // clear() also deletes the actions the menu owns, so entries from an earlier route don't pile
    // up or linger.
    modelMenu->clear();
    modelMenu->addAction(QStringLiteral("Route default"), this, [this] {
        m_state.setOverrideModel(QString());
        // The effort goes with the model: an effort picked for one model may not be among the
        // choices of the next. The model entries below do the same, while the effort menu leaves
        // the model alone.
        m_state.setOverrideEffort(QString());
    });
    for (const ModelChoice &model : models) {
        // The id is captured by value because the list of models is a local that is gone by the
        // time the entry is chosen. The menu shows the name, but the id is what goes into the
        // state.
        modelMenu->addAction(model.name, this, [this, id = model.id] {
            m_state.setOverrideModel(id);
            m_state.setOverrideEffort(QString());
        });
    }
    m_models->setVisible(!models.isEmpty());

    QMenu *effortMenu = m_efforts->menu();
    effortMenu->clear();
    effortMenu->addAction(QStringLiteral("Route default"), this, [this] { m_state.setOverrideEffort(QString()); });
    for (const QString &effort : efforts) {
        effortMenu->addAction(effort, this, [this, effort] { m_state.setOverrideEffort(effort); });
    }
    m_efforts->setVisible(!efforts.isEmpty());
}

// --- The card

DelegationComposer::DelegationComposer(DetailViewState &state, DetailEnvironment environment, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_environment(environment)
    , m_card(new GlassBackground(ComposerCardRadius, 0, environment.appearanceSettings(), this))
{
    installStoreAnimationHook(); // the options and the send time change inside a spring and animate along it
    setAttribute(Qt::WA_TranslucentBackground);
    auto *outer = new QVBoxLayout(this);
    // Leaves the shadow's reach free on all sides. The composer can't paint outside its own
    // rectangle, so smaller margins would cut the shadow off.
    outer->setContentsMargins(shadowRoom());
    outer->addWidget(m_card);
    m_card->installEventFilter(this); // its shadow follows it

    auto *stack = new QVBoxLayout(m_card);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto *instructionRow = new QHBoxLayout();
    instructionRow->setContentsMargins(14, 12, 14, 12);
    instructionRow->setSpacing(10);
    auto *mark = new RouteMark(m_card);
    m_mark = mark;
    instructionRow->addWidget(mark, 0, Qt::AlignTop);
    m_instructions = new GrowingTextEdit(1, 6, m_card);
    m_instructions->setFrameShape(QFrame::NoFrame);
    m_instructions->setFont(Theme::font(TextStyle::callout));
    m_instructions->viewport()->setAutoFillBackground(false);
    m_instructions->setAttribute(Qt::WA_TranslucentBackground);
    // Tab moves on to the Options chip instead of typing a tab character; the tab order set below
    // relies on this.
    m_instructions->setTabChangesFocus(true);
    // Lets eventFilter() see Return before the text field turns it into a line break.
    m_instructions->installEventFilter(this);
    instructionRow->addWidget(m_instructions, 1, Qt::AlignTop);
    stack->addLayout(instructionRow);

    // The options fade in and out, the card growing and shrinking with them.
    m_optionsBox = new TransitionBox(TransitionBox::Edge::none, true, environment.motion, m_card);
    // The box is the panel's parent and decides whether it shows. The panel exists from the start
    // and keeps following the state while it is hidden.
    m_options = new SendOptionsPanel(state, m_optionsBox);
    m_optionsBox->setContent(m_options);
    stack->addWidget(m_optionsBox);
    stack->addWidget(new Divider(Qt::Horizontal, 0.5, 0, m_card));

    auto *bar = new QWidget(m_card);
    bar->setFixedHeight(BarHeight);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 0, 8, 0);
    barLayout->setSpacing(2);
    m_optionsChip =
        new ComposerChip(QStringLiteral("Options"), QStringLiteral("slider.horizontal.3"), bar, environment.motion);
    m_optionsChip->setAccessibleName(QStringLiteral("Options"));
    m_optionsChip->setCheckedByOwner(); // heard as on while the options show
    barLayout->addWidget(m_optionsChip);
    m_sendTimeChip = new ComposerChip(QStringLiteral("Now"), QStringLiteral("clock"), bar, environment.motion);
    m_sendTimeChip->setToolTip(QStringLiteral("When it goes"));
    barLayout->addWidget(m_sendTimeChip);
    barLayout->addSpacing(8);
    barLayout->addStretch(1);
    m_cancel = new CancelButton(bar, environment.motion);
    barLayout->addWidget(m_cancel);
    barLayout->addSpacing(8);
    m_send = new SendButton(bar, environment.motion);
    barLayout->addWidget(m_send);
    stack->addWidget(bar);

    // Each edit goes straight to the state. The state's signal then reaches refreshEntries(),
    // which finds the same text and leaves the field and its cursor alone.
    connect(m_instructions, &QPlainTextEdit::textChanged, this,
            [this] { m_state.setInstructions(m_instructions->toPlainText()); });
    // Only flips the state. Its signal runs refreshEntries(), which reads Spring::ambient(), so
    // the flip has to happen inside the standardSpring() call for the chip and the panel to follow
    // that spring.
    connect(m_optionsChip, &QAbstractButton::clicked, this,
            [this] { standardSpring([this] { m_state.setShowsOverrides(!m_state.showsOverrides()); }); });
    connect(m_sendTimeChip, &QAbstractButton::clicked, this,
            [this] { m_state.setShowsSendTimes(!m_state.showsSendTimes()); });
    // Closes the composer and then empties the entries, in the same order as a send, but nothing
    // is kept to be put back. The entries are emptied even without a controller.
    connect(m_cancel, &QAbstractButton::clicked, this, [this] {
        if (WorkspaceController *controller = m_state.controller()) {
            controller->setDelegateComposer(std::nullopt);
        }
        m_state.resetComposerEntries();
    });
    connect(m_send, &QAbstractButton::clicked, this, &DelegationComposer::submit);

    connect(&state, &DetailViewState::composerRouteChanged, this, &DelegationComposer::refreshRoute);
    connect(&state, &DetailViewState::instructionsChanged, this, &DelegationComposer::refreshEntries);
    connect(&state, &DetailViewState::showsOverridesChanged, this, &DelegationComposer::refreshEntries);
    connect(&state, &DetailViewState::showsSendTimesChanged, this, &DelegationComposer::sendTimesChanged);
    // These don't change anything the card itself displays, only whether a send may start.
    for (auto signal : {&DetailViewState::overrideModelChanged, &DetailViewState::overrideEffortChanged,
                        &DetailViewState::overrideParamsChanged, &DetailViewState::isDelegatingChanged}) {
        connect(&state, signal, this, &DelegationComposer::refreshBlocked);
    }
    if (WorkspaceController *controller = state.controller()) {
        connect(controller, &WorkspaceController::delegateSendAtChanged, this, &DelegationComposer::refreshSendTime);
    }
    if (Store *store = state.store()) {
        // The placeholder depends on isFollowUp(), which can change through the Store while the
        // route stays the same.
        connect(store, &Store::tasksChanged, this, &DelegationComposer::refreshRoute); // a follow-up or not
        connect(store, &Store::delegationsChanged, this, &DelegationComposer::refreshRoute);
        connect(store, &Store::runsChanged, this, &DelegationComposer::refreshRoute);
    }
    setTabOrder(m_instructions, m_optionsChip);
    setTabOrder(m_optionsChip, m_sendTimeChip);
    setTabOrder(m_sendTimeChip, m_cancel);
    setTabOrder(m_cancel, m_send);
    // The signals report only later changes, so the widgets are filled once here from what the
    // state and the controller already hold.
    refreshRoute();
    refreshEntries();
    refreshSendTime();
}

DelegationComposer::~DelegationComposer() = default;

QWidget *DelegationComposer::card() const
{
    return m_card;
}

QMargins DelegationComposer::shadowRoom()
{
    return ComposerShadow.reach();
}

void DelegationComposer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Child widgets are painted over their parent, so the shadow lies beneath the card. The card
    // is a direct child, which makes its geometry valid in this widget's coordinates.
    paintDropShadow(painter, QRectF(m_card->geometry()), ComposerShadow);
}

DetailPopover *DelegationComposer::sendTimesPopover() const
{
    // The popover is kept after it closes, so its existence alone doesn't mean it is open.
    return m_popover != nullptr && m_popover->isVisible() ? m_popover.data() : nullptr;
}

void DelegationComposer::refreshRoute()
{
    const std::optional<Webhook> route = m_state.composerRoute();
    // Without a route the last label and placeholder stay in place; there is nothing to replace
    // them with.
    if (!route) {
        return;
    }
    // The header knows the mark only as a QWidget because RouteMark is local to this source. The
    // cast holds because the constructor puts nothing else into m_mark; the one for m_send rests
    // on the same rule.
    static_cast<RouteMark *>(m_mark)->setLabel(route->name);
    const QString placeholder = composerTexts::instructionsPlaceholder(route->name, m_state.isFollowUp());
    m_instructions->setPlaceholderText(placeholder);
    m_instructions->setAccessibleName(placeholder);
    m_optionsChip->setToolTip(composerTexts::optionsTooltip(route->kind));
    refreshBlocked();
}

void DelegationComposer::refreshEntries()
{
    // Replacing the text loses the cursor position and the undo history, so it is done only when
    // the state differs, such as after a reset or when failed entries come back.
    if (m_instructions->toPlainText() != m_state.instructions()) {
        // Keeps setPlainText() from emitting textChanged, which would write the text back into the
        // state while the state is still announcing it.
        const QSignalBlocker quiet(m_instructions);
        m_instructions->setPlainText(m_state.instructions());
        m_instructions->moveCursor(QTextCursor::End);
    }
    m_optionsBox->setPresent(m_state.showsOverrides(), Spring::ambient());
    m_optionsChip->setOn(m_state.showsOverrides(), Spring::ambient());
    refreshBlocked();
}

void DelegationComposer::refreshSendTime()
{
    WorkspaceController *controller = m_state.controller();
    // No send time means the task goes at once: the chip is off and the button says Send. With a
    // time set, the chip is on and the button says Schedule.
    const std::optional<QDateTime> sendAt = controller ? controller->delegateSendAt() : std::nullopt;
    m_sendTimeChip->setTitle(sendTimes::chipTitle(sendAt, TimeContext::now()));
    // Built from the title set on the line before, so the two must stay in this order.
    m_sendTimeChip->setAccessibleName(QStringLiteral("When it goes: ") + m_sendTimeChip->title());
    m_sendTimeChip->setOn(sendAt.has_value(), Spring::ambient());
    static_cast<SendButton *>(m_send)->setTitle(sendAt ? QStringLiteral("Schedule") : QStringLiteral("Send"));
}

void DelegationComposer::refreshBlocked()
{
    // Sets the button's enabled state from the same sendBlocked() that submit() asks, so the
    // button and the Return key agree.
    m_send->setEnabled(!m_state.sendBlocked());
}

// Follows the state's flag in both directions. The popover is built on first use and reused
// afterwards, with the list inside it. When the user dismisses it, the handler clears the flag,
// which comes back here and runs the closing half.
void DelegationComposer::sendTimesChanged()
{
    if (m_state.showsSendTimes()) {
        if (m_popover == nullptr) {
            m_popover = new DetailPopover(SendTimesList::Width, m_environment.appearanceSettings(), this);
            m_popover->setWindowTitle(QStringLiteral("When it goes"));
            // Stops Qt from replaying the press that closes a popup to the widget below it.
            // Otherwise a click on the chip, meant to close the list, could reach the chip and
            // open it again.
            m_popover->setAttribute(Qt::WA_NoMouseReplay);
            m_sendTimes = new SendTimesList(m_state, m_popover, m_environment.motion);
            m_popover->setContent(m_sendTimes, 0);
            connect(m_popover, &DetailPopover::dismissed, this, [this] { m_state.setShowsSendTimes(false); });
        }
        m_popover->popUp(m_sendTimeChip);
        return;
    }
    // After a dismissal the popover may already be hidden; hide() is for a flag cleared from
    // elsewhere while it is still open.
    if (m_popover != nullptr && m_popover->isVisible()) {
        m_popover->hide();
    }
    // The list closed: back to the instructions.
    m_state.setInstructionsFocused(true);
    // A hidden composer must not take the focus. It gets it in showEvent() the next time it
    // appears.
    if (isVisible()) {
        m_instructions->setFocus(Qt::OtherFocusReason);
    }
}

void DelegationComposer::submit()
{
    // The local copy of the route outlives the closing of the composer, and startDelegationSend()
    // goes on using its reference after that point.
    const std::optional<Webhook> route = m_state.composerRoute();
    // Checked here as well as on the button, because Return in the field gets here without passing
    // through the button's enabled state.
    if (!route || m_state.sendBlocked()) {
        return;
    }
    startDelegationSend(m_state, *route);
}

void DelegationComposer::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Both are needed: the state records that the instructions have the focus, and setFocus()
    // actually moves the keyboard there.
    m_state.setInstructionsFocused(true);
    m_instructions->setFocus(Qt::OtherFocusReason);
}

bool DelegationComposer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_card && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        // The shadow is drawn from the card's geometry, so it has to be repainted when the card
        // moves or grows with its text and options. The event itself is passed on.
        update();
    }
    if (watched == m_instructions && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Key_Enter is the keypad's key. Its keypad modifier is not in the mask, so it sends just
        // like Return. With Shift, Control or Alt the key goes on to the field.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            !(key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) {
            submit(); // Shift-Return breaks the line
            // The key is swallowed even when submit() holds the send back, so a Return on a
            // blocked composer adds no empty line.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tandro
