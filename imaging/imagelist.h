// The image list: holds 32x32 images and gives them back as icon pictures,
// transparent where a pixel equals MaskColor when UseMaskColor is set. The
// mask settings are applied when an icon is taken, so settings made after
// Add() govern the next ExtractIcon().
#pragma once

#include "encoder/color.h"
#include "imaging/picture.h"
#include "imaging/product.h"

#include <vector>

namespace mozario::imaging {

class ImageList;

class ListImage {
public:
    ListImage(const ImageList& list, Picture picture) : m_list(&list), m_picture(std::move(picture)) {}
    const mozario::imaging::Picture& Picture() const noexcept { return m_picture; }
    // A 32x32 icon picture of this image.
    mozario::imaging::Picture ExtractIcon() const;

private:
    const ImageList* m_list;
    mozario::imaging::Picture m_picture;
};

class ListImagesCollection {
public:
    explicit ListImagesCollection(const ImageList& list) : m_list(list) {}
    void Clear() { m_pictures.clear(); }
    // Adds a 32x32 picture as the last image; throws Failure otherwise.
    ListImage Add(const Picture& picture);
    int Count() const noexcept { return static_cast<int>(m_pictures.size()); }
    // One-based; throws Failure for an index outside 1..Count().
    ListImage operator()(int index) const;

private:
    const ImageList& m_list;
    std::vector<Picture> m_pictures;
};

class ImageList {
public:
    static constexpr int kImageSide = 32;

    ImageList() : m_listImages(*this) {}
    ImageList(const ImageList&) = delete;
    ImageList& operator=(const ImageList&) = delete;

    ListImagesCollection& ListImages() noexcept { return m_listImages; }
    const ListImagesCollection& ListImages() const noexcept { return m_listImages; }

    ColorValue MaskColor() const noexcept { return m_maskColor; }
    void setMaskColor(ColorValue color) noexcept { m_maskColor = color; }
    bool UseMaskColor() const noexcept { return m_useMaskColor; }
    void setUseMaskColor(bool use) noexcept { m_useMaskColor = use; }

private:
    ListImagesCollection m_listImages;
    ColorValue m_maskColor = kLightGrey;
    bool m_useMaskColor = true;
};

} // namespace mozario::imaging
