// The project-folder rows.
#include "agents/ProjectFolderRows.h"

#include "agents/AgentsPaneRules.h"
#include "platform/Errors.h"
#include "store/Store.h"
#include "ui/ConfirmationMark.h"
#include "ui/RowFill.h"
#include "ui/Symbols.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"
#include "ui/ToolTip.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFrame>
#include <QVBoxLayout>

#include <algorithm>

namespace tandro {

namespace {

// Lets the user give each project a folder, either for every Mac or for one picked Mac. The model
// holds what each row shows, the delegate paints the rows with a drawn field in each, and one real
// line edit is laid over the row named by m_editing. Typed text goes into the model at once;
// Return, leaving the field or stepping to another row passes it to save, which writes to the
// store in a task and reports back. Changes in the store come in through rebuildRows and
// followStore, which leave the text being typed alone. m_generation rises with each change of Mac,
// so late results for earlier rows are dropped.
constexpr int DotSize = 9;
constexpr int FolderPaddingX = 4;
constexpr int Gap = 10;
constexpr int ProblemGap = 3;
constexpr int FieldHeight = 24;

QFont fieldFont()
{
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(Theme::pixelSize(TextStyle::callout));
    return mono;
}

// The problem line's box in a row `width` wide, below the first line.
QRect problemRect(const QRect &rect)
{
    // A row at left 0 and 300 wide gives a box starting at 4 and 292 wide. sizeHint wraps the
    // problem to the same width, so the painted lines fit the height it asked for.
    return QRect(rect.left() + FolderPaddingX, rect.top() + ProjectFolderDelegate::LineHeight + ProblemGap,
                 rect.width() - 2 * FolderPaddingX, rect.height() - ProjectFolderDelegate::LineHeight - ProblemGap);
}

// The parameters are taken by value, so the coroutine owns its copies while it is suspended.
// `done` gets nullopt on success and a message on failure.
QCoro::Task<> saveFolder(QPointer<Store> store, QString folder, QUuid projectId, std::optional<QUuid> mac,
                         std::optional<QUuid> thisMac, std::function<void(std::optional<QString>)> done)
{
    std::optional<QString> failure;
    try {
        if (store) {
            co_await store->setProjectFolder(folder, projectId, mac, thisMac);
        }
    } catch (const CancelledError &) {
        // A cancelled write ends without calling `done`, so the row gets neither a problem nor a
        // saved mark.
        co_return;
    } catch (const AppError &error) {
        failure = error.message();
    } catch (const std::exception &) {
        failure = QStringLiteral("The folder couldn't be saved.");
    }
    // The store may have been destroyed while the write was suspended, so the pointer is checked
    // again before reporting.
    if (store) {
        done(failure);
    }
}

} // namespace

int ProjectFolderModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ProjectFolderModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size()) {
        return {};
    }
    const ProjectFolderRow &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.name;
    case Qt::AccessibleTextRole:
        // Read out as name and folder, such as "Site, /work/site"; with an empty text the
        // placeholder takes the folder's place.
        return QString(row.name + QStringLiteral(", ") + (row.text.isEmpty() ? row.placeholder : row.text));
    case Qt::AccessibleDescriptionRole:
        // A problem outranks the saved mark, so one of the two is described, not both.
        return row.problem ? *row.problem : (row.saved ? QStringLiteral("Saved") : QString());
    case Qt::ToolTipRole:
        // A problem can be the server's own words, which must not render as markup.
        return row.problem ? QVariant(plainToolTip(*row.problem)) : QVariant();
    case ColorRole:
        return row.color;
    case TextRole:
        return row.text;
    case PlaceholderRole:
        return row.placeholder;
    case ProblemRole:
        // An invalid QVariant stands for no problem; the delegate tests for it to decide whether
        // the row needs a second part.
        return row.problem ? QVariant(*row.problem) : QVariant();
    case SavedRole:
        return row.saved;
    default:
        return {};
    }
}

// Inserts, removals and moves renumber the rows, so code that keeps a project's id over time looks
// its row up here again.
int ProjectFolderModel::rowOf(const QUuid &project) const
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).id == project) {
            return i;
        }
    }
    return -1;
}

