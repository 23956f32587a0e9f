// The rows of the task list and their ids.
#include "workspace/WorkRow.h"

#include "platform/Text.h"

namespace tandro {
namespace {

// Builds the three kinds of list row, compares them by content and names them by a text id that
// can be parsed back. Each factory sets the kind and the fields that kind uses, and the other
// functions switch on the kind before reading them. Identity is narrower than equality: a row may
// keep its id while its content changes.
constexpr QLatin1StringView HeaderPrefix("h-");
constexpr QLatin1StringView CreateRowId("create-row");

} // namespace

WorkRow WorkRow::header(TaskStatus status, qsizetype count)
{
    WorkRow row;
    row.m_kind = Kind::header;
    row.m_status = status;
    row.m_count = count;
    return row;
}

WorkRow WorkRow::task(taskChain::Row chainRow)
{
    // A lone task becomes a one-element list with place index 0, so both factories store tasks
    // alike.
    return task(QList<TaskItem>{std::move(chainRow.task)},
                taskChain::Place{0, chainRow.depth, chainRow.isLast, std::move(chainRow.guides)});
}

WorkRow WorkRow::task(const QList<TaskItem> &tasks, taskChain::Place place)
{
    // Checked only in builds with assertions on; otherwise the caller alone keeps the index in
    // range.
    Q_ASSERT_X(place.index >= 0 && place.index < tasks.size(), "WorkRow::task", "the place is outside the list");
    WorkRow row;
    row.m_kind = Kind::task;
    // Copying a QList shares its storage, which lets equality recognise rows of one list by
    // pointer.
    row.m_tasks = tasks;
    row.m_place = std::move(place);
    return row;
}

taskChain::Row WorkRow::chainRow() const
{
    return taskChain::Row{taskItem(), m_place.depth, m_place.isLast, m_place.guides};
}

bool WorkRow::operator==(const WorkRow &other) const
{
    if (m_kind != other.m_kind) {
        return false;
    }
    switch (m_kind) {
    case Kind::header:
        return m_status == other.m_status && m_count == other.m_count;
    // Place fields are compared first, and the full task comparison runs only if storage or index
    // differ. The same task at index 2 of an old list and 3 of a new one still compares equal.
    case Kind::task:
        // Two rows on the same place of one shared list hold the same task (a shared list is never changed).
        return m_place.depth == other.m_place.depth && m_place.isLast == other.m_place.isLast &&
               m_place.guides == other.m_place.guides &&
               ((m_tasks.constData() == other.m_tasks.constData() && m_place.index == other.m_place.index) ||
                taskItem() == other.taskItem());
    case Kind::create:
        return m_text == other.m_text;
    }
    return false;
}

WorkRow WorkRow::create(QString text)
{
    WorkRow row;
    row.m_kind = Kind::create;
    row.m_text = std::move(text);
    return row;
}

QString WorkRow::id() const
{
    switch (m_kind) {
    case Kind::header:
        // The count stays out of the id, so a header going from 4 to 5 tasks keeps it.
        return HeaderPrefix + toWire(m_status);
    case Kind::task:
        return uuidText(taskItem().id);
    case Kind::create:
        return CreateRowId;
    }
    return QString();
}

WorkRowId::WorkRowId(const QString &id)
{
    if (id == CreateRowId) {
        m_kind = WorkRow::Kind::create;
    } else if (id.startsWith(HeaderPrefix)) {
        // An unknown word after the prefix assigns nothing, so the kind keeps its initial value.
        if (const std::optional<TaskStatus> status =
                TaskStatusWords.fromWord(QStringView(id).mid(HeaderPrefix.size()))) {
            m_kind = WorkRow::Kind::header;
            m_status = *status;
        }
    } else if (const std::optional<QUuid> taskId = parseUuid(id); taskId && uuidText(*taskId) == id) {
        // Only the canonical upper-case text names a task row.
        m_kind = WorkRow::Kind::task;
        m_taskId = *taskId;
    }
}

// Agrees with the id text without building it: a header's count and a create row's text are
// ignored.
bool WorkRowId::matches(const WorkRow &row) const
{
    if (m_kind != row.kind()) {
        return false;
    }
    switch (row.kind()) {
    case WorkRow::Kind::header:
        return m_status == row.status();
    case WorkRow::Kind::task:
        return m_taskId == row.taskItem().id;
    case WorkRow::Kind::create:
        return true;
    }
    return false;
}

} // namespace tandro
