// The Delegate Listener pane of the settings window.
#include "listenerui/ListenerPane.h"

#include "listener/DelegateListenerController.h"
#include "listenerui/ListenerActions.h"
#include "listenerui/ListenerPaneLook.h"
#include "platform/Formatters.h"
#include "platform/TimeContext.h"
#include "ui/AgentLogo.h"
#include "ui/CheckAction.h"
#include "ui/LayoutRows.h"
#include "ui/SettingsForm.h"
#include "ui/SettingsHero.h"
#include "ui/SettingsPane.h"
#include "ui/Symbols.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"
#include "ui/ToolTip.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QUrl>
#include <QVBoxLayout>

namespace tandro {
namespace {

constexpr int PathFieldWidth = 280;
constexpr int FolderFieldWidth = 220;
// Each CLI section gets this many row widgets up front, and apply() hides the ones it has no text
// for. If cliStatusRows were to return a fifth row, there would be no widget to show it, so raise
// this number along with it.
constexpr int HealthRows = 4;

// The desktop's fixed-width font, resized to the theme's caption size so that paths and model
// names line up with the captions around them.
QFont fieldFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(Theme::pixelSize(TextStyle::caption));
    return font;
}

TextLabel *caption(const QString &text = {}, Hierarchy level = Hierarchy::secondary)
{
    auto *label = new TextLabel(Theme::font(TextStyle::caption), level);
    label->setWordWrap(true);
    label->setText(text);
    return label;
}

// A title over a caption, 2 apart.
QWidget *twoLines(QWidget *title, QWidget *below, int indent = 0)
{
    auto *holder = new QWidget;
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(title);
    // The indent is the lower widget's own left margin, so the title stays at the edge. With 22, a
    // caption starts under a check box's text instead of under its box. This replaces margins the
    // widget had before.
    below->setContentsMargins(indent, 0, 0, 0);
    column->addWidget(below);
    return holder;
}

// A red text of the listener's, plain and selectable; `palette` gives the scheme's red.
QLabel *redLabel(TextStyle style, const QPalette &palette)
{
    auto *label = new QLabel;
    // Plain text keeps an error message holding angle brackets from being read as rich text, which
    // QLabel would otherwise detect by itself.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(Theme::font(style));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The red is fixed in the label's own palette at this moment and doesn't follow a later scheme
    // change. Whoever keeps such a label must set the colour again: changeEvent() does it for the
    // listener error, applyRecent() for the row errors.
    QPalette colors = label->palette();
    colors.setColor(QPalette::WindowText, Theme::system(SystemColor::red, palette));
    label->setPalette(colors);
    return label;
}

QLineEdit *field(const QString &placeholder, const QString &name, int maxWidth)
{
    auto *edit = new QLineEdit;
    edit->setPlaceholderText(placeholder);
    edit->setAccessibleName(name);
    edit->setFont(fieldFont());
    edit->setMaximumWidth(maxWidth);
    // The minimum never exceeds the maximum: a width of 280 or 220 gives a minimum of 160, while a
    // maximum of 120 would give 120 for both.
    edit->setMinimumWidth(std::min(maxWidth, 160));
    return edit;
}

// Sets a field's text only when it differs, so typing keeps the caret where it is.
void setFieldText(QLineEdit *edit, const QString &text)
{
    if (edit->text() != text) {
        const QSignalBlocker blocker(edit);
        edit->setText(text);
    }
}

// A symbol drawn in a tint, 12 square.
class SymbolMark final : public QWidget
{
public:
    SymbolMark() { setFixedSize(14, 14); }
    void setSymbol(std::optional<QString> symbol, const Tint &tint)
    {
        // The tint is kept unresolved and turned into a colour only in paintEvent, so a palette
        // change needs just a repaint. Without a symbol the widget hides, and the layout gives its
        // space to the value next to it.
        m_symbol = std::move(symbol);
        m_tint = tint;
        setVisible(m_symbol.has_value());
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_symbol) {
            QPainter painter(this);
            Symbols::paint(painter, *m_symbol, QRectF(rect()), 12, m_tint.resolve(palette()));
        }
    }

private:
    std::optional<QString> m_symbol;
    Tint m_tint;
};

// One health row: a label at the start, a symbol and a value at the end; the problem line has no label.
struct HealthRowWidgets
{
    QWidget *row = nullptr;
    TextLabel *label = nullptr;
    SymbolMark *mark = nullptr;
    QLabel *value = nullptr;
};

