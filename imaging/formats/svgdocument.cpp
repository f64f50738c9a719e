#include "imaging/formats/svgdocument.h"

#include "imaging/bands/pngreader.h"
#include "imaging/failure.h"
#include "imaging/formats/png.h"
#include "imaging/reasons.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <zlib.h>

#include <climits>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace mozario::imaging::detail {

namespace {

constexpr qint64 kMaxSvgMiB = kMaxSvgBytes >> 20;

QString fileTooLarge()
{
    return QStringLiteral(u"SVG ファイルが大きすぎます（%1 MiB まで）").arg(kMaxSvgMiB);
}

QString expandsTooLarge()
{
    return QStringLiteral(u"SVG が大きすぎます（展開すると %1 MiB を超えます）").arg(kMaxSvgMiB);
}

QString tooManyElements()
{
    return QStringLiteral(u"SVG の要素が多すぎます（%1 個まで）").arg(kMaxSvgElements);
}

QString embeddedTooLarge()
{
    return QStringLiteral(u"SVG に埋め込まれた画像が大きすぎます（合わせて %1 画素まで）").arg(kMaxSvgEmbeddedPixels);
}

QString sizeTooLarge(const QString& size)
{
    return QStringLiteral(u"SVG の大きさ（%1）が大きすぎます").arg(size);
}

// A value from the document as a note shows it: no control or direction
// characters reach the terminal, and a long one is cut.
QString shown(QStringView value)
{
    constexpr qsizetype kLongest = 80;
    QString text;
    for (const QChar c : value.left(kLongest)) {
        const bool hidden = c.category() == QChar::Other_Control || c.category() == QChar::Other_Format
            || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
        text += hidden ? QChar(QChar::ReplacementCharacter) : c;
    }
    if (value.size() > kLongest)
        text += QStringLiteral(u"…");
    return text;
}

// An SVGZ file's bytes inflated as Qt's renderer inflates them: gzip members
// one after another, a stream cut short taken as far as it goes, and the
// start of the XML looked at as the renderer looks at it. Nothing for bytes
// that are no such stream (the renderer draws nothing of them); throws
// Failure past kMaxSvgBytes.
std::optional<QByteArray> inflateSvgz(const QByteArray& compressed)
{
    z_stream stream{};
    if (inflateInit2(&stream, MAX_WBITS + 16) != Z_OK)
        fail(reasons::outOfMemory());
    const auto end = qScopeGuard([&stream] { inflateEnd(&stream); });
    // The bytes are no more than kMaxSvgBytes, well within zlib's counts.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.constData()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    constexpr qsizetype kChunk = qsizetype{1} << 16;
    QByteArray xml;
    for (;;) {
        if (xml.size() > kMaxSvgBytes)
            fail(expandsTooLarge());
        const qsizetype had = xml.size();
        xml.resize(had + kChunk);
        stream.next_out = reinterpret_cast<Bytef*>(xml.data() + had);
        stream.avail_out = static_cast<uInt>(kChunk);
        const int result = inflate(&stream, Z_NO_FLUSH);
        const bool filled = stream.avail_out == 0;
        xml.resize(had + kChunk - static_cast<qsizetype>(stream.avail_out));
        if (result == Z_MEM_ERROR)
            fail(reasons::outOfMemory());
        if (result == Z_STREAM_END) {
            // Another member may follow.
            if (stream.avail_in == 0 || inflateReset(&stream) != Z_OK)
                break;
            continue;
        }
        if (result == Z_BUF_ERROR || (result == Z_OK && !filled && stream.avail_in == 0))
            break; // cut short: what came so far
        if (result != Z_OK)
            return std::nullopt;
    }
    if (xml.size() > kMaxSvgBytes)
        fail(expandsTooLarge());
    const QByteArray head = xml.left(16);
    if (!head.contains("<?xml") && !head.contains("<svg") && !head.contains("<!--") && !head.contains("<!DOCTYPE svg"))
        return std::nullopt;
    return xml;
}

// A length as Qt's renderer reads the root's width and height: the number
// it starts with, in the unit it ends with (in lower case; points and picas
// taken as pixels, as the renderer takes them there; any other ending too).
struct Length {
    bool present = false;
    bool percent = false;
    bool number = false;
    double pixels = 0.0;
};

// The number that `text` starts with, as many characters of it as make one
// (no "inf" or "nan", which Qt's renderer does not read as numbers either);
// infinite when it is too large for a double.
std::optional<double> leadingNumber(QStringView text, qsizetype& used)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    qsizetype digits = 0;
    while (i < n && text[i].isDigit() && text[i].unicode() < 128) {
        ++i;
        ++digits;
    }
    if (i < n && text[i] == u'.') {
        ++i;
        while (i < n && text[i].isDigit() && text[i].unicode() < 128) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return std::nullopt;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        // An exponent without digits ("3em") is no number to the renderer.
        qsizetype j = i + 1;
        if (j < n && (text[j] == u'+' || text[j] == u'-'))
            ++j;
        const qsizetype exponent = j;
        while (j < n && text[j].isDigit() && text[j].unicode() < 128)
            ++j;
        if (j == exponent)
            return std::nullopt;
        i = j;
    }
    used = i;
    bool ok = false;
    const double value = text.left(i).toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return text[0] == u'-' ? -HUGE_VAL : HUGE_VAL;
    return value;
}

