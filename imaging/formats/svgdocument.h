// SVG documents made safe to draw. Qt's SVG renderer opens the files that a
// document names (an <image>'s xlink:href, an xml-stylesheet instruction's
// href), from the working folder or from the document's own, and decodes
// every embedded image whatever its size; a picture must never bring in
// another file, and must hold no more than a picture may. So a document is
// read whole within limits (an SVGZ file inflated once), looked through in
// one streaming pass as Qt's renderer will read it (up to the first </svg>,
// where the renderer stops), and only when something in it has to go is it
// written anew without that:
// - References: data: URIs and references inside the document (#id) are
//   kept. Every other href (of any element but <a>, whose link is no part
//   of the drawing) and every xml-stylesheet instruction that names a style
//   sheet is taken out. url() and @import of outside files in styles stay,
//   as Qt's renderer resolves url() to the document's own ids only and
//   imports no style sheet; all of them are named in a note.
// - Embedded images (an <image>'s data: URI): each one's size is read from
//   its header before Qt's renderer decodes it (an icon file's from the
//   image it holds, whatever its directory claims), and their pixels
//   together may not pass kMaxSvgEmbeddedPixels. An embedded SVG is made
//   safe the same way, down to kMaxSvgNesting documents deep.
// - The root's width and height: a length that no picture can have (past
//   what an int holds, as 1e30) gives way to the viewBox's size, with a
//   note; without a usable viewBox the document is refused.
// - Limits: kMaxSvgBytes of XML (the file, or what an SVGZ file inflates
//   to; also what the document's entities expand to) and kMaxSvgElements
//   elements, embedded documents included.
// An ordinary document comes out as the very bytes it came in.
#pragma once

#include "imaging/readlimits.h"

#include <QByteArray>
#include <QIODevice>
#include <QSize>
#include <QStringList>

namespace mozario::imaging::detail {

inline constexpr qint64 kMaxSvgBytes = qint64{64} << 20;
inline constexpr qint64 kMaxSvgElements = 500'000;
inline constexpr qint64 kMaxSvgEmbeddedPixels = kMaxPicturePixels;
inline constexpr int kMaxSvgNesting = 4;
// Embedded images of at most this many pixels are decoded once while the
// document is made safe, so that a broken one is left out with a note.
inline constexpr qint64 kMaxSvgCheckedImagePixels = qint64{4096} * 4096;

struct SvgDocument {
    QByteArray xml; // what is drawn: the XML read unless `rewritten`
    bool rewritten = false;
    QStringList notes; // what was left out, for the user
    QSize size; // the root's width and height, or its viewBox's; invalid when neither tells
    qint64 elements = 0;
    qint64 embeddedPixels = 0;
};

// The XML of the SVG file `file`; `compressed` for SVGZ, inflated (when it
// starts as gzip) as Qt's renderer inflates it: members one after another, a
// stream cut short taken as far as it goes. Throws Failure past
// kMaxSvgBytes, or when the file cannot be read or inflated.
QByteArray readSvgXml(QIODevice& file, bool compressed);

// `xml` made safe to draw, as described above. Throws Failure past the
// limits, and for a document that is no well-formed XML before the point
// where Qt's renderer stops (which it would refuse, after having read what
// comes before).
SvgDocument makeSvgSafe(const QByteArray& xml);

// The reason for a document that Qt's renderer cannot read, as Qt's image
// reader gives it.
QString svgUnreadableReason();

} // namespace mozario::imaging::detail
