// What deleting a row does to the rows that refer to it: the service applies these itself, inside the delete's
// transaction, so every touched row also reaches realtime subscribers.
#pragma once

namespace tandro::service {

class Rows;
class RouteCredentials;

// Task deleted: tasks it blocked lose blocked_by, its attachments and its unsent scheduled sends go.
// Project deleted: its tasks lose project_id (folder rows stay, so an undo finds them).
// Route deleted: its queued dispatches (with their events), unsent scheduled sends and credential (`credentials`,
// when given) go; other runs keep the id.
void installDeleteEffects(Rows &rows, RouteCredentials *credentials = nullptr);

} // namespace tandro::service
