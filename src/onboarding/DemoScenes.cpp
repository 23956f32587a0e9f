// The five illustrations, stage by stage. Every property that changes at a stage is the mix of its value at the
// stage before and at the stage reached, by the slow spring's progress since then, so the same function gives the
// settled picture and every frame of the easing between two stages.
#include "onboarding/DemoScenes.h"

#include "ui/SpringAnimation.h"
#include "ui/StatusIcon.h"

#include <QFontMetricsF>
#include <QHash>

#include <algorithm>
#include <cmath>
#include <functional>

namespace tandro {
namespace {

// Builds each onboarding picture as a flat list of items to draw, from a stage number and a
// progress value. describe() clamps its input, lets one scene function lay out its items from y 0
// and return the settled height, then centres the result. A scene notes a mark, adds items, and
// applies rise, fade or scale to everything since that mark, so the order of calls decides what
// moves together. Numbers are eased through Stages; looks that cannot be mixed, such as texts and
// icons, go through crossFade.
constexpr qreal CardRadius = 16;
constexpr qreal TileRadius = 18;
constexpr qreal StatTileRadius = 14;
constexpr qreal TileSide = 60;
constexpr qreal StatusSize = 16;
constexpr qreal RowAgentSize = 12;
constexpr double WashOpacity = 0.06;
// Used for both the chart's agent bars and their swatch in the legend, so the two match.
constexpr double AgentsBarOpacity = 0.38;

const QString DelegatedAgent = QStringLiteral("Codex");

// How far a scene has come: the stage reached and the spring's progress from the stage before it.
struct Stages
{
    int stage = 0;
    double p = 1;

    // A value the scene gives per stage, eased from the stage before to this one.
    double level(const std::function<double(int)> &value) const
    {
        // Stage 0 has no earlier stage to mix with. A progress above 1 also gives the settled
        // value, not one beyond it.
        if (stage <= 0 || p >= 1) {
            return value(stage);
        }
        // With 2 at the stage before, 42 at this one and p 0.25, the result is 2 + 40 * 0.25 = 12.
        const double from = value(stage - 1);
        return from + (value(stage) - from) * p;
    }
    // For things that appear at stage k and stay: 0 before k, p during k, and 1 later, when both
    // stages mixed give 1. So atLeast(2) is 0.3 at stage 2 with p 0.3, and 1 at stage 3 whatever p
    // is.
    double atLeast(int k) const
    {
        return level([k](int s) { return s >= k ? 1.0 : 0.0; });
    }
    // For things shown during a single stage: p at stage k, 1 - p at stage k + 1 while they leave,
    // and 0 otherwise. At stage 3 with p 0.25, only(2) is 0.75.
    double only(int k) const
    {
        return level([k](int s) { return s == k ? 1.0 : 0.0; });
    }
    // Held at 0, so at the first stage the looks before and after are the same and nothing
    // cross-fades.
    int before() const { return std::max(0, stage - 1); }
};

// The theme's fonts, made once each: a scene is described on every frame of its easing.
const QFont &font(TextStyle style, QFont::Weight weight = QFont::Normal)
{
    static QHash<int, QFont> fonts;
    // QFont weights run from 1 to 1000, so every style has its own range of keys: a style numbered
    // 2 at Medium (500) gets 2500.
    const int key = int(style) * 1000 + int(weight);
    auto found = fonts.constFind(key);
    if (found == fonts.constEnd()) {
        found = fonts.insert(key, Theme::font(style, weight));
    }
    return *found;
}

qreal lineHeight(const QFont &font)
{
    return QFontMetricsF(font).height();
}

qreal textWidth(const QFont &font, const QString &text)
{
    return QFontMetricsF(font).horizontalAdvance(text);
}

// The items of one scene, with the transforms its groups take.
class Canvas
{
public:
    SceneDescription items;

    // A group is everything from this index to the end of the list. Its transform must therefore
    // be applied before items that do not belong to it are added.
    int mark() const { return int(items.size()); }

    // Use the returned reference before adding the next item, since growing the list may move its
    // elements.
    SceneItem &add(SceneItem item)
    {
        items.append(std::move(item));
        return items.last();
    }

    SceneItem &text(const QString &owner, const QString &text, const QFont &font, SceneColor color, const QRectF &rect,
                    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter)
    {
        SceneItem item;
        item.kind = SceneItem::Kind::text;
        item.owner = owner;
        item.text = text;
        item.font = font;
        item.color = color;
        item.rect = rect;
        item.alignment = alignment;
        return add(item);
    }

    SceneItem &surface(const QString &owner, const QRectF &rect, qreal radius)
    {
        SceneItem item;
        item.kind = SceneItem::Kind::surface;
        item.owner = owner;
        item.rect = rect;
        item.radius = radius;
        return add(item);
    }

    SceneItem &fill(const QString &owner, const QRectF &rect, qreal radius, SceneColor color)
    {
        SceneItem item;
        item.kind = SceneItem::Kind::fill;
        item.owner = owner;
        item.rect = rect;
        item.radius = radius;
        item.color = color;
        return add(item);
    }

