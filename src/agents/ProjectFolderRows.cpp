// The project-folder rows.
#include "agents/ProjectFolderRows.h"

#include "agents/AgentsPaneRules.h"
#include "platform/Errors.h"
#include "store/Store.h"
#include "ui/ConfirmationMark.h"
#include "ui/Symbols.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace tandro {

namespace {

constexpr int FieldWidth = 240;

// The project's colour dot.
class ColorDot final : public QWidget
{
public:
    explicit ColorDot(const QString &colorName)
        : m_color(projectColorFromWord(colorName).value_or(ProjectColor::gray))
    {
        setFixedSize(9, 9);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::project(m_color, palette()));
        painter.drawEllipse(rect());
    }

private:
    ProjectColor m_color;
};

QCoro::Task<> saveFolder(QPointer<ProjectFolderRow> row, QPointer<Store> store, QString folder, QUuid projectId,
                         std::optional<QUuid> mac, std::optional<QUuid> thisMac,
                         std::function<void(std::optional<QString>)> done)
{
    std::optional<QString> failure;
    try {
        if (store) {
            co_await store->setProjectFolder(folder, projectId, mac, thisMac);
        }
    } catch (const CancelledError &) {
        co_return;
    } catch (const AppError &error) {
        failure = error.message();
    } catch (const std::exception &) {
        failure = QStringLiteral("The folder couldn't be saved.");
    }
    if (row && store) {
        done(failure);
    }
}

} // namespace

ProjectFolderRow::ProjectFolderRow(Store *store, const Project &project, std::optional<QUuid> mac,
                                   std::optional<QUuid> thisMac, SteadyClock &clock, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_projectId(project.id)
    , m_mac(mac)
    , m_thisMac(thisMac)
    , m_field(new QLineEdit)
    , m_savedMark(new QLabel)
    , m_problem(new TextLabel(Theme::font(TextStyle::caption), Hierarchy::primary))
    , m_mark(new ConfirmationMark(clock, this))
{
    auto *name = new TextLabel(Theme::font(TextStyle::body), Hierarchy::primary);
    name->setText(project.name);
    name->setElideMode(Qt::ElideRight);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(Theme::pixelSize(TextStyle::callout));
    m_field->setFont(mono);
    m_field->setMaximumWidth(FieldWidth);
    m_field->setAlignment(Qt::AlignRight);
    m_field->setAccessibleName(QStringLiteral("Folder of ") + project.name);
    m_savedMark->setPixmap(Symbols::pixmap(u"checkmark.circle.fill", 14, Theme::system(SystemColor::green, palette()),
                                           devicePixelRatioF()));
    m_savedMark->setAccessibleName(QStringLiteral("Saved"));
    m_savedMark->setFixedSize(14, 14);
    m_savedMark->hide();
    m_problem->setStyleSheet(QStringLiteral("color: %1").arg(Theme::system(SystemColor::red, palette()).name()));
    m_problem->setWordWrap(true);
    m_problem->hide();

    auto *line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    line->addWidget(new ColorDot(project.color));
    line->addWidget(name, 1);
    line->addSpacing(8);
    line->addWidget(m_field, 2);
    line->addWidget(m_savedMark);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    column->addLayout(line);
    column->addWidget(m_problem);

    const std::optional<QString> everyMac = store ? store->projectFolder(project.id, std::nullopt) : std::nullopt;
    m_field->setPlaceholderText(folderPlaceholder(mac.has_value(), everyMac));
    m_lastStored = stored();
    m_field->setText(m_lastStored.value_or(QString()));

    connect(m_field, &QLineEdit::editingFinished, this, &ProjectFolderRow::save);
    connect(m_mark, &ConfirmationMark::isShowingChanged, this, [this] { m_savedMark->setVisible(isSaved()); });
    if (m_store) {
        connect(m_store, &Store::projectFoldersChanged, this, &ProjectFolderRow::followStore);
        connect(m_store, &Store::deviceProjectFoldersChanged, this, &ProjectFolderRow::followStore);
    }
}

bool ProjectFolderRow::isSaved() const
{
    return m_mark->isShowing();
}

std::optional<QString> ProjectFolderRow::stored() const
{
    return m_store ? m_store->projectFolder(m_projectId, m_mac) : std::nullopt;
}

void ProjectFolderRow::followStore()
{
    if (m_mac && m_store) {
        m_field->setPlaceholderText(folderPlaceholder(true, m_store->projectFolder(m_projectId, std::nullopt)));
    }
    const std::optional<QString> now = stored();
    if (now == m_lastStored) {
        return;
    }
    m_lastStored = now;
    // What is being typed stays; the stored value shows once the field is left.
    if (!m_field->hasFocus()) {
        m_field->setText(now.value_or(QString()));
    }
}

void ProjectFolderRow::setProblem(const std::optional<QString> &problem)
{
    m_problem->setText(problem.value_or(QString()));
    m_problem->setVisible(problem.has_value());
}

void ProjectFolderRow::save()
{
    if (!m_store) {
        return;
    }
    const FolderSave decision = folderSave(m_field->text(), stored());
    switch (decision.kind) {
    case FolderSave::Kind::nothing:
        setProblem(std::nullopt);
        return;
    case FolderSave::Kind::refuse:
        setProblem(QString(FolderRuleSentence));
        return;
    case FolderSave::Kind::write:
        break;
    }
    setProblem(std::nullopt);
    QPointer<ProjectFolderRow> self(this);
    TaskHandle::start([self, store = m_store, folder = decision.folder, project = m_projectId, mac = m_mac,
                       thisMac = m_thisMac](CancelToken) -> QCoro::Task<> {
        return saveFolder(self, store, folder, project, mac, thisMac, [self](std::optional<QString> failure) {
            if (!self) {
                return;
            }
            if (failure) {
                self->setProblem(failure);
            } else {
                self->m_mark->start();
                if (!self->m_field->hasFocus()) {
                    self->m_field->setText(self->stored().value_or(QString()));
                }
            }
        });
    });
}

ProjectFolderRows::ProjectFolderRows(Store *store, std::optional<QUuid> thisMac, SteadyClock &clock, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_thisMac(thisMac)
    , m_clock(clock)
    , m_pickerRow(new QWidget)
    , m_picker(new QComboBox)
    , m_caption(new TextLabel(Theme::font(TextStyle::caption), Hierarchy::secondary))
    , m_empty(new TextLabel(Theme::font(TextStyle::caption), Hierarchy::secondary))
    , m_column(new QVBoxLayout)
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
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(8);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(m_pickerRow);
    column->addWidget(m_empty);
    column->addLayout(m_column);

    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        const QVariant id = m_picker->itemData(index);
        setMac(id.isValid() ? std::optional<QUuid>(id.toUuid()) : std::nullopt);
    });
    if (m_store) {
        connect(m_store, &Store::listenersChanged, this, &ProjectFolderRows::refreshPicker);
        connect(m_store, &Store::webhooksChanged, this, &ProjectFolderRows::refreshPicker);
        connect(m_store, &Store::projectsChanged, this, &ProjectFolderRows::rebuildRows);
    }
    refreshPicker();
    rebuildRows();
}

