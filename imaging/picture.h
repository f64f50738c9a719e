// Pictures: shared references to a bitmap, an icon or a rasterised vector
// picture. Copying a Picture copies the reference. An empty picture has
// Handle() 0; every other picture a distinct non-zero handle.
//
// A picture read in bands from a large file is not held whole: it keeps its
// size, its top-left region at full resolution and the stretches of the whole
// picture that the views draw; a region or a stretch it did not keep is read
// from the file again.
#pragma once

#include "encoder/color.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <QSize>

#include <cstdint>
#include <memory>
#include <vector>

namespace mozario::imaging {

class VectorDrawing;

class Picture {
public:
    enum class Type { None, Bitmap, Icon, Vector };

    Picture() = default; // the empty picture

    // `image` is converted to QImage::Format_ARGB32 (straight alpha).
    // Taken by value: pass a decoded image with std::move and it is converted
    // in place rather than copied.
    static Picture fromImage(QImage image, Type type = Type::Bitmap);

    // Where a picture that is not held whole came from, to be read again.
    class Source {
    public:
        virtual ~Source() = default;
        // The same picture keeping the region `topLeft` and the stretches
        // `stretches`; throws Failure when it cannot be read again as
        // it was (the file has changed, for one).
        virtual Picture reread(QSize topLeft, const std::vector<QSize>& stretches) const = 0;
        // Every pixel of the picture; throws as reread() does.
        virtual QImage readWhole() const = 0;
    };

    // A picture of `size` not held whole: its top-left region and stretches
    // of the whole picture (any sizes), all Format_ARGB32 or converted to it.
    static Picture fromParts(QSize size, QImage topLeft, std::vector<QImage> stretches,
                             std::shared_ptr<const Source> source, Type type = Type::Bitmap);

    // A vector picture: `image` is its rendering at its natural size, and
    // `drawing` the document read by Qt's renderer, kept so that it can be
    // drawn again at any size (imaging/vector.h); `notes` tell what reading
    // it left out.
    static Picture fromVector(QImage image, std::shared_ptr<const VectorDrawing> drawing, QStringList notes = {});

    std::uintptr_t Handle() const noexcept;
    Type type() const noexcept;
    bool isEmpty() const noexcept { return Handle() == 0; }

    int width() const noexcept;
    int height() const noexcept;

    // The pixels, Format_ARGB32. For an icon: alpha 0 exactly at the
    // transparent pixels (their colour bits are kept), 255 elsewhere.
    // A null QImage for the empty picture. A picture not held whole reads
    // its file whole for this (and holds it from then on; a null image if
    // that fails): the views draw through topLeft() and stretched(), which
    // never do.
    const QImage& image() const noexcept;

    // The document of a vector picture (SVG XML, as it is drawn); empty for
    // every other picture.
    const QByteArray& vectorDocument() const noexcept;
    // The drawing of a vector picture; nullptr for every other picture.
    const VectorDrawing* vectorDrawing() const noexcept;

    // What reading the picture left out or changed, in sentences for the
    // user (an SVG's references to other files, which are never read).
    const QStringList& notes() const noexcept;

    // True when image() is the whole picture.
    bool isWhole() const noexcept;

    // The part of the picture that falls on an area of `limit` laid on its
    // top-left corner.
    QImage topLeft(QSize limit) const;

    // The whole picture resampled to `size` (imaging/resample.h's stretch,
    // Format_ARGB32); a null image for an empty picture or size, or when
    // memory runs out. Throws Failure when a picture not held whole
    // cannot be read again for a stretch it did not keep.
    QImage stretched(QSize size) const;

private:
    struct Data;
    std::shared_ptr<const Data> m_d;
};

// Colour values <-> Qt.
ColorValue colorValueFromRgb(QRgb rgb) noexcept; // alpha ignored
QRgb rgbFromColorValue(ColorValue value) noexcept; // opaque

} // namespace mozario::imaging
