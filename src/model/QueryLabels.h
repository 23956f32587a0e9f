// The short labels of a query's rule values, as the filter editor's pickers and the query summaries show them.
#pragma once

#include "model/TaskQuery.h"

#include <QString>

namespace tandro {

QString label(DueRule rule);      // "Any time", "Due today", …
QString label(PriorityRule rule); // "Any priority", "High priority", …
QString label(BlockingRule rule); // "Blocked or not", "Blocked", "Not blocked"
QString label(SourceRule rule);   // "Anyone", "Added by me", "Added by an agent"
QString label(SortRule rule);     // "Manual", "Priority", "Due date", "Newest first", "Recently updated", "Title"

} // namespace tandro
