// ProjectFolderRows: the working folder of each project, for every Mac or for one Mac: a Mac picker when more than
// one Mac is known, then a painted list of one row per project and one field, laid over the row being edited, that
// saves on Return and when it is left.
#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLineEdit;

namespace tandro {

class ConfirmationMark;
class Store;
class SteadyClock;
class TextLabel;
struct Project;

// One project's row: what it shows and its view state, which lives while its project and the Mac choice stay.
struct ProjectFolderRow
{
    QUuid id; // the project's
    QString name;
    QString color;       // the project's colour word
    QString text;        // the field's content: the stored folder, or what was typed and not yet taken
    QString placeholder; // shown while `text` is empty
    std::optional<QString> problem;
    std::optional<QString> lastStored; // the stored folder the row last took
    bool saved = false;                // the saved mark shows
};

// Main thread. The rows, changed row by row; a row is one accessible element naming its project and folder.
class ProjectFolderModel final : public QAbstractListModel
{
public:
    enum Role { ColorRole = Qt::UserRole + 1, TextRole, PlaceholderRole, ProblemRole, SavedRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    const QList<ProjectFolderRow> &rows() const { return m_rows; }
    int rowOf(const QUuid &project) const;
    // Every row made anew (a new Mac choice).
    void reset(QList<ProjectFolderRow> rows);
    // The projects' rows in their order; rows of projects that stay keep their view state.
    void setProjects(const QList<ProjectFolderRow> &rows);
    // Changes one row in place.
    void change(int row, const std::function<void(ProjectFolderRow &)> &edit);

private:
    QList<ProjectFolderRow> m_rows;
};

// Paints a row: the colour dot, the name, a field-like box with the folder (or the placeholder) and the saved mark;
// the problem under it, in red, wrapped to the row's width.
class ProjectFolderDelegate final : public QStyledItemDelegate
{
public:
    static constexpr int LineHeight = 30;
    static constexpr int FieldWidth = 240;
    static constexpr int MarkSize = 14;

    explicit ProjectFolderDelegate(QObject *parent = nullptr);

    // Where the field of a row drawn in `rect` lies.
    static QRect fieldRect(const QRect &rect);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The width rows are laid out at (the list's), for the wrapped problem line.
    void setRowWidth(int width) { m_rowWidth = width; }
    // The field whose look the painted fields take.
    void setFieldLook(QWidget *field) { m_fieldLook = field; }

private:
    int m_rowWidth = 0;
    QPointer<QWidget> m_fieldLook;
};

// Main thread. Rows are made again whenever the Mac choice changes; a row keeps its typed text and problem while its
// project and Mac stay.
class ProjectFolderRows final : public QWidget
{
    Q_OBJECT

public:
    // `thisMac`: this Mac's listener id, whose home folder this app can judge.
    ProjectFolderRows(Store *store, std::optional<QUuid> thisMac, SteadyClock &clock, QWidget *parent = nullptr);
    ~ProjectFolderRows() override;

    QComboBox *macPicker() const { return m_picker; }
    TextLabel *pickerCaption() const { return m_caption; }
    TextLabel *emptyText() const { return m_empty; }
    QListView *list() const { return m_list; }
    ProjectFolderModel *model() const { return m_model; }
    // The one field, laid over the row being edited; hidden while no row is.
    QLineEdit *editor() const { return m_editor; }
    const std::optional<QUuid> &mac() const { return m_mac; }
    void setMac(const std::optional<QUuid> &mac);

    // Opens the field on `row` (the row before it, if any, saves as it is left) and gives it the focus.
    QLineEdit *edit(int row);
    // The row being edited, or -1.
    int editingRow() const;
    // Validates and stores `row`'s text.
    void save(int row);

    // A row's view state, for tests.
    const ProjectFolderRow &row(int row) const { return m_model->rows().at(row); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refreshPicker();
    void rebuildRows();
    void followStore();
    void placeEditor();
    void closeEditor();
    void saveEditing();
    void setProblem(int row, const std::optional<QString> &problem);
    int listHeight() const;
    ProjectFolderRow makeRow(const Project &project) const;
    std::optional<QString> stored(const QUuid &project) const;
    ConfirmationMark *markFor(const QUuid &project);

    QPointer<Store> m_store;
    std::optional<QUuid> m_thisMac;
    SteadyClock &m_clock;
    std::optional<QUuid> m_mac;
    QWidget *m_pickerRow;                     // child
    QComboBox *m_picker;                      // child
    TextLabel *m_caption;                     // child
    TextLabel *m_empty;                       // child
    QListView *m_list;                        // child
    ProjectFolderModel *m_model;              // child
    ProjectFolderDelegate *m_delegate;        // child
    QLineEdit *m_editor;                      // child of the list's viewport
    std::optional<QUuid> m_editing;           // the project whose row the field is over
    int m_generation = 0;                     // counts the Mac choices; a save ends quietly once its rows have gone
    QHash<QUuid, ConfirmationMark *> m_marks; // children; one per row that showed its saved mark
};

} // namespace tandro