// Loads what the pane shows when it opens: a health check if none has finished yet, then the
// recent runs. Both parameters are taken by value because the coroutine outlives the call that
// started it; the QPointer turns null if the listener is destroyed in the meantime.
QCoro::Task<> refreshPane(QPointer<DelegateListenerController> listener, CancelToken token)
{
    if (!listener) {
        co_return;
    }
    // A check that already has a time isn't repeated on each opening of the pane; the "Check
    // again" button is the way to ask for a new one.
    if (!listener->health().checkedAt) {
        co_await listener->checkHealth();
    }
    // Both can have changed while the check was awaited: the pane may have been hidden, which
    // cancels the token, or the listener may be gone. Touching the listener before this test could
    // use a destroyed object.
    if (token.isCancelled() || !listener) {
        co_return;
    }
    co_await listener->loadRecent();
}

} // namespace

void revealInFileManager(const QString &path)
{
    revealInFileManager(path, QDBusConnection::sessionBus());
}

// Asks the desktop's file manager over D-Bus to show the file selected in its folder, without
// blocking the window while it answers. If there is no bus, or the call is refused, the containing
// folder is opened instead, without a selection.
void revealInFileManager(const QString &path, const QDBusConnection &bus)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems expects a list of URIs, not of paths, so the local path is converted first.
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // The path is captured by value because the answer arrives after this function has returned.
    // For a log at /home/u/logs/a.log this opens /home/u/logs.
    const auto showFolder = [path] { QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath())); };
    if (!bus.isConnected()) {
        showFolder();
        return;
    }
    // A file manager that starts slowly answers late, and then still shows the file: only a refusal or a bus with
    // none opens the folder, so a slow start never ends in two windows.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, watcher, [showFolder](QDBusPendingCallWatcher *answer) {
            // The watcher belongs to the application object, so without this each call would leave
            // one behind until exit. deleteLater is used because the watcher is still emitting its
            // signal here.
            answer->deleteLater();
            const QDBusError::ErrorType error = answer->isError() ? answer->error().type() : QDBusError::NoError;
            // The three excluded errors only say that no answer came in time. Any other error,
            // such as an unknown service, means that nothing will show the file, so the folder is
            // opened.
            if (error != QDBusError::NoError && error != QDBusError::NoReply && error != QDBusError::Timeout &&
                error != QDBusError::TimedOut) {
                showFolder();
            }
        });
}

// The widgets of one CLI's section that apply() writes to later. The pointers don't own anything:
// the widgets belong to the form through their parents. `runner` has no default and must be set
// before the section is built.
struct ListenerPane::CLIControls
{
    AIRunner runner;
    SettingsSection *section = nullptr;
    QList<HealthRowWidgets> health;
    QLineEdit *path = nullptr;
    QLineEdit *summary = nullptr;
};

// One row of "Running now"; `row` is the section's and owns the rest.
struct ListenerPane::RunningRow
{
    QUuid id;
    QWidget *row = nullptr;
    QHBoxLayout *line = nullptr;
    AgentMark *mark = nullptr;
    // The title that `mark` was drawn for. It starts out empty, so the first pass over a new row
    // with a title creates its mark.
    QString markTitle;
    TextLabel *title = nullptr;
    TextLabel *caption = nullptr;
    QPushButton *stop = nullptr;
};

// One row of "Recent runs"; `row` is the section's and owns the rest.
struct ListenerPane::RecentRow
{
    QUuid id;
    // The log's path, asked for once when the row is made; the reveal button's handler holds its
    // own copy.
    QString log;
    QWidget *row = nullptr;
    TextLabel *glyph = nullptr;
    TextLabel *title = nullptr;
    TextLabel *caption = nullptr;
    QLabel *error = nullptr;
    TextLabel *time = nullptr;
    QPushButton *reveal = nullptr;
    // The colour the reveal icon was last drawn in. It starts as an invalid colour, which equals
    // no theme colour, so the first pass draws the icon.
    QColor revealTint;
};

namespace {

// The rows of `shown` for `dispatches`, in their order: a dispatch's row is kept when it has one, else made; rows
// of dispatches no longer listed go. Keeping them keeps a focused button focused through a reload.
template <typename Row, typename Make>
std::vector<std::unique_ptr<Row>> keyedRows(std::vector<std::unique_ptr<Row>> &shown,
                                            const QList<DelegateDispatch> &dispatches, const Make &make)
{
    std::vector<std::unique_ptr<Row>> next;
    next.reserve(dispatches.size());
    for (const DelegateDispatch &dispatch : dispatches) {
        const auto found = std::find_if(shown.begin(), shown.end(), [&dispatch](const std::unique_ptr<Row> &row) {
            // Rows already moved to `next` leave a null pointer in `shown`, hence the first test.
            // It also means that if an id is listed twice, the second one finds no match and gets
            // a row of its own.
            return row && row->id == dispatch.id;
        });
        if (found != shown.end()) {
            next.push_back(std::move(*found));
        } else {
            next.push_back(make(dispatch));
        }
    }
    // What is still non-null here was matched by no dispatch. With A and B shown and C and A
    // listed, A is moved over, C is made, and B's widget is dropped in this loop. The row structs
    // themselves are destroyed when the caller assigns the result over `shown`.
    for (const std::unique_ptr<Row> &gone : shown) {
        if (gone) {
            dropRow(gone->row);
        }
    }
    return next;
}

// Rows are updated on each reload, so the name is set only when it changes, which spares assistive
// tools notices about nothing new.
void setAccessibleNameIfNew(QWidget *widget, const QString &name)
{
    if (widget->accessibleName() != name) {
        widget->setAccessibleName(name);
    }
}

// Setting a palette sends the widget a change event and repaints it, so this is skipped when the
// colour is already right. Only the one role is changed; the rest of the widget's palette stays.
void setTextColor(QWidget *widget, QPalette::ColorRole role, const QColor &color)
{
    if (widget->palette().color(role) != color) {
        QPalette colors = widget->palette();
        colors.setColor(role, color);
        widget->setPalette(colors);
    }
}

} // namespace

