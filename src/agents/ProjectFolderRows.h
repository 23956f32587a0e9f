// ProjectFolderRows: the working folder of each project, for every Mac or for one Mac: a Mac picker when more than
// one Mac is known, then one ProjectFolderRow per project, saved on Return and when the field loses focus.
#pragma once

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace tandro {

class ConfirmationMark;
class Store;
class SteadyClock;
class TextLabel;
struct Project;

// Main thread. One project's field. Its save runs to its end when the row has gone.
class ProjectFolderRow final : public QWidget
{
    Q_OBJECT

public:
    ProjectFolderRow(Store *store, const Project &project, std::optional<QUuid> mac, std::optional<QUuid> thisMac,
                     SteadyClock &clock, QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    TextLabel *problemLabel() const { return m_problem; }
    QLabel *savedMark() const { return m_savedMark; }
    bool isSaved() const;
    const QUuid &projectId() const { return m_projectId; }

    void save();

private:
    void followStore();
    void setProblem(const std::optional<QString> &problem);
    std::optional<QString> stored() const;

    QPointer<Store> m_store;
    QUuid m_projectId;
    std::optional<QUuid> m_mac;
    std::optional<QUuid> m_thisMac;
    std::optional<QString> m_lastStored;
    QLineEdit *m_field;       // child
    QLabel *m_savedMark;      // child
    TextLabel *m_problem;     // child
    ConfirmationMark *m_mark; // child
};

// Main thread. Rows are made again whenever the projects or the Mac choice change; a row keeps its typed text only
// while its project and Mac stay.
class ProjectFolderRows final : public QWidget
{
    Q_OBJECT

public:
    // `thisMac`: this Mac's listener id, whose home folder this app can judge.
    ProjectFolderRows(Store *store, std::optional<QUuid> thisMac, SteadyClock &clock, QWidget *parent = nullptr);

    QComboBox *macPicker() const { return m_picker; }
    TextLabel *pickerCaption() const { return m_caption; }
    TextLabel *emptyText() const { return m_empty; }
    QList<ProjectFolderRow *> rows() const { return m_rows; }
    const std::optional<QUuid> &mac() const { return m_mac; }
    void setMac(const std::optional<QUuid> &mac);

private:
    void refreshPicker();
    void rebuildRows();

    QPointer<Store> m_store;
    std::optional<QUuid> m_thisMac;
    SteadyClock &m_clock;
    std::optional<QUuid> m_mac;
    QWidget *m_pickerRow;  // child
    QComboBox *m_picker;   // child
    TextLabel *m_caption;  // child
    TextLabel *m_empty;    // child
    QVBoxLayout *m_column; // holds the rows
    QList<ProjectFolderRow *> m_rows;
    QList<QUuid> m_rowProjects;
};

} // namespace tandro
