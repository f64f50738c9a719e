// mozario-convert --extract DIR: every image of the icon, cursor and .icns
// files named written to DIR as a PNG with straight alpha (a bitmap's AND
// mask applied, an .icns legacy image's mask too), named by the file, the
// size, the depth and the kind; a cursor's hot spot goes into the PNG's text
// chunk "hotspot" as "X,Y".
#pragma once

#include "tools/convert/icocheck.h"
#include "tools/convert/options.h"

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QString>

#include <optional>

class QTextStream;

namespace mozario::convert {

// The name of an entry's PNG: "NAME-WxH-Dbit-KIND.png", NAME the file's name
// less its extension, W x H the image's own size, D the entry's depth and
// KIND "bmp" or "png" (an icon), "cur" or "cur-png" (a cursor) or the .icns
// type.
QString extractedName(const QString& filePath, const IconCheck& check, const CheckedEntry& entry, const QImage& image);

// The PNG of a decoded entry, 8-bit RGBA with straight alpha, with the hot
// spot in its "hotspot" text; throws imaging::Failure when it cannot be made.
QByteArray extractedPng(const QImage& image, std::optional<QPoint> hotSpot);

// Takes every file of line.pictures apart into *line.extract: the PNGs
// written to `out`, what could not be taken to `err`, then the summary.
// kExitConverted when every image of every file was written, else
// kExitSomeFailed.
int runExtract(const CommandLine& line, QTextStream& out, QTextStream& err);

} // namespace mozario::convert