Length lengthOf(QStringView attribute)
{
    Length length;
    const QStringView text = attribute.trimmed();
    if (text.isEmpty())
        return length;
    length.present = true;
    qsizetype used = 0;
    const std::optional<double> value = leadingNumber(text, used);
    if (!value)
        return length;
    length.number = true;
    double factor = 1.0;
    if (text.endsWith(u'%'))
        length.percent = true;
    else if (text.endsWith(u"mm"))
        factor = 3.543307;
    else if (text.endsWith(u"cm"))
        factor = 35.43307;
    else if (text.endsWith(u"in"))
        factor = 90.0;
    length.pixels = *value * factor;
    return length;
}

bool beyondAnyPicture(double pixels)
{
    return !std::isfinite(pixels) || std::abs(pixels) > double{INT_MAX};
}

bool usableSide(double pixels)
{
    return !beyondAnyPicture(pixels) && pixels > 0.0;
}

// The width and height of a viewBox ("min-x min-y width height").
std::optional<QSizeF> viewBoxSize(QStringView attribute)
{
    QStringView rest = attribute.trimmed();
    double numbers[4] = {};
    for (double& number : numbers) {
        while (!rest.isEmpty() && (rest.front().isSpace() || rest.front() == u','))
            rest = rest.mid(1);
        qsizetype used = 0;
        const std::optional<double> value = leadingNumber(rest, used);
        if (!value)
            return std::nullopt;
        number = *value;
        rest = rest.mid(used);
    }
    return QSizeF(numbers[2], numbers[3]);
}

// What a document refers to outside itself, what was left out, and the notes
// that tell of them.
struct Findings {
    QStringList references; // the first few, as shown
    QSet<QString> seen;
    qint64 referenceCount = 0;
    qint64 imagesOfUnknownSize = 0;
    qint64 brokenImages = 0;
    qint64 svgImagesLeftOut = 0;
    QStringList sizeNotes;

    void addReference(QStringView target)
    {
        constexpr qsizetype kNamed = 3;
        const QString key = target.toString();
        if (seen.contains(key))
            return;
        seen.insert(key);
        ++referenceCount;
        if (references.size() < kNamed)
            references.append(shown(target));
    }

    QStringList notes() const
    {
        QStringList notes = sizeNotes;
        if (referenceCount > 0) {
            QString named = references.join(QStringLiteral(u"、"));
            if (referenceCount > references.size())
                named += QStringLiteral(u" ほか %1 件").arg(referenceCount - references.size());
            notes.append(
                QStringLiteral(u"SVG が参照している外部のファイルや URL は読まずに描きました（%1）").arg(named));
        }
        if (imagesOfUnknownSize > 0)
            notes.append(
                QStringLiteral(u"SVG に埋め込まれた画像のうち、大きさを前もって読めない %1 個は描きませんでした")
                    .arg(imagesOfUnknownSize));
        if (brokenImages > 0)
            notes.append(
                QStringLiteral(u"SVG に埋め込まれた画像のうち、壊れていて読めない %1 個は描きませんでした").arg(brokenImages));
        if (svgImagesLeftOut > 0)
            notes.append(
                QStringLiteral(u"SVG に埋め込まれた SVG のうち、入れ子が深すぎるか読めない %1 個は描きませんでした")
                    .arg(svgImagesLeftOut));
        return notes;
    }
};