void ProjectFolderRows::setMac(const std::optional<QUuid> &mac)
{
    if (mac == m_mac) {
        return;
    }
    m_mac = mac;
    m_rowProjects.clear(); // every row is made again for the new Mac
    refreshPicker();
    rebuildRows();
}

void ProjectFolderRows::refreshPicker()
{
    const QList<DelegateListener> macs = m_store ? m_store->visibleListeners() : QList<DelegateListener>();
    const QSignalBlocker quiet(m_picker);
    m_picker->clear();
    m_picker->addItem(QStringLiteral("Every Mac"));
    int chosen = 0;
    for (const DelegateListener &mac : macs) {
        m_picker->addItem(mac.name, mac.id);
        if (m_mac == mac.id) {
            chosen = m_picker->count() - 1;
        }
    }
    m_picker->setCurrentIndex(chosen);
    m_pickerRow->setVisible(macs.size() >= 2);
    m_caption->setText(folderPickerCaption(m_mac.has_value()));
}

void ProjectFolderRows::rebuildRows()
{
    const QList<Project> projects = m_store ? m_store->projects() : QList<Project>();
    QList<QUuid> ids;
    for (const Project &project : projects) {
        ids.append(project.id);
    }
    m_empty->setVisible(projects.isEmpty());
    if (ids == m_rowProjects && !m_rows.isEmpty()) {
        return;
    }
    for (ProjectFolderRow *row : std::as_const(m_rows)) {
        m_column->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
    for (const Project &project : projects) {
        auto *row = new ProjectFolderRow(m_store, project, m_mac, m_thisMac, m_clock);
        m_column->addWidget(row);
        m_rows.append(row);
    }
    m_rowProjects = ids;
}

} // namespace tandro
