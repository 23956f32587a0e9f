// The route editor sheet: its sections, its bar and the dialogs it raises, drawn from its model.
#include "agents/RouteEditor.h"

#include "ui/CheckAction.h"
#include "ui/ConfirmationDialog.h"
#include "ui/FailureAlert.h"
#include "ui/SettingsForm.h"
#include "ui/Symbols.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"

#include <QAbstractScrollArea>
#include <QButtonGroup>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace tandro {
namespace {

// Builds and runs the sheet that edits one route, as a view over a model that holds the draft. The
// constructor builds the sections, connects the model's signals and then applies each look once by
// hand. From then on edits go from the controls to the model's setters, and the model's change
// signals lead to the apply methods, which write texts, choices and visibility back without
// setting off another edit. Parameter lines are kept in step with the model's rows by index, while
// their own handlers use the row's id. The first showing starts the model's opening work, and
// closing the sheet cancels it.
constexpr int CircleSize = 8;
constexpr int KeyFieldWidth = 150;
constexpr QSize OwnSecretSize{380, 190};

QFont monospaced(TextStyle style)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(Theme::pixelSize(style));
    return font;
}

QLineEdit *makeField(const QString &placeholder, const QString &accessibleName, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(accessibleName);
    return field;
}

QPushButton *makeLinkButton(QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setFlat(true);
    button->setFont(Theme::font(TextStyle::caption));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The picker is sized to its contents but stays at least 200 px wide, so an empty or short list
// doesn't shrink it to a stub.
QComboBox *makePicker(const QString &accessibleName, QWidget *parent)
{
    auto *picker = new QComboBox(parent);
    picker->setAccessibleName(accessibleName);
    picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    picker->setMinimumWidth(200);
    return picker;
}

// Fills a picker with `options` when they differ from what it holds, and selects `index`, all without telling.
void fillPicker(QComboBox *picker, QList<RouteOption> &held, const QList<RouteOption> &options, int index)
{
    // The caller's held list must mirror the picker's items index by index, because the activated
    // handlers look the chosen value up in it. Equal options leave the items alone, so a refresh
    // that changes nothing but the choice just moves the index.
    const QSignalBlocker blocker(picker);
    if (held != options) {
        picker->clear();
        for (const RouteOption &option : options) {
            picker->addItem(option.label, option.value);
        }
        held = options;
    }
    picker->setCurrentIndex(index);
}

// QLineEdit::setText moves the cursor to the end and clears the undo history, so text that already
// matches is left alone. Someone typing in the middle of a name therefore keeps their place when
// the model reports the same text back.
void setTextKeepingCursor(QLineEdit *field, const QString &text)
{
    if (field->text() != text) {
        const QSignalBlocker blocker(field);
        field->setText(text);
    }
}

// A labelled row whose field takes the width the label leaves.
QWidget *addFieldRow(SettingsSection *section, const QString &label, QLineEdit *field)
{
    QWidget *row = section->addLabeledRow(label, field);
    field->setMinimumWidth(320);
    field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return row;
}

// Every control Tab should stop at, in the order the layouts draw them.
void collectTabStops(QWidget *widget, QList<QWidget *> &stops)
{
    // A scroll area has to be handled before the layout test, since its content hangs on widget()
    // and not on a layout. The area itself is not a stop, and a scrolling view that is not a
    // QScrollArea adds nothing.
    if (auto *scroll = qobject_cast<QAbstractScrollArea *>(widget); scroll != nullptr) {
        if (auto *area = qobject_cast<QScrollArea *>(widget); area != nullptr && area->widget() != nullptr) {
            collectTabStops(area->widget(), stops);
        }
        return;
    }
    QLayout *layout = widget->layout();
    // A widget without a layout counts as a control and one with a layout as a container, whose
    // children are visited in its place. The mask tests the Tab bit: StrongFocus contains it,
    // ClickFocus doesn't. Visibility is not looked at, because Qt skips hidden widgets when Tab is
    // pressed, so rows can be shown and hidden without a new order.
    if (layout == nullptr) {
        if ((widget->focusPolicy() & Qt::TabFocus) != 0) {
            stops.append(widget);
        }
        return;
    }
    // A std::function, so that the lambda can call itself for nested layouts. Spacers are neither
    // widget nor layout and fall through both tests.
    std::function<void(QLayout *)> walk = [&](QLayout *inner) {
        for (int i = 0; i < inner->count(); ++i) {
            QLayoutItem *item = inner->itemAt(i);
            if (item->widget() != nullptr) {
                collectTabStops(item->widget(), stops);
            } else if (item->layout() != nullptr) {
                walk(item->layout());
            }
        }
    };
    walk(layout);
}

} // namespace

