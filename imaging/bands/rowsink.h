// Where the rows of a file read in bands go once its header is read: the
// stretches asked for and the top-left region kept, made of the rows as they
// are stored and turned to the picture's orientation at the end, and the
// worker pipeline that feeds them. Both banded readers (JPEG and PNG) decode
// into it.
#pragma once

#include "imaging/bands/pipeline.h"
#include "imaging/bands/streamedpicture.h"
#include "imaging/loadoptions.h"
#include "imaging/resample.h"

#include <QColorTransform>
#include <QImage>
#include <QRect>
#include <QSize>

#include <memory>
#include <optional>
#include <vector>

namespace mozario::imaging::detail {

class RowSink {
public:
    // A picture stored as `stored` and shown in `orientation`, keeping what
    // `options` asks for. `passLayouts`: the row layouts of an interlaced
    // file's passes, none for a file whose rows come whole and in order.
    // `toSrgb`: the transform of the file's colour space to sRGB, if its
    // pixels are not sRGB already. `opaque`: every pixel decoded has an
    // alpha of 255 (the file has no alpha), so that the stretches need not
    // look for transparent ones. `order`: how the decoder gives the pixels
    // (Rgba8888 only without `toSrgb`, which takes ARGB32 rows).
    RowSink(QSize stored, int orientation, const LoadOptions& options, const std::vector<RowLayout>& passLayouts,
            std::optional<QColorTransform> toSrgb, bool opaque, PixelOrder order = PixelOrder::Argb32);

    int bandRows() const noexcept { return m_pipeline->bandRows(); }

    Band& take() { return m_pipeline->take(); }

    // The band's rows are decoded: on to the pipeline, which prepares them
    // (prepare below) and adds them to the stretches.
    void submit(Band& band) { m_pipeline->submit(band); }

    StreamedPicture finish();

private:
    // The rows in sRGB, as the usual path converts the whole picture, and
    // their part of the region kept.
    void prepare(Band& band);

    QSize m_stored;
    int m_orientation;
    std::optional<QColorTransform> m_toSrgb;
    PixelOrder m_order;
    bool m_whole = false;
    QRect m_region;
    QImage m_kept;
    uchar* m_keptBits = nullptr;
    qsizetype m_keptStride = 0;
    std::vector<Stretch> m_stretches;
    std::unique_ptr<RowPipeline> m_pipeline;
};

} // namespace mozario::imaging::detail