// What a document and those embedded in it may take together.
struct Budget {
    qint64 characters = 0; // text and attribute values, entities expanded
    qint64 elements = 0;
    qint64 embeddedPixels = 0;

    void addCharacters(qint64 count)
    {
        characters += count;
        if (characters > kMaxSvgBytes)
            fail(expandsTooLarge());
    }
    void addPixels(QSize size)
    {
        embeddedPixels += qint64{size.width()} * size.height();
        if (embeddedPixels > kMaxSvgEmbeddedPixels)
            fail(embeddedTooLarge());
    }
};

// What the first pass decided, for the second to write.
struct Choices {
    enum class Image { Keep, Drop, Replace };
    struct EmbeddedImage {
        Image choice = Image::Keep;
        QString value; // Image::Replace: the data: URI written instead
    };
    std::vector<EmbeddedImage> images; // the <image> data: URIs in document order
    bool dropRootSize = false;
    bool rewrite = false;
};

// A document that is no well-formed XML where Qt's renderer reads it.
struct NotXml {};

bool isHref(QStringView qualifiedName)
{
    return qualifiedName.compare(u"href", Qt::CaseInsensitive) == 0
        || qualifiedName.endsWith(u":href", Qt::CaseInsensitive);
}

SvgDocument makeSafeAt(const QByteArray& xml, int depth, Budget& budget, Findings& findings);

// One pass through a document as Qt's renderer reads it: looking (no
// writer), or writing it anew as the look decided (with a writer).
class DocumentPass {
public:
    DocumentPass(const QByteArray& xml, int depth, Budget& budget, Findings& findings, Choices& choices)
        : m_xml(xml),
          m_depth(depth),
          m_budget(budget),
          m_findings(findings),
          m_choices(choices)
    {}

    void look() { run(nullptr); }
    void write(QXmlStreamWriter& writer) { run(&writer); }
    QSize size() const noexcept { return m_size; }

private:
    void run(QXmlStreamWriter* writer)
    {
        m_writer = writer;
        QXmlStreamReader reader(m_xml);
        // As Qt's renderer reads it: names as written, prefixes undeclared
        // or not.
        reader.setNamespaceProcessing(false);
        // The elements open, each told by whether it is a <style>.
        std::vector<bool> open;
        while (!reader.atEnd()) {
            switch (reader.readNext()) {
            case QXmlStreamReader::StartDocument:
                if (m_writer)
                    m_writer->writeStartDocument();
                break;
            case QXmlStreamReader::StartElement:
                startElement(reader);
                open.push_back(reader.name() == u"style");
                break;
            case QXmlStreamReader::EndElement:
                if (m_writer)
                    m_writer->writeEndElement();
                if (!open.empty())
                    open.pop_back();
                // Qt's renderer reads no further than the first </svg>.
                if (reader.name() == u"svg") {
                    if (m_writer)
                        m_writer->writeEndDocument();
                    return;
                }
                break;
            case QXmlStreamReader::Characters:
                if (!m_writer) {
                    m_budget.addCharacters(reader.text().size());
                    if (!open.empty() && open.back())
                        noteStyleReferences(reader.text());
                } else if (!open.empty()) {
                    if (reader.isCDATA())
                        m_writer->writeCDATA(reader.text().toString());
                    else
                        m_writer->writeCharacters(reader.text().toString());
                }
                break;
            case QXmlStreamReader::ProcessingInstruction:
                if (!m_writer)
                    processingInstruction(reader);
                break;
            default:
                // The DTD (its entities are expanded where they are used),
                // comments and entity references that nothing resolves: the
                // renderer draws none of them, and a document written anew
                // leaves them out.
                break;
            }
        }
        if (reader.hasError())
            throw NotXml{};
        if (m_writer)
            m_writer->writeEndDocument();
    }