RouteEditor::RouteEditor(WorkspaceController *controller, DelegateListenerController *listener,
                         std::optional<Webhook> route, Webhook::Kind kind, QWidget *parent)
    : SettingsSheet(Size, parent)
    , m_model(new RouteEditorModel(controller, listener, std::move(route), kind, this))
{
    // The sheet deletes itself when it closes, so a plain pointer to it is not valid after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setAccessibleName(QStringLiteral("Route"));
    // Held as a callable, so the folder dialog can be replaced without touching chooseFolder().
    m_folderChooser = [](QWidget *parentWidget) {
        return QFileDialog::getExistingDirectory(parentWidget, QStringLiteral("Choose a folder"), QDir::homePath(),
                                                 QFileDialog::ShowDirsOnly);
    };

    setBody(buildForm());
    addBarMessage();
    // Both buttons are made with empty titles here; applySheet() gives them their texts from the
    // model. They must exist before applySheet() and orderTabs() run.
    setCancelButton(QString());
    setDefaultButton(QString());
    connect(defaultButton(), &QPushButton::clicked, m_model, &RouteEditorModel::save);

    m_alert = new FailureAlert(QStringLiteral("Couldn't save"), this, [this] { m_model->clearError(); });
    // The alert follows the model's message, and the callback handed to it clears that message in
    // the model, so the error has one home.
    connect(m_model, &RouteEditorModel::errorMessageChanged, this,
            [this] { m_alert->follow(m_model->errorMessage()); });
    connect(m_model, &RouteEditorModel::sheetLookChanged, this, &RouteEditor::applySheet);
    connect(m_model, &RouteEditorModel::macLookChanged, this, &RouteEditor::applyMac);
    connect(m_model, &RouteEditorModel::credentialLookChanged, this, &RouteEditor::applyCredential);
    connect(m_model, &RouteEditorModel::draftChanged, this, &RouteEditor::applyDraft);
    connect(m_model, &RouteEditorModel::confirmingDeleteChanged, this, &RouteEditor::followConfirmingDelete);
    connect(m_model, &RouteEditorModel::typingSecretChanged, this, &RouteEditor::followTypingSecret);
    connect(m_model, &RouteEditorModel::dismissRequested, this, &QDialog::accept);

    ParamRowsModel *rows = m_model->rows();
    // The lines are added one by one, but the tab order is rebuilt once, after the whole batch is
    // in the layout.
    connect(rows, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) {
        for (int row = first; row <= last; ++row) {
            addParameterLine(row);
        }
        orderTabs();
    });
    connect(rows, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex &, int first, int last) { removeParameterLines(first, last); });
    connect(rows, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &from, const QModelIndex &to) { syncParameterTexts(from.row(), to.row()); });
    // Rows the model already holds sent their insert signal before the connection above was made,
    // so their lines are built by hand.
    for (int row = 0; row < rows->rowCount(); ++row) {
        addParameterLine(row);
    }

    // The signals report later changes, so the present state is applied once here. Each method
    // needs the widgets from buildForm(), and orderTabs() comes after the parameter lines so that
    // it finds their fields.
    applyIcons();
    applyDraft();
    applySheet();
    applyMac();
    applyCredential();
    orderTabs();
    m_nameField->setFocus();
}

RouteEditor::~RouteEditor() = default;

// Sections are added in the order they are drawn, and collectTabStops() walks the same layouts, so
// moving a section here also moves its place in the tab order.
QWidget *RouteEditor::buildForm()
{
    m_form = new SettingsForm(this);
    buildRouteSection();
    buildMacSections();
    buildParametersSection();
    buildCredentialSection();

    m_deleteSection = m_form->addSection();
    m_deleteRouteButton = new QPushButton(QStringLiteral("Delete Route…"), m_deleteSection);
    // Inside a dialog a push button is auto-default unless told otherwise, and would then take
    // Return for itself while it has the focus. Here Return must not start a delete.
    m_deleteRouteButton->setAutoDefault(false);
    m_deleteSection->addRowOf({m_deleteRouteButton}, 0);
    // The press just sets a flag in the model; followConfirmingDelete() raises the dialog when
    // that flag changes.
    connect(m_deleteRouteButton, &QPushButton::clicked, this, [this] { m_model->setConfirmingDelete(true); });
    return m_form;
}

void RouteEditor::buildRouteSection()
{
    m_routeSection = m_form->addSection();
    m_nameField = makeField(QString(), QStringLiteral("Name"), m_routeSection);
    addFieldRow(m_routeSection, QStringLiteral("Name"), m_nameField);
    m_urlField = makeField(QStringLiteral("https://…"), QStringLiteral("URL"), m_routeSection);
    m_urlRow = addFieldRow(m_routeSection, QStringLiteral("URL"), m_urlField);
    // textEdited is sent for typing and not for setText(), so applyDraft() can write into these
    // fields without the text coming back to the model as an edit.
    connect(m_nameField, &QLineEdit::textEdited, m_model, &RouteEditorModel::setName);
    connect(m_urlField, &QLineEdit::textEdited, m_model, &RouteEditorModel::setUrl);
}

