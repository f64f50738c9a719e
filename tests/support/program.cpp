#include "tests/support/program.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <optional>

namespace mozario::test {

namespace {

// The processor time (user and system, every thread) that process `pid` has
// used, in clock ticks; nothing once it is gone.
std::optional<long long> cpuTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    // The command name, in parentheses, may hold blanks: the fields counted
    // here come after its closing one. utime and stime are the 12th and 13th.
    const qsizetype end = line.lastIndexOf(") ");
    if (end < 0)
        return std::nullopt;
    const QList<QByteArray> fields = line.mid(end + 2).split(' ');
    if (fields.size() < 13)
        return std::nullopt;
    return fields[11].toLongLong() + fields[12].toLongLong();
}

constexpr int kPollMs = 50;
constexpr int kStillPolls = 8; // 0.4 s without a tick of processor time

} // namespace

IdleRun runUntilIdle(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                     int timeoutMs)
{
    IdleRun run;
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForStarted(timeoutMs))
        return run;
    run.started = true;
    QElapsedTimer timer;
    timer.start();
    std::optional<long long> last = cpuTicks(process.processId());
    int still = 0;
    while (last && still < kStillPolls && timer.elapsed() < timeoutMs) {
        if (process.waitForFinished(kPollMs))
            break;
        const std::optional<long long> now = cpuTicks(process.processId());
        still = now == last ? still + 1 : 0;
        last = now;
    }
    run.wentIdle = still >= kStillPolls && process.state() == QProcess::Running;
    if (process.state() == QProcess::Running) {
        process.terminate(); // SIGTERM
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
    run.errorOutput = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace mozario::test