// Builds all fixed widgets once, connects them to the listener, and fills them at the end. Edits
// go from a widget straight to a listener setter; values come back through the listener's signals,
// which run apply(), applyRunning() or applyRecent(). Those three read the whole state again
// instead of taking a value from the signal, so the pane keeps no copy of the settings.
ListenerPane::ListenerPane(DelegateListenerController &listener, ListenerPaneOptions options, QWidget *parent)
    : QWidget(parent)
    , m_listener(&listener)
    , m_options(std::move(options))
    , m_listeningToggle(new QCheckBox(QStringLiteral("Listen for delegated tasks")))
    , m_statusLabel(caption())
    , m_runsStepper(new QSpinBox)
    , m_quitToggle(new QCheckBox(QStringLiteral("Stop running agents when quitting Tandro")))
    , m_quitLabel(caption())
    , m_motionToggle(new QCheckBox(QStringLiteral("Reduce tray icon motion")))
    , m_errorLabel(redLabel(TextStyle::caption, palette()))
    , m_claude(std::make_unique<CLIControls>())
    , m_codex(std::make_unique<CLIControls>())
    , m_checkButton(new QPushButton(QStringLiteral("Check again")))
    , m_checkedLabel(caption())
    , m_folderField(field(QStringLiteral("~"), QStringLiteral("Default folder"), FolderFieldWidth))
    , m_chooseButton(new QPushButton(QStringLiteral("Choose…")))
{
    // Options left empty get their real counterparts: the clock, the home folder, the file manager
    // and the folder dialog. This must come before the first apply(), which calls `now` without
    // testing it.
    if (!m_options.now) {
        m_options.now = &TimeContext::now;
    }
    if (m_options.homeFolder.isEmpty()) {
        m_options.homeFolder = QDir::homePath();
    }
    if (!m_options.reveal) {
        m_options.reveal = [](const QString &path) { revealInFileManager(path); };
    }
    if (!m_options.chooseFolder) {
        m_options.chooseFolder = [](QWidget *parent, const QString &home, std::function<void(const QString &)> done) {
            auto *dialog = new QFileDialog(parent ? parent->window() : nullptr, QStringLiteral("Default folder"), home);
            dialog->setFileMode(QFileDialog::Directory);
            dialog->setOption(QFileDialog::ShowDirsOnly);
            dialog->setWindowModality(Qt::WindowModal);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            // The dialog is opened without blocking, so the choice comes back through `done`.
            // Cancelling also calls it, with an empty string, so the callback has to handle a path
            // that isn't there.
            QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done](int result) {
                const QStringList chosen = dialog->selectedFiles();
                done(result == QDialog::Accepted && !chosen.isEmpty() ? chosen.first() : QString());
            });
            dialog->open();
        };
    }
    // Set before the loop over the two sections, which reads `runner` for the section's name and
    // for the handlers of its fields.
    m_claude->runner = AIRunner::claude;
    m_codex->runner = AIRunner::codex;

    auto *form = new SettingsForm(this);
    form->addSectionWith(
        new SettingsHero(SettingsPane::listener, settingsPaneHeaderText(SettingsPane::listener).value_or(QString())));

    // Listening.
    SettingsSection *listening = form->addSection(
        std::nullopt,
        QStringLiteral("On, Tandro sits in the tray and runs anything sent to a Mac route — Claude Code or Codex, with "
                       "the route's model, effort, folder and access — and tells you with a notification. Off, "
                       "nothing runs: work waits up to a day for a Mac to listen, then expires."));
    const int indent = 22; // under the check box's text
    listening->addRow(twoLines(m_listeningToggle, m_statusLabel, indent));
    // The range is set before valueChanged is connected further down, so a value moved into the
    // range here isn't sent to the listener as if the user had picked it.
    m_runsStepper->setRange(DelegateListenerController::MinRuns, DelegateListenerController::MaxRuns);
    m_runsStepper->setSingleStep(1);
    m_runsStepper->setAccessibleName(QStringLiteral("Runs at once"));
    auto *runsTitle = new TextLabel(Theme::font(TextStyle::body), Hierarchy::primary);
    runsTitle->setText(QStringLiteral("Runs at once"));
    auto *runs = new QWidget;
    auto *runsRow = new QHBoxLayout(runs);
    runsRow->setContentsMargins(0, 0, 0, 0);
    runsRow->setSpacing(12);
    runsRow->addWidget(
        twoLines(runsTitle,
                 caption(QStringLiteral("Claude Code and Codex together. More wait in the queue until one finishes."))),
        1);
    runsRow->addWidget(m_runsStepper, 0, Qt::AlignVCenter);
    listening->addRow(runs);
    setPlainToolTip(
        m_quitToggle,
        QStringLiteral(
            "When off, Tandro waits for the current Claude Code or Codex run to finish before it quits. New tasks stay "
            "queued."));
    listening->addRow(twoLines(m_quitToggle, m_quitLabel, indent));
    listening->addRow(twoLines(
        m_motionToggle,
        caption(QStringLiteral("While a task runs, the tray icon holds still instead of pulsing. Always on when "
                               "animations are off in your desktop's settings.")),
        indent));
    m_errorLabel->setAccessibleName(QStringLiteral("Listener error"));
    // The section's row is kept, not just the label, so that apply() can hide the row as a whole
    // when there is no error to show.
    m_errorRow = listening->addRow(m_errorLabel);

    // Running now.
    m_runningSection = form->addSection(QStringLiteral("Running now"));

    // One section per CLI.
    for (CLIControls *controls : {m_claude.get(), m_codex.get()}) {
        const QString name = displayName(controls->runner);
        controls->section = form->addSection(name);
        for (int i = 0; i < HealthRows; ++i) {
            HealthRowWidgets widgets;
            auto *content = new QWidget;
            auto *line = new QHBoxLayout(content);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(6);
            widgets.label = new TextLabel(Theme::font(TextStyle::body), Hierarchy::primary);
            widgets.mark = new SymbolMark;
            widgets.value = new QLabel;
            widgets.value->setTextFormat(Qt::PlainText);
            widgets.value->setWordWrap(true);
            widgets.value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            line->addWidget(widgets.label);
            line->addStretch(1);
            line->addWidget(widgets.mark, 0, Qt::AlignVCenter);
            line->addWidget(widgets.value, 2);
            widgets.row = controls->section->addRow(content);
            controls->health.append(widgets);
        }
        controls->path = field(QStringLiteral("Found automatically"), name + QStringLiteral(" path"), PathFieldWidth);
        controls->section->addLabeledRow(QStringLiteral("Path"), controls->path);
        controls->summary = field(QString(), name + QStringLiteral(" summary model"), PathFieldWidth);
        controls->section->addLabeledRow(QStringLiteral("Summary model"), controls->summary);
        // The handlers below capture this copy of the runner and choose the setter from it, so the
        // loop's `controls` pointer isn't needed after construction.
        const AIRunner runner = controls->runner;
        // textEdited fires only for the user's typing, not for setText, so the text that apply()
        // writes into the field doesn't go back to the listener. Each keystroke is passed on at
        // once; Return then checks the CLI at the new path.
        connect(controls->path, &QLineEdit::textEdited, this, [this, runner](const QString &text) {
            if (m_listener) {
                runner == AIRunner::claude ? m_listener->setClaudePath(text) : m_listener->setCodexPath(text);
            }
        });
        connect(controls->path, &QLineEdit::returnPressed, this, &ListenerPane::checkHealth);
        connect(controls->summary, &QLineEdit::textEdited, this, [this, runner](const QString &text) {
            if (m_listener) {
                runner == AIRunner::claude ? m_listener->setClaudeSummaryModel(text)
                                           : m_listener->setCodexSummaryModel(text);
            }
        });
    }

    // The health check and the default folder.
    SettingsSection *check = form->addSection(
        std::nullopt,
        QStringLiteral("Models and effort levels are read from the CLIs themselves — Claude Code's SDK handshake and "
                       "Codex's app server — and offered in the route editor here and on your iPhone. A route "
                       "without a folder (and a task whose project has none) runs in the default folder; every "
                       "folder must be inside your home folder. Routes are edited in Settings → Agents."));
    check->addRowOf({m_checkButton, m_checkedLabel}, 8);
    auto *folder = new QWidget;
    auto *folderRow = new QHBoxLayout(folder);
    folderRow->setContentsMargins(0, 0, 0, 0);
    folderRow->setSpacing(6);
    folderRow->addWidget(m_folderField);
    folderRow->addWidget(m_chooseButton);
    check->addLabeledRow(QStringLiteral("Default folder"), folder);

    // Recent runs.
    m_recentSection = form->addSection(QStringLiteral("Recent runs"));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(form);

    // apply() runs even if the listener emits no change, so the box and the status line end up
    // showing the listener's own state and not merely the click.
    whenToggled(m_listeningToggle, this, [this](bool on) {
        if (m_listener) {
            m_listener->setEnabled(on);
        }
        apply();
    });
    // Unlike textEdited, valueChanged also fires when code sets the value. That is why apply()
    // blocks the stepper's signals while it writes to it.
    connect(m_runsStepper, &QSpinBox::valueChanged, this, [this](int value) {
        if (m_listener) {
            m_listener->setMaxConcurrentRuns(value);
        }
    });
    whenToggled(m_quitToggle, this, [this](bool on) {
        if (m_listener) {
            m_listener->setStopRunsOnQuit(on);
        }
    });
    whenToggled(m_motionToggle, this, [this](bool on) {
        if (m_listener) {
            m_listener->setReduceMenuBarMotion(on);
        }
    });
    connect(m_checkButton, &QPushButton::clicked, this, &ListenerPane::checkHealth);
    connect(m_chooseButton, &QPushButton::clicked, this, &ListenerPane::chooseDefaultFolder);
    connect(m_folderField, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_listener) {
            m_listener->setDefaultFolder(text);
        }
    });

    // One loop can connect all of these only because the signals have the same type; a signal with
    // other arguments would need its own connect. Some of them may fire in quick succession, which
    // is harmless since apply() just reads the current state again.
    for (auto signal :
         {&DelegateListenerController::isEnabledChanged, &DelegateListenerController::stopRunsOnQuitChanged,
          &DelegateListenerController::reduceMenuBarMotionChanged, &DelegateListenerController::claudePathChanged,
          &DelegateListenerController::codexPathChanged, &DelegateListenerController::defaultFolderChanged,
          &DelegateListenerController::maxConcurrentRunsChanged, &DelegateListenerController::claudeSummaryModelChanged,
          &DelegateListenerController::codexSummaryModelChanged, &DelegateListenerController::healthChanged,
          &DelegateListenerController::isCheckingHealthChanged, &DelegateListenerController::lastErrorChanged,
          &DelegateListenerController::lastHeartbeatChanged, &DelegateListenerController::userIdChanged}) {
        connect(&listener, signal, this, &ListenerPane::apply);
    }
    // The status line depends on the number of runs, so apply() is needed as well as the rebuilt
    // list.
    connect(&listener, &DelegateListenerController::runningChanged, this, [this] {
        apply();
        applyRunning();
    });
    // Both lists are updated on either signal because the titles in both are built from route
    // names, which can arrive after the runs themselves.
    for (auto signal : {&DelegateListenerController::recentChanged, &DelegateListenerController::routeNamesChanged}) {
        connect(&listener, signal, this, [this] {
            applyRunning();
            applyRecent();
        });
    }
    // A different user makes the loaded data stale. A hidden pane loads nothing now, since
    // showEvent() starts a refresh when it is next opened. This is in addition to the apply()
    // connected to the same signal above.
    connect(&listener, &DelegateListenerController::userIdChanged, this, [this] {
        if (isVisible()) {
            startRefresh();
        }
    });
    apply();
    applyRunning();
    applyRecent();
}