void RouteEditor::buildMacSections()
{
    m_runsOnSection = m_form->addSection();
    m_runsOnPicker = makePicker(QStringLiteral("Runs on"), m_runsOnSection);
    m_runsOnSection->addLabeledRow(QStringLiteral("Runs on"), m_runsOnPicker);
    connect(m_runsOnPicker, &QComboBox::activated, this, [this](int index) {
        // The index is looked up in the list fillPicker() last stored, so it is checked against
        // that list's size and not the picker's count.
        if (index < 0 || index >= m_runsOnOptions.size()) {
            return;
        }
        const QString value = m_runsOnOptions[index].value;
        // An option with an empty value stands for no particular listener and reaches the model as
        // nullopt, not as a null QUuid.
        m_model->setListenerId(value.isEmpty() ? std::nullopt : std::optional<QUuid>(QUuid(value)));
    });

    m_runnerSection = m_form->addSection();
    auto *runners = new QWidget(m_runnerSection);
    auto *runnerLine = new QHBoxLayout(runners);
    runnerLine->setContentsMargins(0, 0, 0, 0);
    runnerLine->setSpacing(0);
    m_runnerGroup = new QButtonGroup(this);
    m_runnerGroup->setExclusive(true);
    for (const AIRunner runner : {AIRunner::claude, AIRunner::codex}) {
        auto *button = new QToolButton(runners);
        button->setText(displayName(runner));
        button->setAccessibleName(displayName(runner));
        button->setCheckable(true);
        button->setFocusPolicy(Qt::StrongFocus);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setMinimumWidth(110);
        // The runner's number is the button's id in the group, which is what lets runnerButton()
        // find the button again from the runner.
        m_runnerGroup->addButton(button, int(runner));
        runnerLine->addWidget(button);
        // In an exclusive group one press toggles two buttons, the old one off and the new one on.
        // Acting on the "on" alone gives the model one call per choice.
        whenToggled(button, this, [this, runner](bool on) {
            if (on) {
                m_model->setRunner(runner);
            }
        });
    }
    m_runnerSection->addLabeledRow(QStringLiteral("CLI"), runners);

    auto *status = new QWidget(m_runnerSection);
    auto *statusColumn = new QVBoxLayout(status);
    statusColumn->setContentsMargins(0, 0, 0, 0);
    statusColumn->setSpacing(3);
    m_statusLine = new QWidget(status);
    auto *statusLine = new QHBoxLayout(m_statusLine);
    statusLine->setContentsMargins(0, 0, 0, 0);
    statusLine->setSpacing(6);
    m_statusCircle = new QLabel(m_statusLine);
    m_statusCircle->setFixedSize(CircleSize, CircleSize);
    m_statusTitle = new TextLabel(Theme::font(TextStyle::callout), Hierarchy::primary, m_statusLine);
    m_statusTitle->setElideMode(Qt::ElideRight);
    statusLine->addWidget(m_statusCircle, 0, Qt::AlignVCenter);
    statusLine->addWidget(m_statusTitle, 1, Qt::AlignVCenter);
    m_statusCaption = new TextLabel(Theme::font(TextStyle::caption), Hierarchy::secondary, status);
    m_statusCaption->setWordWrap(true);
    statusColumn->addWidget(m_statusLine);
    statusColumn->addWidget(m_statusCaption);
    m_runnerSection->addRow(status);

    // Model and effort each get two rows, a picker and a free text field, both feeding the same
    // setter. applyMac() decides which of them shows, so both are built here whatever the route
    // holds.
    m_modelSection = m_form->addSection(QStringLiteral("Model"));
    m_modelPicker = makePicker(QStringLiteral("Model"), m_modelSection);
    m_modelPickerRow = m_modelSection->addLabeledRow(QStringLiteral("Model"), m_modelPicker);
    connect(m_modelPicker, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < m_modelOptions.size()) {
            m_model->setModel(m_modelOptions[index].value);
        }
    });
    m_modelField = makeField(QStringLiteral("CLI default"), QStringLiteral("Model"), m_modelSection);
    m_modelField->setFont(monospaced(TextStyle::body));
    m_modelFieldRow = addFieldRow(m_modelSection, QStringLiteral("Model"), m_modelField);
    connect(m_modelField, &QLineEdit::textEdited, m_model, &RouteEditorModel::setModel);

    auto *modelNotes = new QWidget(m_modelSection);
    auto *notesColumn = new QVBoxLayout(modelNotes);
    notesColumn->setContentsMargins(0, 0, 0, 0);
    notesColumn->setSpacing(2);
    m_modelDetail = new TextLabel(Theme::font(TextStyle::caption), Hierarchy::secondary, modelNotes);
    m_modelDetail->setWordWrap(true);
    m_modelSwitch = makeLinkButton(modelNotes);
    notesColumn->addWidget(m_modelDetail);
    notesColumn->addWidget(m_modelSwitch, 0, Qt::AlignLeft);
    m_modelSwitchRow = m_modelSection->addRow(modelNotes);
    // One button serves both directions. While it offers typing, showsTypeInstead is true and the
    // press turns the custom model on; while it offers the list, the value is false and the press
    // turns it off. The look is read at the press, so it matches the title on show.
    connect(m_modelSwitch, &QPushButton::clicked, this,
            [this] { m_model->setCustomModel(m_model->macLook().showsTypeInstead); });

    m_effortPicker = makePicker(QStringLiteral("Effort"), m_modelSection);
    m_effortPickerRow = m_modelSection->addLabeledRow(QStringLiteral("Effort"), m_effortPicker);
    connect(m_effortPicker, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < m_effortOptions.size()) {
            m_model->setEffort(m_effortOptions[index].value);
        }
    });
    m_effortField = makeField(QStringLiteral("Model default"), QStringLiteral("Effort"), m_modelSection);
    m_effortFieldRow = addFieldRow(m_modelSection, QStringLiteral("Effort"), m_effortField);
    connect(m_effortField, &QLineEdit::textEdited, m_model, &RouteEditorModel::setEffort);

    m_onTheMacSection = m_form->addSection(QStringLiteral("On the Mac"));
    m_accessPicker = makePicker(QStringLiteral("Access"), m_onTheMacSection);
    // These items are fixed, unlike those of the other pickers, so no held list is needed:
    // accessAt() turns the index back into a value, and applyMac() just moves the index.
    m_accessPicker->addItems(accessLabels());
    m_onTheMacSection->addLabeledRow(QStringLiteral("Access"), m_accessPicker);
    connect(m_accessPicker, &QComboBox::activated, this, [this](int index) { m_model->setAccess(accessAt(index)); });

    auto *folder = new QWidget(m_onTheMacSection);
    auto *folderLine = new QHBoxLayout(folder);
    folderLine->setContentsMargins(0, 0, 0, 0);
    folderLine->setSpacing(6);
    m_folderField = makeField(QString(), QStringLiteral("Folder"), folder);
    m_folderField->setFont(monospaced(TextStyle::callout));
    m_folderField->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_chooseButton = new QPushButton(QStringLiteral("Choose…"), folder);
    m_chooseButton->setAutoDefault(false);
    folderLine->addWidget(m_folderField, 1, Qt::AlignVCenter);
    folderLine->addWidget(m_chooseButton, 0, Qt::AlignVCenter);
    m_onTheMacSection->addLabeledRow(QStringLiteral("Folder"), folder);
    folder->setMinimumWidth(360);
    connect(m_folderField, &QLineEdit::textEdited, m_model, &RouteEditorModel::setFolderText);
    connect(m_chooseButton, &QPushButton::clicked, this, &RouteEditor::chooseFolder);
}

