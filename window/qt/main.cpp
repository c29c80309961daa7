// sleep-accuracy: Form1 and its event loop; --help and --version answered
// before any window (or display) is needed.
#include "form1.h"
#include "version.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* ProgramName = "sleep-accuracy";
constexpr const char* DesktopId = SLEEP_ACCURACY_APP_ID;

// Exits as GNU tools do when the text cannot be written (a full disk, a
// closed pipe): a message on stderr and the ordinary failure status.
int PrintAndExit(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    errno = 0;
    const bool written = std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout) ==
            static_cast<std::size_t>(bytes.size()) &&
        std::fflush(stdout) == 0;
    if (!written) {
        std::fprintf(stderr, "%s: write error: %s\n", ProgramName, std::strerror(errno ? errno : EIO));
        return 1;
    }
    return 0;
}

int UsageError(const QString& problem)
{
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", ProgramName,
        problem.toLocal8Bit().constData(), ProgramName);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setApplicationName(QString::fromUtf8(ProgramName));
    QCoreApplication::setApplicationVersion(QStringLiteral(SLEEP_ACCURACY_VERSION));

    QStringList arguments;
    for (int index = 0; index < argc; ++index) {
        arguments.append(QString::fromLocal8Bit(argv[index]));
    }
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Opens the Sleep精度 window: press 开始 (Start) to measure how long Sleep(1),\n"
                       "Sleep(5) and Sleep(50) really last. The console twin, sleep-accuracy-cli,\n"
                       "prints the same six lines in a terminal."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    if (!parser.parse(arguments)) {
        // Named as the user typed it: Qt's own text drops the dashes.
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty()) {
            const QString dashes = unknown.first().size() == 1 ? QStringLiteral("-") : QStringLiteral("--");
            return UsageError(QStringLiteral("unknown option '%1%2'").arg(dashes, unknown.first()));
        }
        return UsageError(parser.errorText());
    }
    if (parser.isSet(help)) {
        return PrintAndExit(parser.helpText());
    }
    if (parser.isSet(version)) {
        return PrintAndExit(
            QStringLiteral("%1 %2\n").arg(QString::fromUtf8(ProgramName), QStringLiteral(SLEEP_ACCURACY_VERSION)));
    }
    if (!parser.positionalArguments().isEmpty()) {
        return UsageError(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));
    }

    QApplication application(argc, argv);
    QGuiApplication::setDesktopFileName(QString::fromUtf8(DesktopId));

    Form1 form;
    form.show();
    return QApplication::exec();
}
