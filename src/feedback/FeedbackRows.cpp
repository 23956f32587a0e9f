// The board's record views.
#include "feedback/FeedbackRows.h"

#include "platform/Formatters.h"
#include "platform/TimeContext.h"
#include "ui/LineLimitedLabel.h"
#include "ui/SpringAnimation.h"
#include "ui/Symbols.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tandro {

namespace {

constexpr double CornerRadius = 10;

// The vote button reads as a button named by what pressing it does, with the count as its value.
class VoteButtonAccessible final : public QAccessibleWidget
{
public:
    explicit VoteButtonAccessible(FeedbackVoteButton *button)
        : QAccessibleWidget(button, QAccessible::Button)
    {
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }

    QString text(QAccessible::Text type) const override
    {
        const auto *button = static_cast<const FeedbackVoteButton *>(widget());
        switch (type) {
        case QAccessible::Name:
            return feedbackVoteLabel(button->isVoted());
        case QAccessible::Value:
            return feedbackVoteValue(button->votes());
        default:
            return QAccessibleWidget::text(type);
        }
    }

    QStringList actionNames() const override { return {pressAction()}; }

    void doAction(const QString &name) override
    {
        if (name == pressAction() && widget()->isEnabled()) {
            static_cast<FeedbackVoteButton *>(widget())->click();
        }
    }
};

QAccessibleInterface *voteButtonAccessible(const QString &, QObject *object)
{
    if (auto *button = qobject_cast<FeedbackVoteButton *>(object)) {
        return new VoteButtonAccessible(button);
    }
    return nullptr;
}

QColor mix(const QColor &from, const QColor &to, double progress)
{
    const double p = std::clamp(progress, 0.0, 1.0);
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * p),
                            float(from.greenF() + (to.greenF() - from.greenF()) * p),
                            float(from.blueF() + (to.blueF() - from.blueF()) * p),
                            float(from.alphaF() + (to.alphaF() - from.alphaF()) * p));
}

void paintFocusRing(QPainter &painter, const QRectF &area, double radius, const QPalette &palette)
{
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Theme::accent(palette), 2));
    painter.drawRoundedRect(area.adjusted(1, 1, -1, -1), radius, radius);
}

QString countText(qint64 count)
{
    return QString::number(count);
}

} // namespace

QColor feedbackStatusColor(FeedbackStatus status, const QPalette &palette)
{
    switch (status) {
    case FeedbackStatus::open:
        return Theme::label(palette, Hierarchy::secondary);
    case FeedbackStatus::planned:
        return Theme::system(SystemColor::blue, palette);
    case FeedbackStatus::inProgress:
        return Theme::system(SystemColor::orange, palette);
    case FeedbackStatus::shipped:
        return Theme::system(SystemColor::green, palette);
    }
    return Theme::label(palette, Hierarchy::secondary);
}

QString feedbackVoteLabel(bool voted)
{
    return voted ? QStringLiteral("Remove vote") : QStringLiteral("Vote");
}

QString feedbackVoteValue(qint64 votes)
{
    return QStringLiteral("%1 vote%2").arg(votes).arg(votes == 1 ? QString() : QStringLiteral("s"));
}

FeedbackBadge feedbackCommentBadge(const FeedbackComment &comment)
{
    if (comment.team) {
        return FeedbackBadge::team;
    }
    return comment.mine ? FeedbackBadge::you : FeedbackBadge::none;
}

QString feedbackBadgeText(FeedbackBadge badge)
{
    switch (badge) {
    case FeedbackBadge::none:
        return QString();
    case FeedbackBadge::team:
        return QStringLiteral("Tandro team");
    case FeedbackBadge::you:
        return QStringLiteral("You");
    }
    return QString();
}

QString feedbackAge(const QDateTime &moment)
{
    return formatRelativeDate(moment, TimeContext::now(), RelativeDateStyle::named, RelativeUnits::full);
}

