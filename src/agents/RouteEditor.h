// RouteEditor: the sheet in which a delegation route is added, edited, given a credential and deleted: the route
// section, the four sections of a Mac route, the parameters, the credential of a saved route, and the bottom bar.
#pragma once

#include "agents/RouteEditorModel.h"
#include "ui/ConfirmationDialog.h"
#include "ui/SettingsSheet.h"

#include <QLineEdit>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <optional>

class QButtonGroup;
class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace tandro {

class DelegateListenerController;
class FailureAlert;
class WorkspaceController;
class SettingsSection;
class TextLabel;

// Main thread. A window-modal sheet over `parent`'s window, made for one opening (open()) and deleted once it
// closes. It draws what its RouteEditorModel decides and hands every edit and click to it.
class RouteEditor final : public SettingsSheet
{
    Q_OBJECT

public:
    static constexpr QSize Size{560, 640};

    // An empty `route` means one that isn't saved yet: the model then starts without a hook, and
    // its first save creates a route instead of updating one.
    RouteEditor(WorkspaceController *controller, DelegateListenerController *listener, std::optional<Webhook> route,
                Webhook::Kind kind, QWidget *parent);
    ~RouteEditor() override;

    // Owned by the sheet, so code that may outlive the sheet must not keep this pointer.
    RouteEditorModel *model() const { return m_model; }

    // What "Choose…" asks for a folder; the platform's folder chooser unless a test sets its own. An empty answer
    // is a cancel.
    using FolderChooser = std::function<QString(QWidget *parent)>;
    void setFolderChooser(FolderChooser chooser) { m_folderChooser = std::move(chooser); }

    // The controls, for tests.
    QLineEdit *nameField() const { return m_nameField; }
    QLineEdit *urlField() const { return m_urlField; }
    QComboBox *runsOnPicker() const { return m_runsOnPicker; }
    QToolButton *runnerButton(AIRunner runner) const;
    TextLabel *statusTitle() const { return m_statusTitle; }
    TextLabel *statusCaption() const { return m_statusCaption; }
    QComboBox *modelPicker() const { return m_modelPicker; }
    QLineEdit *modelField() const { return m_modelField; }
    QPushButton *modelSwitch() const { return m_modelSwitch; }
    QComboBox *effortPicker() const { return m_effortPicker; }
    QLineEdit *effortField() const { return m_effortField; }
    QComboBox *accessPicker() const { return m_accessPicker; }
    QLineEdit *folderField() const { return m_folderField; }
    QPushButton *chooseButton() const { return m_chooseButton; }
    QPushButton *addParameterButton() const { return m_addParameterButton; }
    // A snapshot: lines come and go with the rows, so a list taken before a parameter is added or
    // removed is stale afterwards.
    QList<QLineEdit *> parameterFields() const;
    QList<QToolButton *> parameterRemoveButtons() const;
    SettingsSection *routeSection() const { return m_routeSection; }
    SettingsSection *parametersSection() const { return m_parametersSection; }
    SettingsSection *credentialSection() const { return m_credentialSection; }
    SettingsSection *deleteSection() const { return m_deleteSection; }
    QList<SettingsSection *> macSections() const;
    TextLabel *hintValue() const { return m_hintValue; }
    TextLabel *revealedValue() const { return m_revealedValue; }
    TextLabel *revealedUrl() const { return m_revealedUrl; }
    QPushButton *copyButton() const { return m_copyButton; }
    QPushButton *copyCurlButton() const { return m_copyCurlButton; }
    QPushButton *primaryCredentialButton() const { return m_primaryCredentialButton; }
    QPushButton *ownSecretButton() const { return m_ownSecretButton; }
    QPushButton *removeCredentialButton() const { return m_removeCredentialButton; }
    QPushButton *deleteRouteButton() const { return m_deleteRouteButton; }
    // Null until the dialog is made and again once it is destroyed, since the member behind it is
    // a QPointer. The same goes for ownSecretField() and deleteConfirmation().
    SettingsSheet *ownSecretDialog() const { return m_ownSecretDialog; }
    QLineEdit *ownSecretField() const { return m_ownSecretField; }
    ConfirmationDialog *deleteConfirmation() const { return m_deleteConfirmation; }
    FailureAlert *alert() const { return m_alert; }

