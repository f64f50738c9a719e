/*
 * Stores pictures of one fixed size and hands each out with a link to its list, through which
 * ExtractIcon reads the mask settings when it is called.
 */
#include "imaging/imagelist.h"
#include "imaging/reasons.h"

#include "imaging/failure.h"

namespace mozario::imaging {

ListImage ListImagesCollection::Add(const Picture& picture)
{
    if (picture.isEmpty())
        throw Failure(reasons::noImage());
    if (picture.width() != ImageList::kImageSide || picture.height() != ImageList::kImageSide)
        throw Failure(QStringLiteral(u"イメージの大きさが 32×32 ではありません"));
    m_pictures.push_back(picture);
    // The result holds its own Picture, so Clear() does not affect it, but it points to the list,
    // which must outlive any ExtractIcon call.
    return ListImage(m_list, picture);
}

ListImage ListImagesCollection::operator()(int index) const
{
    if (index < 1 || index > Count())
        throw Failure(QStringLiteral(u"イメージの番号が範囲外です"));
    return ListImage(m_list, m_pictures[static_cast<std::size_t>(index - 1)]);
}

mozario::imaging::Picture ListImage::ExtractIcon() const
{
    // The mask settings of this moment, not those of the time of Add().
    const bool useMask = m_list->UseMaskColor();
    const ColorValue mask = m_list->MaskColor() & 0xFFFFFF;

    QImage icon = m_picture.image().convertToFormat(QImage::Format_ARGB32);
    if (icon.isNull())
        throw Failure(reasons::noImage());
    for (int y = 0; y < icon.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(icon.scanLine(y));
        for (int x = 0; x < icon.width(); ++x) {
            // Alpha is dropped so that colour alone decides the match: 0x80FF0000 becomes
            // 0x00FF0000 when it equals the mask, and 0xFFFF0000 otherwise.
            const QRgb colour = row[x] & RGB_MASK;
            const bool transparent = useMask && colorValueFromRgb(colour) == mask;
            row[x] = transparent ? colour : colour | 0xff000000u;
        }
    }
    return mozario::imaging::Picture::fromImage(icon, mozario::imaging::Picture::Type::Icon);
}

} // namespace mozario::imaging
