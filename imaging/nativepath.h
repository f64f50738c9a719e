// File names as the system keeps them. A name is bytes and need not be UTF-8
// (one copied from an old disk may be Shift_JIS). Inside the program a name is
// a QString made by pathFromNative(): valid UTF-8 is decoded as usual, and
// each byte of a sequence that does not decode is kept as the code unit
// U+DC00 + byte (U+DC80 to U+DCFF), a lone low surrogate, which no valid UTF-8
// decodes to; nativePath() gives the very bytes back. Every name handed to the system
// goes through nativePath() (never QFile::encodeName(), which turns such a
// byte into U+FFFD), so that imaging/filesystem.h opens, looks at and makes
// files by their exact bytes.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace mozario::imaging {

// The name whose bytes are `bytes`, losslessly (see above).
QString pathFromNative(QByteArrayView bytes);

// The bytes of the name `path` (made by pathFromNative() or typed in).
QByteArray nativePath(QStringView path);

// `text` (a name, or a message that names files) as it is shown to the user:
// each byte that is no UTF-8 as \xHH, everything else as it is. Text without
// such bytes comes back unchanged.
QString displayPath(QStringView text);

} // namespace mozario::imaging