// Replaces all rows, so typed text, problems and saved marks go with the old ones.
void ProjectFolderModel::reset(QList<ProjectFolderRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// Brings the list in line with `rows`: first it removes what is no longer there, then it walks
// down from the top, inserting or moving so that after step i the rows 0 to i match. A row that
// stays takes the new name and colour, while its text, problem, saved mark, placeholder and
// lastStored are kept. Each id must occur once in `rows`.
void ProjectFolderModel::setProjects(const QList<ProjectFolderRow> &rows)
{
    if (m_rows.isEmpty()) {
        // The first fill: nothing of a row's own to keep, and one change for the view instead of one per row.
        reset(rows);
        return;
    }
    QHash<QUuid, int> wanted;
    for (int i = 0; i < rows.size(); ++i) {
        wanted.insert(rows.at(i).id, i);
    }
    // Runs backwards, so a removal doesn't shift the rows still to be checked.
    for (int i = int(m_rows.size()) - 1; i >= 0; --i) {
        if (!wanted.contains(m_rows.at(i).id)) {
            beginRemoveRows(QModelIndex(), i, i);
            m_rows.removeAt(i);
            endRemoveRows();
        }
    }
    for (int i = 0; i < rows.size(); ++i) {
        const ProjectFolderRow &given = rows.at(i);
        const int at = rowOf(given.id);
        if (at < 0) {
            beginInsertRows(QModelIndex(), i, i);
            m_rows.insert(i, given);
            endInsertRows();
            continue;
        }
        // Going from A B C to C A B, step 0 finds C at 2 and moves it to 0, and the next two steps
        // find their rows in place. Rows above i already match, so a listed project is found at i
        // or below it.
        if (at > i) {
            beginMoveRows(QModelIndex(), at, at, QModelIndex(), i);
            m_rows.move(at, i);
            endMoveRows();
        }
        // A renamed or recoloured project; what the row holds of its own stays.
        ProjectFolderRow &kept = m_rows[i];
        if (kept.name != given.name || kept.color != given.color) {
            kept.name = given.name;
            kept.color = given.color;
            emit dataChanged(index(i), index(i));
        }
    }
}

// Edits the row in place and then announces the whole row, without naming roles. A row out of
// range is ignored, so callers can pass the -1 of rowOf straight in for a project that has gone.
void ProjectFolderModel::change(int row, const std::function<void(ProjectFolderRow &)> &edit)
{
    if (row < 0 || row >= m_rows.size()) {
        return;
    }
    edit(m_rows[row]);
    emit dataChanged(index(row), index(row));
}

ProjectFolderDelegate::ProjectFolderDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{}

// Both paint and placeEditor take the field's place from here, which keeps the real editor exactly
// over the drawn one.
QRect ProjectFolderDelegate::fieldRect(const QRect &rect)
{
    // The space for the mark is kept even when none shows, so the field doesn't shift when a save
    // is confirmed.
    const int right = rect.right() - FolderPaddingX - MarkSize - 6;
    // The field takes up to two thirds of the line, the name the rest.
    const int room = right - (rect.left() + FolderPaddingX + DotSize + Gap);
    // With a room of 300 the field gets at most 200; in a wide row FieldWidth caps it and the name
    // gains the rest.
    const int width = std::min(FieldWidth, room * 2 / 3);
    // QRect counts its right edge as left + width - 1, so the + 1 makes the field end exactly at
    // `right`.
    return QRect(right - width + 1, rect.top() + (LineHeight - FieldHeight) / 2, width, FieldHeight);
}

// Draws the first line from the fill and dot to the saved mark, then the problem below it. The
// field is drawn on the edited row too, underneath the editor.
void ProjectFolderDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QPalette &palette = option.palette;
    const QRect rect = option.rect;
    const QRect line(rect.left(), rect.top(), rect.width(), LineHeight);
    // Selection alone gives no fill; the row must have the focus as well. The fill covers the
    // first line and leaves a problem below it plain.
    if (option.state.testFlag(QStyle::State_Selected) && option.state.testFlag(QStyle::State_HasFocus)) {
        RowFill fill;
        fill.isSelected = true;
        fill.cornerRadius = 6;
        fill.paint(*painter, QRectF(line).adjusted(0, 1, 0, -1), palette);
    }

    // A word that yields no project colour is drawn gray.
    const QColor dot = Theme::project(
        projectColorFromWord(index.data(ProjectFolderModel::ColorRole).toString()).value_or(ProjectColor::gray),
        palette);
    painter->setPen(Qt::NoPen);
    painter->setBrush(dot);
    painter->drawEllipse(
        QRectF(line.left() + FolderPaddingX, line.center().y() - DotSize / 2.0 + 0.5, DotSize, DotSize));

    const QRect field = fieldRect(rect);
    const int nameLeft = line.left() + FolderPaddingX + DotSize + Gap;
    const QFont body = Theme::font(TextStyle::body);
    painter->setFont(body);
    painter->setPen(Theme::label(palette, Hierarchy::primary));
    // Keeps 8 pixels between name and field. In a very narrow row the difference would go below
    // zero, so the width stops at 0.
    const QRect nameRect(nameLeft, line.top(), std::max(0, field.left() - 8 - nameLeft), line.height());
    painter->drawText(
        nameRect, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(body).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, nameRect.width()));

    // The field as the one editor draws it, so the editor laid over it changes nothing but the caret.
    QStyleOptionFrame frame;
    // The look comes from the widget given to setFieldLook, or from the list when there is none;
    // without either, the application's style draws the frame.
    const QWidget *look = m_fieldLook ? static_cast<const QWidget *>(m_fieldLook) : option.widget;
    frame.initFrom(look);
    // initFrom has filled in the widget's own rect, palette and state, so these are set after it.
    // The state leaves out the focus flag, so a drawn field doesn't look focused while the editor
    // is.
    frame.rect = field;
    frame.palette = palette;
    frame.state = QStyle::State_Enabled | QStyle::State_Sunken;
    frame.lineWidth = 1;
    frame.midLineWidth = 0;
    frame.features = QStyleOptionFrame::None;
    QStyle *style = look ? look->style() : QApplication::style();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setBrush(palette.base());
    painter->setPen(Qt::NoPen);
    style->drawPrimitive(QStyle::PE_PanelLineEdit, &frame, painter, look);
    painter->setRenderHint(QPainter::Antialiasing);
    const QString text = index.data(ProjectFolderModel::TextRole).toString();
    const bool isPlaceholder = text.isEmpty();
    const QFont mono = fieldFont();
    painter->setFont(mono);
    painter->setPen(isPlaceholder ? palette.color(QPalette::PlaceholderText) : palette.color(QPalette::Text));
    const QRect textRect = field.adjusted(6, 0, -6, 0);
    // A long path keeps its end, where the folder's own name is.
    painter->drawText(
        textRect, Qt::AlignRight | Qt::AlignVCenter,
        QFontMetrics(mono).elidedText(isPlaceholder ? index.data(ProjectFolderModel::PlaceholderRole).toString() : text,
                                      Qt::ElideLeft, textRect.width()));

    if (index.data(ProjectFolderModel::SavedRole).toBool()) {
        // Rendering the mark at the device's pixel ratio keeps it sharp on a high-density screen.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QPixmap mark =
            Symbols::pixmap(u"checkmark.circle.fill", MarkSize, Theme::system(SystemColor::green, palette), ratio);
        painter->drawPixmap(QPoint(field.right() + 6, line.center().y() - MarkSize / 2 + 1), mark);
    }

    const QVariant problem = index.data(ProjectFolderModel::ProblemRole);
    if (problem.isValid()) {
        painter->setFont(Theme::font(TextStyle::caption));
        painter->setPen(Theme::system(SystemColor::red, palette));
        painter->drawText(problemRect(rect), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, problem.toString());
    }
    painter->restore();
}

