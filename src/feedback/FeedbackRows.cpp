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
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <cmath>

namespace tandro {

namespace {

// Draws the board's posts and comments, partly as live widgets and partly as rows painted straight
// onto a painter. Both ways share paintFeedbackVote and FeedbackStatusChip::paint, so a button and
// a painted row show the same box and chip. FeedbackVoteMotion turns new vote values into a
// FeedbackVoteLook that changes over time, and that look is the painter's whole input for the
// vote. The row classes fix their rectangles in the constructor for one record and one width, and
// paint relies on them, so a change of record, width or font needs a new row object.
constexpr double CornerRadius = 10;

// The vote button reads as a button named by what pressing it does, with the count as its value.
class VoteButtonAccessible final : public QAccessibleWidget
{
public:
    explicit VoteButtonAccessible(FeedbackVoteButton *button)
        : QAccessibleWidget(button, QAccessible::Button)
    {
        // Objects connected to this signal are then reported as controlled by the button in the
        // relations QAccessibleWidget gives.
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }

    QString text(QAccessible::Text type) const override
    {
        // The cast holds because the constructor accepts nothing but a FeedbackVoteButton. Name
        // and value are worked out at each query, so no copy can fall behind the button.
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
        // Other action names are ignored, as is a press on a disabled button. click() emits the
        // same signals as a press by mouse, so handlers need no second path for assistive tools.
        if (name == pressAction() && widget()->isEnabled()) {
            static_cast<FeedbackVoteButton *>(widget())->click();
        }
    }
};

// Qt asks its installed factories in turn; null passes the object on, so widgets of other kinds
// keep their usual interface. The cast, not the class name, decides, so subclasses of the button
// are covered too.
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
    // A pen 2 wide is centred on its path, so an inset of 1 keeps the whole ring inside the area,
    // where the widget's edge cannot cut it.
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
    // Only exactly 1 is singular: 0 gives "0 votes", 1 gives "1 vote".
    return QStringLiteral("%1 vote%2").arg(votes).arg(votes == 1 ? QString() : QStringLiteral("s"));
}

FeedbackBadge feedbackCommentBadge(const FeedbackComment &comment)
{
    // The team badge wins, so a team member's own comment shows as the team's and not as "You".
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
    // Measured against the clock at the time of the call, so a stored result grows stale; the
    // painted rows ask again at each paint.
    return formatRelativeDate(moment, TimeContext::now(), RelativeDateStyle::named, RelativeUnits::full);
}

void paintFeedbackVote(QPainter &painter, const QRectF &box, const FeedbackVoteLook &look, const QPalette &palette)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double voted = std::clamp(look.voted, 0.0, 1.0);
    const QColor accent = Theme::accent(palette);
    const QColor text = palette.color(QPalette::WindowText);
    const QRectF shape = box.adjusted(0.5, 0.5, -0.5, -0.5);

    painter.setPen(Qt::NoPen);
    painter.setBrush(mix(Theme::withOpacity(text, 0.05), Theme::withOpacity(accent, 0.12), voted));
    painter.drawRoundedRect(shape, CornerRadius, CornerRadius);
    // The outline fades in with the vote: at voted 0.5 its opacity is 0.175, and at 0 it is not
    // drawn at all.
    if (voted > 0) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Theme::withOpacity(accent, 0.35 * voted), 1));
        painter.drawRoundedRect(shape.adjusted(0.5, 0.5, -0.5, -0.5), CornerRadius, CornerRadius);
    }

    const QColor foreground = mix(Theme::label(palette, Hierarchy::secondary), accent, voted);
    const QFont countFont = Theme::font(TextStyle::subheadline, QFont::DemiBold);
    const QFontMetricsF metrics(countFont);
    const double symbol = Theme::pixelSize(TextStyle::caption);
    // Symbol, a gap of 1 and the count's line are centred as one column, so the pair stays in the
    // middle of the box at any font size.
    const double column = symbol + 1 + metrics.height();
    const double top = box.top() + (box.height() - column) / 2;
    Symbols::paint(painter, u"chevron.up", QRectF(box.left(), top, box.width(), symbol), symbol, foreground);

    // The count rolls: a larger one comes up from below as the old one leaves upward, a smaller one comes down.
    const QRectF count(box.left(), top + symbol + 1, box.width(), metrics.height());
    const double roll = std::clamp(look.roll, 0.0, 1.0);
    painter.setFont(countFont);
    // Without the clip the rolling digits would run over the chevron. Intersecting keeps whatever
    // clip the caller had already set.
    painter.setClipRect(count, Qt::IntersectClip);
    if (roll < 1 && look.previous != look.votes) {
        const double direction = look.votes > look.previous ? 1.0 : -1.0;
        const double travel = count.height() * direction;
        painter.setPen(Theme::withOpacity(foreground, 1 - roll));
        painter.drawText(count.translated(0, -roll * travel), Qt::AlignCenter, countText(look.previous));
        painter.setPen(Theme::withOpacity(foreground, roll));
        painter.drawText(count.translated(0, (1 - roll) * travel), Qt::AlignCenter, countText(look.votes));
    } else {
        painter.setPen(foreground);
        painter.drawText(count, Qt::AlignCenter, countText(look.votes));
    }
    painter.restore();

    // Drawn after the restore, because the clip to the count's line would otherwise cut the ring
    // away.
    if (look.focused) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        paintFocusRing(painter, box, CornerRadius, palette);
        painter.restore();
    }
}