    void startElement(const QXmlStreamReader& reader)
    {
        const QStringView name = reader.name();
        const QXmlStreamAttributes attributes = reader.attributes();
        const bool root = !m_seenRoot;
        m_seenRoot = true;
        if (!m_writer) {
            if (++m_budget.elements > kMaxSvgElements)
                fail(tooManyElements());
            for (const QXmlStreamAttribute& attribute : attributes)
                m_budget.addCharacters(attribute.value().size());
            if (root)
                readRootSize(attributes);
        }
        if (m_writer)
            m_writer->writeStartElement(reader.qualifiedName().toString());
        for (const QXmlStreamAttribute& attribute : attributes) {
            const QStringView qualified = attribute.qualifiedName();
            if (root && m_choices.dropRootSize && (qualified == u"width" || qualified == u"height"))
                continue;
            QString value = attribute.value().toString();
            if (isHref(qualified) && name != u"a") {
                const QString target = value.trimmed();
                if (target.startsWith(u'#')) {
                    // Inside the document.
                } else if (target.startsWith(u"data:")) {
                    // Qt's renderer decodes the data: URI of an <image>'s
                    // xlink:href; any other it leaves.
                    if (name == u"image" && qualified == u"xlink:href") {
                        const Choices::EmbeddedImage image
                            = m_writer ? m_choices.images.at(m_nextImage++) : chooseImage(target);
                        if (!m_writer)
                            m_choices.images.push_back(image);
                        if (image.choice == Choices::Image::Drop)
                            continue;
                        if (image.choice == Choices::Image::Replace)
                            value = image.value;
                    }
                } else {
                    if (!m_writer) {
                        m_findings.addReference(target);
                        m_choices.rewrite = true;
                    }
                    continue;
                }
            } else if (!m_writer && value.contains(u"url(")) {
                noteStyleReferences(value);
            }
            if (m_writer)
                m_writer->writeAttribute(qualified.toString(), value);
        }
    }

    // The root's size as Qt's renderer takes it: its width and height, or
    // else its viewBox's; a length past any picture gives way to the
    // viewBox, or the document is refused.
    void readRootSize(const QXmlStreamAttributes& attributes)
    {
        const QStringView widthText = attributes.value(QLatin1String("width"));
        const QStringView heightText = attributes.value(QLatin1String("height"));
        const QStringView viewBoxText = attributes.value(QLatin1String("viewBox"));
        const Length width = lengthOf(widthText);
        const Length height = lengthOf(heightText);
        const std::optional<QSizeF> viewBox = viewBoxText.isEmpty() ? std::nullopt : viewBoxSize(viewBoxText);
        const bool viewBoxUsable = viewBox && usableSide(viewBox->width()) && usableSide(viewBox->height());
        // A side in pixels: a percentage is of the viewBox's side, as Qt's
        // renderer takes it.
        auto pixels = [&](const Length& length, double viewBoxSide) -> std::optional<double> {
            if (!length.present || !length.number || (length.percent && !viewBoxUsable))
                return std::nullopt;
            return length.percent ? length.pixels * 0.01 * viewBoxSide : length.pixels;
        };
        const std::optional<double> w = pixels(width, viewBoxUsable ? viewBox->width() : 0.0);
        const std::optional<double> h = pixels(height, viewBoxUsable ? viewBox->height() : 0.0);
        if ((w && beyondAnyPicture(*w)) || (h && beyondAnyPicture(*h))) {
            const QString given = shown(widthText) + QStringLiteral(u"×") + shown(heightText);
            if (!viewBoxUsable)
                fail(sizeTooLarge(given));
            m_size = viewBox->toSize();
            m_choices.dropRootSize = true;
            m_choices.rewrite = true;
            m_findings.sizeNotes.append(
                QStringLiteral(
                    u"SVG の幅と高さ（%1）は画像にできない大きさなので、viewBox の大きさ（%2×%3）で描きました")
                    .arg(given)
                    .arg(m_size.width())
                    .arg(m_size.height()));
            return;
        }
        if (w && h && usableSide(*w) && usableSide(*h)) {
            m_size = QSize(static_cast<int>(*w), static_cast<int>(*h));
            return;
        }
        if (viewBoxUsable) {
            m_size = viewBox->toSize();
            return;
        }
        if (viewBox && (beyondAnyPicture(viewBox->width()) || beyondAnyPicture(viewBox->height())))
            fail(sizeTooLarge(QStringLiteral(u"viewBox ") + shown(viewBoxText)));
    }