// Wrapping depends on the width, so the width handed to setRowWidth comes first and the option's
// rect is the fallback. A problem that wraps to 28 pixels makes the row LineHeight + 3 + 28 + 2
// high.
QSize ProjectFolderDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int width = m_rowWidth > 0 ? m_rowWidth : option.rect.width();
    const QVariant problem = index.data(ProjectFolderModel::ProblemRole);
    if (!problem.isValid()) {
        return {width, LineHeight};
    }
    // The box is so tall that in practice its width alone shapes the text. That width stays at
    // least 1, even before the list has been laid out.
    const QRect wrapped = QFontMetrics(Theme::font(TextStyle::caption))
                              .boundingRect(QRect(0, 0, std::max(1, width - 2 * FolderPaddingX), 100000),
                                            Qt::AlignLeft | Qt::TextWordWrap, problem.toString());
    return {width, LineHeight + ProblemGap + wrapped.height() + 2};
}

// The editor is a child of the list's viewport, so the rects the view reports can be used for it
// as they are. Its parent is read from m_list, which therefore has to be initialised before it.
ProjectFolderRows::ProjectFolderRows(Store *store, std::optional<QUuid> thisMac, SteadyClock &clock, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_thisMac(thisMac)
    , m_clock(clock)
    , m_pickerRow(new QWidget)
    , m_picker(new QComboBox)
    , m_caption(new TextLabel(Theme::font(TextStyle::caption), Hierarchy::secondary))
    , m_empty(new TextLabel(Theme::font(TextStyle::caption), Hierarchy::secondary))
    , m_list(new QListView)
    , m_model(new ProjectFolderModel(this))
    , m_delegate(new ProjectFolderDelegate(this))
    , m_editor(new QLineEdit(m_list->viewport()))
{
    auto *pickerLine = new QHBoxLayout;
    pickerLine->setContentsMargins(0, 0, 0, 0);
    auto *pickerLabel = new QLabel(QStringLiteral("Folders on"));
    pickerLabel->setBuddy(m_picker);
    m_picker->setAccessibleName(QStringLiteral("Folders on"));
    pickerLine->addWidget(pickerLabel);
    pickerLine->addStretch(1);
    pickerLine->addWidget(m_picker);
    auto *pickerColumn = new QVBoxLayout(m_pickerRow);
    pickerColumn->setContentsMargins(0, 0, 0, 4);
    pickerColumn->setSpacing(4);
    pickerColumn->addLayout(pickerLine);
    pickerColumn->addWidget(m_caption);
    m_caption->setWordWrap(true);
    m_empty->setText(QStringLiteral("No projects yet. Once you have some, each can have its own folder."));
    m_empty->setWordWrap(true);

    m_list->setAccessibleName(QStringLiteral("Project folders"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    // Lends the editor to the delegate as the model for its drawn fields.
    m_delegate->setFieldLook(m_editor);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // The view's own editing is off, since edit() opens the one shared field itself.
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the list instead of stepping through its rows.
    m_list->setTabKeyNavigation(false);
    m_list->setResizeMode(QListView::Adjust);
    // The list is given the height of all its rows, so it has nothing to scroll.
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_list->setFocusPolicy(Qt::StrongFocus);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    // Key presses go to the list itself, mouse presses and resizes to its viewport, so both are
    // watched.
    m_list->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);

    m_editor->setFont(fieldFont());
    m_editor->setAlignment(Qt::AlignRight);
    m_editor->hide();
    m_editor->installEventFilter(this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(m_pickerRow);
    column->addWidget(m_empty);
    column->addWidget(m_list);

    // `activated` reports a choice by the user and not setCurrentIndex, so refreshPicker doesn't
    // come back in here. The "Every Mac" entry carries no data, which becomes nullopt.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        const QVariant id = m_picker->itemData(index);
        setMac(id.isValid() ? std::optional<QUuid>(id.toUuid()) : std::nullopt);
    });
    // setText doesn't send textEdited, so filling the editor from the model isn't taken for
    // typing.
    connect(m_editor, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_editing) {
            m_model->change(m_model->rowOf(*m_editing), [&text](ProjectFolderRow &row) { row.text = text; });
        }
    });
    connect(m_editor, &QLineEdit::returnPressed, this, &ProjectFolderRows::saveEditing);
    // A row's height follows its problem line; the list stays as tall as its rows.
    const auto fit = [this] {
        m_list->setFixedHeight(listHeight());
        placeEditor();
    };
    // dataChanged isn't among these: the edit that changes a row's height is that of its problem,
    // and setProblem adjusts the heights itself.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, fit);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, fit);
    connect(m_model, &QAbstractItemModel::rowsMoved, this, fit);
    connect(m_model, &QAbstractItemModel::modelReset, this, fit);
    if (m_store) {
        connect(m_store, &Store::listenersChanged, this, &ProjectFolderRows::refreshPicker);
        connect(m_store, &Store::webhooksChanged, this, &ProjectFolderRows::refreshPicker);
        connect(m_store, &Store::projectsChanged, this, &ProjectFolderRows::rebuildRows);
        connect(m_store, &Store::projectFoldersChanged, this, &ProjectFolderRows::followStore);
        connect(m_store, &Store::deviceProjectFoldersChanged, this, &ProjectFolderRows::followStore);
    }
    // These come after the connections: the first fill resets the model, and that signal runs
    // `fit`, which gives the list its height.
    refreshPicker();
    rebuildRows();
}