// Starts at rest: both springs begin at their end values and m_previous equals m_votes, so the
// first look shows the count without a roll. The motion is a child of the watched widget and is
// deleted with it at the latest.
FeedbackVoteMotion::FeedbackVoteMotion(QWidget *watched, bool voted, qint64 votes, ReduceMotion *motion)
    : QObject(watched)
    , m_voted(new SpringAnimation(watched, Spring::quick(), voted ? 1.0 : 0.0, motion))
    , m_roll(new SpringAnimation(watched, Spring::quick(), 1.0, motion))
    , m_isVoted(voted)
    , m_votes(votes)
    , m_previous(votes)
{
    for (SpringAnimation *animation : {m_voted, m_roll}) {
        // Still watching the widget, but owned here, so the motion of a row goes with it.
        animation->setParent(this);
        connect(animation, &QVariantAnimation::valueChanged, this, &FeedbackVoteMotion::moved);
        connect(animation, &QAbstractAnimation::finished, this, &FeedbackVoteMotion::step);
    }
}

// Takes the state to reach and animates only the part that changed. A call with unchanged values
// still emits moved, and settled as well if nothing is running.
void FeedbackVoteMotion::follow(bool voted, qint64 votes)
{
    if (voted != m_isVoted) {
        m_isVoted = voted;
        m_voted->animateTo(voted ? 1.0 : 0.0);
    }
    // The number to leave from has to be chosen before m_votes is overwritten. If a 5 arrives
    // while 3 rolls to 4, a roll at 0.3 still shows mostly the 3 and keeps it, while one at 0.8
    // leaves from the 4.
    if (votes != m_votes) {
        // A roll that is still under way leaves from what it showed last.
        m_previous = m_roll->value().toDouble() < 0.5 ? m_previous : m_votes;
        m_votes = votes;
        m_roll->animate(0.0, 1.0);
    }
    emit moved();
    // Needed when no animation was started, since no finished signal would come to report the rest
    // state.
    step();
}

void FeedbackVoteMotion::step()
{
    // Both springs end here. The first to finish finds the other still running and does nothing;
    // the last one settles the motion. With m_previous equal to m_votes the painter takes its
    // plain branch again.
    if (!isMoving()) {
        m_previous = m_votes;
        emit settled();
    }
}

FeedbackVoteLook FeedbackVoteMotion::look() const
{
    FeedbackVoteLook look;
    look.voted = m_voted->value().toDouble();
    look.votes = m_votes;
    look.previous = m_previous;
    look.roll = m_roll->value().toDouble();
    return look;
}

bool FeedbackVoteMotion::isMoving() const
{
    return m_voted->state() == QAbstractAnimation::Running || m_roll->state() == QAbstractAnimation::Running;
}