// Cancels a refresh still under way. The destructor is defined in this file because the control
// and row structs are complete only here, and a unique_ptr needs the complete type to delete them.
ListenerPane::~ListenerPane()
{
    m_refresh.cancel();
}

ListenerPane::CLIControls &ListenerPane::cli(AIRunner runner) const
{
    return runner == AIRunner::claude ? *m_claude : *m_codex;
}

QLineEdit *ListenerPane::pathField(AIRunner runner) const
{
    return cli(runner).path;
}

QLineEdit *ListenerPane::summaryField(AIRunner runner) const
{
    return cli(runner).summary;
}

TextLabel *ListenerPane::summaryFooterLabel(AIRunner runner) const
{
    return cli(runner).section->footer();
}

QList<std::pair<QString, QString>> ListenerPane::healthRows(AIRunner runner) const
{
    QList<std::pair<QString, QString>> rows;
    for (const HealthRowWidgets &widgets : cli(runner).health) {
        // isHidden() tells whether the row itself was hidden by apply(). isVisible() would be
        // false for each row while the pane isn't on screen, and the list would come out empty.
        if (!widgets.row->isHidden()) {
            rows.append({widgets.label->text(), widgets.value->text()});
        }
    }
    return rows;
}

QList<QPushButton *> ListenerPane::stopButtons() const
{
    QList<QPushButton *> buttons;
    for (const std::unique_ptr<RunningRow> &row : m_runningRows) {
        buttons.append(row->stop);
    }
    return buttons;
}