ProjectFolderRows::~ProjectFolderRows() = default;

// Looks the folder up under the current choice, where nullopt in m_mac stands for every Mac.
std::optional<QString> ProjectFolderRows::stored(const QUuid &project) const
{
    return m_store ? m_store->projectFolder(project, m_mac) : std::nullopt;
}

// lastStored holds the store's value apart from the text, so followStore can tell a change in the
// store from something typed. With a Mac chosen, the folder for every Mac is read as well and
// passed on for the placeholder.
ProjectFolderRow ProjectFolderRows::makeRow(const Project &project) const
{
    ProjectFolderRow row;
    row.id = project.id;
    row.name = project.name;
    row.color = project.color;
    row.lastStored = stored(project.id);
    row.text = row.lastStored.value_or(QString());
    const std::optional<QString> everyMac =
        m_store && m_mac ? m_store->projectFolder(project.id, std::nullopt) : std::nullopt;
    row.placeholder = folderPlaceholder(m_mac.has_value(), everyMac);
    return row;
}

// Also hands the viewport's width to the delegate, so this sum and the view wrap problems alike.
// Text is measured just for rows with a problem; three rows without one give 3 * LineHeight.
int ProjectFolderRows::listHeight() const
{
    const int width = m_list->viewport()->width();
    m_delegate->setRowWidth(width);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, width, ProjectFolderDelegate::LineHeight);
    int height = 0;
    for (int i = 0; i < m_model->rowCount(); ++i) {
        const ProjectFolderRow &row = m_model->rows().at(i);
        height +=
            row.problem ? m_delegate->sizeHint(option, m_model->index(i)).height() : ProjectFolderDelegate::LineHeight;
    }
    return height;
}

