// The real programs run as a user runs them, for what only a whole process
// shows (what it prints on its error output).
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace mozario::test {

struct IdleRun {
    bool started = false;
    bool wentIdle = false; // false: it ended by itself or never settled
    QString errorOutput;
};

// Starts `program` with `arguments` and `environment`, waits until it has used
// no processor time for a while (start-up and the work it was given are done
// and its event loop waits), then ends it with SIGTERM, as a window that has no
// way to quit by itself is ended. Gives up after `timeoutMs`.
IdleRun runUntilIdle(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                     int timeoutMs = 60000);

} // namespace mozario::test