    // The items from `from` on come up from below as `level` goes from 0 to 1.
    void rise(int from, double level)
    {
        for (qsizetype i = from; i < items.size(); ++i) {
            // Multiplied, not assigned, so the opacity an item already has from a cross-fade or an
            // inner group is kept.
            items[i].opacity *= level;
            // At level 0 the items sit the full RiseOffset too low and are invisible; at 0.75 a
            // quarter of the offset is left.
            items[i].rect.translate(0, DemoScenes::RiseOffset * (1 - level));
        }
    }
    void fade(int from, double level)
    {
        for (qsizetype i = from; i < items.size(); ++i) {
            items[i].opacity *= level;
        }
    }
    // The items from `from` on as one group scaled by `scale` about `centre`.
    void scale(int from, const QPointF &centre, double scale)
    {
        for (qsizetype i = from; i < items.size(); ++i) {
            QRectF &rect = items[i].rect;
            // Only the position changes here. The rect keeps its width and height, and the change
            // of size is carried by the item's own scale. A centre 30 away from the group's centre
            // lands 24 away at scale 0.8.
            rect.moveCenter(centre + (rect.center() - centre) * scale);
            items[i].scale *= scale;
        }
    }
    // Everything, moved down by `dy` (to centre the content in the frame).
    void shift(qreal dx, qreal dy)
    {
        for (SceneItem &item : items) {
            item.rect.translate(dx, dy);
        }
    }
};

// Leaves out the rect, size, font, brand and opacity, because the callers here give both looks the
// same ones. A property that starts to differ between two looks has to be added, or it will jump
// instead of cross-fading.
bool looksAlike(const SceneItem &a, const SceneItem &b)
{
    return a.kind == b.kind && a.text == b.text && a.status == b.status && a.struck == b.struck && a.color == b.color &&
           a.symbol == b.symbol && a.agent == b.agent;
}

// `before` gives way to `after` by cross-fading, unless they look the same.
void crossFade(Canvas &canvas, SceneItem before, SceneItem after, double p)
{
    // An unchanged look is added once at full strength. Drawn twice at 0.5 it would cover only 1 -
    // 0.5 * 0.5 = 0.75 and seem to blink halfway through.
    if (looksAlike(before, after) || p >= 1) {
        canvas.add(after);
        return;
    }
    before.opacity *= 1 - p;
    after.opacity *= p;
    // At p 0 the new look would be invisible, so it is left out. The number of items therefore
    // varies during an easing: one, then two, then one again.
    if (p > 0) {
        canvas.items.append(before);
        canvas.items.append(after);
    } else {
        canvas.items.append(before);
    }
}

// A mock task row's look at one stage.
struct RowLook
{
    enum class Trailing { none, reviewButtons, checkmark };