// Closes an open field without saving it. A caller that wants the typed text kept calls
// saveEditing first, as refreshPicker does.
void ProjectFolderRows::setMac(const std::optional<QUuid> &mac)
{
    if (mac == m_mac) {
        return;
    }
    closeEditor();
    m_mac = mac;
    // Writes already under way carry the old number, so their results no longer touch the rows.
    ++m_generation;
    // Every row is made again for the new Mac: its folder afresh, no problem, no saved mark.
    qDeleteAll(m_marks);
    m_marks.clear();
    refreshPicker();
    QList<ProjectFolderRow> rows;
    if (m_store) {
        for (const Project &project : m_store->projects()) {
            rows.append(makeRow(project));
        }
    }
    // setProjects would not do here: the ids are the same for the new Mac, so it would keep the
    // old Mac's text in each row.
    m_model->reset(rows);
}

void ProjectFolderRows::refreshPicker()
{
    const QList<DelegateListener> macs = m_store ? m_store->visibleListeners() : QList<DelegateListener>();
    // While the picker shows, the rows edit what it reads. A chosen Mac it no longer lists would leave it reading
    // "Every Mac" over rows that edit that Mac: the choice goes back to every Mac, after what was being typed is saved
    // where it was meant to go. A hidden picker says nothing, and the rows keep the Mac they edit.
    const bool shows = macs.size() >= 2;
    if (shows && m_mac &&
        std::none_of(macs.cbegin(), macs.cend(), [this](const auto &mac) { return mac.id == *m_mac; })) {
        // save copies the current Mac into its task, so the write keeps its destination when the
        // choice changes on the next line.
        saveEditing();
        setMac(std::nullopt); // refreshes the picker again
        return;
    }
    // Emptying and refilling moves the current index through values nobody picked, so the picker's
    // signals are held back meanwhile.
    const QSignalBlocker quiet(m_picker);
    m_picker->clear();
    m_picker->addItem(QStringLiteral("Every Mac"));
    // Entry 0 is "Every Mac". It stays chosen when no Mac is set, and also when the picker is
    // hidden and the Mac in use isn't listed.
    int chosen = 0;
    for (const DelegateListener &mac : macs) {
        m_picker->addItem(mac.name, mac.id);
        if (m_mac == mac.id) {
            chosen = m_picker->count() - 1;
        }
    }
    m_picker->setCurrentIndex(chosen);
    m_pickerRow->setVisible(shows);
    m_caption->setText(folderPickerCaption(m_mac.has_value()));
}

