// Saving pictures and writing files. Every write is atomic: the bytes go to a
// temporary file beside the target, which replaces the target only once it is
// complete, so a failed write leaves neither a partial nor a damaged file.
#pragma once

#include <QByteArray>
#include <QString>

namespace mozario::imaging {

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

} // namespace mozario::imaging
