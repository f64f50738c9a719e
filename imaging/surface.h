// A drawing surface: the persistent image of a picture box, without any widget,
// so that the window's views and the command-line converter draw alike.
//
// The surface is `units` x `units` scale units of `unitPixels` pixels each, its
// origin at the top-left. Its persistent image is the back colour, the
// background picture drawn unscaled from the top-left, and whatever has been
// drawn on top since the background was set or the surface was cleared.
#pragma once

#include "encoder/color.h"
#include "imaging/picture.h"

#include <QImage>

namespace mozario::imaging {

class Surface {
public:
    Surface(int units, int unitPixels, ColorValue backColor);

    int units() const noexcept { return m_units; }
    int unitPixels() const noexcept { return m_unitPixels; }
    int pixelWidth() const noexcept { return m_units * m_unitPixels; }
    int pixelHeight() const noexcept { return m_units * m_unitPixels; }

    float ScaleWidth() const noexcept { return static_cast<float>(m_units); }
    float ScaleHeight() const noexcept { return static_cast<float>(m_units); }

    // Setting the back colour or the background picture erases the drawings.
    ColorValue BackColor() const noexcept { return m_backColor; }
    void setBackColor(ColorValue color);
    const mozario::imaging::Picture& Picture() const noexcept { return m_picture; }
    void setPicture(const mozario::imaging::Picture& picture);

    // Draws the whole picture stretched into the rectangle (x, y, w, h), given
    // in scale units, composited over what lies beneath. Shrinking averages the
    // covered area in linear light; enlarging repeats pixels.
    void PaintPicture(const mozario::imaging::Picture& picture, float x, float y, float w, float h);

    // Erases the drawings: back colour plus background picture.
    void Cls();

    // The colour value of the persistent image at (x, y) in scale units
    // (floored to a pixel), or -1 outside the drawing area.
    ColorValue Point(float x, float y) const noexcept;

    // The persistent image as a bitmap picture of pixelWidth() x pixelHeight().
    mozario::imaging::Picture Image() const;

    // The persistent image itself, Format_RGB32.
    const QImage& persistentImage() const noexcept { return m_image; }

private:
    void resetImage();

    int m_units;
    int m_unitPixels;
    ColorValue m_backColor;
    mozario::imaging::Picture m_picture;
    QImage m_image;
};

} // namespace mozario::imaging
