// The Support pane.
#include "settings/SupportPane.h"

#include "backend/BackendClient.h"
#include "platform/AppVersion.h"
#include "platform/Text.h"
#include "store/SessionController.h"
#include "store/Store.h"
#include "ui/GrowingTextEdit.h"
#include "ui/SettingsForm.h"
#include "ui/SettingsHero.h"
#include "ui/Spinner.h"
#include "ui/Symbols.h"
#include "ui/TextLabel.h"
#include "workspace/WorkspaceController.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace tandro {

namespace {

// Lets the user write a support message and inserts it as one row through the session's backend
// client. One state value drives the pane: edits, the prefilled address, a send and its result
// each change a copy and pass it to setState, which stores it and has apply() bring the widgets in
// line. send() marks the state as sending and starts runSupportSend, a coroutine that may outlive
// the pane and reports back only if the pane is still there. Widgets should be changed through the
// state, since the next apply() overwrites texts, visibility and the button.
constexpr int MessageMinLines = 6;
constexpr int MessageMaxLines = 12;

QString versionFooter()
{
    return QStringLiteral("Sent with Tandro ") + appVersionAndBuild() + QStringLiteral(" for Linux.");
}

bool isSendKey(const QKeyEvent &event)
{
    // Tests the Ctrl flag rather than comparing all modifiers, because Enter on the keypad carries
    // a keypad flag of its own.
    return (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) &&
           event.modifiers().testFlag(Qt::ControlModifier);
}

// The green check beside the confirmation, redrawn in the palette it sits in.
class CheckMark final : public QLabel
{
public:
    CheckMark()
    {
        setFixedSize(16, 16);
        repaintMark();
    }

protected:
    void changeEvent(QEvent *event) override
    {
        QLabel::changeEvent(event);
        // The pixmap has its colour baked in, so it would keep the old green after a switch
        // between light and dark.
        if (event->type() == QEvent::PaletteChange) {
            repaintMark();
        }
    }

private:
    void repaintMark()
    {
        setPixmap(Symbols::pixmap(u"checkmark.circle.fill", 14, Theme::system(SystemColor::green, palette()),
                                  devicePixelRatioF()));
    }
};

} // namespace

bool isValidEmail(QStringView text)
{
    const QString trimmed = trimWhitespace(text);
    // Empty parts are kept so that the count of pieces reflects the count of "@": "a@" gives two
    // pieces with an empty domain, "a@b@c" gives three and fails.
    const QStringList pieces = trimmed.split(u'@', Qt::KeepEmptyParts);
    if (pieces.size() != 2 || pieces.front().isEmpty()) {
        return false;
    }
    const QString &domain = pieces.back();
    return domain.contains(u'.') && !domain.startsWith(u'.') && !domain.endsWith(u'.');
}

bool canSend(const SupportPaneState &state)
{
    if (state.isSending) {
        return false;
    }
    const QString message = trimWhitespace(state.message);
    // The limit counts characters as a reader sees them, not the UTF-16 units of QString::size().
    // Exactly 5,000 still passes.
    if (message.isEmpty() || graphemeCount(message) > MaxSupportMessageLength) {
        return false;
    }
    return isValidEmail(state.email);
}

// Trims both texts the same way canSend does before it checks them, so the row holds what was
// checked. The source keeps its default.
SupportRequest SupportRequest::make(const QString &email, const QString &message, std::optional<QUuid> userId)
{
    SupportRequest request;
    request.email = trimWhitespace(email);
    request.message = trimWhitespace(message);
    request.appVersion = appVersionAndBuild();
    request.userId = userId;
    return request;
}

QJsonObject SupportRequest::toJson() const
{
    QJsonObject json{
        {QStringLiteral("email"), email}, {QStringLiteral("message"), message}, {QStringLiteral("source"), source}};
    if (appVersion) {
        json.insert(QStringLiteral("app_version"), *appVersion);
    }
    if (userId) {
        json.insert(QStringLiteral("user_id"), uuidText(*userId));
    }
    return json;
}