void RouteEditor::buildParametersSection()
{
    m_parametersSection = m_form->addSection(QStringLiteral("Parameters"));
    m_parameterLines = new QWidget(m_parametersSection);
    auto *lines = new QVBoxLayout(m_parameterLines);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(6);
    m_parameterLinesRow = m_parametersSection->addRow(m_parameterLines);
    // The row is hidden while it has no lines, so that it takes no empty space. addParameterLine()
    // shows it and removeParameterLines() hides it again after the last line goes.
    m_parameterLinesRow->hide();
    m_addParameterButton = new QPushButton(QStringLiteral("Add Parameter"), m_parametersSection);
    m_addParameterButton->setFlat(true);
    m_addParameterButton->setAutoDefault(false);
    m_parametersSection->addRowOf({m_addParameterButton}, 0);
    connect(m_addParameterButton, &QPushButton::clicked, this, [this] {
        // append() makes the model report the new row, and the rowsInserted handler builds its
        // line before the call returns. That is why the line can be looked up and given the focus
        // straight away; the range check covers a row that has no line.
        const QUuid id = m_model->rows()->append();
        const int row = m_model->rows()->rowOf(id);
        if (row >= 0 && row < m_parameterLineWidgets.size()) {
            if (auto *key = m_parameterLineWidgets[row]->findChild<QLineEdit *>(QStringLiteral("key"))) {
                key->setFocus();
            }
        }
    });
}

// Builds the widgets for the model's row at this index and puts them at the same index in the
// layout and in m_parameterLineWidgets. The three must agree, since removal and text updates come
// in as row numbers. The caller rebuilds the tab order.
void RouteEditor::addParameterLine(int row)
{
    const ParamRow &param = m_model->rows()->rows().at(row);
    // The handlers below keep the id and not the row number, because numbers shift when an earlier
    // line goes: after row 0 is removed, the line that was row 2 is row 1, but its id is the same.
    const QUuid id = param.id;
    auto *line = new QWidget(m_parameterLines);
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *key = makeField(QStringLiteral("name"), QStringLiteral("Parameter name"), line);
    // The object names are how the other methods find a line's parts through findChild(), so a
    // name changed here must change there too.
    key->setObjectName(QStringLiteral("key"));
    key->setFont(monospaced(TextStyle::callout));
    key->setMaximumWidth(KeyFieldWidth);
    key->setText(param.key);
    auto *value = makeField(QStringLiteral("value"), QStringLiteral("Parameter value"), line);
    value->setObjectName(QStringLiteral("value"));
    value->setText(param.value);
    auto *remove = new QToolButton(line);
    remove->setObjectName(QStringLiteral("remove"));
    remove->setAutoRaise(true);
    remove->setFocusPolicy(Qt::StrongFocus);
    remove->setAccessibleName(QStringLiteral("Remove Parameter"));
    remove->setToolTip(QStringLiteral("Remove Parameter"));
    const QColor tint = Theme::label(palette(), Hierarchy::secondary);
    remove->setIcon(QIcon(Symbols::pixmap(u"minus.circle", 14, tint, devicePixelRatioF())));
    layout->addWidget(key, 0, Qt::AlignVCenter);
    layout->addWidget(value, 1, Qt::AlignVCenter);
    layout->addWidget(remove, 0, Qt::AlignVCenter);
    connect(key, &QLineEdit::textEdited, this, [this, id](const QString &text) { m_model->rows()->setKey(id, text); });
    connect(value, &QLineEdit::textEdited, this,
            [this, id](const QString &text) { m_model->rows()->setValue(id, text); });
    connect(remove, &QToolButton::clicked, this, [this, id] { m_model->rows()->remove(id); });
    static_cast<QVBoxLayout *>(m_parameterLines->layout())->insertWidget(row, line);
    m_parameterLineWidgets.insert(row, line);
    m_parameterLinesRow->show();
}

