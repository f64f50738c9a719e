// Pictures: shared references to a bitmap, an icon or a rasterised vector
// picture. Copying a Picture copies the reference. An empty picture has
// Handle() 0; every other picture a distinct non-zero handle.
#pragma once

#include "encoder/color.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>

namespace mozario::platform {

class Picture {
public:
    enum class Type { None, Bitmap, Icon, Vector };

    Picture() = default;   // the empty picture

    // `image` is converted to QImage::Format_ARGB32 (straight alpha).
    // Taken by value: pass a decoded image with std::move and it is converted
    // in place rather than copied.
    static Picture fromImage(QImage image, Type type = Type::Bitmap);

    std::uintptr_t Handle() const noexcept;
    Type type() const noexcept;
    bool isEmpty() const noexcept { return Handle() == 0; }

    int width() const noexcept;
    int height() const noexcept;

    // The pixels, Format_ARGB32. For an icon: alpha 0 exactly at the
    // transparent pixels (their colour bits are kept), 255 elsewhere.
    // A null QImage for the empty picture.
    const QImage& image() const noexcept;

private:
    struct Data;
    std::shared_ptr<const Data> m_d;
};

// Colour values <-> Qt.
ColorValue colorValueFromRgb(QRgb rgb) noexcept;   // alpha ignored
QRgb rgbFromColorValue(ColorValue value) noexcept;  // opaque

} // namespace mozario::platform
