// TaskSearch: the Store's memo of text search over its tasks, so a keystroke in a search field costs a walk over
// case-folded texts instead of folding every title and note, copying the hits and sorting them again.
//
// Everything in it is valid for one revision of the task array, except the case-folded title and notes of each
// task, which are kept by task id until that task's texts change. The tasks are put in result order (unfinished
// first, each part latest change first, ties in array order) once per revision, in one array every search of the
// revision shares; a search walks it and keeps the places whose folded texts hold the folded text, so hits are
// neither sorted nor copied. The last few searches are kept with their hits: asking one again answers the same
// hits, and a text that holds an earlier one filters that one's hits only.
//
// Main thread only, like the Store that owns it.
#pragma once

#include "model/TaskItem.h"

#include <QList>
#include <QString>

#include <vector>

namespace tandro {

// The hits of one search: places in `ordered`, which holds every task of the revision in result order and is shared
// by the searches of that revision (never copied per search).
struct TaskSearchHits
{
    QList<TaskItem> ordered;
    QList<qsizetype> places; // ascending

    qsizetype size() const { return places.size(); }
    bool isEmpty() const { return places.isEmpty(); }
    const TaskItem &at(qsizetype i) const { return ordered.at(places.at(i)); }
    // The hit tasks themselves, copied.
    QList<TaskItem> tasks() const;
};

class TaskSearch
{
public:
    // The tasks of `tasks` (at `revision`) whose title or notes contain `needle`, ignoring case, in the order above.
    // `needle` is trimmed already; nothing for an empty needle.
    TaskSearchHits search(const QList<TaskItem> &tasks, qint64 revision, const QString &needle);

    qint64 revision() const { return m_revision; }

private:
    struct Texts
    {
        QUuid id;
        QString title; // as the task holds them, to see a change
        QString notes;
        QString foldedTitle;
        QString foldedNotes;
    };
    struct Found
    {
        QString needle; // folded
        QList<qsizetype> places;
    };
    static constexpr qsizetype KeptSearches = 16; // a word typed and taken back letter by letter

    void prepare(const QList<TaskItem> &tasks, qint64 revision);
    bool matches(qsizetype place, const QString &foldedNeedle) const;

    qint64 m_revision = -1;
    std::vector<Texts> m_texts;     // by position in the task array
    std::vector<qsizetype> m_order; // positions in result order
    QList<TaskItem> m_ordered;      // the tasks in result order; filled by the revision's first search
    QList<Found> m_found;           // oldest first
};

} // namespace tandro
