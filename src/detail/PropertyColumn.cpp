// The property column: its rows, the pickers that unfold under them and the menus.
#include "detail/PropertyColumn.h"

#include "detail/ChoiceHighlight.h"
#include "detail/ComposerChip.h"
#include "detail/DetailViewState.h"
#include "detail/SpringValue.h"
#include "detail/TransitionBox.h"
#include "platform/TimeContext.h"
#include "store/Store.h"
#include "ui/Divider.h"
#include "ui/PriorityIcon.h"
#include "ui/RowFill.h"
#include "ui/SpringAnimation.h"
#include "ui/StatusIcon.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QDateEdit>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tandro {

namespace {

// Paints a task's properties as rows and passes changes on as writes. A click on a picker row
// toggles the open picker in DetailViewState, whose signal leads to openPickerChanged(): it fills
// and unfolds the open list, folds the one that was open and refreshes the rows. Changes of the
// task or the Store arrive through refresh(), which updates the existing widgets in place. Pickers
// are found in arrays by their enum value, and the menu rows fill their menus as these open.
constexpr qreal Padding = 8;
constexpr qreal PropertyIconWidth = 18;
constexpr qreal PropertySpacing = 9;
constexpr qreal CornerRadius = 9;
constexpr qreal ChevronSide = 8;
constexpr PropertyPicker Pickers[] = {PropertyPicker::status, PropertyPicker::priority, PropertyPicker::due};
// Read through indexOf(), so the names must stand in the order of the enum's values.
const QString Groups[] = {QStringLiteral("status"), QStringLiteral("priority"), QStringLiteral("due")};

int indexOf(PropertyPicker picker)
{
    // The result indexes Groups and the column's three-element arrays, so the enum's values have
    // to be 0, 1 and 2. A further picker would need larger arrays and a new split of the row list
    // in refreshRows().
    return static_cast<int>(picker);
}

QList<PickerOption> choicesOf(PropertyPicker picker, const TaskItem &task, const QList<DuePreset> &presets)
{
    // fillOptions() makes widgets from this list and refreshChoices() later pairs a new list with
    // them by position, so the order must stay the same while a picker is open.
    switch (picker) {
    case PropertyPicker::status:
        return PropertyRows::statusOptions(task);
    case PropertyPicker::priority:
        return PropertyRows::priorityOptions(task);
    case PropertyPicker::due:
        return PropertyRows::dueOptions(task, presets);
    }
    return {};
}

// Takes a picker's choices out of its list (its highlight stays).
void clearChoices(QWidget *list)
{
    // findChildren() returns its own list, so taking children away inside the loop does not
    // disturb the walk. Direct children are enough, as nested widgets go with their parent.
    for (QWidget *child : list->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (qobject_cast<ChoiceHighlight *>(child) != nullptr) {
            continue;
        }
        // Later: the click that closed the picker may still be running inside one of them.
        child->hide();
        // Detached at once because deleteLater() waits for the event loop: until then a refill or
        // options() would still find the old rows among the new ones.
        child->setParent(nullptr);
        child->deleteLater();
    }
}

QPixmap symbolPixmap(const QString &name, qreal size, const QColor &colour, const QWidget *widget)
{
    return Symbols::pixmap(name, size, colour, widget->devicePixelRatioF());
}

} // namespace

void paintPropertyIcon(QPainter &painter, const QRectF &area, const PropertyIcon &icon, const QPalette &palette)
{
    constexpr qreal MarkSize = 12;
    switch (icon.kind) {
    case PropertyIcon::Kind::status:
        StatusIcon::paint(painter, area, icon.status, MarkSize, palette);
        break;
    case PropertyIcon::Kind::priority:
        // The centre less half the mark, 6 in both directions, is the top left corner of a centred
        // 12 by 12 mark.
        PriorityIcon::paint(painter, area.center() - QPointF(MarkSize / 2, MarkSize / 2), icon.priority, MarkSize,
                            palette);
        break;
    case PropertyIcon::Kind::symbol:
        Symbols::paint(painter, icon.symbol, area, Theme::pixelSize(TextStyle::caption),
                       Theme::label(palette, Hierarchy::secondary));
        break;
    }
}

