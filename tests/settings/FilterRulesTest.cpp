// The Filters pane's and the filter editor's decisions: the rows (order, dimming, menu or button, when "Hide" is
// allowed), the list model's moves, a new filter, when Add or Save is allowed, and the project picker's modes.
#include "settings/FilterEditor.h"
#include "settings/FilterListModel.h"
#include "settings/FiltersPane.h"
#include "store/StoreReads.h"

#include <QAbstractItemModelTester>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

#include <gtest/gtest.h>

namespace tandro {
namespace {

// Builds a fixed UUID whose last group is n in decimal, padded with zeros to twelve digits: id(1)
// ends in 000000000001. The same n gives the same id, so a test can name a filter again without
// keeping the object.
QUuid id(int n)
{
    return QUuid(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// The position equals n, so filters passed in ascending n are also in ascending position, and the
// expected default order is the same by either measure.
CustomFilter custom(int n, const QString &name, TaskQuery query = TaskQuery())
{
    CustomFilter filter;
    filter.id = id(n);
    filter.name = name;
    filter.query = std::move(query);
    filter.position = n;
    return filter;
}

// The offset of 100 keeps project ids apart from the filter ids, which use small numbers in these
// tests.
Project project(int n, const QString &name)
{
    Project made;
    made.id = id(100 + n);
    made.name = name;
    return made;
}

QStringList titles(const QList<FilterRow> &rows)
{
    QStringList out;
    for (const FilterRow &row : rows) {
        out.append(row.title);
    }
    return out;
}

// Stored entries come first and unknown ones are dropped. Filters the order doesn't mention follow
// in their default order: "Site work" and "All" are stored, "nowhere" vanishes, then come Active,
// Backlog and Today.
TEST(FilterRules, RowsFollowTheStoredOrderWithHiddenOnesDimmedInPlace)
{
    const Project site = project(1, QStringLiteral("Site"));
    TaskQuery chosen;
    // No project has id(999), so it plays the deleted one. The summary names only "Site", although
    // the rule still holds both ids.
    chosen.projects = ProjectRule::only({id(999), site.id});
    chosen.statuses = {TaskStatus::todo};
    const QList<CustomFilter> filters = {custom(1, QStringLiteral("Today")),
                                         custom(2, QStringLiteral("Site work"), chosen)};
    UserSettings settings = UserSettings::defaults(QUuid::createUuid());
    settings.filterOrder = {TaskFilter::custom(id(2)).id(), QStringLiteral("all"), QStringLiteral("nowhere")};
    settings.hiddenFilters = {QStringLiteral("backlog")};

    const QList<FilterRow> rows = filterRows(filters, settings, {site});
    EXPECT_EQ(titles(rows), (QStringList{"Site work", "All", "Active", "Backlog", "Today"}));
    EXPECT_EQ(rows.at(0).summary, QStringLiteral("Todo · Site")) << "chosen projects are named, a deleted one skipped";
    EXPECT_TRUE(rows.at(0).hasMenu);
    EXPECT_FALSE(rows.at(1).hasMenu) << "a built-in has a button, no menu";
    EXPECT_EQ(rows.at(1).summary, QStringLiteral("Any status"));
    EXPECT_EQ(rows.at(2).summary, QStringLiteral("Doing, Todo, Draft"));
    EXPECT_TRUE(rows.at(3).hidden);
    EXPECT_FALSE(rows.at(3).canHide) << "a hidden filter is shown, not hidden again";
    EXPECT_TRUE(rows.at(4).canHide);

    // With no settings the built-ins come first, then the custom filters.
    const QList<FilterRow> fresh = filterRows(filters, std::nullopt, {});
    EXPECT_EQ(titles(fresh), (QStringList{"Active", "Backlog", "All", "Today", "Site work"}));
    EXPECT_TRUE(std::none_of(fresh.begin(), fresh.end(), [](const FilterRow &row) { return row.hidden; }))
        << "without a settings row nothing is hidden";
}

// A row's canHide is false in two different situations: it is already hidden, or it is the last
// visible one. The button must tell them apart, since the first gets an enabled "Show" and the
// second a disabled "Hide".
TEST(FilterRules, TheOneVisibleFilterCannotBeHiddenButTheOthersCanBeShown)
{
    UserSettings settings = UserSettings::defaults(QUuid::createUuid());
    settings.hiddenFilters = {QStringLiteral("active"), QStringLiteral("backlog")};
    const QList<FilterRow> rows = filterRows({}, settings, {});
    ASSERT_EQ(rows.size(), 3);
    EXPECT_FALSE(rows.at(2).hidden);
    EXPECT_FALSE(rows.at(2).canHide) << "All is the only filter the sidebar shows";

    FilterRowControl control;
    control.setRow(rows.at(2));
    EXPECT_EQ(control.toggleButton()->text(), QStringLiteral("Hide"));
    EXPECT_FALSE(control.toggleButton()->isEnabled());
    // The same control is given another row, so setRow must replace the text and the enabled state
    // left by the previous one.
    control.setRow(rows.at(0));
    EXPECT_EQ(control.toggleButton()->text(), QStringLiteral("Show"));
    EXPECT_TRUE(control.toggleButton()->isEnabled());
    EXPECT_TRUE(control.menuButton()->isHidden());

    FilterRow menuRow = rows.at(2);
    menuRow.hasMenu = true;
    control.setRow(menuRow);
    // The control is never put on screen, so isVisible() would be false for both buttons whatever
    // the row says. isHidden() reports whether the control itself hid them.
    EXPECT_TRUE(control.toggleButton()->isHidden());
    EXPECT_EQ(control.menuButton()->popupMode(), QToolButton::InstantPopup);
    EXPECT_EQ(control.menuButton()->toolTip(), QStringLiteral("More"));
    EXPECT_EQ(control.hideAction()->text(), QStringLiteral("Hide"));
    EXPECT_FALSE(control.hideAction()->isEnabled());
    QStringList items;
    for (QAction *action : control.menu()->actions()) {
        items.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    EXPECT_EQ(items, (QStringList{"Edit", "Hide", "-", "Delete"}));
}

// The rows and the store each answer whether a filter may be hidden. This compares the two for
// every row, so that the pane doesn't offer a "Hide" the store refuses, or withhold one it allows.
TEST(FilterRules, HideIsAllowedExactlyWhereTheStoreAllowsIt)
{
    const QList<CustomFilter> filters = {custom(1, "One"), custom(2, "Two")};
    const QString one = TaskFilter::custom(id(1)).id();
    const QString two = TaskFilter::custom(id(2)).id();
    // There are five filters in all. The sets leave five, four, two, one and no visible filters,
    // then only a built-in one; the last contains an id that matches no filter and must not be
    // counted as hidden.
    const QList<QStringList> hiddenSets = {{},
                                           {"active"},
                                           {"active", "backlog", "all"},
                                           {"active", "backlog", "all", one},
                                           {"active", "backlog", "all", one, two},
                                           {"backlog", "all", one, two},
                                           {"nowhere", one}};
    for (const QStringList &hiddenSet : hiddenSets) {
        UserSettings settings = UserSettings::defaults(QUuid::createUuid());
        settings.hiddenFilters = hiddenSet;
        for (const FilterRow &row : filterRows(filters, settings, {})) {
            EXPECT_EQ(row.canHide, canHideFilter(row.filter, filters, settings))
                << row.title.toStdString() << " with " << hiddenSet.join(u',').toStdString() << " hidden";
        }
    }
    for (const FilterRow &row : filterRows(filters, std::nullopt, {})) {
        EXPECT_EQ(row.canHide, canHideFilter(row.filter, filters, std::nullopt));
    }
}

TEST(FilterRules, TheModelAppliesANewOrderAsMovesAndHandsDragsToTheMover)
{
    FilterListModel model;
    // The tester watches the model's signals and aborts on an inconsistent change, so each setRows
    // below is also checked for correct begin and end calls.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QList<CustomFilter> filters = {custom(1, "One"), custom(2, "Two")};
    model.setRows(filterRows(filters, std::nullopt, {}));
    // A persistent index follows its row only if the model announces moves properly. The default
    // order is Active, Backlog, All, One, Two, which puts "Two" at row 4.
    QPersistentModelIndex two = model.index(4);
    ASSERT_EQ(two.data().toString(), QStringLiteral("Two"));

    // The spies start after the first fill, so only the later updates are counted. A reset would
    // lose a view's selection and scroll position.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy moves(&model, &QAbstractItemModel::rowsMoved);
    UserSettings settings = UserSettings::defaults(QUuid::createUuid());
    settings.filterOrder = {TaskFilter::custom(id(2)).id()};
    model.setRows(filterRows(filters, settings, {}));
    EXPECT_EQ(titles(model.rows()), (QStringList{"Two", "Active", "Backlog", "All", "One"}));
    EXPECT_EQ(two.row(), 0) << "a row follows its filter";
    EXPECT_EQ(resets.size(), 0);
    // Taking "Two" from row 4 to row 0 already gives the new order, because the other four keep
    // theirs, so one move is enough.
    EXPECT_EQ(moves.size(), 1);

    // A rename, a removal and an insertion in one update must also work without a reset. "Two
    // again" has the same id as before, so it is the same row with a new title.
    model.setRows(filterRows({custom(2, "Two again"), custom(3, "Three")}, settings, {}));
    EXPECT_EQ(titles(model.rows()), (QStringList{"Two again", "Active", "Backlog", "All", "Three"}));
    EXPECT_EQ(resets.size(), 0);

    QList<std::pair<QSet<qsizetype>, qsizetype>> asked;
    model.setMover([&asked](const QSet<qsizetype> &sources, qsizetype destination) {
        asked.append({sources, destination});
    });
    // This is the call a drop makes. The model passes the source rows and the destination to the
    // mover, which is where the new order gets decided.
    EXPECT_TRUE(model.moveRows(QModelIndex(), 4, 1, QModelIndex(), 0));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.at(0).first, QSet<qsizetype>{4});
    EXPECT_EQ(asked.at(0).second, 0);
    // The invalid index stands for the space between rows. Allowing drops there but not on a row
    // keeps a dragged filter from landing on another one.
    EXPECT_TRUE(model.flags(QModelIndex()).testFlag(Qt::ItemIsDropEnabled));
    EXPECT_FALSE(model.flags(model.index(0)).testFlag(Qt::ItemIsDropEnabled)) << "drops land between rows";
}

TEST(FilterRules, ANewFilterHasNoNameTheDefaultQueryAndAPositionInEpochSeconds)
{
    const QUuid user = QUuid::createUuid();
    // The 250 milliseconds show that the position keeps its fraction: 1,750,000,000,250 ms becomes
    // 1,750,000,000.25 s. Whole seconds would give two filters made within the same second equal
    // positions.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'750'000'000'250, Qt::UTC);
    const CustomFilter filter = newCustomFilter(user, now);
    EXPECT_FALSE(filter.id.isNull());
    EXPECT_NE(filter.id, newCustomFilter(user, now).id);
    EXPECT_EQ(filter.userId, user);
    EXPECT_TRUE(filter.name.isEmpty());
    EXPECT_EQ(filter.query, TaskQuery());
    EXPECT_EQ(filter.query.statuses, TaskStatusSet::all());
    EXPECT_DOUBLE_EQ(filter.position, 1'750'000'000.25);
    EXPECT_EQ(filter.createdAt, now);
    EXPECT_EQ(filter.updatedAt, now);
    EXPECT_FALSE(canSaveFilter(filter)) << "Add starts disabled";
}

// Both conditions must hold: a name with no status is refused just like a blank name with all
// statuses. White space around a real name does no harm.
TEST(FilterRules, SavingNeedsANameBesidesWhiteSpaceAndOneStatus)
{
    struct Case
    {
        QString name;
        TaskStatusSet statuses;
        bool canSave;
    };
    const QList<Case> cases = {
        {"", TaskStatusSet::all(), false},       {"   ", TaskStatusSet::all(), false},
        {" \n\t ", TaskStatusSet::all(), false}, {"Today", {}, false},
        {"Today", {TaskStatus::done}, true},     {"  Today  ", TaskStatusSet::all(), true},
    };
    for (const Case &c : cases) {
        CustomFilter filter;
        filter.name = c.name;
        filter.query.statuses = c.statuses;
        EXPECT_EQ(canSaveFilter(filter), c.canSave) << "name \"" << c.name.toStdString() << "\"";
    }
}

// Switching to another mode drops the chosen list, while choosing "only" again when it is already
// set returns the rule unchanged. Otherwise a repeated selection would wipe the user's projects.
TEST(FilterRules, ProjectModesRoundTripAndChosenListsKeepDeletedProjects)
{
    const ProjectRule any = ProjectRule::any();
    EXPECT_EQ(filterProjectMode(any), FilterProjectMode::any);
    EXPECT_EQ(filterProjectMode(ProjectRule::none()), FilterProjectMode::none);
    EXPECT_EQ(filterProjectMode(ProjectRule::only({})), FilterProjectMode::only) << "an empty list is still chosen";

    const ProjectRule chosen = withFilterProjectMode(any, FilterProjectMode::only);
    EXPECT_EQ(chosen, ProjectRule::only({}));
    const ProjectRule picked = withFilterProject(chosen, id(1), true);
    EXPECT_EQ(withFilterProjectMode(picked, FilterProjectMode::only), picked) << "only over only keeps the list";
    const ProjectRule roundTrip =
        withFilterProjectMode(withFilterProjectMode(picked, FilterProjectMode::any), FilterProjectMode::only);
    EXPECT_EQ(roundTrip, ProjectRule::only({})) << "chosen, any, chosen starts again empty";
    EXPECT_EQ(withFilterProjectMode(picked, FilterProjectMode::none), ProjectRule::none());

    // id(9) stands for a project deleted since it was chosen: no switch shows it, and it stays.
    ProjectRule rule = ProjectRule::only({id(9), id(1)});
    rule = withFilterProject(rule, id(2), true);
    rule = withFilterProject(rule, id(1), false);
    rule = withFilterProject(rule, id(2), true);
    EXPECT_EQ(rule.projectIds(), (QList<QUuid>{id(9), id(2)}));
}

} // namespace
} // namespace tandro