// Makes a fresh row for each project, but for projects already listed setProjects takes just the
// name, the colour and the order from it. A folder changed in the store reaches those rows through
// followStore.
void ProjectFolderRows::rebuildRows()
{
    const QList<Project> projects = m_store ? m_store->projects() : QList<Project>();
    m_empty->setVisible(projects.isEmpty());
    m_list->setVisible(!projects.isEmpty());
    QList<ProjectFolderRow> rows;
    rows.reserve(projects.size());
    for (const Project &project : projects) {
        rows.append(makeRow(project));
    }
    // When the edited project has gone, its field is closed before its row is removed, and what
    // was typed is dropped.
    if (m_editing &&
        !std::any_of(rows.cbegin(), rows.cend(), [this](const auto &row) { return row.id == *m_editing; })) {
        closeEditor();
    }
    m_model->setProjects(rows);
}

// Touches the rows whose stored folder or placeholder differs from the store. If the store goes
// from "/a" to "/b", a row that isn't being typed in shows "/b"; the one being typed in keeps its
// text and just remembers "/b" in lastStored.
void ProjectFolderRows::followStore()
{
    for (int i = 0; i < m_model->rowCount(); ++i) {
        const ProjectFolderRow &row = m_model->rows().at(i);
        const std::optional<QString> now = stored(row.id);
        // With every Mac chosen there is no wider folder to hint at, so the row keeps its
        // placeholder.
        const QString placeholder =
            m_mac && m_store ? folderPlaceholder(true, m_store->projectFolder(row.id, std::nullopt)) : row.placeholder;
        if (now == row.lastStored && placeholder == row.placeholder) {
            continue;
        }
        // What is being typed stays; the stored value shows once the field is left.
        const bool typing = m_editing == row.id && m_editor->hasFocus();
        m_model->change(i, [&](ProjectFolderRow &changed) {
            changed.placeholder = placeholder;
            // A new placeholder alone leaves the text as it is, since that may be typed but not
            // yet saved, or refused.
            if (now != changed.lastStored) {
                changed.lastStored = now;
                if (!typing) {
                    changed.text = now.value_or(QString());
                }
            }
        });
        if (m_editing == row.id) {
            m_editor->setPlaceholderText(placeholder);
            if (!typing) {
                m_editor->setText(m_model->rows().at(i).text);
            }
        }
    }
}

// Makes a project's mark on first use and then reuses it. The marks are children of this widget,
// and setMac deletes them earlier, together with the rows they belong to.
ConfirmationMark *ProjectFolderRows::markFor(const QUuid &project)
{
    if (ConfirmationMark *mark = m_marks.value(project)) {
        return mark;
    }
    auto *mark = new ConfirmationMark(m_clock, this);
    // The row's saved flag follows the mark, so the tick goes when the mark stops showing. The row
    // is looked up at each change, as it may have moved since the mark was made.
    connect(mark, &ConfirmationMark::isShowingChanged, this, [this, mark, project] {
        m_model->change(m_model->rowOf(project), [mark](ProjectFolderRow &row) { row.saved = mark->isShowing(); });
    });
    m_marks.insert(project, mark);
    return mark;
}

// Does nothing for -1 or for a problem already shown; other values must be current rows. A changed
// problem alters the row's height and shifts the rows below, so the view's layout, the list's
// height and the editor's place are all brought up to date.
void ProjectFolderRows::setProblem(int row, const std::optional<QString> &problem)
{
    if (row < 0 || m_model->rows().at(row).problem == problem) {
        return;
    }
    m_model->change(row, [&problem](ProjectFolderRow &changed) { changed.problem = problem; });
    // The row grows or shrinks by its problem line.
    emit m_delegate->sizeHintChanged(m_model->index(row));
    m_list->setFixedHeight(listHeight());
    placeEditor();
}