// The parameters are taken by value so that they live in the coroutine's frame across the wait.
// The two QPointers turn null if the session or the pane is destroyed, hence the test before each
// use.
QCoro::Task<> runSupportSend(QPointer<SessionController> session, SupportRequest request, QPointer<SupportPane> pane)
{
    bool sent = false;
    try {
        if (session) {
            co_await session->client()
                .from(QStringLiteral("support_requests"))
                .insert(request.toJson())
                .execute(CancelToken());
            // Reached only when the insert finished without throwing. A session that is already
            // gone skips the insert, leaves this false and ends as a failure like the others.
            sent = true;
        }
    } catch (const std::exception &) {
        // Every failure reads the same to the user; the cause is neither shown nor logged.
    }
    if (pane) {
        // Starts from the pane's state as it is now, not as it was at the send, so text typed
        // during the wait is kept. After a failure the address and message are still there for
        // another try.
        SupportPaneState state = pane->m_state;
        state.sent = sent;
        if (!sent) {
            state.error = QString(SupportPane::FailureSentence);
        }
        state.isSending = false;
        pane->setState(std::move(state));
    }
}

SupportPane::SupportPane(SessionController &session, WorkspaceController &controller, QWidget *parent)
    : QWidget(parent)
    , m_session(&session)
    , m_controller(&controller)
    , m_sentLabel(new TextLabel(Theme::font(TextStyle::body), Hierarchy::primary))
    , m_writeAnother(new QPushButton(QStringLiteral("Write another")))
    , m_email(new QLineEdit)
    , m_message(new GrowingTextEdit(MessageMinLines, MessageMaxLines))
    , m_progress(new Spinner(14))
    , m_send(new QPushButton(QStringLiteral("Send")))
{
    m_sentLabel->setTint(SystemColor::green);
    m_sentLabel->setWordWrap(true);
    m_email->setPlaceholderText(QString(EmailPrompt));
    m_email->setMinimumWidth(280);
    m_email->setAccessibleName(QStringLiteral("Reply to"));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    m_message->setPlaceholderText(QStringLiteral("What's going on?"));
    m_message->setAccessibleName(QStringLiteral("Message"));
    m_message->setTabChangesFocus(true);
    m_message->installEventFilter(this);
    m_progress->setAccessibleName(QStringLiteral("Sending"));
    m_send->setDefault(true);
    m_send->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    m_send->setToolTip(QStringLiteral("Ctrl+Return"));

    auto *form = new SettingsForm(this);
    form->addSectionWith(new SettingsHero(SettingsPane::support, *settingsPaneHeaderText(SettingsPane::support)));

    auto *sentRow = new QWidget;
    auto *sentLine = new QHBoxLayout(sentRow);
    sentLine->setContentsMargins(0, 0, 0, 0);
    sentLine->setSpacing(6);
    sentLine->addWidget(new CheckMark, 0, Qt::AlignVCenter);
    sentLine->addWidget(m_sentLabel, 1);
    m_sentSection = form->addSection();
    m_sentSection->addRow(sentRow);
    m_sentSection->addRowOf({m_writeAnother}, 0);

    m_fields = form->addSection(std::nullopt, versionFooter());
    m_fields->addLabeledRow(QStringLiteral("Reply to"), m_email);
    auto *messageRow = new QWidget;
    auto *messageColumn = new QVBoxLayout(messageRow);
    messageColumn->setContentsMargins(0, 0, 0, 0);
    messageColumn->setSpacing(6);
    auto *messageLabel = new TextLabel(Theme::font(TextStyle::body), Hierarchy::primary);
    messageLabel->setText(QStringLiteral("Message"));
    messageColumn->addWidget(messageLabel);
    messageColumn->addWidget(m_message);
    m_fields->addRow(messageRow);

    auto *sendRow = new QWidget;
    auto *sendLine = new QHBoxLayout(sendRow);
    sendLine->setContentsMargins(0, 0, 0, 0);
    sendLine->setSpacing(10);
    sendLine->addStretch(1);
    sendLine->addWidget(m_progress, 0, Qt::AlignVCenter);
    sendLine->addWidget(m_send, 0, Qt::AlignVCenter);
    m_sendSection = form->addSection();
    m_sendSection->addRow(sendRow);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(form);

    // textEdited fires for the user's typing but not for setText, so this handler needs no guard
    // against apply(). The message field's textChanged fires for both, which is why the next
    // handler checks m_applying.
    connect(m_email, &QLineEdit::textEdited, this, [this](const QString &text) {
        SupportPaneState state = m_state;
        state.email = text;
        setState(std::move(state));
    });
    connect(m_message, &QPlainTextEdit::textChanged, this, [this] {
        if (m_applying) {
            return;
        }
        SupportPaneState state = m_state;
        state.message = m_message->toPlainText();
        setState(std::move(state));
    });
    connect(m_send, &QPushButton::clicked, this, &SupportPane::send);
    connect(m_writeAnother, &QPushButton::clicked, this, [this] {
        SupportPaneState state = m_state;
        // Only the message is cleared; the address stays for the next one.
        state.message.clear();
        state.sent = false;
        setState(std::move(state));
        // Comes after setState, which makes the fields visible again; until then the message field
        // is hidden and cannot take the focus.
        m_message->setFocus();
    });
    // The session may learn its address after the pane is shown, so the prefill is tried on this
    // signal as well as in showEvent.
    connect(&session, &SessionController::emailChanged, this, &SupportPane::prefillEmail);
    // Called directly because setState would return early: the state still equals its default. It
    // hides the "sent" section and disables "Send" for the first display.
    apply();
}

