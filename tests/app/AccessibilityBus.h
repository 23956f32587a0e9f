// Driving the app as a screen reader does, over the desktop's real accessibility bus (AT-SPI). The parent case
// starts Xvfb, a private session bus and the accessibility bus on it (at-spi-bus-launcher, which starts the
// registry), then runs the binary again as a child with Qt's bridge switched on; in the child the app runs as the
// shell builds it, and a ScreenReader reads and presses it through tandro_atspi_probe, a program of its own that
// talks to the bus while the app's event loop keeps answering.
#pragma once

#include "XvfbChild.h"
#include "support/PrivateBus.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <optional>

namespace tandro::test {

// The accessibility bus of a private session bus: at-spi-bus-launcher registers org.a11y.Bus on it and starts the
// bus's own dbus-daemon, which starts the registry when the app first asks for it.
class AccessibilityBusLauncher
{
public:
    ~AccessibilityBusLauncher()
    {
        if (m_launcher.state() != QProcess::NotRunning) {
            m_launcher.terminate();
            if (!m_launcher.waitForFinished(5000)) {
                m_launcher.kill();
                m_launcher.waitForFinished(5000);
            }
        }
    }

    // True once the bus answers; else `why` says what is missing.
    bool start(PrivateBus &session, const QString &display, QString &why)
    {
        QString program;
        for (const char *place : {"/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher"}) {
            if (QFileInfo(QString::fromLatin1(place)).isExecutable()) {
                program = QString::fromLatin1(place);
                break;
            }
        }
        if (program.isEmpty()) {
            why = QStringLiteral("at-spi-bus-launcher is not installed (scripts/bootstrap installs at-spi2-core)");
            return false;
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), session.address());
        environment.insert(QStringLiteral("DISPLAY"), display);
        m_launcher.setProcessEnvironment(environment);
        m_launcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_launcher.start(program, {QStringLiteral("--launch-immediately")});
        QDBusConnection bus = session.connect(QStringLiteral("accessibility-launcher-watch"));
        const bool registered = waitUntil(
            [&] {
                return m_launcher.state() == QProcess::NotRunning ||
                       bus.interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus")).value();
            },
            std::chrono::seconds(20));
        if (!registered || m_launcher.state() == QProcess::NotRunning) {
            why = QStringLiteral("at-spi-bus-launcher did not register the accessibility bus");
            return false;
        }
        return true;
    }

private:
    QProcess m_launcher;
};

// Starts Xvfb, a private session bus and its accessibility bus, and runs the cases matching `filter` in a child with
// `childVariable` set and Qt's accessibility bridge on; skips when a piece is missing, fails when the child fails.
inline void runChildOnAccessibilityBus(const char *childVariable, const QString &filter, const QString &screen)
{
    Xvfb xvfb;
    QString why;
    const std::optional<QString> display = xvfb.start(why, screen);
    if (!display) {
        GTEST_SKIP() << why.toStdString();
    }
    PrivateBus session;
    if (!session.isRunning()) {
        GTEST_SKIP() << "dbus-daemon did not start";
    }
    AccessibilityBusLauncher accessibility;
    if (!accessibility.start(session, *display, why)) {
        GTEST_SKIP() << why.toStdString();
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), *display);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), session.address());
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    runChildWith(environment, childVariable, filter, std::chrono::minutes(10));
}

// One element as the probe reports it, with the names of the elements above it.
struct AccessibleElement
{
    QJsonObject node;
    QStringList path; // "role \"name\"" of each ancestor, the application first

    QString role() const { return node.value(QStringLiteral("role")).toString(); }
    QString name() const { return node.value(QStringLiteral("name")).toString(); }
    QString description() const { return node.value(QStringLiteral("description")).toString(); }
    bool is(const char *state) const
    {
        return node.value(QStringLiteral("states")).toArray().contains(QString::fromLatin1(state));
    }
    bool hasAction(const QString &action) const
    {
        return node.value(QStringLiteral("actions")).toArray().contains(action);
    }
    QString where() const { return path.join(QStringLiteral(" > ")) + QStringLiteral(" > ") + role(); }
};

// The child's side: the app is this process, read and pressed through the probe. Each call waits for the probe while
// the event loop runs, so the app answers the bus meanwhile.
class ScreenReader
{
public:
    explicit ScreenReader(QString probe)
        : m_probe(std::move(probe))
    {}

    // The app's tree as the bus gives it now; none (and a failure) when the probe could not read it.
    std::optional<QJsonObject> tree()
    {
        QString output;
        if (run({QStringLiteral("tree")}, output) != 0) {
            return std::nullopt;
        }
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(output.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError) {
            ADD_FAILURE() << "the probe's tree is not JSON: " << error.errorString().toStdString();
            return std::nullopt;
        }
        return document.object();
    }

