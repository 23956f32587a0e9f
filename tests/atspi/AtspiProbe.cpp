// A screen reader's view of one running app, for the tests that drive the app over the accessibility bus: a small
// program of its own, since the bus calls it makes are answered by the app's event loop, which must keep running
// while it waits. It finds the app by its process id among the desktop's applications and then
//   tree                       prints the app's accessible tree as JSON (role, name, description, states,
//                              actions, text, children), windows first;
//   do <role> <name> <action> [<within>]
//                              performs the action on the first showing element of that role and name, inside the
//                              showing element named `within` nearest the top when given (a window before
//                              anything in one; a name ending in "*" matches the start of a name).
// Exit codes: 0 done, 2 wrong arguments, 3 the app or the element was not found, 4 the element has no such action,
// 5 the bus refused.
#include <atspi/atspi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct GFreeString
{
    gchar *text = nullptr;
    ~GFreeString() { g_free(text); }
    std::string value() const { return text != nullptr ? std::string(text) : std::string(); }
};

std::string json(const std::string &text)
{
    std::string quoted = "\"";
    for (const unsigned char c : text) {
        switch (c) {
        case '"':
            quoted += "\\\"";
            break;
        case '\\':
            quoted += "\\\\";
            break;
        case '\n':
            quoted += "\\n";
            break;
        case '\t':
            quoted += "\\t";
            break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                quoted += escaped;
            } else {
                quoted += char(c);
            }
        }
    }
    return quoted + "\"";
}

std::string nameOf(AtspiAccessible *object)
{
    return GFreeString{atspi_accessible_get_name(object, nullptr)}.value();
}

std::string roleOf(AtspiAccessible *object)
{
    return GFreeString{atspi_accessible_get_role_name(object, nullptr)}.value();
}

bool has(AtspiAccessible *object, AtspiStateType state)
{
    AtspiStateSet *states = atspi_accessible_get_state_set(object);
    const bool result = states != nullptr && atspi_state_set_contains(states, state);
    if (states != nullptr) {
        g_object_unref(states);
    }
    return result;
}

constexpr struct
{
    AtspiStateType state;
    const char *name;
} States[] = {
    {ATSPI_STATE_SHOWING, "showing"},     {ATSPI_STATE_VISIBLE, "visible"},     {ATSPI_STATE_ENABLED, "enabled"},
    {ATSPI_STATE_SENSITIVE, "sensitive"}, {ATSPI_STATE_FOCUSABLE, "focusable"}, {ATSPI_STATE_FOCUSED, "focused"},
    {ATSPI_STATE_CHECKED, "checked"},     {ATSPI_STATE_SELECTED, "selected"},   {ATSPI_STATE_EDITABLE, "editable"},
    {ATSPI_STATE_ACTIVE, "active"},       {ATSPI_STATE_MODAL, "modal"},
};

void printTree(AtspiAccessible *object, std::string &out, int depth)
{
    out += "{\"role\":" + json(roleOf(object)) + ",\"name\":" + json(nameOf(object));
    out += ",\"description\":" + json(GFreeString{atspi_accessible_get_description(object, nullptr)}.value());
    out += ",\"states\":[";
    AtspiStateSet *states = atspi_accessible_get_state_set(object);
    bool first = true;
    for (const auto &each : States) {
        if (states != nullptr && atspi_state_set_contains(states, each.state)) {
            out += std::string(first ? "" : ",") + json(each.name);
            first = false;
        }
    }
    if (states != nullptr) {
        g_object_unref(states);
    }
    out += "],\"actions\":[";
    if (AtspiAction *action = atspi_accessible_get_action_iface(object)) {
        const int count = atspi_action_get_n_actions(action, nullptr);
        for (int i = 0; i < count; ++i) {
            out += std::string(i == 0 ? "" : ",") +
                   json(GFreeString{atspi_action_get_action_name(action, i, nullptr)}.value());
        }
        g_object_unref(action);
    }
    out += "]";
    if (AtspiText *text = atspi_accessible_get_text_iface(object)) {
        out += ",\"text\":" + json(GFreeString{atspi_text_get_text(text, 0, -1, nullptr)}.value());
        g_object_unref(text);
    }
    out += ",\"children\":[";
    // Deep enough for any window of the app; a cycle would end here rather than run away.
    const int count = depth < 64 ? atspi_accessible_get_child_count(object, nullptr) : 0;
    bool firstChild = true;
    for (int i = 0; i < count; ++i) {
        AtspiAccessible *child = atspi_accessible_get_child_at_index(object, i, nullptr);
        if (child == nullptr) {
            continue;
        }
        if (!firstChild) {
            out += ",";
        }
        firstChild = false;
        printTree(child, out, depth + 1);
        g_object_unref(child);
    }
    out += "]}";
}

// A pattern ending in "*" matches the start of a name; any other the whole name.
bool matches(const std::string &name, const std::string &pattern)
{
    if (!pattern.empty() && pattern.back() == '*') {
        return name.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
    }
    return name == pattern;
}