void RouteEditor::removeParameterLines(int first, int last)
{
    // Goes from the last row to the first, because takeAt() moves the later lines down. Removing
    // rows 1 to 2 of four takes index 2 and then index 1; going upwards, the second step would
    // take the wrong line.
    for (int row = last; row >= first; --row) {
        if (row < m_parameterLineWidgets.size()) {
            QWidget *line = m_parameterLineWidgets.takeAt(row);
            // The removal may have begun with a click on this line's own button, whose signal is
            // still being handled, so the line is hidden at once and deleted when control is back
            // in the event loop.
            line->hide();
            line->deleteLater();
        }
    }
    m_parameterLinesRow->setVisible(!m_parameterLineWidgets.isEmpty());
    // The focus had been on the removed line's button; the next control takes it rather than nothing.
    if (m_parameterLineWidgets.isEmpty() || focusWidget() == nullptr || !focusWidget()->isVisible()) {
        m_addParameterButton->setFocus();
    }
    orderTabs();
}

void RouteEditor::syncParameterTexts(int first, int last)
{
    const QList<ParamRow> &rows = m_model->rows()->rows();
    // Stops at the shorter of the line list and the row list, so a change reported while the two
    // differ in length can't index past either. The field being typed in already holds the
    // reported text and is left untouched.
    for (int row = first; row <= last && row < m_parameterLineWidgets.size() && row < rows.size(); ++row) {
        QWidget *line = m_parameterLineWidgets[row];
        setTextKeepingCursor(line->findChild<QLineEdit *>(QStringLiteral("key")), rows[row].key);
        setTextKeepingCursor(line->findChild<QLineEdit *>(QStringLiteral("value")), rows[row].value);
    }
}

void RouteEditor::buildCredentialSection()
{
    m_credentialSection = m_form->addSection();

    m_hintRow = new QWidget(m_credentialSection);
    auto *hintLine = new QHBoxLayout(m_hintRow);
    hintLine->setContentsMargins(0, 0, 0, 0);
    hintLine->setSpacing(12);
    m_hintLabel = new TextLabel(Theme::font(TextStyle::body), Hierarchy::primary, m_hintRow);
    m_hintValue = new TextLabel(monospaced(TextStyle::callout), Hierarchy::secondary, m_hintRow);
    m_hintValue->setTextInteractionFlags(Qt::TextSelectableByMouse);
    hintLine->addWidget(m_hintLabel);
    hintLine->addStretch(1);
    hintLine->addWidget(m_hintValue);
    // From here the member is the row the section returned, the one applyCredential() shows and
    // hides.
    m_hintRow = m_credentialSection->addRow(m_hintRow);

    auto *reveal = new QWidget(m_credentialSection);
    auto *revealColumn = new QVBoxLayout(reveal);
    revealColumn->setContentsMargins(0, 0, 0, 0);
    revealColumn->setSpacing(6);
    auto *warning = new TextLabel(Theme::font(TextStyle::caption, QFont::DemiBold), Hierarchy::primary, reveal);
    warning->setText(QStringLiteral("Copy it now — it won't be shown again."));
    revealColumn->addWidget(warning);
    auto *valueLine = new QHBoxLayout();
    valueLine->setSpacing(8);
    m_revealedValue = new TextLabel(monospaced(TextStyle::caption), Hierarchy::primary, reveal);
    m_revealedValue->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_revealedValue->setWordWrap(true);
    m_revealedValue->setAccessibleName(QStringLiteral("Credential"));
    m_copyButton = new QPushButton(QStringLiteral("Copy"), reveal);
    m_copyButton->setAutoDefault(false);
    valueLine->addWidget(m_revealedValue, 1);
    valueLine->addWidget(m_copyButton, 0, Qt::AlignVCenter);
    revealColumn->addLayout(valueLine);
    m_revealedUrlLine = new QWidget(reveal);
    auto *urlLine = new QHBoxLayout(m_revealedUrlLine);
    urlLine->setContentsMargins(0, 0, 0, 0);
    urlLine->setSpacing(8);
    m_revealedUrl = new TextLabel(monospaced(TextStyle::caption), Hierarchy::primary, m_revealedUrlLine);
    m_revealedUrl->setElideMode(Qt::ElideMiddle);
    m_revealedUrl->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_copyCurlButton = new QPushButton(QStringLiteral("Copy curl Example"), m_revealedUrlLine);
    m_copyCurlButton->setAutoDefault(false);
    urlLine->addWidget(m_revealedUrl, 1);
    urlLine->addWidget(m_copyCurlButton, 0, Qt::AlignVCenter);
    revealColumn->addWidget(m_revealedUrlLine);
    m_revealRow = m_credentialSection->addRow(reveal);
    // Both copy buttons read the credential from the model at the press and not from the labels,
    // so nothing is written to the clipboard once the model holds no revealed credential.
    connect(m_copyButton, &QPushButton::clicked, this, [this] {
        if (const std::optional<RouteCredential> &credential = m_model->revealed()) {
            QGuiApplication::clipboard()->setText(shownCredential(*credential), QClipboard::Clipboard);
        }
    });
    connect(m_copyCurlButton, &QPushButton::clicked, this, [this] {
        if (const std::optional<RouteCredential> &credential = m_model->revealed()) {
            QGuiApplication::clipboard()->setText(curlExample(*credential), QClipboard::Clipboard);
        }
    });

    m_primaryCredentialButton = new QPushButton(m_credentialSection);
    m_ownSecretButton = new QPushButton(QStringLiteral("Use My Own Secret…"), m_credentialSection);
    m_removeCredentialButton = new QPushButton(m_credentialSection);
    for (QPushButton *button : {m_primaryCredentialButton, m_ownSecretButton, m_removeCredentialButton}) {
        button->setAutoDefault(false);
    }
    m_credentialSection->addRowOf({m_primaryCredentialButton, m_ownSecretButton, m_removeCredentialButton}, 8);
    connect(m_primaryCredentialButton, &QPushButton::clicked, this, [this] {
        // The button's meaning depends on the route: a Mac route rotates its token, another
        // generates a secret. It is decided at the press, from the same look that gives the button
        // its title.
        if (m_model->credentialLook().isMac) {
            m_model->rotateToken();
        } else {
            m_model->generateSecret();
        }
    });
    connect(m_ownSecretButton, &QPushButton::clicked, m_model, &RouteEditorModel::beginOwnSecret);
    connect(m_removeCredentialButton, &QPushButton::clicked, m_model, &RouteEditorModel::removeCredential);
}