void paintPropertyRow(QPainter &painter, const QRectF &bounds, const PropertyRowValue &row, double hoverLayer,
                      double turn, const QPalette &palette)
{
    RowFill::paint(painter, bounds, palette, CornerRadius, std::clamp(hoverLayer, 0.0, 1.0), 0);
    // The row is laid out from both ends: icon and label from the left, chevron and value from the
    // right. The label keeps its full width and the value is shortened to what remains.
    const QRectF content = bounds.adjusted(Padding, 0, -Padding, 0);
    paintPropertyIcon(painter, QRectF(content.left(), content.top(), PropertyIconWidth, content.height()), row.icon,
                      palette);

    const QFont font = Theme::font(TextStyle::callout);
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    const qreal labelLeft = content.left() + PropertyIconWidth + PropertySpacing;
    const qreal labelWidth = metrics.horizontalAdvance(row.label);
    painter.setPen(Theme::label(palette, Hierarchy::secondary));
    painter.drawText(QRectF(labelLeft, content.top(), labelWidth + 1, content.height()), Qt::AlignVCenter, row.label);

    // The chevron at the trailing end, turned over while the picker is open.
    const QRectF chevron(content.right() - ChevronSide, content.center().y() - ChevronSide / 2, ChevronSide,
                         ChevronSide);
    painter.save();
    // isOpen is optional, and this asks whether it has a value, not whether it is true. A picker
    // row that is closing holds false and still has to turn its chevron back; a menu row holds
    // nothing and gets the double chevron.
    if (row.isOpen && turn != 0) {
        // Moving the origin to the chevron's centre and back makes it turn in place. A turn of 0.5
        // stands at 90 degrees, a turn of 1 upside down.
        painter.translate(chevron.center());
        painter.rotate(180 * turn);
        painter.translate(-chevron.center());
    }
    Symbols::paint(painter, row.isOpen ? QStringLiteral("chevron.down") : QStringLiteral("chevron.up.chevron.down"),
                   chevron, ChevronSide, Theme::label(palette, Hierarchy::tertiary));
    painter.restore();

    const qreal valueRight = chevron.left() - PropertySpacing;
    // In a row 224 wide the chevron starts at 208 and the value ends at 199. A label 40 wide
    // starts at 35, so with a dot the limit is 35 + 40 + 6 + 15 = 96 and the value may take 103.
    const qreal valueLeftLimit = labelLeft + labelWidth + 6 + (row.dot ? 6 + PropertySpacing : 0);
    // A long label can push the limit past the value's right end; the width is then held at 0
    // instead of going negative.
    const QString value =
        metrics.elidedText(row.value, Qt::ElideRight, std::max<qreal>(0, valueRight - valueLeftLimit));
    const qreal valueWidth = metrics.horizontalAdvance(value);
    const QRectF valueArea(valueRight - valueWidth, content.top(), valueWidth + 1, content.height());
    painter.setPen(row.isAlert ? Theme::system(SystemColor::red, palette) : Theme::label(palette, Hierarchy::primary));
    painter.drawText(valueArea, Qt::AlignVCenter | Qt::AlignRight, value);
    if (row.dot) {
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(*row.dot);
        // Placed from the shortened value's left edge, so the dot stays beside the text whatever
        // its length. The dot's 6 and the gap of 9 are the 15 set aside in valueLeftLimit.
        painter.drawEllipse(QRectF(valueArea.left() - PropertySpacing - 6, content.center().y() - 3, 6, 6));
        painter.restore();
    }
}

// --- PropertyRowButton

