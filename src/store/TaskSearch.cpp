// Text search over the tasks with folded texts, result order and recent hits kept per revision.
#include "store/TaskSearch.h"

#include <QHash>

#include <algorithm>
#include <limits>
#include <utility>

namespace tandro {
namespace {

// Whether two texts are one: the same shared characters (the usual case, a task that did not change), else equal.
bool sameText(const QString &a, const QString &b)
{
    return (a.size() == b.size() && a.constData() == b.constData()) || a == b;
}

// A case-insensitive match over texts folded character by character is the same test as QString::contains with
// Qt::CaseInsensitive (both use the simple folding of each character), only without folding on every call.
QString folded(const QString &text)
{
    return text.toCaseFolded();
}

} // namespace

QList<TaskItem> TaskSearchHits::tasks() const
{
    QList<TaskItem> hits;
    hits.reserve(places.size());
    for (const qsizetype place : places) {
        hits.append(ordered.at(place));
    }
    return hits;
}

void TaskSearch::prepare(const QList<TaskItem> &tasks, qint64 revision)
{
    if (revision == m_revision) {
        return;
    }
    m_revision = revision;
    m_found.clear();
    m_ordered.clear();

    // Folded texts: a task at the same place with the same texts keeps them, one that moved is found by id.
    std::vector<Texts> before = std::exchange(m_texts, {});
    QHash<QUuid, qsizetype> beforeById;
    const auto reusable = [&](qsizetype position, const TaskItem &task) -> Texts * {
        if (position < qsizetype(before.size()) && before[size_t(position)].id == task.id) {
            return &before[size_t(position)];
        }
        // Past the old end stands a new task, as after an insert: only an index built already is asked.
        if (beforeById.isEmpty() && position < qsizetype(before.size())) {
            beforeById.reserve(qsizetype(before.size()));
            for (size_t i = 0; i < before.size(); ++i) {
                beforeById.insert(before[i].id, qsizetype(i));
            }
        }
        const auto found = beforeById.constFind(task.id);
        return found == beforeById.constEnd() ? nullptr : &before[size_t(*found)];
    };
    m_texts.reserve(size_t(tasks.size()));
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        const TaskItem &task = tasks.at(i);
        Texts *kept = reusable(i, task);
        if (kept != nullptr && kept->id == task.id && sameText(kept->title, task.title) &&
            sameText(kept->notes, task.notes)) {
            m_texts.push_back(std::move(*kept));
            kept->id = QUuid(); // taken: a repeated id folds its own texts
            continue;
        }
        m_texts.push_back(Texts{task.id, task.title, task.notes, folded(task.title), folded(task.notes)});
    }

    // Unfinished first, then the latest change first, ties in array order; an unset time is the oldest.
    std::vector<std::pair<qint64, qsizetype>> keyed;
    keyed.reserve(size_t(tasks.size()));
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        const TaskItem &task = tasks.at(i);
        const qint64 at =
            task.updatedAt.isValid() ? task.updatedAt.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
        keyed.emplace_back(at, i);
    }
    const auto done = [&tasks](qsizetype position) { return tasks.at(position).status == TaskStatus::done; };
    std::stable_sort(keyed.begin(), keyed.end(), [&done](const auto &a, const auto &b) {
        const bool aDone = done(a.second);
        const bool bDone = done(b.second);
        return aDone != bDone ? bDone : a.first > b.first;
    });
    m_order.clear();
    m_order.reserve(keyed.size());
    m_ordered.reserve(tasks.size());
    for (const auto &[at, position] : keyed) {
        m_order.push_back(position);
        m_ordered.append(tasks.at(position));
    }
}

bool TaskSearch::matches(qsizetype place, const QString &foldedNeedle) const
{
    const Texts &texts = m_texts[size_t(m_order[size_t(place)])];
    return texts.foldedTitle.contains(foldedNeedle) || texts.foldedNotes.contains(foldedNeedle);
}

TaskSearchHits TaskSearch::search(const QList<TaskItem> &tasks, qint64 revision, const QString &needle)
{
    if (needle.isEmpty()) {
        return {};
    }
    prepare(tasks, revision);
    const QString foldedNeedle = folded(needle);

    // A text that holds an earlier one can only match tasks that one matched, and its hits are in result order.
    const Found *narrowest = nullptr;
    for (const Found &found : std::as_const(m_found)) {
        if (found.needle == foldedNeedle) {
            return TaskSearchHits{m_ordered, found.places};
        }
        if (foldedNeedle.contains(found.needle) &&
            (narrowest == nullptr || found.places.size() < narrowest->places.size())) {
            narrowest = &found;
        }
    }
    QList<qsizetype> places;
    if (narrowest != nullptr) {
        for (const qsizetype place : narrowest->places) {
            if (matches(place, foldedNeedle)) {
                places.append(place);
            }
        }
    } else {
        for (qsizetype place = 0; place < m_ordered.size(); ++place) {
            if (matches(place, foldedNeedle)) {
                places.append(place);
            }
        }
    }
    if (m_found.size() == KeptSearches) {
        m_found.removeFirst();
    }
    m_found.append(Found{foldedNeedle, places});
    return TaskSearchHits{m_ordered, std::move(places)};
}

} // namespace tandro
