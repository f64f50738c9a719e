// The option table against what is written beside it by hand: the manual
// page and the bash completion name every option of the table and no other,
// the completion offers an option's fixed values exactly and otherwise only
// values that the parser takes, and --help is laid out from the table.
#include "fixtures.h"

#include "tools/convert/options.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace mozario::convert {
namespace {

using test::text;

QString sourceText(const char* path)
{
    QFile file(QString::fromUtf8(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    return QString::fromUtf8(file.readAll());
}

// The words, each once, sorted and joined, as a test shows them.
std::string wordSet(QStringList words)
{
    words.sort();
    words.removeDuplicates();
    return text(words.join(QLatin1Char(' ')));
}

// Every spelling of every option of the table.
QStringList tableSpellings()
{
    QStringList spellings;
    for (const Option& option : optionTable()) {
        spellings.append(QString::fromLatin1(option.longName));
        if (option.shortName)
            spellings.append(QString::fromLatin1(option.shortName));
    }
    return spellings;
}

// The option names in `line` ("--colors", "-o").
QStringList optionNamesIn(const QString& line)
{
    // A short option may be a digit alone ("-0"), never a number ("-1,40").
    static const QRegularExpression kName(
        QStringLiteral("(?:^|[\\s\"'|(])(--?[A-Za-z][A-Za-z0-9-]*|-[0-9](?![0-9.,]))"));
    QStringList names;
    for (auto it = kName.globalMatch(line); it.hasNext();)
        names.append(it.next().captured(1));
    return names;
}

// The tags of the manual page's OPTIONS section (the lines after .TP), as
// text: roff's dashes, fonts and quotes taken away.
QStringList manualTags(const QString& page)
{
    const qsizetype start = page.indexOf(QStringLiteral("\n.SH OPTIONS\n"));
    const qsizetype end = page.indexOf(QStringLiteral("\n.SH "), start + 1);
    EXPECT_GE(start, 0) << "no OPTIONS section";
    const QStringList lines = page.mid(start, end - start).split(QLatin1Char('\n'));
    QStringList tags;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (lines.at(i) != QLatin1String(".TP"))
            continue;
        QString tag = lines.at(i + 1);
        tag.remove(QRegularExpression(QStringLiteral("^\\.[A-Z]+ ")));
        tag.remove(QRegularExpression(QStringLiteral("\\\\f[BIRP]")));
        tag.replace(QStringLiteral("\\-"), QStringLiteral("-")).remove(QLatin1Char('"'));
        tags.append(tag);
    }
    return tags;
}

// One branch of the completion's `case $prev in`: its patterns, the words it
// offers (those of -W '...'), and whether they get '=' after them (-S =).
struct Branch {
    QStringList patterns;
    QStringList words;
    bool equalsAfter = false;
};

struct Completion {
    std::vector<Branch> branches;
    QStringList options; // offered after "-"
};

Completion completionOf(const QString& script)
{
    static const QRegularExpression kPattern(
        QStringLiteral("^\\s*(-[A-Za-z0-9-]*(\\s*\\|\\s*-[A-Za-z0-9-]*)*)\\)\\s*$"));
    static const QRegularExpression kWords(QStringLiteral("-W '([^']*)'"));
    Completion completion;
    const qsizetype caseStart = script.indexOf(QStringLiteral("case $prev in"));
    const qsizetype caseEnd = script.indexOf(QStringLiteral("esac"), caseStart);
    EXPECT_GE(caseStart, 0) << "no case $prev in";
    EXPECT_GT(caseEnd, caseStart) << "no esac";
    Branch* branch = nullptr;
    for (const QString& line : script.mid(caseStart, caseEnd - caseStart).split(QLatin1Char('\n'))) {
        if (const QRegularExpressionMatch pattern = kPattern.match(line); pattern.hasMatch()) {
            completion.branches.emplace_back();
            branch = &completion.branches.back();
            for (const QString& name : pattern.captured(1).split(QLatin1Char('|')))
                branch->patterns.append(name.trimmed());
            continue;
        }
        if (!branch)
            continue;
        if (const QRegularExpressionMatch words = kWords.match(line); words.hasMatch())
            branch->words += words.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (line.contains(QStringLiteral("compgen -S =")))
            branch->equalsAfter = true;
    }
    const QRegularExpressionMatch options = kWords.match(script, caseEnd);
    EXPECT_TRUE(options.hasMatch()) << "no option words after esac";
    completion.options = options.captured(1).simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return completion;
}

const Option* optionSpelt(const QString& name)
{
    for (const Option& option : optionTable()) {
        if (name == QLatin1String(option.longName) || (option.shortName && name == QLatin1String(option.shortName)))
            return &option;
    }
    return nullptr;
}

// True if the parser takes `value` for `option` on some command line: alone,
// with any --format, with the legacy icns types, or with every true-colour
// entry size written.
bool parserTakes(const Option& option, const QString& value)
{
    QStringList entrySides;
    for (int side : making::kEntrySides)
        entrySides.append(QString::number(side));
    std::vector<QStringList> contexts = {
        {}, {"--format", "icns", "--icns-legacy"}, {"--colors", "rgba", "--sizes", entrySides.join(QLatin1Char(','))}};
    for (const OutputKind& kind : outputKinds())
        contexts.push_back({"--format", QString::fromLatin1(kind.name)});
    for (const QStringList& context : contexts) {
        try {
            parseCommandLine(context + QStringList{QString::fromLatin1(option.longName), value, "a.png"});
            return true;
        } catch (const UsageError&) {}
    }
    return false;
}

TEST(OptionTable, TheManualPageNamesEveryOptionOfTheTableAndNoOther)
{
    const QStringList tags = manualTags(sourceText(MOZARIO_MANUAL_PAGE));
    ASSERT_FALSE(tags.isEmpty());
    std::map<QString, QString> tagOf; // spelling -> the tag naming it
    for (const QString& tag : tags) {
        for (const QString& name : optionNamesIn(tag)) {
            EXPECT_TRUE(optionSpelt(name)) << "the manual page names " << text(name) << ", which the table lacks";
            tagOf[name] = tag;
        }
    }
    for (const Option& option : optionTable()) {
        const QString name = QString::fromLatin1(option.longName);
        ASSERT_TRUE(tagOf.count(name)) << text(name) << " is not in the manual page";
        const QString& tag = tagOf[name];
        if (option.shortName) {
            EXPECT_TRUE(optionNamesIn(tag).contains(QString::fromLatin1(option.shortName))) << text(tag);
        }
        // Fixed values are spelt as the help spells them.
        if (option.values) {
            EXPECT_TRUE(tag.contains(option.values().join(QLatin1Char('|')))) << text(tag);
        }
        EXPECT_EQ(tag.contains(QLatin1Char(' ')), option.takes != Option::Takes::Nothing || option.shortName)
            << text(tag);
    }
}

TEST(OptionTable, TheCompletionOffersTheOptionsOfTheTableAndValuesTheParserTakes)
{
    const Completion completion = completionOf(sourceText(MOZARIO_COMPLETION_FILE));
    EXPECT_EQ(wordSet(completion.options), wordSet(tableSpellings()));

    std::map<const Option*, const Branch*> branchOf;
    for (const Branch& branch : completion.branches) {
        for (const QString& pattern : branch.patterns) {
            const Option* option = optionSpelt(pattern);
            EXPECT_TRUE(option) << "the completion completes after " << text(pattern) << ", which the table lacks";
            if (option)
                branchOf[option] = &branch;
        }
    }
    int checkedValues = 0;
    for (const Option& option : optionTable()) {
        if (option.takes == Option::Takes::Nothing)
            continue;
        SCOPED_TRACE(option.longName);
        // A value follows: what the completion offers after the option is
        // its value, never options or pictures.
        ASSERT_TRUE(branchOf.count(&option)) << "no branch for the value of " << option.longName;
        const Branch& branch = *branchOf[&option];
        if (option.shortName) {
            EXPECT_TRUE(branch.patterns.contains(QString::fromLatin1(option.shortName)));
        }
        if (option.values) {
            EXPECT_EQ(wordSet(branch.words), wordSet(option.values()));
        }
        for (const QString& word : branch.words) {
            const QString value = branch.equalsAfter ? word + QStringLiteral("=p.png") : word;
            EXPECT_TRUE(parserTakes(option, value)) << "the completion offers " << text(value);
            ++checkedValues;
        }
    }
    // The check can fail: a value the parser refuses is found.
    EXPECT_FALSE(parserTakes(*optionSpelt("--sizes"), "17"));
    EXPECT_FALSE(parserTakes(*optionSpelt("--background"), "white"));
    EXPECT_GT(checkedValues, 20);
}

TEST(OptionTable, TheHelpIsLaidOutFromTheTable)
{
    const QString help = helpText();
    qsizetype at = help.indexOf(QStringLiteral("\nオプション:\n"));
    ASSERT_GE(at, 0);
    for (const Option& option : optionTable()) {
        // Each head in the table's order, at the start of a line, its help at
        // the help's column (27) or on the next line there.
        const QString head = QStringLiteral("\n  ") + optionHead(option);
        const qsizetype found = help.indexOf(head, at);
        ASSERT_GT(found, at) << text(head);
        const QString firstLine = QString::fromUtf8(option.help).section(QLatin1Char('\n'), 0, 0);
        const qsizetype helpAt = help.indexOf(firstLine, found);
        ASSERT_GT(helpAt, found) << text(firstLine);
        const QString between = help.mid(found + head.size(), helpAt - found - head.size());
        EXPECT_TRUE(between.trimmed().isEmpty()) << text(head);
        EXPECT_GE(between.size(), between.contains(QLatin1Char('\n')) ? 28 : 2) << text(head);
        at = helpAt;
    }
    EXPECT_EQ(optionHead(*optionSpelt("-o")), "-o, --output FILE");
    EXPECT_EQ(optionHead(*optionSpelt("--format")),
              "--format ico|cur|icns|hicolor|favicon|android|ios|iconset|xcursor|ani|msix|all");
}

} // namespace
} // namespace mozario::convert
