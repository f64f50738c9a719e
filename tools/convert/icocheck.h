// A reader of any icon (.ico), cursor (.cur) or macOS icon (.icns) file, ours
// or anyone's: it lists the entries, and the defects (what a real reader
// fails on or draws wrongly) and notes (departures from convention that
// readers take, or that only some older readers do not) that the file has.
// The file's structure and each entry's pixels are read by the icon file
// reader (imaging/formats/iconfile.h) that the loader uses too; what is
// found and told is here, the .icns side in icnscheck.cpp, and an entry's
// image for the preview sheet and --extract is decodeEntry()
// (checkedentry.h).
//
// Its work is bounded by the file's size whatever the directory claims: each
// kind of defect or note is told once, with how many more of its kind there
// are; entries whose records point at the same bytes are examined once; the
// pixels of an entry that overlaps another are not examined (the overlap is
// its defect), a PNG entry (or JPEG 2000 element) larger than kMaxDecodedSide
// on a side is not decoded, and the entries past kMaxDecodedPixelsPerFile are
// counted in a note, not decoded.
#pragma once

#include "tools/convert/checkedentry.h"

#include <QByteArray>
#include <QString>

namespace mozario::convert {

// Reads the bytes of an icon, cursor or .icns file. `fileName`, when given, is
// compared with the file's type: an icon named .cur or a cursor named .ico is
// a defect; a file named .icns too short to say what it is is an .icns file
// cut short. Never throws on bad input.
IconCheck checkIconFile(const QByteArray& bytes, const QString& fileName = {});

// checkIconFile() without examining any pixel: the entries as it lists them,
// and what the directory and the entries' headers show (for the preview
// sheet and --extract, which decode the entries they need themselves);
// `fileName` tells only a short .icns file.
IconCheck checkIconStructure(const QByteArray& bytes, const QString& fileName = {});

// The report of one file, in Japanese, ending with a line that says whether it
// has defects.
QString checkReport(const QString& path, const IconCheck& check);

} // namespace mozario::convert
