/*
 * Turns one picture into its output: the pictures are loaded with just what will be drawn of them,
 * the output is made in memory, and only then is anything written. convertPicture() stops at the
 * bytes of an icon file, while PictureConversion goes on through target checks, a memory
 * reservation and the write, taking its permissions from the Turn it is given. A failure becomes
 * the reason in that picture's Outcome, so it does not end the batch. Both ways share loadFor()
 * and loadSources().
 */
#include "tools/convert/conversion.h"

#include "imaging/estimate.h"
#include "imaging/failure.h"
#include "imaging/files.h"
#include "imaging/reasons.h"
#include "making/iconmaking.h"
#include "tools/convert/outputs.h"

#include <new>

namespace mozario::convert {

namespace {

// A picture loaded keeping what `choices` draw of it: its size, told by its
// header, gives the stretches that a fitted view draws.
imaging::Picture loadFor(const QString& path, const IconChoices& choices, int threads)
{
    // These first options serve only to ask for the size. If the header gives none, they are also
    // what the picture is loaded with.
    imaging::LoadOptions options = making::loadOptionsFor(choices);
    const QSize size = imaging::estimatePeak(path, options).size;
    if (size.isValid())
        options = making::loadOptionsFor(choices, size);
    // Set last, because the assignment above replaces the whole options and would lose it.
    options.threads = threads;
    return imaging::loadPicture(path, options);
}

// Loads the --source pictures, keyed by the side each is drawn for. The first that fails ends the
// loading, so the caller gets all of them or an exception. `notes` may be null, and the notes are
// then dropped.
making::OwnSources loadSources(const std::vector<std::pair<int, QString>>& sources, const IconChoices& choices,
                               int threads, QStringList* notes)
{
    making::OwnSources pictures;
    for (const auto& [side, path] : sources) {
        // Narrowed to the one side this picture serves, so that the loader keeps what that size
        // needs: for `--source 16=a.png` the sizes become {16}, whatever the main picture is drawn
        // at.
        IconChoices own = choices;
        own.sizes = {side};
        own.pick.reset();
        try {
            imaging::Picture picture = loadFor(path, own, threads);
            if (notes) {
                for (const QString& note : picture.notes())
                    notes->append(QStringLiteral("--source %1 の画像 %2: %3").arg(side).arg(path, note));
            }
            // For `--source 32=a.png` a 48×48 picture gets this note and is still used, and so
            // does a 32×31 one. The size is read here, before the picture is moved into the map
            // below.
            if (notes && (picture.width() != side || picture.height() != side)) {
                notes->append(
                    QStringLiteral(
                        "--source %1 の画像 %2 は %3×%4 で %1×%1 ではないため、ほかの大きさと同じように収めます")
                        .arg(side)
                        .arg(path)
                        .arg(picture.width())
                        .arg(picture.height()));
            }
            pictures.emplace(side, std::move(picture));
        } catch (const imaging::Failure& error) {
            // Wraps the reason with the side and path, since the caller would otherwise report it
            // against the main picture. Running out of memory is not caught here and passes
            // through as std::bad_alloc.
            imaging::fail(QStringLiteral("--source %1 の画像 %2 を読めません: %3").arg(side).arg(path, error.reason()));
        }
    }
    return pictures;
}

} // namespace

QByteArray convertPicture(const QString& picturePath, const IconChoices& choices, const Palette& palette, int threads)
{
    return convertPicture(picturePath, choices, {}, palette, threads);
}

QByteArray convertPicture(const QString& picturePath, const IconChoices& choices,
                          const std::vector<std::pair<int, QString>>& sources, const Palette& palette, int threads,
                          QStringList* notes)
{
    // The sources come first, so one that cannot be read fails the call before the main picture is
    // decoded.
    const making::OwnSources own = loadSources(sources, choices, threads, notes);
    return making::makeIconFile(loadFor(picturePath, choices, threads), choices, palette, own);
}

// The line, outputs, inputs and palette are held by reference and must outlive this object.
// Members are initialised in the order of their declaration, which matters here: m_sides and
// m_drawn use m_kind, and m_loadOptions uses m_drawn.
PictureConversion::PictureConversion(const CommandLine& line, const std::vector<QString>& outputs,
                                     const QSet<QString>& inputs, const Palette& palette, int threads)
    : m_line(line),
      m_kind(outputKind(line.format)),
      m_outputs(outputs),
      m_inputs(inputs),
      m_palette(palette),
      m_threads(threads),
      m_sides(writtenSides(m_kind, line)),
      m_drawn(drawnChoices(m_kind, line)),
      m_loadOptions(making::loadOptionsFor(m_drawn))
{}

Made PictureConversion::make(const QString& picturePath, const QString& name, QStringList& notes) const
{
    const making::OwnSources own = loadSources(m_line.sources, m_line.choices, m_threads, &notes);
    const imaging::Picture picture = loadFor(picturePath, m_drawn, m_threads);
    notes.append(picture.notes());
    const Making making{
        .line = m_line,
        .picturePath = picturePath,
        .picture = picture,
        .sources = own,
        .sides = m_sides,
        .name = name,
        .palette = m_palette,
    };
    return m_kind.make(making, notes);
}

// An Outcome returned before `finished` is set means that the turn refused to go on, not that the
// picture failed. A finished one is either `converted` or carries a reason, and nullopt means that
// the file's commit now belongs to another.
std::optional<Outcome> PictureConversion::operator()(Turn& turn) const
{
    const QString& picturePath = m_line.pictures.at(turn.index());
    const QString& outputPath = m_outputs[static_cast<std::size_t>(turn.index())];
    Outcome outcome;
    outcome.output = outputPath;
    try {
        // Compared in canonical form, so that two spellings of one path or a symbolic link still
        // count as the same file. The preview is written later and would replace this output.
        if (m_line.preview && pathExists(outputPath) && canonicalPath(outputPath) == canonicalPath(*m_line.preview))
            throw imaging::Failure(QStringLiteral("出力先 %1 はプレビューの出力先と同じです").arg(outputPath));
        checkTarget(outputPath, picturePath, m_inputs, turn.writtenThisRun(), m_line.force, QStringLiteral("出力先"));
        const QString name = m_line.name.value_or(pictureStem(picturePath));
        checkNames(outputPath, m_kind.format, name);
        // The estimate runs inside this try block, so an imaging::Failure it throws becomes this
        // picture's reason. Nothing has been decoded yet when the turn refuses.
        if (!turn.reserve([&] { return imaging::estimatePeak(picturePath, m_loadOptions).bytes; }))
            return outcome; // not tried
        Made made = make(picturePath, name, outcome.notes);
        // An unnamed preview stands for the output itself; a named one is a file within it, so
        // "a.png" of output "out" becomes "out/a.png".
        for (PreviewFile& preview : made.previews)
            preview.name = preview.name.isEmpty() ? outputPath : outputPath + QLatin1Char('/') + preview.name;
        outcome.previews = std::move(made.previews);
        if (!turn.beginWrite())
            return outcome;
        if (m_kind.folder) {
            // Built beside its target and put in its place whole, or its
            // files in the places of ours in a folder that is there, never
            // over an input.
            writeFolderWhole(outputPath, made.files, m_kind.format, name, m_line.force,
                             QStringList(m_inputs.begin(), m_inputs.end()));
        } else {
            // Preparing and committing are apart so that the commit can be handed on. When
            // handOn() accepts, this call must neither commit nor record the target itself.
            imaging::PreparedWrite write = imaging::prepareWrite(outputPath, made.file);
            if (turn.handOn(write, outcome))
                return std::nullopt;
            write.commit();
        }
        // Recorded only after the write succeeded, so a failed picture does not claim the path;
        // checkTarget() is given this set for the pictures that follow.
        turn.writtenThisRun().insert(canonicalPath(outputPath));
        outcome.converted = true;
    } catch (const imaging::Failure& error) {
        outcome.reason = error.reason();
    } catch (const std::bad_alloc&) {
        outcome.reason = imaging::reasons::outOfMemory();
    }
    outcome.finished = true;
    return outcome;
}

} // namespace mozario::convert
