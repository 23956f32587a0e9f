// The main of every test binary: a QApplication (offscreen under CTest) and GoogleTest.
#include "support/TestSupport.h"

#include <QApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

#if defined(__SANITIZE_THREAD__)
#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>

// QProcess starts a program with clone(CLONE_VM | CLONE_VFORK): the child runs in the parent's memory until its exec,
// and the sanitizer's interceptors it calls there change the state of the parent's thread, which then loses its
// release and acquire operations. Every lock or hand-over of that thread after the first program started went unseen:
// races were reported between accesses a mutex orders, and real ones could be missed. Here the child gets a copy of
// the memory instead, as fork gives; the parent still waits for the exec, and QProcess reports as before.
extern "C" int clone(int (*function)(void *), void *stack, int flags, void *argument, ...)
{
    va_list rest;
    va_start(rest, argument);
    auto *parentTid = va_arg(rest, pid_t *);
    void *tls = va_arg(rest, void *);
    auto *childTid = va_arg(rest, pid_t *);
    va_end(rest);
    using Clone = int (*)(int (*)(void *), void *, int, void *, ...);
    static const auto next = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    if ((flags & CLONE_VFORK) != 0 && (flags & CLONE_THREAD) == 0) {
        flags &= ~CLONE_VM;
    }
    return next(function, stack, flags, argument, parentTid, tls, childTid);
}

// Under ThreadSanitizer (make test TSAN=1) every test binary stops at the first race it reports. Tests start
// programs through QProcess from a process that already runs threads; the sanitizer would end such a child.
extern "C" const char *__tsan_default_options()
{
    return "halt_on_error=1:second_deadlock_stack=1:die_after_fork=0";
}

// Qt, GLib and libdbus come from Debian uninstrumented: the sanitizer sees their allocations but not the locks and
// atomics that order them, so what they allocate and free inside themselves is left out. Our own code's accesses, from
// whatever thread and under whatever Qt frames, are all still checked.
extern "C" const char *__tsan_default_suppressions()
{
    return "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Network.so.6\n"
           "called_from_lib:libQt6WebSockets.so.6\n"
           "called_from_lib:libQt6Gui.so.6\n"
           "called_from_lib:libQt6Widgets.so.6\n"
           "called_from_lib:libQt6XcbQpa.so.6\n"
           "called_from_lib:libglib-2.0.so.0\n"
           "called_from_lib:libQt6DBus.so.6\n"
           "called_from_lib:libdbus-1.so.3\n"
           // The accessibility bus test's screen reader: libatspi unlocks what libdbus locked, and the sanitizer
           // sees only one side of that once libdbus is left out.
           "called_from_lib:libatspi.so.0\n"
           // libxcb destroys its connection's lock at the exit with no code of ours on the stack.
           "mutex:libxcb.so.1\n"
           // QtConcurrent's kernels, futures and result store order the work and its results with Qt's own
           // locks, so work run through them directly is not checked against its caller. runConcurrently() and
           // startInThreadPool() (platform/AsyncPool.h) are the checked ways onto the pool.
           "race:/QtConcurrent/\n"
           "race:qfutureinterface.h\n"
           "race:qresultstore.h\n"
           // libxcb allocates each event on Qt's reader thread, which hands it to the main thread through Qt's own
           // queue; a native event filter reading the event is ordered by that hand-over.
           "race:libxcb.so.1\n";
}

namespace {

// The programs tests start (the app itself, this program again under Xvfb) are built with the sanitizer too: they
// take these options and suppressions from the environment, since only test programs have this main.
void shareSanitizerSettings()
{
    QByteArray options = qgetenv("TSAN_OPTIONS");
    if (options.contains("suppressions=")) {
        return; // a developer's own list, or the one this program's parent passed on
    }
    static QTemporaryFile suppressions(QDir::tempPath() + QStringLiteral("/tandro-tsan-XXXXXX.supp"));
    if (!suppressions.open() || suppressions.write(__tsan_default_suppressions()) < 0 || !suppressions.flush()) {
        qWarning("Could not write the sanitizer's suppressions for child programs: %s",
                 qPrintable(suppressions.errorString()));
        return;
    }
    options = QByteArray(__tsan_default_options()) + (options.isEmpty() ? "" : ":") + options +
              ":suppressions=" + QFile::encodeName(suppressions.fileName());
    qputenv("TSAN_OPTIONS", options);
}

} // namespace
#endif

int main(int argc, char **argv)
{
    // Keep tests away from the developer's real config and data folders.
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
#if defined(__SANITIZE_THREAD__)
    shareSanitizerSettings();
#endif
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Work the last test cancelled resumes through the event loop; it ends here rather than being left suspended for
    // the leak checker at the exit.
    tandro::test::drainEvents();
    return result;
}