    // Every showing element of the tree that `matches`, in reading order.
    static QList<AccessibleElement> findAll(const QJsonObject &tree,
                                            const std::function<bool(const AccessibleElement &)> &matches)
    {
        QList<AccessibleElement> found;
        collect(tree, {}, matches, found);
        return found;
    }

    // Waits until a showing element that `matches` is on the bus, with a generous bound for a busy machine.
    std::optional<AccessibleElement> waitFor(const std::function<bool(const AccessibleElement &)> &matches,
                                             std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        std::optional<AccessibleElement> found;
        waitUntil(
            [&] {
                const std::optional<QJsonObject> now = tree();
                if (now) {
                    const QList<AccessibleElement> all = findAll(*now, matches);
                    if (!all.isEmpty()) {
                        found = all.first();
                    }
                }
                return found.has_value();
            },
            timeout);
        return found;
    }
    std::optional<AccessibleElement> waitFor(const QString &role, const QString &name,
                                             std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        return waitFor([&](const AccessibleElement &each) { return each.role() == role && each.name() == name; },
                       timeout);
    }

    // Performs `action` on the first showing element of `role` named `name` (a name ending in "*" matches its
    // start), under an element named `within` when one is given. False, with the probe's reason, when it could not.
    bool act(const QString &role, const QString &name, const QString &action, const QString &within = QString())
    {
        QString output;
        QStringList arguments{QStringLiteral("do"), role, name, action};
        if (!within.isEmpty()) {
            arguments.append(within);
        }
        return run(arguments, output) == 0;
    }

    // The interactive elements that show with no name, each with where it sits.
    static QStringList unnamedControls(const QJsonObject &tree)
    {
        QStringList unnamed;
        for (const AccessibleElement &each : findAll(tree, [](const AccessibleElement &element) {
                 return isInteractive(element) && element.name().trimmed().isEmpty();
             })) {
            unnamed.append(each.where());
        }
        return unnamed;
    }

    // What a person can act on: a control of an interactive role, or anything offering an action beyond taking
    // the focus.
    static bool isInteractive(const AccessibleElement &element)
    {
        static const QStringList roles{
            QStringLiteral("push button"),
            QStringLiteral("toggle button"),
            QStringLiteral("check box"),
            QStringLiteral("radio button"),
            QStringLiteral("combo box"),
            QStringLiteral("spin button"),
            QStringLiteral("slider"),
            QStringLiteral("menu item"),
            QStringLiteral("check menu item"),
            QStringLiteral("radio menu item"),
            QStringLiteral("link"),
            QStringLiteral("page tab"),
            QStringLiteral("list item"),
            QStringLiteral("table cell"),
            QStringLiteral("tree item"),
            QStringLiteral("list"),
            QStringLiteral("table"),
            QStringLiteral("tree"),
            QStringLiteral("password text"),
            QStringLiteral("dial"),
            QStringLiteral("button"),
            QStringLiteral("editbar"),
            QStringLiteral("entry"),
        };
        if (roles.contains(element.role()) || (element.role() == QStringLiteral("text") && element.is("editable"))) {
            return true;
        }
        const QJsonArray actions = element.node.value(QStringLiteral("actions")).toArray();
        return std::any_of(actions.cbegin(), actions.cend(),
                           [](const QJsonValue &action) { return action.toString() != QStringLiteral("SetFocus"); });
    }

private:
    static void collect(const QJsonObject &node, const QStringList &path,
                        const std::function<bool(const AccessibleElement &)> &matches, QList<AccessibleElement> &found)
    {
        const AccessibleElement element{node, path};
        // Nothing under an element that does not show shows either.
        if (!path.isEmpty() && !element.is("showing")) {
            return;
        }
        if (!path.isEmpty() && matches(element)) {
            found.append(element);
        }
        const QStringList below = path + QStringList{element.role() + QStringLiteral(" \"") + element.name() + u'"'};
        for (const QJsonValue &child : node.value(QStringLiteral("children")).toArray()) {
            collect(child.toObject(), below, matches, found);
        }
    }

    int run(const QStringList &arguments, QString &output)
    {
        QProcess probe;
        probe.setProcessChannelMode(QProcess::SeparateChannels);
        probe.start(m_probe, QStringList{QString::number(QCoreApplication::applicationPid())} + arguments);
        const bool finished =
            waitUntil([&probe] { return probe.state() == QProcess::NotRunning; }, std::chrono::seconds(120));
        if (!finished) {
            probe.kill();
            probe.waitForFinished(5000);
            ADD_FAILURE() << "the probe did not finish: " << arguments.join(u' ').toStdString();
            return -1;
        }
        output = QString::fromUtf8(probe.readAllStandardOutput());
        m_lastError = QString::fromLocal8Bit(probe.readAllStandardError()).trimmed();
        return probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -1;
    }

public:
    // What the probe said the last time it failed.
    const QString &lastError() const { return m_lastError; }

private:
    QString m_probe;
    QString m_lastError;
};

} // namespace tandro::test
