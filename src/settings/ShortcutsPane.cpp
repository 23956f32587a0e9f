// The Keyboard Shortcuts pane.
#include "settings/ShortcutsPane.h"

#include "ui/SettingsForm.h"
#include "ui/SettingsHero.h"
#include "ui/ShortcutField.h"
#include "ui/Symbols.h"
#include "ui/TextLabel.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tandro {

namespace {

// Shows a row for each shortcut action and lets the user record, restore or remove its binding.
// The constructor builds the rows once; after that apply() refreshes them all from three sources:
// the shortcut store, the recorder and the one note in m_note. Clicks act on the recorder or the
// store, whose signals lead back to apply(). The row buttons and the restore-all command stop any
// recording before they go further. The free functions turn bindings and outcomes into the texts
// shown.
constexpr int SymbolSize = 14;
// The binding the app comes with for show/hide: Super+Space here, which many desktops also give the input source.
const Shortcut InputSourceKey{49, QString(), ShortcutModifiers{ModifierKey::control}};

// Sets no icon: applyIcons() paints it once the rows exist. With only an icon to show, the button
// needs the help text as its accessible name too.
QToolButton *symbolButton(const QString &help)
{
    auto *button = new QToolButton;
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setToolTip(help);
    button->setAccessibleName(help);
    return button;
}

// Draws at the button's own pixel ratio, so the symbol stays sharp on scaled screens. The colour
// is fixed in the pixmap, which is why a palette change needs a new call.
void paintSymbol(QToolButton *button, QStringView symbol, Hierarchy level, const QPalette &palette)
{
    button->setIcon(
        QIcon(Symbols::pixmap(symbol, SymbolSize, Theme::label(palette, level), button->devicePixelRatioF())));
}

} // namespace

QString showHideFooter(const std::optional<Shortcut> &binding)
{
    if (!binding) {
        return QStringLiteral("Off — Tandro doesn't register a shortcut over other apps. Click None to record one.");
    }
    // Compares with what is bound now, so the hint also shows when the user records this same
    // binding by hand.
    if (*binding == InputSourceKey) {
        return QStringLiteral("Works over any app. ") + binding->displayText() +
               QStringLiteral(" also switches the input source on many desktops — if the panel doesn't appear, free "
                              "it in your desktop's keyboard settings, or record another here.");
    }
    return QStringLiteral("Works over any app.");
}

// The outcome must carry what its kind calls for: `from` with tookFrom and `problem` with
// rejected, as both are read without a test. A plain save gives no text, which callers turn into
// an empty note.
std::optional<QString> shortcutNoteText(const AssignOutcome &outcome)
{
    switch (outcome.kind) {
    case AssignOutcome::Kind::tookFrom:
        return QStringLiteral("Taken from “") + title(*outcome.from) + QStringLiteral("”, which has no shortcut now.");
    case AssignOutcome::Kind::rejected:
        return ShortcutStore::problemMessage(*outcome.problem);
    case AssignOutcome::Kind::saved:
        break;
    }
    return std::nullopt;
}

QString restoreDefaultHelp(ShortcutAction action)
{
    // An action may come without a binding, and the text then ends in "(none)".
    const std::optional<Shortcut> binding = defaultShortcut(action);
    return QStringLiteral("Restore the default (") + (binding ? binding->displayText() : QStringLiteral("none")) +
           QStringLiteral(")");
}

QString removeShortcutHelp(ShortcutAction action)
{
    return action == ShortcutAction::showHide
               ? QStringLiteral("Remove the shortcut — Tandro won't register one over other apps")
               : QStringLiteral("Remove the shortcut");
}

std::optional<QString> shortcutGroupFooter(ShortcutGroup group)
{
    if (group == ShortcutGroup::app) {
        return QStringLiteral(
            "⏎ adds or opens, ↑ ↓ move through the list and esc clears the field — those stay as they are.");
    }
    return std::nullopt;
}

// Carries out one input from the recorder and says whether recording goes on. Clear empties the
// binding, cancel leaves the store alone, and a shortcut is offered to the store, which may refuse
// it.
RecordedInputResult applyRecordedInput(ShortcutStore &store, ShortcutAction action,
                                       const ShortcutRecorder::Input &input)
{
    switch (input.kind) {
    case ShortcutRecorder::Input::Kind::clear:
        store.clear(action);
        return {};
    case ShortcutRecorder::Input::Kind::cancel:
        return {};
    case ShortcutRecorder::Input::Kind::shortcut:
        break;
    }
    const AssignOutcome outcome = store.assign(input.shortcut, action);
    // A refused shortcut gives true with the reason, so the user can try other keys at once. One
    // taken from another action gives false with the "Taken from" note.
    return {outcome.kind == AssignOutcome::Kind::rejected, shortcutNoteText(outcome)};
}

