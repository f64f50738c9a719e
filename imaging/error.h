// The one way the platform layer reports a failure: a PlatformError thrown
// into the caller. Handlers that trap failures catch it; nothing in this layer
// ever ends the program.
#pragma once

#include <QString>

#include <stdexcept>

namespace mozario::imaging {

class PlatformError : public std::runtime_error {
public:
    enum class Kind {
        Failed, // anything else (file unreadable, write failed, ...)
        Cancelled, // a dialog was closed without a choice (CancelError)
    };

    explicit PlatformError(const QString& reason, Kind kind = Kind::Failed)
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

// Throws a PlatformError (Kind::Failed) with `reason`.
[[noreturn]] inline void fail(const QString& reason)
{
    throw PlatformError(reason);
}

} // namespace mozario::imaging