FeedbackVoteButton::FeedbackVoteButton(QWidget *parent)
    : QAbstractButton(parent)
    , m_motion(new FeedbackVoteMotion(this, false, 0))
{
    // The static's initialiser runs once in the process, so the first button installs the factory
    // and later ones do not add it again.
    static const bool installed = [] {
        QAccessible::installFactory(voteButtonAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(Width, Height);
    connect(m_motion, &FeedbackVoteMotion::moved, this, qOverload<>(&QWidget::update));
}

// Compares with the values last set, not with what the animation shows, so the same post arriving
// in mid-roll does not start the roll over.
void FeedbackVoteButton::setPost(const FeedbackPost &post)
{
    const bool voteChanged = post.voted != m_voted;
    const bool countChanged = post.votes != m_votes;
    if (!voteChanged && !countChanged) {
        return;
    }
    // Stored before the accessibility events go out, since a listener may read the name and value
    // back while it handles them.
    m_voted = post.voted;
    m_votes = post.votes;
    m_motion->follow(m_voted, m_votes);
    if (voteChanged) {
        QAccessibleEvent nameChanged(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&nameChanged);
    }
    if (countChanged) {
        QAccessibleValueChangeEvent valueChanged(this, feedbackVoteValue(m_votes));
        QAccessible::updateAccessibility(&valueChanged);
    }
    update();
}

FeedbackVoteLook FeedbackVoteButton::look() const
{
    // The motion knows nothing of focus, so the button adds it at each paint.
    FeedbackVoteLook look = m_motion->look();
    look.focused = hasFocus();
    return look;
}

QSize FeedbackVoteButton::sizeHint() const
{
    return QSize(Width, Height);
}

// Only the rounded shape takes the press. The corner point (0, 0) is about 14 away from the centre
// of its arc at (10, 10), beyond the radius of 10, so a click there misses.
bool FeedbackVoteButton::hitButton(const QPoint &pos) const
{
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), CornerRadius, CornerRadius);
    return shape.contains(pos);
}

void FeedbackVoteButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintFeedbackVote(painter, QRectF(rect()), look(), palette());
}

FeedbackStatusChip::FeedbackStatusChip(QWidget *parent)
    : QWidget(parent)
{
    setFont(Theme::font(TextStyle::caption2, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Set here as well, because setStatus returns early when the first status equals the initial
    // one and would leave the chip without a name.
    setAccessibleName(text());
}

void FeedbackStatusChip::setStatus(FeedbackStatus status)
{
    if (status == m_status) {
        return;
    }
    m_status = status;
    setAccessibleName(text());
    // The width follows the title and the size policy is fixed, so the layout must ask for the
    // size hint again; a repaint alone would squeeze "In progress" into the room of "Open".
    updateGeometry();
    update();
}

QSize FeedbackStatusChip::sizeFor(FeedbackStatus status)
{
    const QFontMetrics metrics(Theme::font(TextStyle::caption2, QFont::DemiBold));
    // Leaves 7 on each side of the title and 3 above and below it. The font must stay the one
    // paint uses, or the title no longer fits its chip.
    return QSize(metrics.horizontalAdvance(feedbackStatusTitle(status)) + 14, metrics.height() + 6);
}

void FeedbackStatusChip::paint(QPainter &painter, const QRectF &box, FeedbackStatus status, const QPalette &palette)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = feedbackStatusColor(status, palette);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::withOpacity(color, 0.12));
    // A radius of half the height rounds the ends into half circles.
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.setFont(Theme::font(TextStyle::caption2, QFont::DemiBold));
    painter.setPen(color);
    painter.drawText(box, Qt::AlignCenter, feedbackStatusTitle(status));
    painter.restore();
}

QSize FeedbackStatusChip::sizeHint() const
{
    return sizeFor(m_status);
}

void FeedbackStatusChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_status, palette());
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
    // Symbol and number sit in a widget of their own, so one setVisible hides both and the line's
    // spacing closes up.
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
    // The first pixmap has to be made here, as changeEvent makes one only when the palette changes
    // later.
    paintSymbol();
}

// Follows the same rules as FeedbackPostRow::metaTexts and its paint: no chip for an open post, no
// count below 1 and "Yours" on own posts only. A change to one belongs in all three.
void FeedbackPostMeta::setPost(const FeedbackPost &post)
{
    m_chip->setStatus(post.status);
    m_chip->setVisible(post.status != FeedbackStatus::open);
    m_commentCount->setVisible(post.comments >= 1);
    m_commentCountLabel->setText(countText(post.comments));
    m_commentCount->setAccessibleName(
        QStringLiteral("%1 comment%2").arg(post.comments).arg(post.comments == 1 ? "" : "s"));
    // The label keeps the age as it was at this call until the next setPost.
    m_ageLabel->setText(feedbackAge(post.createdAt));
    m_yoursLabel->setVisible(post.mine);
}

