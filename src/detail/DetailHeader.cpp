// The detail's header bar.
#include "detail/DetailHeader.h"

#include "detail/DetailTexts.h"
#include "store/Store.h"
#include "ui/AgentLogo.h"
#include "ui/ShortcutStore.h"
#include "ui/StatusIcon.h"
#include "ui/Symbols.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"
#include "ui/ToolTip.h"
#include "workspace/WorkspaceController.h"

#include <QHBoxLayout>
#include <QPainter>

namespace tandro {
namespace {

// Draws the bar above an open task and keeps it in step with that task. The constructor builds
// every part once except the agent's mark, then setTask fills them in. setTask looks up the
// project and the agent in the store, gathers what the bar would show into one value, and touches
// the widgets only when that value differs from the last one. The two round buttons report
// outwards: one runs the close callback, the other asks the controller for the palette. The
// tooltip follows the key bindings separately, through refreshToolTip.
constexpr int ButtonSide = 28;

// The project's colour dot, 7 × 7.
class ProjectDot final : public QWidget
{
public:
    explicit ProjectDot(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(7, 7);
    }
    void setColor(ProjectColor color)
    {
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::project(m_color, palette()));
        painter.drawEllipse(QRectF(rect()));
    }

private:
    ProjectColor m_color = ProjectColor::gray;
};

// A symbol drawn in a hierarchy level of the text colour.
class Glyph final : public QWidget
{
public:
    Glyph(QString symbol, qreal size, Hierarchy level, QWidget *parent)
        : QWidget(parent)
        , m_symbol(std::move(symbol))
        , m_size(size)
        , m_level(level)
    {
        // Rounded up so that a fractional symbol size still fits: 10.5 gives a widget of 11 by 11.
        setFixedSize(int(std::ceil(size)), int(std::ceil(size)));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        Symbols::paint(painter, m_symbol, QRectF(rect()), m_size, Theme::label(palette(), m_level));
    }

private:
    QString m_symbol;
    qreal m_size;
    Hierarchy m_level;
};

} // namespace

HeaderIconButton::HeaderIconButton(const QString &symbol, qreal symbolSize, QWidget *parent, ReduceMotion *motion)
    : SoftButton(parent, motion)
{
    setSymbol(symbol, symbolSize, Hierarchy::secondary);
    // The same 28 as in sizeHint; the two must change together.
    setFixedSize(ButtonSide, ButtonSide);
    setCursor(Qt::PointingHandCursor);
}

void HeaderIconButton::paintLabel(QPainter &painter, const QRectF &bounds)
{
    // The glass disc: a soft fill of the text colour, outlined by a hairline, the circle being the hit area.
    const QRectF disc = bounds.adjusted(0.5, 0.5, -0.5, -0.5);
    // Saved and restored around the disc so that its pen and brush don't carry over into the
    // symbol, which the base class draws on top afterwards.
    painter.save();
    painter.setPen(QPen(Theme::withOpacity(Theme::separator(palette()), 0.9), 0.75));
    painter.setBrush(Theme::withOpacity(palette().color(QPalette::Text), 0.07));
    painter.drawEllipse(disc);
    painter.restore();
    SoftButton::paintLabel(painter, bounds);
}

