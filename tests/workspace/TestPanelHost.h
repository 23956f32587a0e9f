// A stand-in for the app's quick panel: a plain window installed as the panel host, counting what the controller
// asks of it, and shown and activated as the panel is.
#pragma once

#include "ui/PanelHost.h"

#include <QTest>
#include <QWidget>

namespace tandro::test {

class TestPanelHost final : public PanelHost
{
public:
    // The panel is `window` (a workspace's window), else a window of its own.
    explicit TestPanelHost(QWidget *window = nullptr)
        : m_window(window != nullptr ? window : &m_own)
    {
        m_own.resize(480, 360);
        PanelHost::install(this);
    }

    void show() override
    {
        ++shows;
        m_window->show();
        m_window->activateWindow();
    }
    void hide() override
    {
        ++hides;
        m_window->hide();
    }
    void endMove() override { ++moveEnds; }
    bool isVisible() const override { return m_window->isVisible(); }
    QWidget *panelWidget() const override { return m_window; }

    // Shows the panel as the active window and waits until it is.
    bool showActive()
    {
        show();
        return QTest::qWaitForWindowActive(m_window);
    }

    int shows = 0;
    int hides = 0;
    int moveEnds = 0;

private:
    QWidget m_own;
    QWidget *m_window;
};

} // namespace tandro::test