void FeedbackPostMeta::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The colour is baked into the pixmap, so a switch between light and dark needs a new one.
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

namespace {

constexpr int VoteGap = 12;
constexpr int ChevronGap = 8;
constexpr int MetaGap = 8;

QTextOption wrapping()
{
    QTextOption option;
    // Breaks between words where it can and inside a word that is wider than the line, so a long
    // unbroken text cannot run out of its column.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

// Lays `layout` out in lines `width` wide placed from (0, 0); its height.
int wrapLines(QTextLayout &layout, int width)
{
    layout.setTextOption(wrapping());
    layout.beginLayout();
    qreal y = 0;
    // A QTextLine's height leaves out the leading by default, so it is added by hand. It is added
    // after the last line too, and the sum is rounded up: three lines of 15.2 with leading 0.3
    // give 46.5, so 47.
    const qreal leading = QFontMetricsF(layout.font()).leading();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1, width));
        line.setPosition(QPointF(0, y));
        y += line.height() + leading;
    }
    layout.endLayout();
    return int(std::ceil(y));
}

int wrappedHeight(const QString &text, const QFont &font, int width)
{
    QTextLayout layout(text, font);
    return wrapLines(layout, width);
}

QFont titleFont()
{
    return Theme::font(TextStyle::subheadline, QFont::DemiBold);
}

QFont bodyFont()
{
    return Theme::font(TextStyle::footnote);
}

QFont metaFont()
{
    return Theme::font(TextStyle::caption);
}

// Makes room for a chip whether or not one is shown, so a change of status does not change the
// row's height. Any status would do for measuring, as the chip's height comes from the font alone.
int metaHeight()
{
    return std::max(QFontMetrics(metaFont()).height(), FeedbackStatusChip::sizeFor(FeedbackStatus::open).height());
}

int chevronSide()
{
    return Theme::pixelSize(TextStyle::caption);
}

QString commentsText(qint64 comments)
{
    return QString::number(comments);
}

QFont badgeFont(FeedbackBadge badge)
{
    return badge == FeedbackBadge::team ? Theme::font(TextStyle::caption2, QFont::DemiBold)
                                        : Theme::font(TextStyle::caption, QFont::DemiBold);
}

QSize badgeSize(FeedbackBadge badge)
{
    if (badge == FeedbackBadge::none) {
        return QSize(0, 0);
    }
    const QFontMetrics metrics(badgeFont(badge));
    const QSize text(metrics.horizontalAdvance(feedbackBadgeText(badge)), metrics.height());
    // The team badge is painted as a pill and needs 6 on each side and 2 above and below; "You" is
    // bare text.
    return badge == FeedbackBadge::team ? text + QSize(12, 4) : text;
}

QFont commentFont()
{
    return Theme::font(TextStyle::callout);
}

} // namespace

FeedbackPostRow::FeedbackPostRow(const FeedbackPost &post, int width)
    : m_post(post)
    , m_width(width)
{
    // The text column lies between the vote box and the chevron, both of which keep their full
    // width. On a very narrow row the column shrinks to 1 at least, so the text layouts never get
    // a width of zero or less.
    const int left = PaddingX + FeedbackVoteButton::Width + VoteGap;
    const int right = width - PaddingX - chevronSide() - ChevronGap;
    const int textWidth = std::max(1, right - left);
    int y = PaddingY;
    m_title = QRect(left, y, textWidth, wrappedHeight(post.title, titleFont(), textWidth));
    // QRect::bottom() is the last row inside the rectangle, so the next free one is one more: top
    // 12 and height 20 give bottom 31 and y 32.
    y = m_title.bottom() + 1;
    if (!post.body.isEmpty()) {
        y += 4;
        // The limit of 2 has to match the one in shownBody, or the text painted would not fit the
        // height reserved here.
        const int lines = std::max(1, LineLimitedLabel::lineCount(post.body, bodyFont(), textWidth, 2));
        m_body = QRect(left, y, textWidth, int(std::ceil(lines * QFontMetricsF(bodyFont()).lineSpacing())));
        y = m_body.bottom() + 1;
    }
    y += 4 + 2;
    m_meta = QRect(left, y, textWidth, metaHeight());
    y = m_meta.bottom() + 1;
    // With a short title the text ends above the foot of the vote box, so the taller of the two
    // columns sets the height.
    m_height = std::max(PaddingY + FeedbackVoteButton::Height, y) + PaddingY;
}