QList<QPushButton *> ListenerPane::logButtons() const
{
    QList<QPushButton *> buttons;
    for (const std::unique_ptr<RecentRow> &row : m_recentRows) {
        buttons.append(row->reveal);
    }
    return buttons;
}

// Writes the listener's state into the fixed widgets, everything except the two run lists. It can
// be called at any time and as often as needed: the stepper's signals are blocked, and text fields
// are touched only when their text differs, so a call in the middle of typing doesn't move the
// caret.
void ListenerPane::apply()
{
    if (!m_listener) {
        return;
    }
    const DelegateListenerController &listener = *m_listener;
    // Read once, so that the status line and the "Checked" label measure from the same moment.
    const QDateTime now = m_options.now();
    setCheckedQuietly(m_listeningToggle, listener.isEnabled());
    setCheckedQuietly(m_quitToggle, listener.stopRunsOnQuit());
    setCheckedQuietly(m_motionToggle, listener.reduceMenuBarMotion());
    {
        const QSignalBlocker quiet(m_runsStepper);
        m_runsStepper->setValue(listener.maxConcurrentRuns());
    }
    m_statusLabel->setText(listenerStatusLine(listener.isEnabled(), listener.userId().has_value(),
                                              listener.running().size(), listener.lastHeartbeat(), now));
    m_quitLabel->setText(quitLine(listener.stopRunsOnQuit()));
    m_errorLabel->setText(listener.lastError().value_or(QString()));
    // An error is shown only while listening is on; switching it off hides the row, even if the
    // listener still holds the error.
    m_errorRow->setVisible(listener.lastError().has_value() && listener.isEnabled());

    for (CLIControls *controls : {m_claude.get(), m_codex.get()}) {
        const bool claude = controls->runner == AIRunner::claude;
        const std::optional<CLIHealth> &health = claude ? listener.health().claude : listener.health().codex;
        const QList<HealthRow> rows = cliStatusRows(health, listener.isCheckingHealth());
        for (int i = 0; i < controls->health.size(); ++i) {
            HealthRowWidgets &widgets = controls->health[i];
            // Too few rows for the widgets: with two status rows, widgets 0 and 1 are filled and 2
            // and 3 are hidden. They are shown again below once there is text for them.
            if (i >= rows.size()) {
                widgets.row->hide();
                continue;
            }
            const HealthRow &row = rows.at(i);
            widgets.label->setText(row.label);
            widgets.label->setVisible(!row.label.isEmpty());
            widgets.mark->setSymbol(row.symbol, row.tint);
            widgets.value->setText(row.text);
            widgets.value->setFont(row.caption ? Theme::font(TextStyle::caption) : Theme::font(TextStyle::body));
            // A row without a label is a sentence of its own and reads from the left; a value with
            // a label sits at the right end, across from it.
            widgets.value->setAlignment((row.label.isEmpty() ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
            QPalette colors = widgets.value->palette();
            // With a symbol, the symbol carries the tint and the text stays in the primary colour.
            // Without one, the text has to carry the tint itself. The colour is resolved now, so a
            // palette change needs another apply().
            colors.setColor(QPalette::WindowText,
                            row.symbol ? Theme::label(palette(), Hierarchy::primary) : row.tint.resolve(palette()));
            widgets.value->setPalette(colors);
            widgets.value->setAccessibleName(row.label.isEmpty() ? row.text
                                                                 : row.label + QStringLiteral(": ") + row.text);
            widgets.row->show();
        }
        setFieldText(controls->path, claude ? listener.claudePath() : listener.codexPath());
        setFieldText(controls->summary, claude ? listener.claudeSummaryModel() : listener.codexSummaryModel());
        // The default model feeds both the placeholder and the footer, and is read again on each
        // pass along with the health results.
        const std::optional<QString> defaultModel = listener.defaultSummaryModel(controls->runner);
        controls->summary->setPlaceholderText(summaryPlaceholder(defaultModel));
        controls->section->setFooter(summaryFooter(controls->runner, defaultModel));
    }

    m_checkButton->setText(listener.isCheckingHealth() ? QStringLiteral("Checking…") : QStringLiteral("Check again"));
    // Disabled during a check so that a second one can't be started from the button. The change of
    // isCheckingHealth brings apply() back to enable it.
    m_checkButton->setEnabled(!listener.isCheckingHealth());
    const std::optional<QDateTime> &checkedAt = listener.health().checkedAt;
    m_checkedLabel->setText(checkedAt
                                ? QStringLiteral("Checked ") +
                                      formatRelativeDate(*checkedAt, now, RelativeDateStyle::named, RelativeUnits::full)
                                : QString());
    m_checkedLabel->setVisible(checkedAt.has_value());
    setFieldText(m_folderField, listener.defaultFolder());
}

// Brings the running rows in line with the listener in two steps: keyedRows() keeps, makes or
// drops rows, then the loop updates the texts of all of them. Without a listener the list is
// empty, so the rows go, and neither the factory nor the loop reaches the null pointer.
void ListenerPane::applyRunning()
{
    const QList<DelegateDispatch> running = m_listener ? m_listener->running() : QList<DelegateDispatch>();
    m_runningRows = keyedRows(m_runningRows, running, [this](const DelegateDispatch &dispatch) {
        auto row = std::make_unique<RunningRow>();
        row->id = dispatch.id;
        auto *content = new QWidget;
        row->line = new QHBoxLayout(content);
        row->line->setContentsMargins(0, 0, 0, 0);
        row->line->setSpacing(8);
        row->title = new TextLabel(Theme::font(TextStyle::body), Hierarchy::primary);
        row->title->setElideMode(Qt::ElideRight);
        row->caption = caption();
        // caption() turns word wrap on; here the text must stay on one line and be shortened at
        // its end.
        row->caption->setWordWrap(false);
        row->caption->setElideMode(Qt::ElideRight);
        row->line->addWidget(twoLines(row->title, row->caption), 1);
        row->stop = new QPushButton(QStringLiteral("Stop"));
        row->stop->setFlat(true);
        row->line->addWidget(row->stop, 0, Qt::AlignVCenter);
        // The id is captured by value. The dispatch passed in belongs to a list that is gone by
        // the time the button is clicked.
        connect(row->stop, &QPushButton::clicked, this, [this, id = dispatch.id] {
            if (m_listener) {
                stopRunOnThisMachine(*m_listener, id);
            }
        });
        row->row = m_runningSection->addRow(content);
        return row;
    });
    for (int i = 0; i < int(m_runningRows.size()); ++i) {
        RunningRow &row = *m_runningRows[i];
        // keyedRows() returns exactly one row per dispatch in the same order, so row i and
        // dispatch i belong together.
        const DelegateDispatch &dispatch = running.at(i);
        const QString title = paneRunTitle(dispatch, m_listener->routeName(dispatch.webhookId));
        if (title != row.markTitle) {
            // The mark is drawn for its title once: a new title (its route's name came) gets a new mark.
            auto *mark = new AgentMark(title, 16);
            if (row.mark != nullptr) {
                // replaceWidget() hands back the old layout item for the caller to delete, and it
                // leaves the old widget alive, so both are deleted here, item first.
                delete row.line->replaceWidget(row.mark, mark);
                delete row.mark;
            } else {
                row.line->insertWidget(0, mark, 0, Qt::AlignVCenter);
            }
            row.mark = mark;
            row.markTitle = title;
        }
        row.title->setText(title);
        row.caption->setText(runningCaption(dispatch));
        setAccessibleNameIfNew(row.stop, QStringLiteral("Stop ") + title);
        setTextColor(row.stop, QPalette::ButtonText, Theme::system(SystemColor::red, palette()));
        // New rows are added at the section's end, whatever their place in the list. Going through
        // the indexes from 0 upwards puts each one where it belongs: for C, A with A already
        // shown, C is added after A and then moved to 0.
        m_runningSection->moveRow(row.row, i);
    }
    m_runningSection->setVisible(!m_runningRows.empty());
}

// Does for finished runs what applyRunning() does for current ones, with the same pairing of row i
// and dispatch i. The times are relative to now, so they advance only when this runs again.
void ListenerPane::applyRecent()
{
    const QList<DelegateDispatch> recent = m_listener ? m_listener->recent() : QList<DelegateDispatch>();
    m_recentRows = keyedRows(m_recentRows, recent, [this](const DelegateDispatch &dispatch) {
        auto row = std::make_unique<RecentRow>();
        row->id = dispatch.id;
        row->log = m_listener->logFile(dispatch.id);
        auto *content = new QWidget;
        auto *line = new QHBoxLayout(content);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        row->glyph = new TextLabel(Theme::font(TextStyle::body), Hierarchy::secondary);
        row->glyph->setFixedWidth(16);
        row->glyph->setAlignment(Qt::AlignCenter);
        line->addWidget(row->glyph, 0, Qt::AlignVCenter);

        auto *texts = new QWidget;
        auto *column = new QVBoxLayout(texts);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        row->title = new TextLabel(Theme::font(TextStyle::body), Hierarchy::primary);
        row->title->setElideMode(Qt::ElideRight);
        column->addWidget(row->title);
        row->caption = caption();
        row->caption->setWordWrap(false);
        row->caption->setElideMode(Qt::ElideRight);
        column->addWidget(row->caption);
        row->error = redLabel(TextStyle::caption2, palette());
        // Caps the wrapped error at two lines and 2 pixels of slack: with a line spacing of 14
        // that is 30 pixels. Longer messages are cut off here, so that one failed run doesn't fill
        // the section.
        row->error->setMaximumHeight(2 * QFontMetrics(row->error->font()).lineSpacing() + 2);
        row->error->hide();
        column->addWidget(row->error);
        line->addWidget(texts, 1);

        row->time = caption(QString(), Hierarchy::tertiary);
        row->time->setWordWrap(false);
        line->addWidget(row->time, 0, Qt::AlignVCenter);

        row->reveal = new QPushButton;
        row->reveal->setFlat(true);
        const QString help = QStringLiteral("Show the run's log in the file manager");
        row->reveal->setToolTip(help);
        row->reveal->setAccessibleName(help);
        connect(row->reveal, &QPushButton::clicked, this, [this, log = row->log] { m_options.reveal(log); });
        line->addWidget(row->reveal, 0, Qt::AlignVCenter);
        row->row = m_recentSection->addRow(content);
        return row;
    });
    const QDateTime now = m_options.now();
    const QColor red = Theme::system(SystemColor::red, palette());
    const QColor secondary = Theme::label(palette(), Hierarchy::secondary);
    for (int i = 0; i < int(m_recentRows.size()); ++i) {
        RecentRow &row = *m_recentRows[i];
        const DelegateDispatch &dispatch = recent.at(i);
        row.glyph->setText(recentStatusGlyph(dispatch.status));
        row.title->setText(paneRunTitle(dispatch, m_listener->routeName(dispatch.webhookId)));
        row.caption->setText(recentCaption(dispatch));
        const std::optional<QString> error = recentErrorLine(dispatch);
        row.error->setText(error.value_or(QString()));
        row.error->setVisible(error.has_value());
        setTextColor(row.error, QPalette::WindowText, red);
        row.time->setText(formatRelativeDate(dispatch.createdAt, now, RelativeDateStyle::named, RelativeUnits::full));
        // Drawing the icon again is needed only when the secondary colour changed, as it does when
        // the scheme switches between light and dark.
        if (row.revealTint != secondary) {
            row.revealTint = secondary;
            row.reveal->setIcon(
                QIcon(Symbols::pixmap(QStringLiteral("doc.text.magnifyingglass"), 14, secondary, devicePixelRatioF())));
        }
        // Tested on each pass and not just when the row is made, so a log that appears or is
        // removed later is noticed at the next update.
        row.reveal->setEnabled(QFile::exists(row.log));
        m_recentSection->moveRow(row.row, i);
    }
    m_recentSection->setVisible(!m_recentRows.empty());
}

void ListenerPane::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The health rows' colours come from the palette.
    if (event->type() == QEvent::PaletteChange) {
        // apply() sets this label's text but not its colour, so the red for the new scheme is set
        // here. The calls below then recolour the health rows, the stop buttons, the row errors
        // and the reveal icons.
        QPalette colors = m_errorLabel->palette();
        colors.setColor(QPalette::WindowText, Theme::system(SystemColor::red, palette()));
        m_errorLabel->setPalette(colors);
        apply();
        applyRunning();
        applyRecent();
    }
}

void ListenerPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Fills in the current state at once, so that the relative times are right while the refresh
    // is still loading.
    apply();
    startRefresh();
}

