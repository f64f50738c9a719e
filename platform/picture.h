// Pictures: shared references to a bitmap, an icon or a rasterised vector
// picture. Copying a Picture copies the reference. An empty picture has
// Handle() 0; every other picture a distinct non-zero handle.
#pragma once

#include "encoder/color.h"

#include <QImage>
#include <QString>
#include <QStringList>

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

// LoadPicture(): the empty picture.
Picture LoadPicture();

// LoadPicture(path): reads a picture file. BMP, GIF (first frame), JPEG, PNG,
// ICO (its largest image), WebP, TIFF, TGA, SVG (at its natural size) through
// Qt's readers with EXIF orientation applied, and PSD (the composite image).
// Throws PlatformError for a missing, unreadable or unsupported file, a folder,
// or a picture too large. An empty path also fails.
Picture LoadPicture(const QString& path);

// Allocation limit given to Qt's image readers, in MiB, and the largest
// picture accepted, in pixels.
inline constexpr int kImageAllocationLimitMiB = 1024;
inline constexpr qint64 kMaxPicturePixels = 200'000'000;

// Colour values <-> Qt.
ColorValue colorValueFromRgb(QRgb rgb) noexcept;   // alpha ignored
QRgb rgbFromColorValue(ColorValue value) noexcept;  // opaque

// The clipboard.
namespace Clipboard {
// Format 2 is the bitmap format: true exactly when the system clipboard offers
// an image. Other formats are never present.
inline constexpr int vbCFBitmap = 2;
bool GetFormat(int format);
// The clipboard's image as a picture; throws PlatformError if there is none.
Picture GetData();
} // namespace Clipboard

// The command line as a Windows-style launcher would pass it: each argument in
// double quotes, joined by one blank; empty without arguments.
QString commandLineFromArguments(const QStringList& arguments);
// What Command() returns; set once by the program's entry (and by tests).
void setCommandLineArguments(const QStringList& arguments);
QString Command();

} // namespace mozario::platform