SupportPane::~SupportPane() = default;

TextLabel *SupportPane::footer() const
{
    return m_fields->footer();
}

void SupportPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    prefillEmail();
}

bool SupportPane::eventFilter(QObject *watched, QEvent *event)
{
    // Ctrl+Return belongs to "Send": while the button is disabled it does nothing, and never breaks the line.
    if (watched == m_message && event->type() == QEvent::KeyPress && isSendKey(*static_cast<QKeyEvent *>(event))) {
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void SupportPane::prefillEmail()
{
    // Only an empty field is filled: an address the user typed, blanks included, is theirs.
    if (!m_state.email.isEmpty() || !m_session) {
        return;
    }
    if (const std::optional<QString> email = m_session->email()) {
        SupportPaneState state = m_state;
        state.email = *email;
        setState(std::move(state));
    }
}

void SupportPane::send()
{
    // Repeats the button's own condition for direct callers of this public method. It also drops a
    // second call while a send is running, as canSend is false then.
    if (!canSend(m_state)) {
        return;
    }
    SupportPaneState state = m_state;
    state.isSending = true;
    state.error.reset();
    // The sending state is set before the task starts, so its result cannot be overwritten by this
    // step. A copy is passed because the request below still reads the local state.
    setState(state);
    // Without a workspace controller or a store there is no user id, and the row goes out without
    // one.
    Store *store = m_controller ? m_controller->store() : nullptr;
    const std::optional<QUuid> userId = store != nullptr ? std::optional<QUuid>(store->userId()) : std::nullopt;
    // The lambda is no coroutine itself; it passes copies on to runSupportSend, so nothing in the
    // running coroutine refers to the lambda's captures.
    TaskHandle::start([session = m_session, request = SupportRequest::make(state.email, state.message, userId),
                       pane = QPointer(this)](CancelToken) { return runSupportSend(session, request, pane); });
}

void SupportPane::setState(SupportPaneState state)
{
    // An unchanged state stops here, which spares the widgets a needless update.
    if (state == m_state) {
        return;
    }
    m_state = std::move(state);
    apply();
}

void SupportPane::apply()
{
    m_applying = true;
    // Each text is written only when it differs. While the user types, field and state already
    // agree; writing anyway would move the cursor and drop the undo history.
    if (m_email->text() != m_state.email) {
        m_email->setText(m_state.email);
    }
    if (m_message->toPlainText() != m_state.message) {
        m_message->setPlainText(m_state.message);
    }
    m_applying = false;

    m_sentSection->setVisible(m_state.sent);
    m_fields->setVisible(!m_state.sent);
    m_sendSection->setVisible(!m_state.sent);
    m_sentLabel->setText(QStringLiteral("Sent. We'll reply to ") + m_state.email + u'.');
    m_sentLabel->setAccessibleName(m_sentLabel->text());
    m_fields->setFooter(m_state.error.value_or(versionFooter()));
    // The tint is set on each pass, to none when there is no error, or the version line would stay
    // red after a failed send is tried again.
    m_fields->footer()->setTint(m_state.error ? std::optional(SystemColor::red) : std::nullopt);
    m_progress->setVisible(m_state.isSending);
    m_send->setEnabled(canSend(m_state));
}

} // namespace tandro
