// tandro-service: runs the local backend service in the foreground until interrupted, printing its address and the
// publishable key clients need.
#include "service/Service.h"

#include "platform/Errors.h"
#include "platform/TerminationSignals.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

// Turns the command line into ServiceOptions, starts the service and stays in Qt's event loop
// until a termination signal arrives. Input is checked before the service is constructed, so a bad
// port or host returns 2 with nothing started, while a failed start returns 1. Once running, the
// address and key go to stdout and problems to stderr, which lets a script read one without the
// other. The signal handler merely quits the loop; the service is stopped afterwards, on the
// normal path out of main.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tandro-service"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Tandro's local backend service: auth, REST, realtime and storage "
                                                    "on one port, with data in SQLite."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (0 picks one)."),
                                        QStringLiteral("N"), QStringLiteral("54321"));
    const QCommandLineOption dataOption(QStringLiteral("data"), QStringLiteral("Data folder."), QStringLiteral("DIR"),
                                        tandro::service::Service::defaultDataFolder());
    const QCommandLineOption hostOption(QStringLiteral("host"), QStringLiteral("Address to listen on."),
                                        QStringLiteral("ADDRESS"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption confirmOption(QStringLiteral("confirm-email"),
                                           QStringLiteral("Sign-ups must confirm their e-mail address first."));
    const QCommandLineOption sharedOption(
        QStringLiteral("shared"),
        QStringLiteral("Serve more than one person: URL routes may not post to local or private network addresses."));
    const QCommandLineOption boardAdminOption(
        QStringLiteral("board-admin"),
        QStringLiteral("The account with this e-mail administers the feature-request board (repeatable)."),
        QStringLiteral("EMAIL"));
    const QCommandLineOption boardTeamOption(
        QStringLiteral("board-team"),
        QStringLiteral("The account with this e-mail is on the feature-request board's team (repeatable)."),
        QStringLiteral("EMAIL"));
    parser.addOptions(
        {portOption, dataOption, hostOption, confirmOption, sharedOption, boardAdminOption, boardTeamOption});
    // process() answers --help and unknown options itself by ending the program, so the lines
    // below see a command line that parsed.
    parser.process(app);

    bool portOk = false;
    // toUInt reports text such as "abc" through portOk and returns 0, which alone would look like
    // a request for a free port.
    const uint port = parser.value(portOption).toUInt(&portOk);
    const QHostAddress host(parser.value(hostOption));
    if (!portOk || port > 65535) {
        std::fprintf(stderr, "The port must be a number from 0 to 65535.\n");
        return 2;
    }
    // QHostAddress parses addresses and looks up no names, so "localhost" comes out null and is
    // refused here.
    if (host.isNull()) {
        std::fprintf(stderr, "The host must be an IP address, like 127.0.0.1.\n");
        return 2;
    }

    if (const QString warning = tandro::service::Service::plainHttpWarning(host); !warning.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(warning));
    }

    tandro::service::ServiceOptions options;
    options.dataFolder = parser.value(dataOption);
    options.host = host;
    // The range check above makes this narrowing exact; without it 65537 would wrap to port 1.
    options.port = quint16(port);
    options.requireEmailConfirmation = parser.isSet(confirmOption);
    options.sharedUse = parser.isSet(sharedOption);
    options.boardAdmins = parser.values(boardAdminOption);
    options.boardTeam = parser.values(boardTeamOption);
    tandro::service::Service service(options);
    try {
        service.start();
    } catch (const tandro::AppError &error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.message()));
        return 1;
    }

    std::printf("Tandro service is running.\n  URL:             %s\n  Publishable key: %s\n  Data folder:     %s\n"
                "Mail goes to outbox.jsonl in the data folder. Press Ctrl+C to stop.\n",
                qPrintable(service.url().toString()), qPrintable(service.publishableKey()),
                qPrintable(service.dataFolder()));
    // stdout is usually fully buffered when it is a pipe or a file, and the event loop below may
    // run for hours, so the text is pushed out now.
    std::fflush(stdout);

    tandro::TerminationSignals termination;
    QObject::connect(&termination, &tandro::TerminationSignals::received, &app, [] { QCoreApplication::quit(); });
    const int result = app.exec();
    service.stop();
    return result;
}