PropertyRowButton::PropertyRowButton(QWidget *parent, ReduceMotion *motion)
    : SoftButton(parent, motion)
    , m_hover(new SpringValue(this, 0.0, motion))
    , m_turn(new SpringValue(this, 0.0, motion))
{
    setFixedSize(RowSize);
    setFocusPolicy(Qt::StrongFocus);
    connect(m_hover, &SpringValue::valueChanged, this, qOverload<>(&QWidget::update));
    connect(m_turn, &SpringValue::valueChanged, this, qOverload<>(&QWidget::update));
}

void PropertyRowButton::setRow(const PropertyRowValue &row, const Spring *spring)
{
    // Stored first, because hoverTarget() below reads the open state from m_row.
    m_row = row;
    setAccessibleName(row.accessibleName());
    m_hover->moveTo(hoverTarget(), spring);
    m_turn->moveTo(row.isOpen.value_or(false) ? 1.0 : 0.0, spring);
    update();
}

double PropertyRowButton::hoverTarget() const
{
    // The condition covers both sides of the "or": a row keeps its fill after the pointer leaves
    // as long as its picker is open.
    return m_hovered || m_row.isOpen.value_or(false) ? PropertyRowHoverOpacity : 0;
}

double PropertyRowButton::shownHoverLayer() const
{
    // A spring can run past its target, while an opacity has to stay between 0 and 1.
    return std::clamp(m_hover->value(), 0.0, 1.0);
}

double PropertyRowButton::shownTurn() const
{
    return m_turn->value();
}

void PropertyRowButton::paintLabel(QPainter &painter, const QRectF &bounds)
{
    paintPropertyRow(painter, bounds, m_row, shownHoverLayer(), shownTurn(), palette());
}

QPainterPath PropertyRowButton::focusShape() const
{
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), CornerRadius, CornerRadius);
    return shape;
}

void PropertyRowButton::enterEvent(QEnterEvent *event)
{
    // Set before hoverTarget() is asked, which would otherwise still answer for a pointer outside.
    m_hovered = true;
    SoftButton::enterEvent(event);
    m_hover->moveTo(hoverTarget(), &Spring::quick());
}

void PropertyRowButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    SoftButton::leaveEvent(event);
    m_hover->moveTo(hoverTarget(), &Spring::quick());
}

// --- PropertyMenuButton

PropertyMenuButton::PropertyMenuButton(std::function<QList<PropertyMenuEntry>()> entries, Store *store, QWidget *parent,
                                       ReduceMotion *motion)
    : QToolButton(parent)
    , m_entries(std::move(entries))
    , m_store(store)
    , m_menu(new QMenu(this))
    , m_hover(new SpringValue(this, 0.0, motion))
{
    connect(m_hover, &SpringValue::valueChanged, this, qOverload<>(&QWidget::update));
    setFixedSize(PropertyRowButton::RowSize);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    // The menu opens on the press itself, so choices are handled by the menu's actions and not by
    // a click on the button.
    setPopupMode(QToolButton::InstantPopup);
    setMenu(m_menu);
    // Built as it opens, so it always offers what the Store holds now.
    connect(m_menu, &QMenu::aboutToShow, this, &PropertyMenuButton::fillMenu);
}

void PropertyMenuButton::setRow(const PropertyRowValue &row)
{
    m_row = row;
    setAccessibleName(row.accessibleName());
    m_menu->setTitle(row.label);
    m_menu->setAccessibleName(row.label);
    update();
}

void PropertyMenuButton::fillMenu()
{
    // Also deletes the actions of the last opening, which the menu owns, and their connections
    // with them.
    m_menu->clear();
    for (const PropertyMenuEntry &entry : m_entries()) {
        if (entry.isDivider()) {
            m_menu->addSeparator();
            continue;
        }
        QAction *action = m_menu->addAction(entry.title);
        // The write is copied into the lambda, since the list of entries is gone by the time an
        // action is triggered.
        connect(action, &QAction::triggered, this, [this, choose = entry.choose] {
            // Null when no Store was given or when it has been destroyed since; the choice then
            // does nothing.
            if (m_store != nullptr) {
                choose(*m_store);
            }
        });
    }
}

void PropertyMenuButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds(rect());
    if (hasFocus()) {
        // The outline is inset by 1 and the pen is 2 wide, so the ring reaches exactly to the
        // widget's edge and is not cut off.
        painter.setPen(QPen(Theme::withOpacity(Theme::accent(palette()), 0.8), 2));
        painter.drawRoundedRect(bounds.adjusted(1, 1, -1, -1), CornerRadius, CornerRadius);
    }
    SoftButtonStyle::apply(painter, bounds, isDown() ? 1 : 0);
    // The turn is 0 because a menu row has no picker that could unfold.
    paintPropertyRow(painter, bounds, m_row, shownHoverLayer(), 0, palette());
}

double PropertyMenuButton::shownHoverLayer() const
{
    return std::clamp(m_hover->value(), 0.0, 1.0);
}

void PropertyMenuButton::enterEvent(QEnterEvent *event)
{
    QToolButton::enterEvent(event);
    m_hover->moveTo(PropertyRowHoverOpacity, &Spring::quick());
}

void PropertyMenuButton::leaveEvent(QEvent *event)
{
    QToolButton::leaveEvent(event);
    m_hover->moveTo(0, &Spring::quick());
}

// --- PropertyColumn

PropertyColumn::PropertyColumn(DetailViewState &state, QWidget *parent, ReduceMotion *motion)
    : QWidget(parent)
    , m_state(state)
    , m_motion(motion)
{
    installStoreAnimationHook(); // pickers toggled and choices made inside a spring animate along it
    setObjectName(QStringLiteral("property-rows"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(2);
    layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    for (PropertyPicker picker : Pickers) {
        auto *button = new PropertyRowButton(this, motion);
        // The click changes the state and nothing here; the box unfolds when openPickerChanged()
        // hears of it. A picker toggled from elsewhere therefore takes the same path.
        connect(button, &QAbstractButton::clicked, this,
                [this, picker] { PropertyRows::togglePicker(m_state, picker); });
        layout->addWidget(button);
        // Added to the layout directly after its row, so the choices unfold between this row and
        // the next.
        auto *box = new TransitionBox(TransitionBox::Edge::top, true, motion, this);
        auto *list = new QWidget(box);
        auto *listLayout = new QVBoxLayout(list);
        listLayout->setContentsMargins(10, 0, 0, 6);
        listLayout->setSpacing(2);
        box->setContent(list);
        connect(box, &TransitionBox::gone, list, [list] { clearChoices(list); }); // folded away
        layout->addWidget(box);
        m_buttons[indexOf(picker)] = button;
        m_options[indexOf(picker)] = box;
        m_highlights[indexOf(picker)] = new ChoiceHighlight(Groups[indexOf(picker)], list, motion);
    }
    auto *divider = new Divider(Qt::Horizontal, 0.5, 0, this);
    divider->setContentsMargins(8, 6, 8, 6);
    layout->addWidget(divider);

    Store *store = m_state.store();
    // Wraps a menu function that needs the Store. The inner lambda copies the function pointer and
    // reads task and Store when the menu opens; without a Store the menu is empty.
    auto entries = [this](QList<PropertyMenuEntry> (*menu)(const TaskItem &, const Store &)) {
        return [this, menu]() -> QList<PropertyMenuEntry> {
            Store *store = m_state.store();
            return store != nullptr ? menu(m_state.boundTask(), *store) : QList<PropertyMenuEntry>();
        };
    };
    // The order of these four is fixed by two readers: refreshRows() hands them rows 3 to 6, and
    // menuButton() counts them from 0.
    m_menus.append(new PropertyMenuButton(entries(&PropertyRows::projectMenu), store, this, motion));
    m_menus.append(new PropertyMenuButton(
        [this] { return PropertyRows::remindMenu(m_state.boundTask(), TimeContext::now()); }, store, this, motion));
    m_menus.append(
        new PropertyMenuButton([this] { return PropertyRows::repeatMenu(m_state.boundTask()); }, store, this, motion));
    m_menus.append(new PropertyMenuButton(entries(&PropertyRows::blockedByMenu), store, this, motion));
    for (PropertyMenuButton *menu : m_menus) {
        layout->addWidget(menu);
    }

    // The ambient spring is looked up when a signal arrives, not here, so a change made inside an
    // animation moves along that spring.
    auto refreshAlong = [this] { refresh(Spring::ambient()); };
    connect(&m_state, &DetailViewState::taskChanged, this, refreshAlong);
    connect(&m_state, &DetailViewState::openPickerChanged, this, &PropertyColumn::openPickerChanged);
    if (store != nullptr) {
        // A renamed project or blocker shows at once.
        connect(store, &Store::projectsChanged, this, refreshAlong);
        connect(store, &Store::tasksChanged, this, refreshAlong);
    }
    // Brings the widgets to the state's present values, including a picker that is already open.
    // It walks the rows, boxes and menus, so it has to come after they are made.
    openPickerChanged();
}

PropertyColumn::~PropertyColumn()
{
    for (const TaskHandle &close : std::as_const(m_closes)) {
        close.cancel();
    }
}

void PropertyColumn::choose(const PropertyWrite &choose)
{
    // Finished closes are dropped at the next choice so the list does not grow; those still
    // running are kept for the destructor to cancel.
    m_closes.removeIf([](const TaskHandle &close) { return !close.isRunning(); });
    m_closes.append(PropertyRows::choosePickerOption(m_state, choose));
}

PropertyRowButton *PropertyColumn::pickerButton(PropertyPicker picker) const
{
    return m_buttons[indexOf(picker)];
}

QWidget *PropertyColumn::pickDateRow() const
{
    return m_dateRow;
}

TransitionBox *PropertyColumn::optionsBox(PropertyPicker picker) const
{
    return m_options[indexOf(picker)];
}

ChoiceHighlight *PropertyColumn::highlight(PropertyPicker picker) const
{
    return m_highlights[indexOf(picker)];
}

QList<OptionRow *> PropertyColumn::options() const
{
    const std::optional<PropertyPicker> open = m_state.openPicker();
    // Children are listed in the order they were made, which is the order of the choices that
    // refreshChoices() pairs them with.
    return open ? listOf(*open)->findChildren<OptionRow *>(QString(), Qt::FindDirectChildrenOnly)
                : QList<OptionRow *>();
}

QWidget *PropertyColumn::listOf(PropertyPicker picker) const
{
    return m_options[indexOf(picker)]->content();
}

void PropertyColumn::openPickerChanged()
{
    const Spring *spring = Spring::ambient();
    const std::optional<PropertyPicker> open = m_state.openPicker();
    // The date widgets belong to a list that is about to be refilled or folded away and cleared,
    // so the pointers must be dropped first. fillOptions() sets them again when Due opens.
    m_dateField = nullptr;
    m_dateRow = nullptr;
    m_dateCheck = nullptr;
    for (PropertyPicker picker : Pickers) {
        TransitionBox *box = optionsBox(picker);
        // With no picker open the optional is empty and equals none of them, so whatever is still
        // unfolded closes.
        if (picker == open) {
            // Filled before the box is shown, so that it unfolds with its choices already inside.
            fillOptions(picker);
            box->setPresent(true, spring);
        } else if (box->isPresent()) {
            // The keyboard was in the choices: it goes back to their row, where a folding box would send it on to
            // whatever follows.
            QWidget *focused = QApplication::focusWidget();
            if (focused != nullptr && listOf(picker)->isAncestorOf(focused)) {
                // A button reached by pointer hands focus back with a neutral reason, one reached
                // by keyboard with the Tab reason. The date field is not a SoftButton and counts
                // as keyboard use.
                const auto *option = qobject_cast<const SoftButton *>(focused);
                pickerButton(picker)->setFocus(option == nullptr || option->hasKeyboardFocus() ? Qt::TabFocusReason
                                                                                               : Qt::OtherFocusReason);
            }
            box->setPresent(false, spring); // its choices stay while it folds away
        }
    }
    refreshRows(spring);     // the chevrons turn along with the pickers
    refreshChoices(nullptr); // the new choices show their state at once; the box brings them in
    if (open) {
        // Tab goes from the row into its choices, in reading order, then on to the next row.
        QWidget *previous = pickerButton(*open);
        // The search goes deeper than the direct children because the date field sits inside its
        // row. Labels and other widgets found on the way are passed over.
        for (QWidget *each : listOf(*open)->findChildren<QWidget *>()) {
            if (qobject_cast<OptionRow *>(each) != nullptr || each == m_dateField) {
                QWidget::setTabOrder(previous, each);
                // Moving on builds a chain: the row, its first choice, the second after that, and
                // so on.
                previous = each;
            }
        }
    }
}

void PropertyColumn::fillOptions(PropertyPicker picker)
{
    QWidget *list = listOf(picker);
    // A picker reopened while it was still folding holds its old choices; without this they would
    // appear twice.
    clearChoices(list);
    const TaskItem task = m_state.boundTask();
    auto *layout = static_cast<QVBoxLayout *>(list->layout());
    const QList<PickerOption> choices = choicesOf(picker, task, DuePreset::presets());
    for (qsizetype i = 0; i < choices.size(); ++i) {
        const PickerOption &choice = choices[i];
        // The date row goes in just before the last Due choice. With five choices it is added when
        // i is 4, between the fourth and the fifth.
        if (picker == PropertyPicker::due && i == choices.size() - 1) {
            m_dateRow = makeDateRow(task);
            layout->addWidget(m_dateRow);
        }
        auto *row = new OptionRow(
            choice.title, choice.detail,
            [icon = choice.icon](QPainter &painter, const QRectF &area, const QPalette &palette) {
                paintPropertyIcon(painter, area, icon, palette);
            },
            list, m_motion);
        row->setSharedFill(true);
        // The list is indented by 10, so a width of 224 − 10 = 214 ends level with the rows above.
        row->setFixedWidth(PropertyRowButton::RowSize.width() - 10);
        row->setFixedHeight(int(OptionRow::Height));
        // The write is copied, since the list of choices ends with this method while the row lives
        // on.
        connect(row, &QAbstractButton::clicked, this, [this, write = choice.choose] { choose(write); });
        layout->addWidget(row);
    }
}

FieldOptionRow *PropertyColumn::makeDateRow(const TaskItem &task)
{
    auto *row = new FieldOptionRow(tr("Pick a date"), listOf(PropertyPicker::due));
    row->setToolTip(tr("Pick a date"));
    row->setFixedSize(PropertyRowButton::RowSize.width() - 10, int(OptionRow::Height));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(int(Padding), 0, int(Padding), 0);
    layout->setSpacing(int(PropertySpacing));
    auto *icon = new QLabel(row);
    icon->setFixedWidth(int(PropertyIconWidth));
    icon->setPixmap(symbolPixmap(QStringLiteral("calendar"), Theme::pixelSize(TextStyle::caption),
                                 Theme::label(palette(), Hierarchy::secondary), this));
    layout->addWidget(icon);
    // The date is given before dateChanged is connected below, so making the field does not write
    // to the task.
    m_dateField = new QDateEdit(PropertyRows::pickerDate(task), row);
    m_dateField->setCalendarPopup(true);
    m_dateField->setAccessibleName(tr("Pick a date"));
    m_dateField->setFont(Theme::font(TextStyle::caption));
    // refreshChoices() casts the field's effect to this type without a check to set its opacity,
    // so another kind of effect must not replace it.
    m_dateField->setGraphicsEffect(new QGraphicsOpacityEffect(m_dateField));
    // A typed date counts once the edit ends (Return, or the field left): "2" on the way to "25" is a date too.
    m_dateField->setKeyboardTracking(false);
    layout->addWidget(m_dateField);
    layout->addStretch(1);
    m_dateCheck = new QLabel(row);
    m_dateCheck->setPixmap(symbolPixmap(QStringLiteral("checkmark"), Theme::pixelSize(TextStyle::caption),
                                        Theme::accent(palette()), this));
    layout->addWidget(m_dateCheck);
    // A picked date is written at once, in one undo step, and the picker stays open for another.
    connect(m_dateField, &QDateEdit::dateChanged, this, [this](QDate day) {
        Store *store = m_state.store();
        // Read again at the time of the change, because the task may have been edited since the
        // row was made.
        const TaskItem task = m_state.boundTask();
        // pickerDate() yields a day even for a task without a due day, so comparing days is not
        // enough: the date counts as unchanged only if the task has a due day as well.
        if (store == nullptr || !day.isValid() ||
            (PropertyRows::dueDay(task).has_value() && PropertyRows::pickerDate(task) == day)) {
            return;
        }
        store->updateTask(PropertyRows::withDueDay(task, day));
    });
    return row;
}

void PropertyColumn::refresh(const Spring *spring)
{
    refreshRows(spring);
    refreshChoices(spring);
}

void PropertyColumn::refreshRows(const Spring *spring)
{
    const QList<PropertyRowValue> rows =
        PropertyRows::rows(m_state.boundTask(), m_state.store(), m_state.openPicker(), TimeContext::now(), palette());
    for (int i = 0; i < 3; ++i) {
        m_buttons[i]->setRow(rows[i], spring);
    }
    for (int i = 0; i < m_menus.size(); ++i) {
        // The first three rows belong to the pickers, so Project takes rows[3] and Blocked by
        // rows[6]; the list needs at least seven entries.
        m_menus[i]->setRow(rows[3 + i]);
    }
}

void PropertyColumn::refreshChoices(const Spring *spring)
{
    const TaskItem task = m_state.boundTask();
    const std::optional<PropertyPicker> open = m_state.openPicker();
    // While a picker folds away its choices keep the state they were last given.
    if (!open) {
        return;
    }
    const QList<DuePreset> presets = DuePreset::presets();
    const QList<PickerOption> choices = choicesOf(*open, task, presets);
    QWidget *chosen = nullptr;
    const QList<OptionRow *> shown = options();
    // Bounded by both lengths, as the choices are worked out anew and might not match the number
    // of widgets made earlier.
    for (qsizetype i = 0; i < shown.size() && i < choices.size(); ++i) {
        shown[i]->setOn(choices[i].isOn, spring);
        if (choices[i].isOn) {
            chosen = shown[i];
        }
    }
    // Set only while Due is the open picker, since openPickerChanged() clears it on each change.
    if (m_dateRow != nullptr) {
        const bool on = PropertyRows::customDateIsOn(task, presets);
        m_dateCheck->setVisible(on);
        m_dateRow->setOn(on);
        static_cast<QGraphicsOpacityEffect *>(m_dateField->graphicsEffect())->setOpacity(on ? 1.0 : 0.6);
        // Without the blocker setDate() would emit dateChanged and its handler could write. After
        // a due day is removed, for example, the field moves to the day pickerDate() falls back
        // on, and the handler would give the task that day as its due date.
        const QSignalBlocker quiet(m_dateField);
        m_dateField->setDate(PropertyRows::pickerDate(task));
        if (on) {
            // A custom date takes the fill, in place of whatever option the loop found.
            chosen = m_dateRow;
        }
    }
    // A choice made inside a spring slides the fill over; one made elsewhere puts it there.
    highlight(*open)->follow(chosen, spring != nullptr);
}

} // namespace tandro
