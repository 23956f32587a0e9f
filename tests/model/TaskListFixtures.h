// Small builders for the list, query, sorting and rollover tests: readable tasks with fixed ids and times.
#pragma once

#include "model/TaskItem.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <optional>

namespace tandro::listtest {

// A stable UUID from a small number, so failures name recognisable ids.
inline QUuid uuid(int n)
{
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

inline QDateTime at(const char *isoUtc)
{
    return QDateTime::fromString(QString::fromLatin1(isoUtc), Qt::ISODate).toUTC();
}

// A todo task made by the user, created and updated at a fixed moment.
inline TaskItem task(int n, const QString &title = QString())
{
    TaskItem item;
    item.id = uuid(n);
    item.userId = uuid(9999);
    item.title = title.isEmpty() ? QStringLiteral("Task %1").arg(n) : title;
    item.status = TaskStatus::todo;
    item.position = n;
    item.createdBy = QStringLiteral("user");
    item.createdAt = at("2025-01-01T12:00:00Z");
    item.updatedAt = at("2025-01-01T12:00:00Z");
    return item;
}

inline TaskItem withStatus(TaskItem item, TaskStatus status)
{
    item.status = status;
    return item;
}

inline TaskItem dueOn(TaskItem item, const QString &day)
{
    item.dueDate = day;
    return item;
}

inline TaskItem inProject(TaskItem item, const QUuid &projectId)
{
    item.projectId = projectId;
    return item;
}

inline TaskItem blockedBy(TaskItem item, const QUuid &blocker)
{
    item.blockedBy = blocker;
    return item;
}

} // namespace tandro::listtest