FeedbackVoteButton::FeedbackVoteButton(QWidget *parent)
    : QAbstractButton(parent)
    , m_countText(countText(0))
    , m_look(new SpringAnimation(this, Spring::quick(), 0.0))
{
    static const bool installed = [] {
        QAccessible::installFactory(voteButtonAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(Width, Height);
    connect(m_look, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void FeedbackVoteButton::setPost(const FeedbackPost &post)
{
    const bool voteChanged = post.voted != m_voted;
    const bool countChanged = post.votes != m_votes;
    if (!voteChanged && !countChanged) {
        return;
    }
    m_voted = post.voted;
    m_votes = post.votes;
    m_countText = countText(post.votes);
    if (voteChanged) {
        m_look->animateTo(m_voted ? 1.0 : 0.0);
        QAccessibleEvent nameChanged(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&nameChanged);
    }
    if (countChanged) {
        QAccessibleValueChangeEvent valueChanged(this, feedbackVoteValue(m_votes));
        QAccessible::updateAccessibility(&valueChanged);
    }
    update();
}

double FeedbackVoteButton::votedProgress() const
{
    return m_look->value().toDouble();
}

QSize FeedbackVoteButton::sizeHint() const
{
    return QSize(Width, Height);
}

bool FeedbackVoteButton::hitButton(const QPoint &pos) const
{
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), CornerRadius, CornerRadius);
    return shape.contains(pos);
}

void FeedbackVoteButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double voted = votedProgress();
    const QPalette &colors = palette();
    const QColor accent = Theme::accent(colors);
    const QColor text = palette().color(QPalette::WindowText);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);

    painter.setPen(Qt::NoPen);
    painter.setBrush(mix(Theme::withOpacity(text, 0.05), Theme::withOpacity(accent, 0.12), voted));
    painter.drawRoundedRect(box, CornerRadius, CornerRadius);
    if (voted > 0) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Theme::withOpacity(accent, 0.35 * std::clamp(voted, 0.0, 1.0)), 1));
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), CornerRadius, CornerRadius);
    }

    const QColor foreground = mix(Theme::label(colors, Hierarchy::secondary), accent, voted);
    const QFont countFont = Theme::font(TextStyle::subheadline, QFont::DemiBold);
    const QFontMetricsF metrics(countFont);
    const double symbol = Theme::pixelSize(TextStyle::caption);
    const double column = symbol + 1 + metrics.height();
    const double top = (height() - column) / 2;
    Symbols::paint(painter, u"chevron.up", QRectF(0, top, width(), symbol), symbol, foreground);
    painter.setFont(countFont);
    painter.setPen(foreground);
    painter.drawText(QRectF(0, top + symbol + 1, width(), metrics.height()), Qt::AlignCenter, m_countText);

    if (hasFocus()) {
        paintFocusRing(painter, QRectF(rect()), CornerRadius, colors);
    }
}

FeedbackStatusChip::FeedbackStatusChip(QWidget *parent)
    : QWidget(parent)
{
    setFont(Theme::font(TextStyle::caption2, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text());
}

void FeedbackStatusChip::setStatus(FeedbackStatus status)
{
    if (status == m_status) {
        return;
    }
    m_status = status;
    setAccessibleName(text());
    updateGeometry();
    update();
}

QSize FeedbackStatusChip::sizeHint() const
{
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(text()) + 14, metrics.height() + 6);
}

void FeedbackStatusChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = feedbackStatusColor(m_status, palette());
    const QRectF capsule = QRectF(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::withOpacity(color, 0.12));
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    painter.setPen(color);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

FeedbackPostMeta::FeedbackPostMeta(QWidget *parent)
    : QWidget(parent)
    , m_chip(new FeedbackStatusChip(this))
    , m_commentCount(new QWidget(this))
    , m_commentSymbol(new QLabel(m_commentCount))
    , m_commentCountLabel(new TextLabel(Theme::font(TextStyle::caption), Hierarchy::tertiary, m_commentCount))
    , m_ageLabel(new TextLabel(Theme::font(TextStyle::caption), Hierarchy::tertiary, this))
    , m_yoursLabel(new TextLabel(Theme::font(TextStyle::caption), Hierarchy::tertiary, this))
{
    auto *count = new QHBoxLayout(m_commentCount);
    count->setContentsMargins(0, 0, 0, 0);
    count->setSpacing(3);
    count->addWidget(m_commentSymbol);
    count->addWidget(m_commentCountLabel);
    m_yoursLabel->setText(QStringLiteral("Yours"));
    m_ageLabel->setElideMode(Qt::ElideRight);

    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    line->addWidget(m_chip, 0, Qt::AlignVCenter);
    line->addWidget(m_commentCount, 0, Qt::AlignVCenter);
    line->addWidget(m_ageLabel, 0, Qt::AlignVCenter);
    line->addWidget(m_yoursLabel, 0, Qt::AlignVCenter);
    line->addStretch(1);
    paintSymbol();
}