    // The embedded image of the data: URI `target` (an <image>'s), as Qt's
    // renderer finds it: base64 after the last "base64,", in any format
    // Qt's readers know by its contents.
    Choices::EmbeddedImage chooseImage(const QString& target)
    {
        const qsizetype base64 = target.lastIndexOf(u"base64,");
        if (base64 < 0)
            return {}; // the renderer draws nothing of it
        const QByteArray data = QByteArray::fromBase64(QStringView(target).mid(base64 + 7).toLatin1());
        // A PNG is read by the program's own PNG reader: Qt's leaves libpng
        // to tell a broken one on the process's error output.
        if (hasPngSignature(data))
            return choosePng(data);
        QBuffer buffer;
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        const QByteArray format = reader.format();
        if (format.isEmpty())
            return {}; // no format that the renderer could decode
        if (format == "svg" || format == "svgz")
            return chooseEmbeddedSvg(data);
        QSize size = reader.size();
        if (format == "ico" || format == "cur" || format == "icns") {
            // An icon file's directory may claim another size than the image
            // in it holds (a PNG entry of any size): that image is read, as
            // the renderer reads it (within Qt's allocation limit), to know.
            QImage image;
            if (!reader.read(&image))
                return {}; // the renderer draws nothing of it either
            size = image.size();
        }
        if (!size.isValid() || size.isEmpty()) {
            ++m_findings.imagesOfUnknownSize;
            m_choices.rewrite = true;
            return {Choices::Image::Drop, {}};
        }
        m_budget.addPixels(size);
        return {};
    }

    // An embedded PNG: its size from its header, and, when it is small
    // enough to decode at once, decoded, so that one the renderer would draw
    // as nothing (its libpng telling why on the error output) is left out
    // with a note instead.
    Choices::EmbeddedImage choosePng(const QByteArray& data)
    {
        const std::optional<PngHeader> header = pngHeader(data);
        const QSize size = header ? pngHeaderSize(*header) : QSize();
        if (!size.isValid() || size.isEmpty()) {
            ++m_findings.imagesOfUnknownSize;
            m_choices.rewrite = true;
            return {Choices::Image::Drop, {}};
        }
        m_budget.addPixels(size);
        if (qint64{size.width()} * size.height() <= kMaxSvgCheckedImagePixels) {
            bool readable = false;
            try {
                readable = !decodePng(data).isNull();
            } catch (const Failure&) {
            } catch (const std::bad_alloc&) {
                readable = true; // not known to be broken: the renderer's to try
            }
            if (!readable) {
                ++m_findings.brokenImages;
                m_choices.rewrite = true;
                return {Choices::Image::Drop, {}};
            }
        }
        return {};
    }

    // An embedded SVG, which Qt's renderer draws at its own size with a
    // renderer of its own: made safe in turn.
    Choices::EmbeddedImage chooseEmbeddedSvg(const QByteArray& data)
    {
        const Choices::EmbeddedImage leftOut{Choices::Image::Drop, {}};
        if (m_depth + 1 >= kMaxSvgNesting) {
            ++m_findings.svgImagesLeftOut;
            m_choices.rewrite = true;
            return leftOut;
        }
        QByteArray xml = data;
        if (data.startsWith("\x1F\x8B")) {
            std::optional<QByteArray> inflated = inflateSvgz(data);
            if (!inflated)
                return {}; // the renderer inflates nothing of it
            xml = *std::move(inflated);
        }
        SvgDocument embedded;
        try {
            embedded = makeSafeAt(xml, m_depth + 1, m_budget, m_findings);
        } catch (const NotXml&) {
            // Left out: the renderer would read it up to its fault, and
            // draw nothing. (The limits hold for the whole picture.)
            ++m_findings.svgImagesLeftOut;
            m_choices.rewrite = true;
            return leftOut;
        }
        if (!embedded.size.isValid() || embedded.size.isEmpty()) {
            ++m_findings.imagesOfUnknownSize;
            m_choices.rewrite = true;
            return leftOut;
        }
        m_budget.addPixels(embedded.size);
        if (!embedded.rewritten)
            return {};
        m_choices.rewrite = true;
        return {Choices::Image::Replace,
                QStringLiteral("data:image/svg+xml;base64,") + QString::fromLatin1(embedded.xml.toBase64())};
    }