    // QDialog sends both accept() and reject() through here, so one override sees either way of
    // closing.
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QWidget *buildForm();
    void buildRouteSection();
    void buildMacSections();
    void buildParametersSection();
    void buildCredentialSection();
    // `row` is a place in m_parameterLineWidgets, which must stay in row order: a line added at
    // row 1 of three pushes the last two down.
    void addParameterLine(int row);
    void removeParameterLines(int first, int last);
    void syncParameterTexts(int first, int last);
    // The model announces its sheet, Mac and credential looks with a signal each, so a change to
    // one need not redraw the others.
    void applySheet();
    void applyMac();
    void applyCredential();
    void applyDraft();
    void applyIcons();
    // The model's confirmingDelete flag is the truth, not the dialog: deleteRoute() drops the flag
    // itself before it asks for the sheet to be dismissed.
    void followConfirmingDelete();
    // By the time the model's typingSecret flag falls, on submit or cancel, the typed text has
    // already been cleared from the model.
    void followTypingSecret();
    void chooseFolder();
    void orderTabs();

    // The sheet may go while a save is still running: the model's tasks hold a guarded pointer to
    // it and stop touching it once it is gone.
    RouteEditorModel *m_model; // child
    FolderChooser m_folderChooser;
    bool m_opened = false;
    // The `class` here also declares SettingsForm in namespace tandro, which is why it has no
    // forward declaration above.
    class SettingsForm *m_form = nullptr;

    SettingsSection *m_routeSection = nullptr;
    QLineEdit *m_nameField = nullptr;
    QLineEdit *m_urlField = nullptr;
    // Shown or hidden as a whole: the look sets showsUrl only for a route that isn't a Mac one.
    QWidget *m_urlRow = nullptr;

    SettingsSection *m_runsOnSection = nullptr;
    QComboBox *m_runsOnPicker = nullptr;
    // The look gives its index into this same list, so list and picker must be replaced together
    // or a choice would name the wrong Mac. The model and effort options work alike.
    QList<RouteOption> m_runsOnOptions;
    SettingsSection *m_runnerSection = nullptr;
    QButtonGroup *m_runnerGroup = nullptr;
    QLabel *m_statusCircle = nullptr;
    TextLabel *m_statusTitle = nullptr;
    TextLabel *m_statusCaption = nullptr;
    QWidget *m_statusLine = nullptr;
    SettingsSection *m_modelSection = nullptr;
    QComboBox *m_modelPicker = nullptr;
    QList<RouteOption> m_modelOptions;
    QWidget *m_modelPickerRow = nullptr;
    QLineEdit *m_modelField = nullptr;
    QWidget *m_modelFieldRow = nullptr;
    TextLabel *m_modelDetail = nullptr;
    // One button for both directions: the look never sets showsTypeInstead and showsPickFromList
    // together, and sets neither when the runner has listed no models.
    QPushButton *m_modelSwitch = nullptr;
    QWidget *m_modelSwitchRow = nullptr;
    QComboBox *m_effortPicker = nullptr;
    QList<RouteOption> m_effortOptions;
    // This row and the effort field's row can both be hidden: a listed model without effort levels
    // asks for neither.
    QWidget *m_effortPickerRow = nullptr;
    QLineEdit *m_effortField = nullptr;
    QWidget *m_effortFieldRow = nullptr;
    SettingsSection *m_onTheMacSection = nullptr;
    QComboBox *m_accessPicker = nullptr;
    QLineEdit *m_folderField = nullptr;
    // Off when the route names another Mac, whose folders this Mac's chooser can't show.
    QPushButton *m_chooseButton = nullptr;

    SettingsSection *m_parametersSection = nullptr;
    QWidget *m_parameterLines = nullptr;
    QWidget *m_parameterLinesRow = nullptr;  // hidden while there is no line
    QList<QWidget *> m_parameterLineWidgets; // in row order
    QPushButton *m_addParameterButton = nullptr;

    SettingsSection *m_credentialSection = nullptr;
    // Gives way to the reveal row: while a credential is revealed the look leaves the hint empty.
    QWidget *m_hintRow = nullptr;
    TextLabel *m_hintLabel = nullptr;
    TextLabel *m_hintValue = nullptr;
    QWidget *m_revealRow = nullptr;
    TextLabel *m_revealedValue = nullptr;
    QPushButton *m_copyButton = nullptr;
    QWidget *m_revealedUrlLine = nullptr;
    TextLabel *m_revealedUrl = nullptr;
    QPushButton *m_copyCurlButton = nullptr;
    QPushButton *m_primaryCredentialButton = nullptr;
    QPushButton *m_ownSecretButton = nullptr;
    // Has a title only while the route has a secret hint, that is, something to remove.
    QPushButton *m_removeCredentialButton = nullptr;

    SettingsSection *m_deleteSection = nullptr;
    QPushButton *m_deleteRouteButton = nullptr;

    FailureAlert *m_alert = nullptr; // child
    // These can be destroyed while the sheet lives on. QPointer then turns null, so test each
    // before use.
    QPointer<ConfirmationDialog> m_deleteConfirmation;
    QPointer<SettingsSheet> m_ownSecretDialog;
    QPointer<QLineEdit> m_ownSecretField;
};

} // namespace tandro
