// Running some of this binary's cases on a real X server: Xvfb is started on a display it picks, with a window manager
// when the cases ask for one, and the binary runs again as a child on Qt's X11 platform with only the named cases,
// while the parent checks that they passed.
#pragma once

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <optional>

namespace tandro::test {

// Xvfb on a display number it picks itself (-displayfd), stopped when the test ends.
class Xvfb
{
public:
    ~Xvfb()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }

    // The display name, or why there is none.
    std::optional<QString> start(QString &why, const QString &screen = QStringLiteral("640x480x24"))
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (program.isEmpty()) {
            why = QStringLiteral("Xvfb is not installed (scripts/bootstrap installs it)");
            return std::nullopt;
        }
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(program, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                  QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"), screen});
        const bool announced =
            test::waitUntil([this] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; },
                            std::chrono::seconds(20));
        if (!announced || !m_process.canReadLine()) {
            why = QStringLiteral("Xvfb did not start: ") + QString::fromLocal8Bit(m_process.readAllStandardError());
            return std::nullopt;
        }
        return u':' + QString::fromLatin1(m_process.readLine().trimmed());
    }

private:
    QProcess m_process;
};

// Whether a window manager has announced itself on the display of `connection`: the root window names its check
// window (_NET_SUPPORTING_WM_CHECK), which a manager sets once it manages the screen.
inline bool windowManagerAnnounced(xcb_connection_t *connection)
{
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const char name[] = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof(name) - 1, name), nullptr);
    bool announced = false;
    if (atom != nullptr && atom->atom != XCB_ATOM_NONE) {
        xcb_get_property_reply_t *property = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, screen->root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
        announced = property != nullptr && xcb_get_property_value_length(property) > 0;
        free(property);
    }
    free(atom);
    return announced;
}

// Openbox managing a display, so windows get focus by a click and on activation as on a desktop; stopped when the
// test ends.
class Openbox
{
public:
    ~Openbox()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }

    // Whether it manages `display`, or why not.
    bool start(const QString &display, QString &why)
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (program.isEmpty()) {
            why = QStringLiteral("openbox is not installed (scripts/bootstrap installs it)");
            return false;
        }
        // The watching connection stays open until openbox is in: the server resets whenever its last client
        // leaves, and refuses connections meanwhile, which openbox takes as no display at all.
        xcb_connection_t *watch = nullptr;
        const bool accepting = test::waitUntil(
            [&display, &watch] {
                if (watch != nullptr) {
                    xcb_disconnect(watch);
                }
                watch = xcb_connect(display.toLatin1().constData(), nullptr);
                return xcb_connection_has_error(watch) == 0;
            },
            std::chrono::seconds(20));
        if (!accepting) {
            xcb_disconnect(watch);
            why = QStringLiteral("Xvfb took no connection on ") + display;
            return false;
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(program, {QStringLiteral("--sm-disable")});
        const bool managing = test::waitUntil(
            [this, watch] { return m_process.state() == QProcess::NotRunning || windowManagerAnnounced(watch); },
            std::chrono::seconds(20));
        xcb_disconnect(watch);
        if (!managing || m_process.state() == QProcess::NotRunning) {
            why = QStringLiteral("openbox did not take the display: ") +
                  QString::fromLocal8Bit(m_process.readAll()).trimmed();
            return false;
        }
        return true;
    }

private:
    QProcess m_process;
};

// What runs on the X server beside the child.
enum class WindowManager { none, openbox };

// Runs the cases matching `filter` in a child with `environment` (the X display and whatever else the child needs
// already in it) and `childVariable` set; fails when the child fails, and shows what it skipped.
inline void runChildWith(QProcessEnvironment environment, const char *childVariable, const QString &filter,
                         std::chrono::milliseconds timeout = std::chrono::seconds(120))
{
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QLatin1StringView(childVariable), QStringLiteral("1"));
    environment.remove(QStringLiteral("XDG_SESSION_TYPE"));
    // Under the leak checker: Qt's X11 platform leaves one libdbus buffer behind at exit, which is not ours.
    QTemporaryFile suppressions;
    ASSERT_TRUE(suppressions.open());
    suppressions.write("leak:libdbus-1.so\n");
    suppressions.flush();
    environment.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=") + suppressions.fileName());
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
    ASSERT_TRUE(child.waitForFinished(int(timeout.count()))) << "the X11 child did not finish";
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ]"))) << output.toStdString();
    // What the child skipped (no xdotool) shows in this log too.
    for (const QString &line : output.split(u'\n')) {
        if (line.contains(QStringLiteral("Skipped")) || line.contains(QStringLiteral("[  SKIPPED ]"))) {
            std::cout << "X11 child: " << line.toStdString() << '\n';
        }
    }
}

// Starts Xvfb (and the window manager asked for) and runs the cases matching `filter` in a child with
// `childVariable` set; skips when there is no Xvfb or window manager, fails when the child fails.
inline void runChildUnderXvfb(const char *childVariable, const QString &filter,
                              const QString &screen = QStringLiteral("640x480x24"),
                              WindowManager manager = WindowManager::none)
{
    Xvfb xvfb;
    QString why;
    const std::optional<QString> display = xvfb.start(why, screen);
    if (!display) {
        GTEST_SKIP() << why.toStdString();
    }
    Openbox openbox;
    if (manager == WindowManager::openbox && !openbox.start(*display, why)) {
        GTEST_SKIP() << why.toStdString();
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), *display);
    runChildWith(environment, childVariable, filter);
}

} // namespace tandro::test
