// Saving pictures and writing files. Every write is atomic: the bytes go to a
// temporary file beside the target, which replaces the target only once it is
// complete, so a failed write leaves neither a partial nor a damaged file.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace mozario::imaging {

// The reason of a write that failed with `error` (errno right after the
// failing call; 0 when unknown), in Japanese; `detail`, the system's own
// text, is looked at as well and shown only when the error is none of those
// known.
QString writeFailureReason(int error, const QString& detail);

// Writes `bytes` to `path`; throws Failure with a Japanese reason.
// The same as prepareWrite() followed by commit().
void writeFileAtomically(const QString& path, const QByteArray& bytes);

// An atomic write in two steps, so that the wait for the disk can be left to
// another thread: prepareWrite() checks the target and writes every byte to
// the temporary file; commit() flushes it to the disk and renames it over
// the target. A prepared write that is destroyed without being committed
// removes its temporary file and leaves the target as it was.
class PreparedWrite {
public:
    PreparedWrite() = default; // nothing to commit
    PreparedWrite(PreparedWrite&& other) noexcept;
    PreparedWrite& operator=(PreparedWrite&& other) noexcept;
    PreparedWrite(const PreparedWrite&) = delete;
    PreparedWrite& operator=(const PreparedWrite&) = delete;
    ~PreparedWrite();

    // Puts the file in the target's place; throws Failure with the
    // reason, the temporary file removed. Afterwards nothing is left to
    // commit (a second call does nothing).
    void commit();

private:
    friend PreparedWrite prepareWrite(const QString& path, const QByteArray& bytes);

    void discard() noexcept;

    int m_descriptor = -1; // the temporary file, written and not yet flushed
    QString m_temporary;
    QString m_target;
    // A character device is written in place, by commit().
    QString m_device;
    QByteArray m_deviceBytes;
};

// Checks `path` and writes `bytes` to a temporary file beside it; throws
// Failure with the reason writeFileAtomically() gives, nothing left.
PreparedWrite prepareWrite(const QString& path, const QByteArray& bytes);

// The name of a temporary file beside a target named `name`, as this process
// makes it: NAME.PID-N.tmp, N counting the process's temporaries from 0.
QString temporaryName(const QString& name, unsigned count);

// What a name that temporaryName() made says: the target's name and the
// process's id.
struct TemporaryName {
    QString target;
    qint64 process = 0;
};

// The parts of `name` if it is exactly a name that temporaryName() makes (the
// numbers in decimal without leading zeros); nothing for any other name.
std::optional<TemporaryName> temporaryNameParts(const QString& name);

// True if no process of the id `process` is running (kill(process, 0) fails
// with ESRCH); a process of another user's is running.
bool processGone(qint64 process);

// Removes the temporary files that processes no longer running (killed while
// they wrote) left beside `targets`: regular files named exactly as
// temporaryName() names one for a target, beside the file a link at the
// target leads to, as prepareWrite() puts them. Nothing else is touched; each
// folder is read once.
void removeDeadTemporaries(const QStringList& targets);

} // namespace mozario::imaging