// The cast holds because buildMacSections() puts nothing but tool buttons into the group. A runner
// that got no button there yields null.
QToolButton *RouteEditor::runnerButton(AIRunner runner) const
{
    return static_cast<QToolButton *>(m_runnerGroup->button(int(runner)));
}

// Each line adds its name field and then its value field, so line i is at 2 * i and 2 * i + 1: the
// second line's fields are at 2 and 3.
QList<QLineEdit *> RouteEditor::parameterFields() const
{
    QList<QLineEdit *> fields;
    for (QWidget *line : m_parameterLineWidgets) {
        fields.append(line->findChild<QLineEdit *>(QStringLiteral("key")));
        fields.append(line->findChild<QLineEdit *>(QStringLiteral("value")));
    }
    return fields;
}

QList<QToolButton *> RouteEditor::parameterRemoveButtons() const
{
    QList<QToolButton *> buttons;
    for (QWidget *line : m_parameterLineWidgets) {
        buttons.append(line->findChild<QToolButton *>(QStringLiteral("remove")));
    }
    return buttons;
}

QList<SettingsSection *> RouteEditor::macSections() const
{
    return {m_runsOnSection, m_runnerSection, m_modelSection, m_onTheMacSection};
}

// Writes the parts that depend on the kind of route and on whether the draft can be saved. A
// missing validation message empties the bar's text as well as hiding it, so no old sentence is
// left in the label.
void RouteEditor::applySheet()
{
    const RouteSheetLook &look = m_model->sheetLook();
    m_nameField->setPlaceholderText(look.namePlaceholder);
    m_urlRow->setVisible(look.showsUrl);
    m_routeSection->setFooter(look.routeFooter);
    m_runnerSection->setVisible(look.isMac);
    m_modelSection->setVisible(look.isMac);
    m_onTheMacSection->setVisible(look.isMac);
    // Whether this section shows depends on two looks that change separately. applyMac() makes the
    // same test, so the section is right whichever signal comes last.
    m_runsOnSection->setVisible(look.isMac && m_model->macLook().showsRunsOn);
    m_parametersSection->setFooter(look.paramsFooter);
    m_credentialSection->setVisible(look.showsCredential);
    m_credentialSection->setHeader(look.credentialHeader);
    m_deleteSection->setVisible(look.showsDelete);
    barMessage()->setText(look.validationMessage.value_or(QString()));
    barMessage()->setVisible(look.validationMessage.has_value());
    cancelButton()->setText(look.cancelTitle);
    defaultButton()->setText(look.saveTitle);
    defaultButton()->setEnabled(look.canSave);
}

void RouteEditor::applyMac()
{
    const MacSectionLook &look = m_model->macLook();
    m_runsOnSection->setVisible(m_model->sheetLook().isMac && look.showsRunsOn);
    fillPicker(m_runsOnPicker, m_runsOnOptions, look.runsOnOptions, look.runsOnIndex);
    m_runsOnSection->setFooter(look.runsOnFooter);
    // Checks the button without telling, so that showing the model's runner is not taken for a new
    // choice by the user.
    setCheckedQuietly(runnerButton(look.runner), true);
    m_statusLine->setVisible(look.status.circle.has_value());
    m_statusTitle->setText(look.status.title);
    m_statusCaption->setText(look.status.caption);
    // The status circle's colour comes from the look just applied, so the icons are drawn again
    // here and not only when the palette changes.
    applyIcons();

    m_modelPickerRow->setVisible(look.showsModelPicker);
    m_modelFieldRow->setVisible(!look.showsModelPicker);
    // The picker is refilled only while it shows. When the text field takes its place the old
    // items stay, and the next look that shows the picker replaces them if they differ.
    if (look.showsModelPicker) {
        fillPicker(m_modelPicker, m_modelOptions, look.modelOptions, look.modelIndex);
    }
    m_modelDetail->setText(look.modelDetail.value_or(QString()));
    m_modelDetail->setVisible(look.modelDetail.has_value());
    const bool switches = look.showsTypeInstead || look.showsPickFromList;
    m_modelSwitch->setText(look.showsTypeInstead ? QStringLiteral("Type a model id instead")
                                                 : QStringLiteral("Pick from this Mac's list"));
    m_modelSwitch->setVisible(switches);
    // The detail text and the switch button share this row, so it stays while either has something
    // to show and goes when both are absent.
    m_modelSwitchRow->setVisible(switches || look.modelDetail.has_value());
    m_effortPickerRow->setVisible(look.effortControl == MacSectionLook::EffortControl::picker);
    m_effortFieldRow->setVisible(look.effortControl == MacSectionLook::EffortControl::field);
    if (look.effortControl == MacSectionLook::EffortControl::picker) {
        fillPicker(m_effortPicker, m_effortOptions, look.effortOptions, look.effortIndex);
    }
    m_modelSection->setFooter(look.modelFooter);

    {
        const QSignalBlocker blocker(m_accessPicker);
        m_accessPicker->setCurrentIndex(look.accessIndex);
    }
    m_folderField->setPlaceholderText(look.folderPlaceholder);
    m_chooseButton->setVisible(look.canChooseFolder);
    m_onTheMacSection->setFooter(look.onTheMacFooter);
}