ShortcutsPane::ShortcutsPane(ShortcutStore &shortcuts, HotKeyCenter &hotKeys, QWidget *parent)
    : QWidget(parent)
    , m_shortcuts(shortcuts)
    , m_recorder(new ShortcutRecorder(hotKeys, this))
    , m_restoreAll(new QPushButton(QStringLiteral("Restore Defaults")))
{
    auto *form = new SettingsForm(this);
    // The header text is read without a fallback, so this pane must have one.
    form->addSectionWith(new SettingsHero(SettingsPane::shortcuts, *settingsPaneHeaderText(SettingsPane::shortcuts)));
    for (ShortcutGroup group : allShortcutGroups()) {
        SettingsSection *section = form->addSection(title(group), shortcutGroupFooter(group));
        // section() finds a section by the group's enum value, so allShortcutGroups() has to list
        // the groups in the order of the enum.
        m_sections.append(section);
        for (ShortcutAction action : tandro::actions(group)) {
            auto *content = new QWidget;
            auto *line = new QHBoxLayout(content);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(6);
            auto *texts = new QVBoxLayout;
            texts->setSpacing(2);
            // The values follow the order of Row's fields: title before note, restore before
            // remove. Each pair has one type, so a swap would still compile.
            Row row{action,
                    content,
                    new TextLabel(Theme::font(TextStyle::body), Hierarchy::primary),
                    new TextLabel(Theme::font(TextStyle::body), Hierarchy::primary),
                    symbolButton(restoreDefaultHelp(action)),
                    symbolButton(removeShortcutHelp(action)),
                    new ShortcutField};
            row.title->setText(title(action));
            row.note->setWordWrap(true);
            row.note->hide();
            // The tooltips don't name the action, so the description tells a screen reader which
            // row a button belongs to.
            row.restore->setAccessibleDescription(title(action));
            row.remove->setAccessibleDescription(title(action));
            row.field->setAccessibleDescription(title(action));
            texts->addWidget(row.title);
            texts->addWidget(row.note);
            line->addLayout(texts, 1);
            line->addWidget(row.restore, 0, Qt::AlignVCenter);
            line->addWidget(row.remove, 0, Qt::AlignVCenter);
            line->addWidget(row.field, 0, Qt::AlignVCenter);
            section->addRow(content);
            // The action is captured by value, as the loop variable is gone by the time of a
            // click.
            connect(row.field, &ShortcutField::clicked, this, [this, action] { startRecording(action); });
            connect(row.restore, &QToolButton::clicked, this, [this, action] { restoreDefault(action); });
            connect(row.remove, &QToolButton::clicked, this, [this, action] { removeShortcut(action); });
            // row() finds a row by the action's enum value, so going through the groups must give
            // the actions in the order of the enum. An action out of place would make row() return
            // the wrong row.
            m_rows.append(row);
        }
    }
    auto *restoreRow = new QWidget;
    auto *restoreLine = new QHBoxLayout(restoreRow);
    restoreLine->setContentsMargins(0, 0, 0, 0);
    restoreLine->addStretch(1);
    restoreLine->addWidget(m_restoreAll);
    form->addSection()->addRow(restoreRow);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(form);

    // Needs the finished rows, as it goes through m_rows.
    applyIcons();

    connect(m_restoreAll, &QPushButton::clicked, this, &ShortcutsPane::askToRestoreAll);
    connect(&shortcuts, &ShortcutStore::overridesChanged, this, &ShortcutsPane::apply);
    connect(m_recorder, &ShortcutRecorder::actionChanged, this, &ShortcutsPane::apply);
    connect(m_recorder, &ShortcutRecorder::modifiersChanged, this, &ShortcutsPane::apply);
    // The first fill: until now the fields have no binding and their widths differ.
    apply();
}

ShortcutsPane::~ShortcutsPane()
{
    // The recorder is a child and is deleted only after this body and the pane's members are gone,
    // so recording is ended while the rows can still be used.
    m_recorder->stop();
    if (m_confirmation) {
        // Cut off first, because deleteLater leaves the dialog alive until the event loop runs,
        // and its answer must not reach a pane that is gone.
        m_confirmation->disconnect(this);
        m_confirmation->deleteLater();
    }
}

const ShortcutsPane::Row &ShortcutsPane::row(ShortcutAction action) const
{
    return m_rows.at(qsizetype(action));
}

SettingsSection *ShortcutsPane::section(ShortcutGroup group) const
{
    return m_sections.at(qsizetype(group));
}

void ShortcutsPane::startRecording(ShortcutAction action)
{
    // Takes away the note of an earlier attempt, which may belong to another row.
    setNote(std::nullopt);
    // The callback runs for an input of this recording, and its return value tells the recorder
    // whether to keep listening. After a refusal the note stands under this row while recording
    // goes on.
    m_recorder->start(action, [this, action](const ShortcutRecorder::Input &input) {
        const RecordedInputResult result = applyRecordedInput(m_shortcuts, action, input);
        setNote(result.note ? std::optional<ShortcutNote>(ShortcutNote{action, *result.note}) : std::nullopt);
        return result.keepRecording;
    });
}