// The first showing element of `role` (any role when empty) whose name matches `name`, depth first.
AtspiAccessible *findFirst(AtspiAccessible *object, const std::string &role, const std::string &name, int depth)
{
    if (depth > 0 && !has(object, ATSPI_STATE_SHOWING)) {
        return nullptr; // nothing under it shows either
    }
    if (depth > 0 && (role.empty() || roleOf(object) == role) && matches(nameOf(object), name)) {
        return static_cast<AtspiAccessible *>(g_object_ref(object));
    }
    const int count = depth < 64 ? atspi_accessible_get_child_count(object, nullptr) : 0;
    for (int i = 0; i < count; ++i) {
        AtspiAccessible *child = atspi_accessible_get_child_at_index(object, i, nullptr);
        if (child == nullptr) {
            continue;
        }
        AtspiAccessible *found = findFirst(child, role, name, depth + 1);
        g_object_unref(child);
        if (found != nullptr) {
            return found;
        }
    }
    return nullptr;
}

// The showing element nearest the top whose name matches `name`: a window before anything inside one.
AtspiAccessible *findNearest(AtspiAccessible *root, const std::string &name)
{
    std::vector<AtspiAccessible *> level{static_cast<AtspiAccessible *>(g_object_ref(root))};
    AtspiAccessible *found = nullptr;
    for (int depth = 0; depth < 64 && found == nullptr && !level.empty(); ++depth) {
        std::vector<AtspiAccessible *> next;
        for (AtspiAccessible *each : level) {
            if (found == nullptr && depth > 0 && matches(nameOf(each), name)) {
                found = static_cast<AtspiAccessible *>(g_object_ref(each));
            }
            const int count = found == nullptr ? atspi_accessible_get_child_count(each, nullptr) : 0;
            for (int i = 0; i < count; ++i) {
                AtspiAccessible *child = atspi_accessible_get_child_at_index(each, i, nullptr);
                if (child != nullptr && has(child, ATSPI_STATE_SHOWING)) {
                    next.push_back(child);
                } else if (child != nullptr) {
                    g_object_unref(child);
                }
            }
            g_object_unref(each);
        }
        level = std::move(next);
    }
    for (AtspiAccessible *each : level) {
        g_object_unref(each);
    }
    return found;
}

AtspiAccessible *findApp(guint pid)
{
    AtspiAccessible *desktop = atspi_get_desktop(0);
    AtspiAccessible *app = nullptr;
    const int count = atspi_accessible_get_child_count(desktop, nullptr);
    for (int i = 0; i < count && app == nullptr; ++i) {
        AtspiAccessible *child = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (child != nullptr && atspi_accessible_get_process_id(child, nullptr) == pid) {
            app = child;
        } else if (child != nullptr) {
            g_object_unref(child);
        }
    }
    g_object_unref(desktop);
    return app;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <pid> tree | <pid> do <role> <name> <action> [<within>]\n", argv[0]);
        return 2;
    }
    if (atspi_init() < 0) {
        std::fprintf(stderr, "the accessibility bus is not there\n");
        return 5;
    }
    // A busy machine answers slowly; the calls wait rather than fail.
    atspi_set_timeout(20000, 20000);
    const guint pid = guint(std::strtoul(argv[1], nullptr, 10));
    AtspiAccessible *app = findApp(pid);
    if (app == nullptr) {
        std::fprintf(stderr, "no application with process id %u on the bus\n", pid);
        return 3;
    }
    int result = 0;
    const std::string command = argv[2];
    if (command == "tree") {
        std::string out;
        printTree(app, out, 0);
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fputc('\n', stdout);
    } else if (command == "do" && (argc == 6 || argc == 7)) {
        AtspiAccessible *scope =
            argc == 7 ? findNearest(app, argv[6]) : static_cast<AtspiAccessible *>(g_object_ref(app));
        AtspiAccessible *target = scope != nullptr ? findFirst(scope, argv[3], argv[4], 0) : nullptr;
        if (scope != nullptr) {
            g_object_unref(scope);
        }
        if (target == nullptr) {
            std::fprintf(stderr, "no showing %s named \"%s\"\n", argv[3], argv[4]);
            result = 3;
        } else {
            result = 4;
            if (AtspiAction *action = atspi_accessible_get_action_iface(target)) {
                const int count = atspi_action_get_n_actions(action, nullptr);
                for (int i = 0; i < count; ++i) {
                    if (GFreeString{atspi_action_get_action_name(action, i, nullptr)}.value() == argv[5]) {
                        GError *error = nullptr;
                        result = atspi_action_do_action(action, i, &error) ? 0 : 5;
                        if (error != nullptr) {
                            std::fprintf(stderr, "%s\n", error->message);
                            g_error_free(error);
                        }
                        break;
                    }
                }
                g_object_unref(action);
            }
            if (result == 4) {
                std::fprintf(stderr, "the %s \"%s\" has no action %s\n", argv[3], argv[4], argv[5]);
            }
            g_object_unref(target);
        }
    } else {
        std::fprintf(stderr, "unknown command %s\n", command.c_str());
        result = 2;
    }
    g_object_unref(app);
    atspi_exit();
    return result;
}