// Shows the stored credential's hint, the newly revealed value and the actions on offer, each
// hidden when its part of the look is missing. When the reveal ends, the labels take the look's
// new texts as well, so hiding the row is not what removes the value.
void RouteEditor::applyCredential()
{
    const CredentialLook &look = m_model->credentialLook();
    m_hintRow->setVisible(look.hintLabel.has_value());
    m_hintLabel->setText(look.hintLabel.value_or(QString()));
    m_hintValue->setText(look.hintText);
    m_hintValue->setAccessibleName(look.hintLabel.value_or(QString()));
    m_revealRow->setVisible(look.isRevealed);
    m_revealedValue->setText(look.revealedValue);
    m_revealedUrlLine->setVisible(look.revealedUrl.has_value());
    m_revealedUrl->setText(look.revealedUrl.value_or(QString()));
    m_primaryCredentialButton->setText(look.primaryTitle);
    m_ownSecretButton->setVisible(look.showsOwnSecret);
    m_removeCredentialButton->setVisible(look.removeTitle.has_value());
    m_removeCredentialButton->setText(look.removeTitle.value_or(QString()));
    // The red is worked out from the sheet's present palette, which is why changeEvent() calls
    // this method too. Setting a child's palette sends no palette event to the sheet, so the two
    // don't call each other in a loop.
    QPalette red = m_removeCredentialButton->palette();
    red.setColor(QPalette::ButtonText, Theme::system(SystemColor::red, palette()));
    m_removeCredentialButton->setPalette(red);
    for (QPushButton *button : {m_primaryCredentialButton, m_ownSecretButton, m_removeCredentialButton}) {
        button->setEnabled(look.actionsEnabled);
    }
    m_credentialSection->setFooter(look.footer);
    // The secret dialog's Set button follows the same switch as the buttons here, so a secret
    // can't be submitted from the open dialog while credential actions are off.
    if (m_ownSecretDialog && m_ownSecretDialog->defaultButton() != nullptr) {
        m_ownSecretDialog->defaultButton()->setEnabled(look.actionsEnabled);
    }
}

// Brings every draft field up to date, including the one being typed in; the comparison in
// setTextKeepingCursor() is what keeps that one undisturbed. The folder has no member of its own
// in the draft but is one of its params, under FolderParam.
void RouteEditor::applyDraft()
{
    const RouteDraft &draft = m_model->draft();
    setTextKeepingCursor(m_nameField, draft.name);
    setTextKeepingCursor(m_urlField, draft.url);
    setTextKeepingCursor(m_modelField, draft.model);
    setTextKeepingCursor(m_effortField, draft.effort);
    setTextKeepingCursor(m_folderField, draft.params.value(FolderParam));
}

void RouteEditor::applyIcons()
{
    const std::optional<SystemColor> circle = m_model->macLook().status.circle;
    // Without a circle the old pixmap stays in the label, which does no harm because applyMac()
    // hides the whole status line in that case.
    if (circle) {
        m_statusCircle->setPixmap(
            Symbols::pixmap(u"circle.fill", CircleSize, Theme::system(*circle, palette()), devicePixelRatioF()));
    }
    m_addParameterButton->setIcon(QIcon(Symbols::pixmap(u"plus", 12, Theme::accent(palette()), devicePixelRatioF())));
    QPalette link = m_modelSwitch->palette();
    link.setColor(QPalette::ButtonText, Theme::accent(palette()));
    m_modelSwitch->setPalette(link);
    m_addParameterButton->setPalette(link);
    QPalette red = m_deleteRouteButton->palette();
    red.setColor(QPalette::ButtonText, Theme::system(SystemColor::red, palette()));
    m_deleteRouteButton->setPalette(red);
}

void RouteEditor::changeEvent(QEvent *event)
{
    SettingsSheet::changeEvent(event);
    // Palette events can arrive while the constructor is still at work, so nothing is redrawn
    // until the model and the Add Parameter button exist. The remove icons are drawn here because
    // addParameterLine() otherwise draws them just once, when the line is made.
    if (event->type() == QEvent::PaletteChange && m_model != nullptr && m_addParameterButton != nullptr) {
        applyIcons();
        applyCredential();
        for (QToolButton *remove : parameterRemoveButtons()) {
            remove->setIcon(QIcon(Symbols::pixmap(u"minus.circle", 14, Theme::label(palette(), Hierarchy::secondary),
                                                  devicePixelRatioF())));
        }
    }
}