void FeedbackPostMeta::setPost(const FeedbackPost &post)
{
    m_chip->setStatus(post.status);
    m_chip->setVisible(post.status != FeedbackStatus::open);
    m_commentCount->setVisible(post.comments >= 1);
    m_commentCountLabel->setText(countText(post.comments));
    m_commentCount->setAccessibleName(
        QStringLiteral("%1 comment%2").arg(post.comments).arg(post.comments == 1 ? "" : "s"));
    m_ageLabel->setText(feedbackAge(post.createdAt));
    m_yoursLabel->setVisible(post.mine);
}

void FeedbackPostMeta::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        paintSymbol();
    }
}

void FeedbackPostMeta::paintSymbol()
{
    const int side = Theme::pixelSize(TextStyle::caption);
    m_commentSymbol->setPixmap(
        Symbols::pixmap(u"bubble.left", side, Theme::label(palette(), Hierarchy::tertiary), devicePixelRatioF()));
}

FeedbackPostRow::FeedbackPostRow(const FeedbackPost &post, std::function<void()> onVote, QWidget *parent)
    : QWidget(parent)
    , m_onVote(std::move(onVote))
    , m_voteButton(new FeedbackVoteButton(this))
    , m_titleLabel(new TextLabel(Theme::font(TextStyle::subheadline, QFont::DemiBold), Hierarchy::primary, this))
    , m_bodyLabel(new LineLimitedLabel(Theme::font(TextStyle::footnote), Hierarchy::secondary, 2, this))
    , m_meta(new FeedbackPostMeta(this))
{
    m_titleLabel->setWordWrap(true);
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);

    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(m_titleLabel);
    column->addWidget(m_bodyLabel);
    auto *metaBox = new QVBoxLayout;
    metaBox->setContentsMargins(0, 2, 0, 0);
    metaBox->addWidget(m_meta);
    column->addLayout(metaBox);
    // Beside the taller vote button the texts keep together at the top.
    column->addStretch(1);

    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(0, 2, 0, 2);
    line->setSpacing(12);
    line->addWidget(m_voteButton, 0, Qt::AlignTop);
    line->addLayout(column, 1);

    connect(m_voteButton, &QAbstractButton::clicked, this, [this] {
        if (m_onVote) {
            m_onVote();
        }
    });
    m_post.id = QUuid(); // so the first setPost applies everything
    setPost(post);
}

void FeedbackPostRow::setPost(const FeedbackPost &post)
{
    const bool first = m_post.id.isNull();
    if (!first && post == m_post) {
        return;
    }
    m_post = post;
    m_voteButton->setPost(post);
    if (m_titleLabel->text() != post.title) {
        m_titleLabel->setText(post.title);
    }
    m_bodyLabel->setText(post.body);
    m_bodyLabel->setVisible(!post.body.isEmpty());
    m_meta->setPost(post);
}

FeedbackCommentRow::FeedbackCommentRow(const FeedbackComment &comment, QWidget *parent)
    : QWidget(parent)
    , m_badgeLabel(new QLabel(this))
    , m_ageLabel(new TextLabel(Theme::font(TextStyle::caption), Hierarchy::tertiary, this))
    , m_bodyLabel(new QLabel(this))
{
    m_badgeLabel->setTextFormat(Qt::PlainText);
    m_bodyLabel->setTextFormat(Qt::PlainText);
    m_bodyLabel->setFont(Theme::font(TextStyle::callout));
    m_bodyLabel->setWordWrap(true);
    m_bodyLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_bodyLabel->setContextMenuPolicy(Qt::DefaultContextMenu);
    m_bodyLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(6);
    header->addWidget(m_badgeLabel, 0, Qt::AlignVCenter);
    header->addWidget(m_ageLabel, 0, Qt::AlignVCenter);
    header->addStretch(1);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(4);
    column->addLayout(header);
    column->addWidget(m_bodyLabel);
    setFocusPolicy(Qt::NoFocus);
    setComment(comment);
}