DetailHeader::DetailHeader(WorkspaceController &controller, ShortcutStore &shortcuts, std::function<void()> close,
                           QWidget *parent, ReduceMotion *motion)
    : QWidget(parent)
    , m_controller(&controller)
    , m_shortcuts(shortcuts)
    , m_motion(motion)
{
    setFixedHeight(Height);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 0, 14, 0);
    layout->setSpacing(10);

    m_back = new HeaderIconButton(QStringLiteral("chevron.left"), 12, this, motion);
    m_back->setAccessibleName(QStringLiteral("Back to the list"));
    setPlainToolTip(m_back, detailTexts::BackToolTip);
    // The callback is moved into the connection, which owns it from here on; an empty one makes
    // the button do nothing.
    connect(m_back, &QAbstractButton::clicked, this, [close = std::move(close)] {
        if (close) {
            close();
        }
    });
    layout->addWidget(m_back);

    auto *crumb = new QWidget(this);
    auto *crumbLayout = new QHBoxLayout(crumb);
    crumbLayout->setContentsMargins(0, 0, 0, 0);
    crumbLayout->setSpacing(6);
    // Held as a plain QWidget because ProjectDot is local to this source. setTask casts it back,
    // so nothing else may be assigned to m_dot.
    m_dot = new ProjectDot(crumb);
    m_projectName = new TextLabel(Theme::font(TextStyle::callout), Hierarchy::secondary, crumb);
    m_chevron =
        new Glyph(QStringLiteral("chevron.right"), Theme::pixelSize(TextStyle::caption2), Hierarchy::quaternary, crumb);
    // The status here is only a starting value; setTask replaces it.
    m_statusIcon = new StatusIcon(TaskStatus::todo, 11, crumb, motion);
    m_statusTitle = new TextLabel(Theme::font(TextStyle::callout), Hierarchy::secondary, crumb);
    // The casts give the braced list a single element type, which the loop needs; its order is the
    // breadcrumb's order from left to right.
    for (QWidget *part : {m_dot, static_cast<QWidget *>(m_projectName), m_chevron, static_cast<QWidget *>(m_statusIcon),
                          static_cast<QWidget *>(m_statusTitle)}) {
        crumbLayout->addWidget(part, 0, Qt::AlignVCenter);
    }
    layout->addWidget(crumb);

    // Only the text is made here. The agent's mark needs a known agent, so setTask creates it and
    // inserts it in front of the text.
    m_suggested = new QWidget(this);
    auto *suggestedLayout = new QHBoxLayout(m_suggested);
    suggestedLayout->setContentsMargins(0, 0, 0, 0);
    suggestedLayout->setSpacing(6);
    m_suggestedText = new TextLabel(Theme::font(TextStyle::caption), Hierarchy::secondary, m_suggested);
    suggestedLayout->addWidget(m_suggestedText, 0, Qt::AlignVCenter);
    layout->addWidget(m_suggested);
    // Takes up the free width, so the actions button stays at the right edge whatever the
    // breadcrumb's length.
    layout->addStretch(1);

    m_actions = new HeaderIconButton(QStringLiteral("ellipsis"), 13, this, motion);
    m_actions->setAccessibleName(QStringLiteral("Delegate, copy prompt or delete"));
    connect(m_actions, &QAbstractButton::clicked, this, [this] {
        if (m_controller != nullptr) {
            m_controller->setPalette(PaletteMode::of(PaletteMode::Kind::actions));
        }
    });
    layout->addWidget(m_actions);

    connect(&shortcuts, &ShortcutStore::overridesChanged, this, &DetailHeader::refreshToolTip);
    refreshToolTip();
}

// Can be called as often as the task changes. Without a controller or a store, the project and
// agent count as absent, and the status is still shown.
void DetailHeader::setTask(const TaskItem &task)
{
    Store *store = m_controller != nullptr ? m_controller->store() : nullptr;
    const std::optional<Project> project = store != nullptr ? store->project(task.projectId) : std::nullopt;
    const std::optional<QString> agent = store != nullptr ? store->agentName(task) : std::nullopt;
    // Every keystroke in the title changes the task: the bar changes only when what it shows does.
    Shown shown{project, task.status, detailTexts::suggestedBy(task, agent), agent};
    if (m_shown && *m_shown == shown) {
        return;
    }
    // A missing mark counts as a change too: if a user's task is followed by a suggested one with
    // the same agent value, the agent compares equal although no mark was ever made.
    const bool agentChanged = !m_shown || m_shown->agent != shown.agent || !m_agentMark;
    // The dot, the name and the chevron show or hide together, so a task without a project starts
    // its breadcrumb at the status, with no stray separator.
    m_dot->setVisible(project.has_value());
    m_projectName->setVisible(project.has_value());
    m_chevron->setVisible(project.has_value());
    if (project) {
        static_cast<ProjectDot *>(m_dot)->setColor(project->displayColor());
        m_projectName->setText(project->name);
    }
    m_statusIcon->setStatus(task.status);
    // The namespace is needed: inside this class, plain statusTitle would find the member accessor
    // instead of the free function.
    m_statusTitle->setText(tandro::statusTitle(task.status));
    m_suggested->setVisible(shown.suggestedBy.has_value());
    if (shown.suggestedBy) {
        if (agentChanged) {
            // Deleting the old mark also takes it out of the layout, so index 0 is free for the
            // new one; on the first run the pointer is null and the delete does nothing.
            delete m_agentMark;
            m_agentMark = new AgentMark(agent, 13, m_suggested);
            static_cast<QHBoxLayout *>(m_suggested->layout())->insertWidget(0, m_agentMark, 0, Qt::AlignVCenter);
        }
        m_suggestedText->setText(*shown.suggestedBy);
    }
    // Stored last, since the comparisons above need the previous value and the move empties the
    // local one.
    m_shown = std::move(shown);
}

// Runs at construction and after every change of the bindings, because the tooltip holds the key's
// text as it was when set.
void DetailHeader::refreshToolTip()
{
    setPlainToolTip(m_actions, detailTexts::actionsToolTip(m_shortcuts.shortcut(ShortcutAction::commandPalette)));
}

} // namespace tandro