void RouteEditor::followConfirmingDelete()
{
    // The signal also comes when the flag falls back to false, which needs no dialog, and a dialog
    // already up is not raised twice.
    if (!m_model->confirmingDelete() || m_deleteConfirmation) {
        return;
    }
    m_deleteConfirmation =
        new ConfirmationDialog(QStringLiteral("Delete this route?"),
                               QStringLiteral("Anything still queued for it is dropped, and its secret stops working."),
                               QStringLiteral("Delete"), this);
    connect(m_deleteConfirmation, &ConfirmationDialog::confirmed, m_model, &RouteEditorModel::deleteRoute);
    // However the dialog ends, the model's flag is lowered again, so that the next press on Delete
    // Route can raise it anew.
    connect(m_deleteConfirmation, &QMessageBox::finished, m_model, [this] { m_model->setConfirmingDelete(false); });
    // open() returns at once, so the answer comes through the two signals above and not as a
    // result here.
    m_deleteConfirmation->open();
}

// Keeps the secret dialog in step with the model's typingSecret flag: the flag going up opens it,
// the flag going down closes it. The Set button itself closes nothing, so the dialog stays until
// the model lowers the flag.
void RouteEditor::followTypingSecret()
{
    if (!m_model->typingSecret()) {
        if (m_ownSecretDialog) {
            m_ownSecretDialog->close();
        }
        return;
    }
    if (m_ownSecretDialog) {
        return;
    }
    auto *dialog = new SettingsSheet(OwnSecretSize, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Your own secret"));
    dialog->setAccessibleName(QStringLiteral("Your own secret"));
    auto *body = new QWidget(dialog);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(20, 18, 20, 12);
    column->setSpacing(10);
    auto *title = new TextLabel(Theme::font(TextStyle::headline), Hierarchy::primary, body);
    title->setText(QStringLiteral("Your own secret"));
    auto *message = new TextLabel(Theme::font(TextStyle::callout), Hierarchy::secondary, body);
    message->setWordWrap(true);
    message->setText(QStringLiteral("Sent as “Authorization: Bearer …” with every delegation, and used to sign it."));
    auto *field = makeField(QStringLiteral("16+ characters, no spaces"), QStringLiteral("Your own secret"), body);
    field->setEchoMode(QLineEdit::Password);
    column->addWidget(title);
    column->addWidget(message);
    column->addWidget(field);
    column->addStretch(1);
    dialog->setBody(body);
    dialog->setCancelButton(QStringLiteral("Cancel"));
    dialog->setDefaultButton(QStringLiteral("Set"));
    dialog->defaultButton()->setEnabled(m_model->credentialLook().actionsEnabled);
    // The model receives the secret as it is typed, so it already holds the full text when Set is
    // pressed.
    connect(field, &QLineEdit::textEdited, m_model, &RouteEditorModel::setTypedSecret);
    connect(dialog->defaultButton(), &QPushButton::clicked, this, [this, field] {
        // clear() sends no textEdited, so emptying the field leaves the model's copy in place for
        // the submit that follows.
        field->clear();
        m_model->submitOwnSecret();
    });
    connect(dialog, &QDialog::rejected, m_model, &RouteEditorModel::cancelOwnSecret);
    // However it closes, nothing typed stays behind in the field.
    connect(dialog, &QDialog::finished, field, &QLineEdit::clear);
    m_ownSecretDialog = dialog;
    m_ownSecretField = field;
    dialog->open();
    field->setFocus();
}

// A dialog that was cancelled gives an empty path, which is handed on as it is; what to do with it
// is left to the model. The home folder goes along as the model's reference for the path.
void RouteEditor::chooseFolder()
{
    const QString path = m_folderChooser ? m_folderChooser(this) : QString();
    m_model->chooseFolder(path, QDir::homePath());
}

void RouteEditor::orderTabs()
{
    QList<QWidget *> stops;
    collectTabStops(m_form, stops);
    for (QPushButton *button : {cancelButton(), defaultButton()}) {
        if (button != nullptr) {
            stops.append(button);
        }
    }
    // Qt sets the order in pairs, so the list is chained neighbour by neighbour: for a, b, c the
    // calls are a to b and then b to c. Fewer than two stops need no call. The chain must be made
    // again after lines are added or removed, as a new field otherwise sits where Qt put it at
    // creation.
    for (qsizetype i = 1; i < stops.size(); ++i) {
        setTabOrder(stops[i - 1], stops[i]);
    }
}

void RouteEditor::showEvent(QShowEvent *event)
{
    SettingsSheet::showEvent(event);
    // A sheet can be shown more than once, for instance after being hidden, but its opening work
    // must start just the first time.
    if (!m_opened) {
        m_opened = true;
        m_model->open();
    }
}

void RouteEditor::done(int result)
{
    // The opening task ends with the sheet; saves and credential operations run on.
    m_model->opening().cancel();
    // The secret dialog is a separate window, so it is closed before the sheet ends and can't be
    // left asking for a secret for a sheet that has gone. Accepting and rejecting both pass
    // through done(), so this covers either way out.
    if (m_ownSecretDialog) {
        m_ownSecretDialog->close();
    }
    SettingsSheet::done(result);
}

} // namespace tandro