void ShortcutsPane::restoreDefault(ShortcutAction action)
{
    m_recorder->stop();
    // A default can be in use by another action, so restoring it has an outcome like recording
    // does, and its note goes under the restored row.
    const std::optional<QString> text = shortcutNoteText(m_shortcuts.restoreDefault(action));
    setNote(text ? std::optional<ShortcutNote>(ShortcutNote{action, *text}) : std::nullopt);
}

void ShortcutsPane::removeShortcut(ShortcutAction action)
{
    m_recorder->stop();
    m_shortcuts.clear(action);
    setNote(std::nullopt);
}

void ShortcutsPane::restoreAll()
{
    m_recorder->stop();
    m_shortcuts.restoreAllDefaults();
    setNote(std::nullopt);
}

void ShortcutsPane::askToRestoreAll()
{
    m_recorder->stop();
    // A confirmation that is still there is left as it is, so a second click doesn't stack another
    // on top.
    if (m_confirmation) {
        return;
    }
    m_confirmation = new ConfirmationDialog(
        ConfirmationTitle, QStringLiteral("Shortcuts you recorded or cleared go back to the ones Tandro comes with."),
        QStringLiteral("Restore Defaults"), this);
    connect(m_confirmation, &ConfirmationDialog::confirmed, this, &ShortcutsPane::restoreAll);
    // Returns at once; the defaults are restored only when the confirmed signal arrives.
    m_confirmation->open();
}

void ShortcutsPane::hideEvent(QHideEvent *event)
{
    // Leaving the pane, or the window closing or being minimised, ends recording and gives the global hot key back.
    m_recorder->stop();
    QWidget::hideEvent(event);
}

void ShortcutsPane::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The symbols are pixmaps tinted once: a flip between light and dark paints them again.
    if (event->type() == QEvent::PaletteChange) {
        applyIcons();
    }
}

void ShortcutsPane::applyIcons()
{
    // The pane's palette, which its buttons take only after this pane has heard of the change.
    for (const Row &row : std::as_const(m_rows)) {
        paintSymbol(row.restore, u"arrow.uturn.backward", Hierarchy::secondary, palette());
        paintSymbol(row.remove, u"xmark.circle.fill", Hierarchy::tertiary, palette());
    }
}

void ShortcutsPane::setNote(std::optional<ShortcutNote> note)
{
    // An equal note skips the refresh, so code that changes the store can't rely on this method to
    // redraw the rows. That comes from overridesChanged.
    if (note == m_note) {
        return;
    }
    m_note = std::move(note);
    apply();
}

// Sets every row anew whatever the cause, so it can run at any time and in any order with the
// signals that call it. The rows and sections must exist.
void ShortcutsPane::apply()
{
    const std::optional<ShortcutAction> recording = m_recorder->action();
    for (const Row &row : std::as_const(m_rows)) {
        const std::optional<Shortcut> binding = m_shortcuts.shortcut(row.action);
        row.field->setShortcut(binding);
        // With no recording the optional is empty and equals no action, so every field leaves its
        // recording state.
        row.field->setRecording(recording == row.action);
        row.field->setHeld(m_recorder->modifiers());
        // The two buttons are independent: an action with an override but no binding shows restore
        // alone, and one on its default binding shows remove alone.
        row.restore->setVisible(m_shortcuts.hasOverride(row.action));
        row.remove->setVisible(binding.has_value());
        const bool noted = m_note && m_note->action == row.action;
        // There is one note for the whole pane, so setting it for one row empties and hides it in
        // the others.
        row.note->setText(noted ? m_note->text : QString());
        row.note->setVisible(noted);
    }
    // One width for every binding, so the buttons beside them line up down the pane.
    int fieldWidth = 0;
    for (const Row &row : std::as_const(m_rows)) {
        // Measured after the first loop, because the width depends on the binding and state just
        // set. With hints of 60, 84 and 72, all three fields become 84 wide.
        fieldWidth = std::max(fieldWidth, row.field->sizeHint().width());
    }
    for (const Row &row : std::as_const(m_rows)) {
        row.field->setFixedWidth(fieldWidth);
    }
    // This footer depends on the current show/hide binding, so it is set on each refresh, unlike
    // the fixed ones given in the constructor.
    section(ShortcutGroup::anywhere)->setFooter(showHideFooter(m_shortcuts.shortcut(ShortcutAction::showHide)));
    // Available only while at least one override is stored, as otherwise there is nothing to
    // restore.
    m_restoreAll->setEnabled(!m_shortcuts.overrides().empty());
}

} // namespace tandro
