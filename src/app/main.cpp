// tandro: the desktop application. It makes sure it is the user's one instance before anything opens a file,
// starts its embedded backend when the build names no hosted one, and hands control to the app delegate.
#include "app/AppShell.h"
#include "app/ListenerBinding.h"
#include "app/URLHandoff.h"
#include "listener/DelegateListenerController.h"
#include "platform/BuildSettings.h"
#include "platform/DefaultsStore.h"
#include "platform/Errors.h"
#include "platform/SiteLinks.h"
#include "platform/TerminationSignals.h"
#include "service/Service.h"
#include "settings/AppUpdater.h"
#include "store/SessionController.h"
#include "ui/Appearance.h"
#include "ui/HotKeyCenter.h"
#include "ui/ShortcutStore.h"
#include "workspace/WorkspaceController.h"

#include <QApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QSessionManager>
#include <QThreadPool>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

Q_LOGGING_CATEGORY(lcLaunch, "tandro.app.launch")

using namespace tandro;

void showNotice(const QString &sentence)
{
    auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("Tandro"), sentence);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

// The app from its one-instance check to the end of its event loop: every object of it is gone when this returns.
int runTandro(QApplication &application)
{
    // One instance per user, decided before the embedded service opens its data folder: a second launch hands its
    // links (or a plain "show") to the first and leaves.
    const QList<QUrl> urls = urlsFromArguments(QCoreApplication::arguments());
    if (URLHandoff::sendToRunningInstance(urls)) {
        return 0;
    }
    URLHandoff handoff;
    if (!handoff.listen() && URLHandoff::sendToRunningInstance(urls)) {
        return 0; // another launch became the instance a moment before this one
    }

    std::unique_ptr<service::Service> embedded;
    QString outboxFile;
    if (SiteLinks::usesEmbeddedService()) {
        embedded = std::make_unique<service::Service>();
        try {
            embedded->start();
        } catch (const AppError &error) {
            QMessageBox::critical(nullptr, QStringLiteral("Tandro"), error.message());
            return 1;
        }
        BackendLocation location;
        location.backendProjectURL = embedded->url();
        location.backendPublishableKey = embedded->publishableKey();
        location.websiteURL = embedded->url();
        SiteLinks::configure(location);
        outboxFile = QDir(embedded->dataFolder()).filePath(QStringLiteral("outbox.jsonl"));
        qCDebug(lcLaunch) << "embedded service on" << embedded->url().toString();
    }

    TerminationSignals termination;
    SessionController session;
    WorkspaceController controller;
    DelegateListenerController listener;
    AppUpdater updater;
    DesktopColorScheme desktop;
    AppAppearance appearance(application, AppearanceSettings::shared(), desktop);
    AppDelegate shell(AppShellParts{session, controller, updater, ShortcutStore::shared(), HotKeyCenter::shared(),
                                    DefaultsStore::app(), AppearanceSettings::shared(), appearance,
                                    SteadyClock::system(), outboxFile, &desktop},
                      shellListenerFor(listener));

    QObject::connect(&handoff, &URLHandoff::urlOpened, &shell, [&shell](const QUrl &url) { shell.openURLs({url}); });
    QObject::connect(&handoff, &URLHandoff::reopenRequested, &shell, &AppDelegate::reopen);
    // A click on a run's notification brings the panel forward as reopening does.
    QObject::connect(&listener, &DelegateListenerController::notificationActivated, &shell, &AppDelegate::reopen);
    QObject::connect(&application, &QGuiApplication::applicationStateChanged, &shell,
                     [&shell](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationActive) {
                             shell.becameActive();
                         }
                     });
    QObject::connect(&termination, &TerminationSignals::received, &shell,
                     [&shell](int) { shell.requestQuit(QuitProtocol::Requester::system); });
    // The desktop session is ending: it will not wait for runs either.
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &shell,
                     [&shell](QSessionManager &) { shell.requestQuit(QuitProtocol::Requester::system); });
    QObject::connect(&shell, &AppDelegate::readyToQuit, &application, &QCoreApplication::quit, Qt::QueuedConnection);
    QObject::connect(&shell, &AppDelegate::notice, &shell, &showNotice);

    shell.finishLaunching();
    shell.openURLs(urls);
    return QApplication::exec();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tandro"));
    QApplication::setApplicationVersion(QStringLiteral(TANDRO_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("tandro"));
    // The panel hides and the settings window closes; neither ends the app, only a quit does.
    QApplication::setQuitOnLastWindowClosed(false);

    const int exitCode = runTandro(application);
    // QApplication's end waits for every job still on Qt's thread pool, with no limit. The Store is closed by now, so
    // a snapshot write still under way will not replace the file: it gets a short while to end, then the process
    // leaves without it, and the file it would have replaced stays whole for the next start.
    if (!QThreadPool::globalInstance()->waitForDone(int(QuitProtocol::LeftoverWorkBound.count()))) {
        qCInfo(lcLaunch) << "work on the thread pool outlasted the quit by" << QuitProtocol::LeftoverWorkBound.count()
                         << "ms; leaving without it";
        std::fflush(nullptr);
        std::_Exit(exitCode);
    }
    return exitCode;
}