// folderSave weighs the row's text against the stored folder. Nothing to do clears an old problem,
// a refusal shows the rule and writes nothing, and a write clears the problem and starts a task
// whose result arrives through the callback.
void ProjectFolderRows::save(int rowIndex)
{
    if (!m_store || rowIndex < 0 || rowIndex >= m_model->rowCount()) {
        return;
    }
    const ProjectFolderRow &row = m_model->rows().at(rowIndex);
    const FolderSave decision = folderSave(row.text, stored(row.id));
    switch (decision.kind) {
    case FolderSave::Kind::nothing:
        setProblem(rowIndex, std::nullopt);
        return;
    case FolderSave::Kind::refuse:
        setProblem(rowIndex, QString(FolderRuleSentence));
        return;
    case FolderSave::Kind::write:
        break;
    }
    setProblem(rowIndex, std::nullopt);
    // The task can outlive this widget, hence the guarded pointer. The callback gets the project's
    // id and not the row number, which may be out of date by then.
    QPointer<ProjectFolderRows> self(this);
    const QUuid project = row.id;
    const int generation = m_generation;
    TaskHandle::start([self, store = m_store, folder = decision.folder, project, mac = m_mac, thisMac = m_thisMac,
                       generation](CancelToken) -> QCoro::Task<> {
        // The lambda is no coroutine itself: it passes its captures by value into saveFolder,
        // whose own frame keeps them. The write therefore doesn't depend on the lambda object
        // living on.
        return saveFolder(store, folder, project, mac, thisMac,
                          [self, project, generation](std::optional<QString> failure) {
                              // The row has gone with its Mac choice, or the list with the pane: the write stands,
                              // nothing shows.
                              if (!self || self->m_generation != generation) {
                                  return;
                              }
                              // The row may have moved or gone while the write ran, so it is found
                              // again by its project.
                              const int at = self->m_model->rowOf(project);
                              if (at < 0) {
                                  return;
                              }
                              // A failed write leaves the typed text in place, ready to be
                              // corrected or saved again.
                              if (failure) {
                                  self->setProblem(at, failure);
                                  return;
                              }
                              self->markFor(project)->start();
                              // The row now shows what the store holds, unless the user is typing
                              // in it again; then the newer text stays.
                              if (!(self->m_editing == project && self->m_editor->hasFocus())) {
                                  const QString now = self->stored(project).value_or(QString());
                                  self->m_model->change(at, [&now](ProjectFolderRow &changed) { changed.text = now; });
                                  if (self->m_editing == project) {
                                      self->m_editor->setText(now);
                                  }
                              }
                          });
    });
}

// Opens the shared field on `row` for Return, typing, arrow keys and clicks alike. Returns nullptr
// for a row out of range, which callers that go on to use the field must check.
QLineEdit *ProjectFolderRows::edit(int row)
{
    if (row < 0 || row >= m_model->rowCount()) {
        return nullptr;
    }
    const ProjectFolderRow &target = m_model->rows().at(row);
    // Stepping between rows leaves the focus in the one editor, so no FocusOut saves the row being
    // left. It is saved here, while m_editing still names it.
    if (m_editing != target.id) {
        saveEditing();
        m_editing = target.id;
    }
    const ProjectFolderRow &shown = m_model->rows().at(row);
    // The model follows each typed change, so opening the row already being edited loses nothing.
    m_editor->setText(shown.text);
    m_editor->setPlaceholderText(shown.placeholder);
    m_editor->setAccessibleName(QStringLiteral("Folder of ") + shown.name);
    m_list->setCurrentIndex(m_model->index(row));
    // Placed before it is shown, so a hidden editor doesn't appear at its former row first.
    placeEditor();
    m_editor->show();
    m_editor->setFocus(Qt::OtherFocusReason);
    return m_editor;
}

// Gives -1 both when nothing is being edited and when the edited project is no longer listed;
// placeEditor tells the two apart.
int ProjectFolderRows::editingRow() const
{
    return m_editing ? m_model->rowOf(*m_editing) : -1;
}

// Saves without closing the field, so Return keeps the user in it. A project that has gone yields
// -1, which save ignores.
void ProjectFolderRows::saveEditing()
{
    if (m_editing) {
        save(m_model->rowOf(*m_editing));
    }
}