void FeedbackCommentRow::setComment(const FeedbackComment &comment)
{
    m_comment = comment;
    m_ageLabel->setText(feedbackAge(comment.createdAt));
    m_bodyLabel->setText(comment.body);
    m_bodyLabel->setAccessibleName(comment.body);
    applyBadge();
}

void FeedbackCommentRow::setDeleteAction(std::function<void()> action)
{
    m_delete = std::move(action);
    // A row with a menu item takes the focus so the keyboard can open its menu.
    setFocusPolicy(m_delete ? Qt::StrongFocus : Qt::NoFocus);
    setAccessibleDescription(m_delete ? QStringLiteral("Has a menu with Delete Comment") : QString());
}

void FeedbackCommentRow::applyBadge()
{
    const FeedbackBadge badge = feedbackCommentBadge(m_comment);
    m_badgeLabel->setText(feedbackBadgeText(badge));
    m_badgeLabel->setVisible(badge != FeedbackBadge::none);
    QPalette colors = m_badgeLabel->palette();
    if (badge == FeedbackBadge::team) {
        const QColor accent = Theme::accent(palette());
        m_badgeLabel->setFont(Theme::font(TextStyle::caption2, QFont::DemiBold));
        colors.setColor(QPalette::WindowText, accent);
        m_badgeLabel->setContentsMargins(6, 2, 6, 2);
        m_badgeLabel->setAutoFillBackground(false);
    } else {
        m_badgeLabel->setFont(Theme::font(TextStyle::caption, QFont::DemiBold));
        colors.setColor(QPalette::WindowText, Theme::label(palette(), Hierarchy::secondary));
        m_badgeLabel->setContentsMargins(0, 0, 0, 0);
    }
    m_badgeLabel->setPalette(colors);
    update();
}

void FeedbackCommentRow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyBadge();
    }
}

void FeedbackCommentRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (feedbackCommentBadge(m_comment) == FeedbackBadge::team && m_badgeLabel->isVisible()) {
        const QRectF capsule = QRectF(m_badgeLabel->geometry());
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::withOpacity(Theme::accent(palette()), 0.12));
        painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    }
    if (hasFocus()) {
        paintFocusRing(painter, QRectF(rect()), 6, palette());
    }
}

void FeedbackCommentRow::contextMenuEvent(QContextMenuEvent *event)
{
    if (!m_delete) {
        event->ignore();
        return;
    }
    const QPoint at =
        event->reason() == QContextMenuEvent::Mouse ? event->globalPos() : mapToGlobal(QPoint(16, height() / 2));
    openMenu(at);
    event->accept();
}

void FeedbackCommentRow::keyPressEvent(QKeyEvent *event)
{
    // Shift+F10 opens the menu as the menu key does.
    if (m_delete && event->key() == Qt::Key_F10 && (event->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier) {
        openMenu(mapToGlobal(QPoint(16, height() / 2)));
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FeedbackCommentRow::openMenu(const QPoint &global)
{
    if (m_menu != nullptr) {
        return;
    }
    m_menu = new QMenu(this);
    QAction *remove = m_menu->addAction(QStringLiteral("Delete Comment"));
    // Later, not inside the menu: deleting the comment removes this row.
    connect(remove, &QAction::triggered, this, [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_delete) {
                    m_delete();
                }
            },
            Qt::QueuedConnection);
    });
    connect(m_menu, &QMenu::aboutToHide, this, [this] {
        QMenu *menu = m_menu;
        m_menu = nullptr;
        menu->deleteLater();
    });
    m_menu->popup(global);
}

} // namespace tandro
