// PaletteMode: what the command palette shows while it is open: its root list of actions on the selected tasks, a
// picker (dates, priority, repeat, reminder, blocker, projects), or the delegation and project editors.
#pragma once

#include <QDateTime>
#include <QHashFunctions>
#include <QUuid>

#include <optional>

namespace tandro {

// A plain value; two modes are equal when their kinds and payloads are. Only the kinds that carry a payload fill
// one, so a payload never tells two modes of a payload-less kind apart.
class PaletteMode
{
public:
    enum class Kind {
        delegate,
        delegateMessage,
        editProject,
        actions,
        reschedule,
        pickDate,
        priority,
        repeatTask,
        remind,
        blockedBy,
        scheduleDelegate,
        projects,
        newProject,
        editProjects
    };

    // Choosing a route to delegate to, at `sendAt` or now.
    static PaletteMode delegate(std::optional<QDateTime> sendAt = std::nullopt)
    {
        return PaletteMode(Kind::delegate, QUuid(), std::move(sendAt));
    }
    // The instructions for one route, at `sendAt` or now.
    static PaletteMode delegateMessage(const QUuid &routeId, std::optional<QDateTime> sendAt = std::nullopt)
    {
        return PaletteMode(Kind::delegateMessage, routeId, std::move(sendAt));
    }
    static PaletteMode editProject(const QUuid &projectId) { return PaletteMode(Kind::editProject, projectId); }
    // A kind without a payload; for the three above it gives their empty payload.
    static PaletteMode of(Kind kind) { return PaletteMode(kind); }

    Kind kind() const { return m_kind; }
    // The route of delegateMessage or the project of editProject; a null UUID otherwise.
    const QUuid &id() const { return m_id; }
    // The send time of delegate and delegateMessage; nothing means now.
    const std::optional<QDateTime> &sendAt() const { return m_sendAt; }

    bool operator==(const PaletteMode &) const = default;

private:
    explicit PaletteMode(Kind kind, const QUuid &id = QUuid(), std::optional<QDateTime> sendAt = std::nullopt)
        : m_kind(kind)
        , m_id(id)
        , m_sendAt(std::move(sendAt))
    {}

    Kind m_kind;
    QUuid m_id;
    std::optional<QDateTime> m_sendAt;
};

// Consistent with equality: equal instants hash alike whatever zone they are written in.
inline size_t qHash(const PaletteMode &mode, size_t seed = 0)
{
    const qint64 sendAt = mode.sendAt() ? mode.sendAt()->toMSecsSinceEpoch() : 0;
    return qHashMulti(seed, static_cast<int>(mode.kind()), mode.id(), mode.sendAt().has_value(), sendAt);
}

} // namespace tandro