void ListenerPane::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Nobody sees the result once the pane is hidden. A health check already begun isn't followed
    // by loading the recent runs, because refreshPane() tests the token in between.
    m_refresh.cancel();
}

// Starts loading for the pane and cancels the previous load first, so that opening the pane or
// changing the user several times doesn't leave several refreshes going on.
void ListenerPane::startRefresh()
{
    m_refresh.cancel();
    // The task captures the listener and not the pane. Results reach the widgets through the
    // listener's signals, so the coroutine never has to touch a pane that may have been destroyed.
    m_refresh = TaskHandle::start(
        [listener = m_listener](CancelToken token) { return refreshPane(listener, std::move(token)); });
}

void ListenerPane::checkHealth()
{
    startHealthCheck(m_listener);
}

void ListenerPane::chooseDefaultFolder()
{
    const QString home = m_options.homeFolder;
    // The answer may come long after this call, when the pane or the listener is gone, so both are
    // tested before use. `home` is copied so that the choice is judged against the same folder the
    // dialog started from.
    m_options.chooseFolder(this, home, [self = QPointer(this), home](const QString &chosen) {
        if (!self || !self->m_listener) {
            return;
        }
        // No value leaves the present default folder as it is. A value goes only to the listener;
        // the field takes it over when defaultFolderChanged runs apply().
        if (const std::optional<QString> value = defaultFolderValue(chosen, home)) {
            self->m_listener->setDefaultFolder(*value);
        }
    });
}

} // namespace tandro
