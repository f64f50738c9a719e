// What a check of a file found, each kind told once: the first finding of a
// kind keeps its place and its text, and the others of that kind are counted,
// so that a file of a million broken records costs one line and one count.
#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>
#include <map>
#include <vector>

namespace mozario::convert {

template <typename Kind> class Findings {
public:
    void add(Kind kind, const QString& text)
    {
        const auto [at, added] = m_index.try_emplace(kind, m_list.size());
        if (added)
            m_list.push_back({text, 0});
        else
            ++m_list[at->second].more;
    }

    // The findings in the order they were first found; `moreOfKind` (with
    // %1 for the count) follows the text of a kind found more than once.
    QStringList lines(const QString& moreOfKind) const
    {
        QStringList lines;
        for (const auto& [text, more] : m_list)
            lines.append(more == 0 ? text : text + moreOfKind.arg(more));
        return lines;
    }

private:
    struct Finding {
        QString text;
        qsizetype more;
    };
    std::map<Kind, std::size_t> m_index;
    std::vector<Finding> m_list;
};

// The lines of a file's listing that follow its entries: each defect, each
// note, and the verdict.
inline QString findingsText(const QStringList& defects, const QStringList& notes)
{
    QString text;
    for (const QString& d : defects)
        text += QStringLiteral("  欠陥: ") + d + QLatin1Char('\n');
    for (const QString& n : notes)
        text += QStringLiteral("  注意: ") + n + QLatin1Char('\n');
    text += defects.isEmpty() ? QStringLiteral("  結果: 欠陥はありません\n")
                              : QStringLiteral("  結果: 欠陥が %1 件あります\n").arg(defects.size());
    return text;
}

} // namespace mozario::convert