// Measures by building the row itself, so the height cannot differ from what paint uses; the price
// is a full text layout on each call.
int FeedbackPostRow::heightFor(const FeedbackPost &post, int width)
{
    return FeedbackPostRow(post, width).height();
}

QRect FeedbackPostRow::voteRect() const
{
    return QRect(PaddingX, PaddingY, FeedbackVoteButton::Width, FeedbackVoteButton::Height);
}

QString FeedbackPostRow::shownBody() const
{
    // An empty body leaves m_body unset, so its width must not be used for cutting the text.
    return m_post.body.isEmpty() ? QString() : LineLimitedLabel::shownText(m_post.body, bodyFont(), m_body.width(), 2);
}

// Gives the texts in the order paint draws them, but with the age in full, where paint may shorten
// it.
QStringList FeedbackPostRow::metaTexts() const
{
    QStringList texts;
    if (m_post.status != FeedbackStatus::open) {
        texts.append(feedbackStatusTitle(m_post.status));
    }
    if (m_post.comments >= 1) {
        texts.append(commentsText(m_post.comments));
    }
    texts.append(feedbackAge(m_post.createdAt));
    if (m_post.mine) {
        texts.append(QStringLiteral("Yours"));
    }
    return texts;
}

void FeedbackPostRow::paint(QPainter &painter, const QPalette &palette, const FeedbackVoteLook &vote) const
{
    paintFeedbackVote(painter, QRectF(voteRect()), vote, palette);

    painter.save();
    painter.setPen(Theme::label(palette, Hierarchy::primary));
    // Laid out again with the font and width of the constructor, so the lines break where they
    // were measured.
    QTextLayout title(m_post.title, titleFont());
    wrapLines(title, m_title.width());
    title.draw(&painter, m_title.topLeft());
    if (!m_post.body.isEmpty()) {
        painter.setPen(Theme::label(palette, Hierarchy::secondary));
        LineLimitedLabel::paintText(painter, m_body.topLeft(), shownBody(), bodyFont(), m_body.width());
    }

    // The meta line: the chip, the comment count, the age (which gives way first) and "Yours".
    const QColor tertiary = Theme::label(palette, Hierarchy::tertiary);
    const QFont font = metaFont();
    const QFontMetrics metrics(font);
    painter.setFont(font);
    painter.setPen(tertiary);
    int x = m_meta.left();
    const int middle = m_meta.center().y();
    if (m_post.status != FeedbackStatus::open) {
        const QSize chip = FeedbackStatusChip::sizeFor(m_post.status);
        FeedbackStatusChip::paint(painter, QRectF(x, middle - chip.height() / 2.0 + 0.5, chip.width(), chip.height()),
                                  m_post.status, palette);
        x += chip.width() + MetaGap;
    }
    if (m_post.comments >= 1) {
        const int side = Theme::pixelSize(TextStyle::caption);
        Symbols::paint(painter, u"bubble.left", QRectF(x, m_meta.top(), side, m_meta.height()), side, tertiary);
        x += side + 3;
        const QString count = commentsText(m_post.comments);
        painter.drawText(QRect(x, m_meta.top(), metrics.horizontalAdvance(count) + 1, m_meta.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, count);
        x += metrics.horizontalAdvance(count) + MetaGap;
    }
    const QString yours = QStringLiteral("Yours");
    const int yoursWidth = m_post.mine ? metrics.horizontalAdvance(yours) + MetaGap : 0;
    // "Yours" and its gap are set aside first, so the age is what gets shortened. With the line
    // ending at 300, x at 120 and 38 set aside, the age may use 142. The floor of 0 covers a chip
    // and count that already fill the line.
    const int ageRoom = std::max(0, m_meta.right() + 1 - x - yoursWidth);
    const QString age = metrics.elidedText(feedbackAge(m_post.createdAt), Qt::ElideRight, ageRoom);
    painter.drawText(QRect(x, m_meta.top(), ageRoom, m_meta.height()), Qt::AlignLeft | Qt::AlignVCenter, age);
    x += metrics.horizontalAdvance(age) + MetaGap;
    if (m_post.mine) {
        painter.drawText(QRect(x, m_meta.top(), yoursWidth, m_meta.height()), Qt::AlignLeft | Qt::AlignVCenter, yours);
    }

    const int side = chevronSide();
    // Its box spans the whole row, not the meta line, and takes the room the constructor kept free
    // on the right.
    Symbols::paint(painter, u"chevron.right", QRectF(m_width - PaddingX - side, 0, side, m_height), side, tertiary);
    painter.restore();
}

FeedbackCommentRow::FeedbackCommentRow(const FeedbackComment &comment, int width)
    : m_comment(comment)
    , m_width(width)
{
    const FeedbackBadge badge = feedbackCommentBadge(comment);
    const QSize badgeBox = badgeSize(badge);
    // The header is as tall as the taller of age and badge, and the badge is centred in it: a
    // badge 16 high in a header of 18 starts 1 lower. Without a badge the box is 0 by 0 and the
    // age alone counts.
    const int header = std::max(QFontMetrics(metaFont()).height(), badgeBox.height());
    m_badge = QRect(Padding, Padding + (header - badgeBox.height()) / 2, badgeBox.width(), badgeBox.height());
    const int bodyTop = Padding + header + 4;
    const int bodyWidth = std::max(1, width - 2 * Padding);
    m_body = QRect(Padding, bodyTop, bodyWidth, wrappedHeight(comment.body, commentFont(), bodyWidth));
    m_height = m_body.bottom() + 1 + Padding;
}

int FeedbackCommentRow::heightFor(const FeedbackComment &comment, int width)
{
    return FeedbackCommentRow(comment, width).height();
}

// Each call returns a new layout that the caller owns, with the same breaks as the measured body.
// Its lines start at (0, 0), so a point in the row has to be shifted by the body's top left before
// it is matched to a character.
std::unique_ptr<QTextLayout> FeedbackCommentRow::bodyLayout() const
{
    auto layout = std::make_unique<QTextLayout>(m_comment.body, commentFont());
    wrapLines(*layout, m_body.width());
    return layout;
}

void FeedbackCommentRow::paint(QPainter &painter, const QPalette &palette, std::pair<int, int> selection) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const FeedbackBadge badge = feedbackCommentBadge(m_comment);
    if (badge != FeedbackBadge::none) {
        QRectF box(m_badge);
        QColor color = Theme::label(palette, Hierarchy::secondary);
        if (badge == FeedbackBadge::team) {
            color = Theme::accent(palette);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Theme::withOpacity(color, 0.12));
            painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        }
        painter.setFont(badgeFont(badge));
        painter.setPen(color);
        painter.drawText(box, Qt::AlignCenter, feedbackBadgeText(badge));
    }
    // Without a badge the age starts at the padding itself, as the gap of 6 would only indent it.
    const int ageLeft = badge == FeedbackBadge::none ? Padding : m_badge.right() + 1 + 6;
    // Takes the header's height back out of the body's top, which the constructor set to Padding +
    // header + 4; the 4 has to change in both places.
    const int header = m_body.top() - 4 - Padding;
    painter.setFont(metaFont());
    painter.setPen(Theme::label(palette, Hierarchy::tertiary));
    const QRect age(ageLeft, Padding, std::max(0, m_width - Padding - ageLeft), header);
    painter.drawText(
        age, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(metaFont()).elidedText(feedbackAge(m_comment.createdAt), Qt::ElideRight, age.width()));

    const std::unique_ptr<QTextLayout> body = bodyLayout();
    QList<QTextLayout::FormatRange> selected;
    // The pair is a start and an end position in the body, the end not included: (3, 7) marks four
    // positions from 3 on. An equal or reversed pair marks nothing.
    if (selection.second > selection.first) {
        QTextLayout::FormatRange range;
        range.start = selection.first;
        range.length = selection.second - selection.first;
        range.format.setBackground(palette.color(QPalette::Highlight));
        range.format.setForeground(palette.color(QPalette::HighlightedText));
        selected.append(range);
    }
    painter.setPen(Theme::label(palette, Hierarchy::primary));
    body->draw(&painter, m_body.topLeft(), selected);
    painter.restore();
}

} // namespace tandro