    // An xml-stylesheet instruction that names a style sheet: Qt's renderer
    // reads that file from the working folder.
    void processingInstruction(const QXmlStreamReader& reader)
    {
        if (reader.processingInstructionTarget().compare(u"xml-stylesheet", Qt::CaseInsensitive) != 0)
            return;
        static const QRegularExpression href(QString::fromLatin1(R"re(href\s*=\s*(?:"([^"]*)"|'([^']*)'))re"));
        const QRegularExpressionMatch match = href.match(reader.processingInstructionData());
        if (!match.hasMatch())
            return;
        m_findings.addReference(match.hasCaptured(1) ? match.capturedView(1) : match.capturedView(2));
        m_choices.rewrite = true;
    }

    // Outside files named by url() or @import in a style or an attribute:
    // Qt's renderer takes url() for an id of the document and imports no
    // style sheet, so they stay, unread, and are named.
    void noteStyleReferences(QStringView text)
    {
        static const QRegularExpression references(QString::fromLatin1(
            R"re(url\(\s*(?:"([^"]*)"|'([^']*)'|([^)]*))\s*\)|@import\s+(?!url\()(?:"([^"]*)"|'([^']*)'|([^\s;"']+)))re"));
        QRegularExpressionMatchIterator matches = references.globalMatch(text);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            QStringView target;
            for (int group = 1; group <= 6 && target.isNull(); ++group)
                if (match.hasCaptured(group))
                    target = match.capturedView(group);
            target = target.trimmed();
            if (!target.isEmpty() && !target.startsWith(u'#') && !target.startsWith(u"data:"))
                m_findings.addReference(target);
        }
    }

    const QByteArray& m_xml;
    const int m_depth;
    Budget& m_budget;
    Findings& m_findings;
    Choices& m_choices;
    QXmlStreamWriter* m_writer = nullptr;
    bool m_seenRoot = false;
    std::size_t m_nextImage = 0;
    QSize m_size;
};

SvgDocument makeSafeAt(const QByteArray& xml, int depth, Budget& budget, Findings& findings)
{
    Choices choices;
    DocumentPass look(xml, depth, budget, findings, choices);
    look.look();
    SvgDocument document;
    document.size = look.size();
    if (!choices.rewrite) {
        document.xml = xml;
        return document;
    }
    QXmlStreamWriter writer(&document.xml);
    DocumentPass(xml, depth, budget, findings, choices).write(writer);
    document.rewritten = true;
    return document;
}

} // namespace

QString svgUnreadableReason()
{
    return reasons::unreadable(QCoreApplication::translate("QImageReader", "Unable to read image data"));
}

QByteArray readSvgXml(QIODevice& file, bool compressed)
{
    if (file.size() > kMaxSvgBytes)
        fail(fileTooLarge());
    if (!file.seek(0))
        fail(reasons::cannotReadFile(file.errorString()));
    const QByteArray bytes = file.read(kMaxSvgBytes + 1);
    if (bytes.size() > kMaxSvgBytes)
        fail(fileTooLarge());
    if (auto* const device = qobject_cast<QFileDevice*>(&file); device && device->error() != QFileDevice::NoError)
        fail(reasons::cannotReadFile(device->errorString()));
    // As Qt's renderer reads an SVGZ file: inflated when it starts as gzip.
    if (!compressed || !bytes.startsWith("\x1F\x8B"))
        return bytes;
    std::optional<QByteArray> xml = inflateSvgz(bytes);
    if (!xml)
        fail(svgUnreadableReason());
    return *std::move(xml);
}

SvgDocument makeSvgSafe(const QByteArray& xml)
{
    Budget budget;
    Findings findings;
    SvgDocument document;
    try {
        document = makeSafeAt(xml, 0, budget, findings);
    } catch (const NotXml&) {
        fail(svgUnreadableReason());
    }
    document.notes = findings.notes();
    document.elements = budget.elements;
    document.embeddedPixels = budget.embeddedPixels;
    return document;
}

} // namespace mozario::imaging::detail
