// The one way every layer above the encoder reports a failure: a Failure
// thrown into the caller, with a short Japanese reason (a picture that cannot
// be read, a file that cannot be written, a target the converter refuses, a
// dialog closed without a choice). Handlers that trap failures catch it;
// nothing below the program's entry ever ends the program.
#pragma once

#include <QString>

#include <stdexcept>

namespace mozario::imaging {

class Failure : public std::runtime_error {
public:
    enum class Kind {
        Failed, // anything else (file unreadable, write failed, ...)
        Cancelled, // a dialog was closed without a choice (CancelError)
    };

    explicit Failure(const QString& reason, Kind kind = Kind::Failed)
        : std::runtime_error(reason.toStdString()),
          m_reason(reason),
          m_kind(kind)
    {}

    // A short Japanese description for the user.
    const QString& reason() const noexcept { return m_reason; }
    Kind kind() const noexcept { return m_kind; }
    bool cancelled() const noexcept { return m_kind == Kind::Cancelled; }

private:
    QString m_reason;
    Kind m_kind;
};

// Throws a Failure (Kind::Failed) with `reason`.
[[noreturn]] inline void fail(const QString& reason)
{
    throw Failure(reason);
}

} // namespace mozario::imaging