void ProjectFolderRows::closeEditor()
{
    // Cleared first, because moving the focus sends the editor a FocusOut, whose saveEditing then
    // finds no row and writes nothing.
    m_editing.reset();
    if (m_editor->hasFocus()) {
        // Hiding a focused widget would pass the focus on to the next one in line, so the list
        // takes it beforehand.
        m_list->setFocus(Qt::OtherFocusReason);
    }
    m_editor->hide();
}

void ProjectFolderRows::placeEditor()
{
    const int row = editingRow();
    if (row < 0) {
        // An id without a row means the project was removed during editing, so the field closes.
        if (m_editing) {
            closeEditor();
        }
        return;
    }
    // The width goes in before visualRect is asked, since the heights of the rows above depend on
    // how their problems wrap.
    m_delegate->setRowWidth(m_list->viewport()->width());
    m_editor->setGeometry(ProjectFolderDelegate::fieldRect(m_list->visualRect(m_model->index(row))));
}

// Handles three sources: the editor for lost focus and the arrow keys, the list for keys that
// start editing, and the viewport for clicks and resizes. Returning true stops an event here;
// false lets it reach its target.
bool ProjectFolderRows::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_editor) {
        if (event->type() == QEvent::FocusOut) {
            const auto reason = static_cast<QFocusEvent *>(event)->reason();
            // A popup such as the field's context menu borrows the focus for a while, so it
            // neither saves nor closes the field.
            if (reason != Qt::PopupFocusReason) {
                saveEditing();
            }
            // The field stays on its row while the window is away; it folds away when the focus moves on.
            if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
                // Read before m_editing is cleared, as editingRow needs it; the row is then
                // repainted without the editor over it.
                const int row = editingRow();
                m_editing.reset();
                m_editor->hide();
                if (row >= 0) {
                    m_list->update(m_model->index(row));
                }
            }
        } else if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            const int row = editingRow();
            // Up and Down carry the editing to the neighbouring row. On row 0, Up gives -1 and the
            // field stays where it is; the key is used up either way.
            if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
                const int next = row + (key->key() == Qt::Key_Up ? -1 : 1);
                if (next >= 0 && next < m_model->rowCount()) {
                    edit(next);
                }
                return true;
            }
        }
        return false;
    }
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const QModelIndex current = m_list->currentIndex();
        // Without a current row, editing starts at the first one.
        const int row = current.isValid() ? current.row() : 0;
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_F2) {
            edit(row);
            return true;
        }
        // Typing on a row starts editing its folder with that character.
        const QString typed = key->text();
        // Combinations with Control or Alt and keys without printable text, such as Escape, go on
        // to the list.
        if (!typed.isEmpty() && typed.at(0).isPrint() &&
            !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            if (QLineEdit *field = edit(row)) {
                // setText has left the caret at the end, so the character follows the present
                // folder: typing "s" on "/work" gives "/works".
                field->insert(typed);
                m_model->change(row, [field](ProjectFolderRow &changed) { changed.text = field->text(); });
            }
            return true;
        }
        return false;
    }
    if (watched == m_list->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            const QModelIndex at = m_list->indexAt(mouse->position().toPoint());
            // Other buttons and presses beside the rows are left to the list.
            if (at.isValid() && mouse->button() == Qt::LeftButton) {
                edit(at.row());
                // The press goes on to the field under it, which places its caret there.
                const QPoint inField = m_editor->mapFrom(m_list->viewport(), mouse->position().toPoint());
                // A press on the name or the problem opens the field too, but lies outside it, so
                // the caret stays at the end of the text.
                if (m_editor->rect().contains(inField)) {
                    m_editor->setCursorPosition(m_editor->cursorPositionAt(inField));
                }
                return true;
            }
        } else if (event->type() == QEvent::Resize) {
            // Wrapped problem lines follow the width; the height is set after the layout that resized the list has
            // finished, since a size changed inside it would not reach the layouts above.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // Runs later from the event loop and reads the width of that moment. `this` is
                    // the context object, so the call is dropped if the widget is destroyed first.
                    m_list->setFixedHeight(listHeight());
                    placeEditor();
                },
                Qt::QueuedConnection);
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tandro