    TaskStatus status = TaskStatus::todo;
    std::optional<QString> agent;
    QString detail; // empty: the row is one line
    Trailing trailing = Trailing::none;
    // Has an effect only together with reviewButtons.
    bool pressed = false;
};

const QFont &rowTitleFont()
{
    return font(TextStyle::subheadline, QFont::Medium);
}

const QFont &captionFont()
{
    return font(TextStyle::caption);
}

const QFont &acceptFont()
{
    return font(TextStyle::caption, QFont::DemiBold);
}

const QFont &caption2Font(QFont::Weight weight = QFont::Normal)
{
    return font(TextStyle::caption2, weight);
}

// The measured label with 10 added on each side and 5 above and below. Row height and drawing both
// take it from here, so they agree on the button's size.
QSizeF acceptCapsule()
{
    static const QString accept = QStringLiteral("Accept");
    return {textWidth(acceptFont(), accept) + 20, lineHeight(acceptFont()) + 10};
}

constexpr qreal DismissSide = 24;

QSizeF trailingSize(RowLook::Trailing trailing)
{
    switch (trailing) {
    case RowLook::Trailing::none:
        return {0, 0};
    case RowLook::Trailing::reviewButtons:
        // The capsule, a gap of 6 and the dismiss circle, as addReviewButtons places them. A
        // capsule 60 wide gives 60 + 6 + 24 = 90; a change of the gap must be made in both
        // functions.
        return {acceptCapsule().width() + 6 + DismissSide, std::max(acceptCapsule().height(), DismissSide)};
    case RowLook::Trailing::checkmark:
        return {qreal(Theme::pixelSize(TextStyle::caption)) + 2, lineHeight(acceptFont())};
    }
    return {0, 0};
}

// The agent mark may be taller than the caption font, so the line takes the larger of the two.
qreal detailLineHeight(const RowLook &look)
{
    return std::max(lineHeight(captionFont()), look.agent ? RowAgentSize : 0.0);
}

// The tallest of icon, text and trailing item sets the height, plus 22 of padding that centring
// splits into 11 above and 11 below. With an icon of 20, a text of 36 and buttons of 26 the row is
// 58 high.
qreal rowHeight(const RowLook &look)
{
    const qreal text = lineHeight(rowTitleFont()) + (look.detail.isEmpty() ? 0 : 3 + detailLineHeight(look));
    return 22 + std::max({StatusIcon::frameSide(StatusSize), text, trailingSize(look.trailing).height()});
}

// The review buttons with their right edge at `right`, centred on `centreY`; `pressed` 0 … 1.
void addReviewButtons(Canvas &canvas, const QString &owner, qreal right, qreal centreY, double pressed)
{
    const QSizeF capsule = acceptCapsule();
    // Laid out from the right edge inwards: with right at 300 and a capsule 60 wide, dismiss
    // starts at 276 and accept runs from 210 to 270.
    const QRectF dismiss(right - DismissSide, centreY - DismissSide / 2, DismissSide, DismissSide);
    const QRectF accept(dismiss.left() - 6 - capsule.width(), centreY - capsule.height() / 2, capsule.width(),
                        capsule.height());
    const int group = canvas.mark();
    // The tint goes from 0.14 at rest to 1 when fully pressed, while the label below cross-fades
    // from accent to the background ink and so stays readable on it.
    canvas.fill(owner, accept, capsule.height() / 2, {SceneInk::accent, 0.14 + 0.86 * pressed});
    SceneItem idle;
    idle.kind = SceneItem::Kind::text;
    idle.owner = owner;
    idle.text = QStringLiteral("Accept");
    idle.font = acceptFont();
    idle.rect = accept;
    idle.alignment = Qt::AlignCenter;
    idle.color = {SceneInk::accent, 1};
    SceneItem down = idle;
    down.color = {SceneInk::background, 1};
    crossFade(canvas, idle, down, pressed);
    // Done before the dismiss button is added, so only the capsule and its label shrink, down to
    // 0.94 at a full press.
    canvas.scale(group, accept.center(), 1 - 0.06 * pressed);
    canvas.fill(owner, dismiss, DismissSide / 2, {SceneInk::plain, WashOpacity});
    SceneItem mark;
    mark.kind = SceneItem::Kind::symbol;
    mark.owner = owner;
    mark.symbol = QStringLiteral("xmark");
    mark.size = Theme::pixelSize(TextStyle::caption2) - 1;
    mark.rect = dismiss;
    mark.color = {SceneInk::tertiary, 1};
    canvas.add(mark);
}

// The presence is how much of the item is there while one kind of trailing item replaces another.
// The buttons only fade by it; the checkmark also grows with it.
void addTrailing(Canvas &canvas, const QString &owner, const RowLook &look, double pressed, qreal right, qreal centreY,
                 double presence)
{
    const int group = canvas.mark();
    switch (look.trailing) {
    case RowLook::Trailing::none:
        return;
    case RowLook::Trailing::reviewButtons:
        addReviewButtons(canvas, owner, right, centreY, pressed);
        canvas.fade(group, presence);
        return;
    case RowLook::Trailing::checkmark: {
        const QSizeF size = trailingSize(look.trailing);
        SceneItem check;
        check.kind = SceneItem::Kind::symbol;
        check.owner = owner;
        check.symbol = QStringLiteral("checkmark");
        check.size = Theme::pixelSize(TextStyle::caption);
        check.rect = QRectF(right - size.width(), centreY - size.height() / 2, size.width(), size.height());
        check.color = {SceneInk::accent, 1};
        check.opacity = presence;
        // Kept just above 0, because a scale of exactly 0 is a transform without an inverse.
        check.scale = std::max(presence, 0.00001);
        canvas.add(check);
        return;
    }
    }
}

// A mock task row in `bounds` (its full height), going from `before` to `after` by `p`.
void addRow(Canvas &canvas, const QRectF &bounds, const QString &title, const RowLook &before, const RowLook &after,
            double p)
{
    const qreal centreY = bounds.center().y();
    const qreal side = StatusIcon::frameSide(StatusSize);
    const QRectF icon(bounds.left() + 14, centreY - side / 2, side, side);
    SceneItem oldIcon;
    oldIcon.kind = SceneItem::Kind::statusIcon;
    oldIcon.owner = title;
    oldIcon.rect = icon;
    oldIcon.size = StatusSize;
    oldIcon.status = before.status;
    SceneItem newIcon = oldIcon;
    newIcon.status = after.status;
    crossFade(canvas, oldIcon, newIcon, p);

    const qreal textLeft = icon.right() + 10;
    // Positions and widths follow the look being reached from the first frame on; only the
    // contents cross-fade.
    const qreal trailingWidth = trailingSize(after.trailing).width();
    // In a row from 0 to 360 with 90 of buttons the text ends at 360 - 14 - 100 - 16 = 230, and
    // without a trailing item at 330.
    const qreal textRight = bounds.right() - 14 - (trailingWidth > 0 ? trailingWidth + 10 : 0) - 6 - 10;
    const qreal titleHeight = lineHeight(rowTitleFont());
    // Decided by the new look alone: a row that had a detail and loses it stops drawing that line
    // at once.
    const bool hasDetail = !after.detail.isEmpty();
    const qreal textHeight = titleHeight + (hasDetail ? 3 + detailLineHeight(after) : 0);
    const qreal top = centreY - textHeight / 2;

    SceneItem oldTitle;
    oldTitle.kind = SceneItem::Kind::text;
    oldTitle.owner = title;
    oldTitle.text = title;
    oldTitle.font = rowTitleFont();
    oldTitle.rect = QRectF(textLeft, top, std::max<qreal>(0, textRight - textLeft), titleHeight);
    const auto styleTitle = [](SceneItem &item, TaskStatus status) {
        item.struck = status == TaskStatus::done;
        item.color = {item.struck ? SceneInk::secondary : SceneInk::primary, 1};
    };
    styleTitle(oldTitle, before.status);
    SceneItem newTitle = oldTitle;
    styleTitle(newTitle, after.status);
    crossFade(canvas, oldTitle, newTitle, p);

    if (hasDetail) {
        const qreal lineTop = top + titleHeight + 3;
        const qreal lineHeightNow = detailLineHeight(after);
        qreal detailLeft = textLeft;
        // The mark is not cross-faded, so both looks of a row should name the same agent, as the
        // draft rows do.
        if (after.agent) {
            SceneItem mark;
            mark.kind = SceneItem::Kind::agentMark;
            mark.owner = title;
            mark.agent = after.agent;
            mark.size = RowAgentSize;
            mark.rect = QRectF(textLeft, lineTop + (lineHeightNow - RowAgentSize) / 2, RowAgentSize, RowAgentSize);
            canvas.add(mark);
            detailLeft += RowAgentSize + 5;
        }
        SceneItem oldDetail;
        oldDetail.kind = SceneItem::Kind::text;
        oldDetail.owner = title;
        oldDetail.text = before.detail;
        oldDetail.font = captionFont();
        oldDetail.color = {SceneInk::secondary, 1};
        // Old and new detail share one rect, and its width is held at 0 or more when the row is
        // too narrow.
        oldDetail.rect = QRectF(detailLeft, lineTop, std::max<qreal>(0, textRight - detailLeft), lineHeightNow);
        SceneItem newDetail = oldDetail;
        newDetail.text = after.detail;
        crossFade(canvas, oldDetail, newDetail, p);
    }

    const qreal right = bounds.right() - 14;
    // Rises with p when the press begins and falls with 1 - p when it ends. If both looks are
    // pressed the two parts add up to 1, so the button does not flicker.
    const double pressed = (before.pressed ? 1 - p : 0) + (after.pressed ? p : 0);
    if (before.trailing == after.trailing) {
        addTrailing(canvas, title, after, pressed, right, centreY, 1);
    } else {
        // When the trailing item changes, each one keeps its own press state. In the drafts scene
        // the buttons thus fade out still pressed while the checkmark grows in.
        addTrailing(canvas, title, before, before.pressed ? 1 : 0, right, centreY, 1 - p);
        addTrailing(canvas, title, after, after.pressed ? 1 : 0, right, centreY, p);
    }
}

// Inset by 42 on the left only. The line is 1 high, which the caller has to add to its running y.
void addDivider(Canvas &canvas, const QString &owner, qreal left, qreal right, qreal y)
{
    canvas.fill(owner, QRectF(left + 42, y, right - left - 42, 1), 0, {SceneInk::plain, WashOpacity});
}

// Tasks: three rows that come in one by one; the first gets done.
qreal describeTasks(Canvas &canvas, const Stages &at, qreal width)
{
    struct Row
    {
        QString title;
        QString detail;
        TaskStatus status;
    };
    const Row rows[] = {
        {QStringLiteral("Send the proposal"), QStringLiteral("Today"), TaskStatus::todo},
        {QStringLiteral("Plan the launch"), QStringLiteral("Website"), TaskStatus::doing},
        {QStringLiteral("Renew passport"), QStringLiteral("Friday"), TaskStatus::todo},
    };
    // Only the first row changes, and not before stage 4, once all three rows have arrived at
    // stages 1 to 3.
    const auto look = [&rows](int index, int stage) {
        RowLook row;
        row.status = index == 0 && stage >= 4 ? TaskStatus::done : rows[index].status;
        row.detail = rows[index].detail;
        return row;
    };
    // One height serves all three rows, since each has one detail line, no agent and no trailing
    // item.
    const qreal height = rowHeight(look(0, 0));
    // The 2 stands for the two dividers between three rows, so the card ends exactly where the
    // loop leaves y. The card is in no group and is there from stage 0.
    canvas.surface(QStringLiteral("card"), QRectF(0, 0, width, 3 * height + 2), CardRadius);
    qreal y = 0;
    for (int i = 0; i < 3; ++i) {
        // Taken before the divider is added, so that the line rises together with the row below
        // it.
        const int group = canvas.mark();
        if (i > 0) {
            addDivider(canvas, rows[i].title, 0, width, y);
            y += 1;
        }
        addRow(canvas, QRectF(0, y, width, height), rows[i].title, look(i, at.before()), look(i, at.stage), at.p);
        canvas.rise(group, at.atLeast(i + 1));
        y += height;
    }
    return y;
}

// Agents: the product's mark, the fork drawing itself, then the three agents one after another.
qreal describeAgents(Canvas &canvas, const Stages &at, qreal width)
{
    struct Agent
    {
        AgentBrand brand;
        QString name;
    };
    const Agent agents[] = {{AgentBrand::chatgpt, QStringLiteral("ChatGPT")},
                            {AgentBrand::claude, QStringLiteral("Claude Code")},
                            {AgentBrand::codex, QStringLiteral("Codex")}};
    // At a width of 340 the stack is 300 wide and starts at 20; below 300 it takes the whole
    // width.
    const qreal stack = std::min<qreal>(width, 300);
    const qreal left = (width - stack) / 2;

    const int markGroup = canvas.mark();
    const QRectF tile(width / 2 - TileSide / 2, 0, TileSide, TileSide);
    canvas.surface(QStringLiteral("Tandro"), tile, TileRadius);
    SceneItem mark;
    mark.kind = SceneItem::Kind::productMark;
    mark.owner = QStringLiteral("Tandro");
    mark.size = 22;
    mark.rect = tile;
    mark.color = {SceneInk::primary, 1};
    canvas.add(mark);
    const double markShown = at.atLeast(1);
    // The tile and its mark grow from 0.8 to full size about their common centre while they fade
    // in.
    canvas.scale(markGroup, tile.center(), 0.8 + 0.2 * markShown);
    canvas.fade(markGroup, markShown);

    SceneItem fork;
    fork.kind = SceneItem::Kind::fork;
    fork.owner = QStringLiteral("fork");
    fork.rect = QRectF(left, TileSide + 8, stack, 46);
    fork.color = {SceneInk::tertiary, 1};
    // The fork is added at every stage and is not faded; a trim of 0 up to 1 is what makes it
    // appear.
    fork.trim = at.atLeast(2);
    canvas.add(fork);

    // Tile, gap, fork and gap: 60 + 8 + 46 + 8 = 122. The 8 and 46 must match the fork's rect
    // above.
    const qreal top = TileSide + 8 + 46 + 8;
    const qreal column = stack / 3;
    const QFont &nameFont = font(TextStyle::caption, QFont::Medium);
    const qreal nameHeight = lineHeight(nameFont);
    for (int i = 0; i < 3; ++i) {
        const int group = canvas.mark();
        // The middle of column i: with left at 20 and columns of 100 the centres are 70, 170 and
        // 270.
        const qreal centreX = left + column * (i + 0.5);
        const QRectF agentTile(centreX - TileSide / 2, top, TileSide, TileSide);
        canvas.surface(agents[i].name, agentTile, TileRadius);
        SceneItem logo;
        logo.kind = SceneItem::Kind::agentLogo;
        logo.owner = agents[i].name;
        logo.brand = agents[i].brand;
        logo.size = 28;
        logo.rect = agentTile;
        canvas.add(logo);
        canvas.text(agents[i].name, agents[i].name, nameFont, {SceneInk::secondary, 1},
                    QRectF(left + column * i, agentTile.bottom() + 9, column, nameHeight), Qt::AlignCenter);
        // The agents arrive at stages 3, 4 and 5, which is why finalStage() gives this scene one
        // stage more than the others.
        const double shown = at.atLeast(i + 3);
        // The centre of tile and name taken together, so the name moves with its tile while the
        // pair grows.
        const QPointF centre(centreX, top + (TileSide + 9 + nameHeight) / 2);
        canvas.scale(group, centre, 0.8 + 0.2 * shown);
        canvas.fade(group, shown);
    }
    return top + TileSide + 9 + nameHeight;
}

// Drafts: two suggestions; the first is pressed to accept and joins the list, the second waits.
qreal describeDrafts(Canvas &canvas, const Stages &at, qreal width)
{
    const QString first = QStringLiteral("Draft the launch post");
    const QString second = QStringLiteral("Review the Q4 budget");
    // Idle up to stage 2, pressed at 3 and accepted from 4. Passing two stages through this one
    // function gives addRow its looks before and after.
    const auto firstLook = [](int stage) {
        RowLook row;
        row.agent = QStringLiteral("ChatGPT");
        if (stage >= 4) {
            row.status = TaskStatus::todo;
            row.detail = QStringLiteral("Accepted");
            row.trailing = RowLook::Trailing::checkmark;
        } else {
            row.status = TaskStatus::draft;
            row.detail = QStringLiteral("Suggested by ChatGPT");
            row.trailing = RowLook::Trailing::reviewButtons;
            row.pressed = stage == 3;
        }
        return row;
    };
    RowLook secondLook;
    secondLook.status = TaskStatus::draft;
    secondLook.agent = QStringLiteral("Claude Code");
    secondLook.detail = QStringLiteral("Suggested by Claude Code");
    secondLook.trailing = RowLook::Trailing::reviewButtons;

    const QFont &headingFont = caption2Font(QFont::DemiBold);
    const qreal headingHeight = lineHeight(headingFont);
    const int heading = canvas.mark();
    SceneItem drafts;
    drafts.kind = SceneItem::Kind::text;
    drafts.owner = QStringLiteral("heading");
    drafts.font = headingFont;
    drafts.color = {SceneInk::tertiary, 1};
    drafts.rect = QRectF(6, 0, width - 6, headingHeight);
    // Both headings read the same except while stage 4 is being reached, so crossFade adds a
    // single item at the other stages.
    drafts.text = at.before() >= 4 ? QStringLiteral("TODO") : QStringLiteral("DRAFTS");
    SceneItem todo = drafts;
    todo.text = at.stage >= 4 ? QStringLiteral("TODO") : QStringLiteral("DRAFTS");
    crossFade(canvas, drafts, todo, at.p);
    canvas.fade(heading, at.atLeast(1));

    // Measured once, with the review buttons, and kept for the whole scene. The card thus keeps
    // its height, and the second row its place, when the smaller checkmark takes over.
    const qreal rowTall = rowHeight(firstLook(0));
    qreal y = headingHeight + 8;
    canvas.surface(first, QRectF(0, y, width, rowTall), CardRadius);
    // Taken after the first card's surface was added: the card stands from stage 0 and only its
    // contents rise.
    int group = canvas.mark();
    addRow(canvas, QRectF(0, y, width, rowTall), first, firstLook(at.before()), firstLook(at.stage), at.p);
    canvas.rise(group, at.atLeast(1));

    y += rowTall + 8;
    const int card = canvas.mark();
    canvas.surface(second, QRectF(0, y, width, rowHeight(secondLook)), CardRadius);
    // The second card fades in where it stands, while its contents, a group of their own, come up
    // from below.
    canvas.fade(card, at.atLeast(2));
    group = canvas.mark();
    // Both looks are the same, so p changes nothing in this row; its movement comes from the rise
    // below.
    addRow(canvas, QRectF(0, y, width, rowHeight(secondLook)), second, secondLook, secondLook, at.p);
    canvas.rise(group, at.atLeast(2));
    return y + rowHeight(secondLook);
}

// Results: a task delegated to Codex shows its agent at work, comes back done, and its note arrives.
qreal describeResults(Canvas &canvas, const Stages &at, qreal width)
{
    const QString title = QStringLiteral("Fix the sign-in redirect");
    const qreal side = StatusIcon::frameSide(StatusSize);
    const qreal titleHeight = lineHeight(rowTitleFont());
    // The line has to hold the agent mark, drawn 13 high, even where the caption font is lower.
    const qreal agentLine = std::max<qreal>(13, lineHeight(captionFont()));
    const qreal contentHeight = std::max(side, titleHeight + 5 + agentLine);
    const QRectF card(0, 0, width, 12 + contentHeight + 12);
    canvas.surface(QStringLiteral("task"), card, CardRadius);

    const int content = canvas.mark();
    // Done from stage 3, the same limit the title's strike and the "Completed by Codex" line use;
    // the three have to change together.
    const auto statusAt = [](int stage) { return stage >= 3 ? TaskStatus::done : TaskStatus::doing; };
    SceneItem oldIcon;
    oldIcon.kind = SceneItem::Kind::statusIcon;
    oldIcon.owner = title;
    oldIcon.rect = QRectF(14, 12, side, side);
    oldIcon.size = StatusSize;
    oldIcon.status = statusAt(at.before());
    SceneItem newIcon = oldIcon;
    newIcon.status = statusAt(at.stage);
    crossFade(canvas, oldIcon, newIcon, at.p);

    const qreal textLeft = 14 + side + 10;
    const qreal textWidthNow = std::max<qreal>(0, width - 14 - textLeft);
    SceneItem oldTitle;
    oldTitle.kind = SceneItem::Kind::text;
    oldTitle.owner = title;
    oldTitle.text = title;
    oldTitle.font = rowTitleFont();
    oldTitle.rect = QRectF(textLeft, 12, textWidthNow, titleHeight);
    const auto styleTitle = [](SceneItem &item, bool done) {
        item.struck = done;
        item.color = {done ? SceneInk::secondary : SceneInk::primary, 1};
    };
    styleTitle(oldTitle, at.before() >= 3);
    SceneItem newTitle = oldTitle;
    styleTitle(newTitle, at.stage >= 3);
    crossFade(canvas, oldTitle, newTitle, at.p);

    const QRectF line(textLeft, 12 + titleHeight + 5, textWidthNow, agentLine);
    SceneItem delegated;
    delegated.kind = SceneItem::Kind::delegated;
    delegated.owner = title;
    delegated.agent = DelegatedAgent;
    delegated.size = 13;
    delegated.font = captionFont();
    delegated.rect = line;
    // Takes the same place as the completed line below. At stage 3 with p 0.4 this one is at 0.6
    // and the other at 0.4, so one gives way to the other.
    delegated.opacity = at.only(2);
    canvas.add(delegated);
    const int completed = canvas.mark();
    SceneItem mark;
    mark.kind = SceneItem::Kind::agentMark;
    mark.owner = title;
    mark.agent = DelegatedAgent;
    mark.size = 13;
    // Half of 13 above the line's middle, which centres the mark.
    mark.rect = QRectF(line.left(), line.center().y() - 6.5, 13, 13);
    canvas.add(mark);
    canvas.text(title, QStringLiteral("Completed by Codex"), captionFont(), {SceneInk::secondary, 1},
                QRectF(line.left() + 13 + 6, line.top(), std::max<qreal>(0, line.width() - 19), line.height()));
    canvas.fade(completed, at.atLeast(3));
    // Covers everything since the content mark, the completed line included. Opacities multiply,
    // and by stage 3 this level is 1, so the two effects do not disturb each other.
    canvas.rise(content, at.atLeast(1));

    const QString note =
        QStringLiteral("Patched the callback URL and added a test. The pull request is ready for your review.");
    const QFont &noteFont = font(TextStyle::footnote);
    const QFont &labelFont = caption2Font(QFont::DemiBold);
    const qreal noteWidth = width - 28;
    const qreal noteHeight =
        QFontMetricsF(noteFont).boundingRect(QRectF(0, 0, noteWidth, 1000), Qt::TextWordWrap, note).height();
    const qreal labelHeight = lineHeight(labelFont);
    const int noteGroup = canvas.mark();
    const qreal top = card.bottom() + 8;
    const qreal noteCard = 14 + labelHeight + 6 + noteHeight + 14;
    canvas.surface(QStringLiteral("Completion note"), QRectF(0, top, width, noteCard), CardRadius);
    SceneItem badge;
    badge.kind = SceneItem::Kind::symbol;
    badge.owner = QStringLiteral("Completion note");
    badge.symbol = QStringLiteral("text.badge.checkmark");
    badge.size = Theme::pixelSize(TextStyle::caption2);
    badge.rect = QRectF(14, top + 14, labelHeight, labelHeight);
    badge.color = {SceneInk::tertiary, 1};
    canvas.add(badge);
    canvas.text(QStringLiteral("Completion note"), QStringLiteral("Completion note"), labelFont,
                {SceneInk::tertiary, 1},
                QRectF(14 + labelHeight + 4, top + 14, noteWidth - labelHeight - 4, labelHeight));
    SceneItem &text =
        canvas.text(QStringLiteral("Completion note"), note, noteFont, {SceneInk::primary, 1},
                    QRectF(14, top + 14 + labelHeight + 6, noteWidth, noteHeight), Qt::AlignLeft | Qt::AlignTop);
    text.wraps = true;
    // Lifts the card, badge, label and note as one group. Their room is part of the returned
    // height from stage 0, so nothing shifts when they arrive.
    canvas.rise(noteGroup, at.atLeast(4));
    return top + noteCard;
}

// Analytics: the totals count up, the week's bars grow one after another, then the legend shows.
qreal describeAnalytics(Canvas &canvas, const SceneMoment &moment, const Stages &at, qreal width)
{
    struct Stat
    {
        QString label;
        int value;
        QString suffix;
        QString unit;
    };
    const Stat stats[] = {{QStringLiteral("Done"), 128, QString(), QStringLiteral("tasks")},
                          {QStringLiteral("Streak"), 6, QString(), QStringLiteral("days")},
                          {QStringLiteral("By agents"), 41, QStringLiteral("%"), QStringLiteral("of the work")}};
    const QFont &small = caption2Font();
    const QFont &valueFont = font(TextStyle::title3, QFont::DemiBold);
    const qreal smallHeight = lineHeight(small);
    const qreal valueHeight = lineHeight(valueFont);
    // Three tiles with two gaps of 8: a width of 340 gives (340 - 16) / 3 = 108.
    const qreal tileWidth = (width - 16) / 3;
    const qreal tileHeight = 10 + smallHeight + 1 + valueHeight + 1 + smallHeight + 10;
    const int blocks = canvas.mark();
    const double counted = at.atLeast(2);
    for (int i = 0; i < 3; ++i) {
        const qreal x = i * (tileWidth + 8);
        const QString &owner = stats[i].label;
        canvas.surface(owner, QRectF(x, 0, tileWidth, tileHeight), StatTileRadius);
        const qreal inner = tileWidth - 24;
        canvas.text(owner, stats[i].label, small, {SceneInk::secondary, 1}, QRectF(x + 12, 10, inner, smallHeight));
        // At half progress 128 shows as 64, 6 as 3, and 41 as 21, because lround takes 20.5 away
        // from zero. Before stage 2 the totals show 0.
        const int shown = int(std::lround(stats[i].value * counted));
        canvas.text(owner, QString::number(shown) + stats[i].suffix, valueFont, {SceneInk::primary, 1},
                    QRectF(x + 12, 10 + smallHeight + 1, inner, valueHeight));
        canvas.text(owner, stats[i].unit, small, {SceneInk::tertiary, 1},
                    QRectF(x + 12, 10 + smallHeight + 1 + valueHeight + 1, inner, smallHeight));
    }

    constexpr qreal ChartHeight = 78;
    const qreal top = tileHeight + 8;
    const qreal legendHeight = std::max<qreal>(8, smallHeight);
    const qreal cardHeight = 14 + ChartHeight + 5 + smallHeight + 10 + legendHeight + 14;
    canvas.surface(QStringLiteral("week"), QRectF(0, top, width, cardHeight), CardRadius);
    const qreal chartWidth = width - 28;
    // Seven columns with six gaps of 9: a width of 348 leaves 320 for the chart, and (320 - 54) /
    // 7 = 38 for a column.
    const qreal column = (chartWidth - 6 * 9) / 7;
    const qreal baseline = top + 14 + ChartHeight;
    for (int i = 0; i < 7; ++i) {
        const qreal x = 14 + i * (column + 9);
        // The stage is shared, but every bar gets its own progress, delayed by its position in the
        // week. This is why the function needs the moment as well as the stages.
        const Stages bar{at.stage, moment.progress(i * DemoScenes::BarDelay)};
        // A stub of 2 until stage 3, then 7 for each task: 3 tasks reach 21, and halfway there the
        // bar is 2 + 19 * 0.5 = 11.5 high.
        const double mine = bar.level([i](int s) { return s >= 3 ? DemoScenes::MyTasksPerDay[i] * 7.0 : 2.0; });
        const double agents = bar.level([i](int s) { return s >= 3 ? DemoScenes::AgentTasksPerDay[i] * 7.0 : 2.0; });
        const QString day = QString::fromLatin1(DemoScenes::Days[i]);
        canvas.fill(day, QRectF(x, baseline - mine, column, mine), 3, {SceneInk::accent, 1});
        // Stacked on the user's bar with a gap of 1.5. Within the chart's 78 a day can hold 10
        // tasks in all (70 + 1.5); 11 would need 78.5.
        canvas.fill(day, QRectF(x, baseline - mine - 1.5 - agents, column, agents), 3,
                    {SceneInk::accent, AgentsBarOpacity});
        canvas.text(day, day, small, {SceneInk::tertiary, 1}, QRectF(x - 4, baseline + 5, column + 8, smallHeight),
                    Qt::AlignCenter);
    }
    const int legend = canvas.mark();
    qreal x = 14;
    const qreal legendTop = baseline + 5 + smallHeight + 10;
    for (const auto &[label, opacity] :
         {std::pair{QStringLiteral("You"), 1.0}, std::pair{QStringLiteral("Agents"), AgentsBarOpacity}}) {
        canvas.fill(label, QRectF(x, legendTop + (legendHeight - 8) / 2, 8, 8), 2, {SceneInk::accent, opacity});
        const qreal labelWidth = textWidth(small, label) + 1;
        canvas.text(label, label, small, {SceneInk::secondary, 1}, QRectF(x + 13, legendTop, labelWidth, legendHeight));
        // Swatch and gap take 13, then come the label's measured width and 14 before the next
        // entry, so a longer label moves the following one along.
        x += 13 + labelWidth + 14;
    }
    canvas.fade(legend, at.atLeast(4));
    // The mark dates from before the first tile, so the whole scene rises, including the legend
    // that was just faded.
    canvas.rise(blocks, at.atLeast(1));
    return top + cardHeight;
}

} // namespace

// describe() clamps to this number, so a stage added to a scene is never shown until it is raised
// here.
int DemoScenes::finalStage(OnboardingStep step)
{
    return step == OnboardingStep::agents ? 5 : 4;
}

// Tells the settled picture whatever the stage, so a change to a scene's last stage needs its
// sentence changed too. A value outside the listed steps gives an empty text.
QString DemoScenes::accessibleSentence(OnboardingStep step)
{
    switch (step) {
    case OnboardingStep::tasks:
        return QStringLiteral("A short list of tasks. The first one is marked done.");
    case OnboardingStep::agents:
        return QStringLiteral("ChatGPT, Claude Code and Codex, each connected to Tandro.");
    case OnboardingStep::drafts:
        return QStringLiteral(
            "Two tasks drafted by agents. One is accepted into the list, the other waits for your review.");
    case OnboardingStep::results:
        return QStringLiteral(
            "A task delegated to Codex comes back done, with a completion note describing the result.");
    case OnboardingStep::analytics:
        return QStringLiteral(
            "A summary of completed tasks, the current streak, and a week of work split between you and your agents.");
    }
    return {};
}

SceneDescription DemoScenes::describe(OnboardingStep step, const SceneMoment &moment, qreal width)
{
    const qreal frame = std::clamp<qreal>(width, 0, MaxWidth);
    // A stage outside the scene is drawn as the nearest one it has: 9 reads as 4 for tasks, and a
    // negative one as 0.
    const Stages at{std::clamp(moment.stage, 0, finalStage(step)), moment.progress()};
    Canvas canvas;
    qreal height = 0;
    switch (step) {
    case OnboardingStep::tasks:
        height = describeTasks(canvas, at, frame);
        break;
    case OnboardingStep::agents:
        height = describeAgents(canvas, at, frame);
        break;
    case OnboardingStep::drafts:
        height = describeDrafts(canvas, at, frame);
        break;
    case OnboardingStep::results:
        height = describeResults(canvas, at, frame);
        break;
    case OnboardingStep::analytics:
        height = describeAnalytics(canvas, moment, at, frame);
        break;
    }
    // Centred by the settled layout's height, so items on their way up move nothing else.
    canvas.shift(0, (Height - height) / 2);
    return canvas.items;
}

int DemoScenes::easingMilliseconds(OnboardingStep step, int stage)
{
    const int spring = Spring::slow().settleMilliseconds();
    // The last of the seven bars starts 6 * BarDelay seconds late, so this stage lasts that much
    // longer; with the spring's time alone the later bars would not have settled. A delay of 0.05
    // would add about 300 ms, and rounding up keeps the time from falling short.
    if (step == OnboardingStep::analytics && stage == 3) {
        return spring + int(std::ceil(6 * BarDelay * 1000));
    }
    return spring;
}

} // namespace tandro
