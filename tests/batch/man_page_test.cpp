// The OPTIONS section of tallocalc-report.1 against the command's option
// list, both ways: every option documented once, in the subsection of its
// group, with its short name and the value name --help shows; nothing
// documented that the command does not take.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "batch/option_table.h"

namespace {

// One option as a tag in the page shows it; a shortName of 0 means the tag gave no short form, and
// line counts from 1, as ReadManOptions numbers lines before it reads them.
struct DocumentedOption {
    std::string longName;   // without "--"
    char shortName = 0;
    std::string valueName;  // empty for a flag
    std::string group;      // the .SS title it is under
    int line = 0;
};

// The arguments of a request line, as roff splits them: at spaces, a
// double-quoted argument kept whole ("" in it is one quote).
std::vector<std::string> RequestArguments(const std::string& text) {
    // Runs of spaces between arguments give no empty argument; only a quoted "" gives one, as an
    // empty string.
    std::vector<std::string> args;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        std::string arg;
        // A quoted argument runs to its closing quote; with no closing quote, it takes the rest of
        // the text.
        if (text[i] == '"') {
            for (++i; i < text.size(); ++i) {
                if (text[i] == '"') {
                    // A doubled quote inside quotes is one literal quote: "a ""b"" c" gives the
                    // single argument a "b" c.
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        arg += '"';
                        ++i;
                        continue;
                    }
                    // The closing quote is consumed, and a character right after it that is not a
                    // space starts a new argument: "a"b gives a and b.
                    ++i;
                    break;
                }
                arg += text[i];
            }
        } else {
            while (i < text.size() && text[i] != ' ') arg += text[i++];
        }
        args.push_back(arg);
    }
    return args;
}

// The text a tag line shows: font requests joined as they alternate (no
// spaces between their arguments), font escapes dropped, \- a hyphen.
std::string TagText(const std::string& line) {
    // A line that is not a request, such as \fB\-\-count\fR \fIN\fR, is taken whole with its
    // spaces.
    std::string raw = line;
    // For a request, the name up to the first space is dropped and the arguments are joined with
    // nothing between them. For example, .BI \-o " FILE\fR, " "\-\-output " FILE gives \-o
    // FILE\fR, \-\-output FILE, and after the escapes below, -o FILE, --output FILE. A request
    // with no arguments gives empty text.
    if (!line.empty() && line[0] == '.') {
        const size_t space = line.find(' ');
        raw.clear();
        if (space != std::string::npos)
            for (const std::string& a : RequestArguments(line.substr(space + 1))) raw += a;
    }
    std::string text;
    for (size_t i = 0; i < raw.size(); ++i) {
        // A backslash that ends the text is kept as it is.
        if (raw[i] != '\\' || i + 1 == raw.size()) {
            text += raw[i];
            continue;
        }
        const char next = raw[++i];
        if (next == '-') {
            text += '-';
        } else if (next == 'f') {
            // \fB skips one character after the f, and \f(CW skips three: the parenthesis and a
            // two-letter font name. If \f ends the text, nothing is skipped.
            if (i + 1 < raw.size()) i += raw[i + 1] == '(' ? 3 : 1;
        } else if (next == 'e') {
            text += '\\';
        } else if (next != '&') {
            text += '\\';
            text += next;
        }
    }
    return text;
}

// A tag such as "-o FILE, --output FILE" or "--as-typed" as one option;
// false for a tag that names none ("--", the end of the options).
bool ParseTag(const std::string& tag, DocumentedOption& option, std::string& why) {
    // The option is reset so that a rejected tag leaves nothing from an earlier call; why is left
    // alone when the tag is accepted or is "--".
    option = DocumentedOption();
    if (tag == "--") return false;
    bool valueSeen = false;
    size_t from = 0;
    for (;;) {
        // Forms are split at ", ". When no comma follows, comma is npos and the substr takes the
        // rest of the tag.
        const size_t comma = tag.find(", ", from);
        const std::string form = tag.substr(from, comma - from);
        // The first space in a form separates the name from the value name; the value keeps any
        // later spaces.
        const size_t space = form.find(' ');
        const std::string name = form.substr(0, space);
        const std::string value = space == std::string::npos ? "" : form.substr(space + 1);
        // A value that starts with '-' or contains " -" means a second option was written in the
        // same form, for example "-a -b" gives the value "-b".
        if (value.find('-') == 0 || value.find(" -") != std::string::npos) {
            why = "'" + tag + "' names more than one option; each needs a tag of its own";
            return false;
        }
        // A long name needs at least one character after "--"; a short name is exactly '-' and one
        // character.
        if (name.size() > 2 && name.compare(0, 2, "--") == 0) {
            if (!option.longName.empty()) {
                why = "two long names in '" + tag + "'";
                return false;
            }
            option.longName = name.substr(2);
        } else if (name.size() == 2 && name[0] == '-') {
            option.shortName = name[1];
        } else {
            why = "'" + form + "' in '" + tag + "' is not an option";
            return false;
        }
        // Every form must name the same value, or none: "-o FILE, --output PATH" is refused, while
        // "-h, --help" passes with an empty value.
        if (valueSeen && value != option.valueName) {
            why = "the forms of '" + tag + "' name different values";
            return false;
        }
        option.valueName = value;
        valueSeen = true;
        if (comma == std::string::npos) break;
        from = comma + 2;
    }
    // A tag of short names only is rejected, and the reason is given, because options are matched
    // by their long name.
    if (option.longName.empty()) why = "'" + tag + "' has no long name";
    return !option.longName.empty();
}

// The options the OPTIONS section tags; tags inside an .RS block belong to
// an option's description. Problems go to problems.
std::vector<DocumentedOption> ReadManOptions(std::istream& in, std::vector<std::string>& problems) {
    std::vector<DocumentedOption> options;
    std::string line, group;
    // inOptions holds from ".SH OPTIONS" to the next .SH. tagNext is set by a .TP at depth 0 and
    // is used up by the next line that is not one of the requests tested here.
    bool inOptions = false, tagNext = false;
    int depth = 0, number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Every .SH line switches the section, and only the exact line ".SH OPTIONS" turns reading
        // on.
        if (line.rfind(".SH", 0) == 0) {
            inOptions = line == ".SH OPTIONS";
            continue;
        }
        if (!inOptions) continue;
        // The title is the .SS arguments joined by single spaces, so ".SS Game file" and '.SS
        // "Game file"' give the same group.
        if (line.rfind(".SS ", 0) == 0) {
            group.clear();
            for (const std::string& word : RequestArguments(line.substr(4)))
                group += (group.empty() ? "" : " ") + word;
            // A new subsection resets the nesting, so an .RS left open earlier does not hide the
            // tags that follow.
            depth = 0;
        } else if (line.rfind(".RS", 0) == 0) {
            ++depth;
        } else if (line.rfind(".RE", 0) == 0) {
            // An extra .RE never takes the depth below zero.
            if (depth > 0) --depth;
        } else if (line == ".TP" || line.rfind(".TP ", 0) == 0) {
            // A .TP inside an .RS block clears tagNext, so the item of a nested list is read as
            // description.
            tagNext = depth == 0;
        } else if (tagNext) {
            // Only the one line after .TP is the tag; the description lines after it are not
            // parsed.
            tagNext = false;
            DocumentedOption o;
            std::string why;
            if (ParseTag(TagText(line), o, why)) {
                o.group = group;
                o.line = number;
                options.push_back(o);
            } else if (!why.empty()) {
                problems.push_back("line " + std::to_string(number) + ": " + why);
            }
        }
    }
    return options;
}

// Each case takes one tag shape through TagText and then ParseTag. For example, .BR \-h ", "
// \-\-help becomes "-h, --help": short name h, long name help, and no value.
TEST(ManPageTest, TagsOfEveryShapeReadAsTheirOption) {
    struct Case {
        const char* line;
        const char* longName;
        char shortName;
        const char* valueName;
    };
    const Case cases[] = {
        {".BI \\-\\-base \" HEX\"", "base", 0, "HEX"},
        {".B \\-\\-as\\-typed", "as-typed", 0, ""},
        {".BI \\-o \" FILE\\fR, \" \"\\-\\-output \" FILE", "output", 'o', "FILE"},
        {".BR \\-h \", \" \\-\\-help", "help", 'h', ""},
        {".BI \\-\\-plot \" FILE.svg\"", "plot", 0, "FILE.svg"},
        {"\\fB\\-\\-count\\fR \\fIN\\fR", "count", 0, "N"},
    };
    for (const Case& c : cases) {
        DocumentedOption o;
        std::string why;
        ASSERT_TRUE(ParseTag(TagText(c.line), o, why)) << c.line << ": " << why;
        EXPECT_EQ(o.longName, c.longName) << c.line;
        EXPECT_EQ(o.shortName, c.shortName) << c.line;
        EXPECT_EQ(o.valueName, c.valueName) << c.line;
    }
    // "--" alone is refused without a reason, while two forms that name different values are
    // refused with one.
    DocumentedOption o;
    std::string why;
    EXPECT_FALSE(ParseTag(TagText(".B \\-\\-"), o, why));
    EXPECT_EQ(why, "");
    EXPECT_FALSE(ParseTag(TagText(".BI \\-o \" FILE\\fR, \" \"\\-\\-output \" PATH"), o, why));
    EXPECT_NE(why, "");
}

// The --nothing in DESCRIPTION and the --format in FORMATS lie outside OPTIONS. "lorom: BANK" sits
// under .RS with a .TP 18, so it is not read, and would otherwise be reported as not an option.
// The .IP after .RE is no .TP, so "after" is not read as a tag, and --rom at depth 0 is.
TEST(ManPageTest, NestedListsAndOtherSectionsAreNotOptions) {
    std::istringstream page(
        ".SH DESCRIPTION\n.TP\n.B \\-\\-nothing\n"
        ".SH OPTIONS\n.SS Game file\n.TP\n.BI \\-\\-map \" NAME\"\ntext\n"
        ".RS\n.TP 18\n.BI lorom: BANK\nmore\n.RE\n.IP\nafter\n"
        ".TP\n.BI \\-\\-rom \" FILE\"\n"
        ".SH FORMATS\n.TP\n.B \\-\\-format\n");
    std::vector<std::string> problems;
    const std::vector<DocumentedOption> options = ReadManOptions(page, problems);
    EXPECT_TRUE(problems.empty()) << problems.front();
    ASSERT_EQ(options.size(), 2u);
    EXPECT_EQ(options[0].longName, "map");
    EXPECT_EQ(options[1].longName, "rom");
    EXPECT_EQ(options[1].group, "Game file");
}

TEST(ManPageTest, OptionsSectionDocumentsExactlyTheOptionList) {
    // TC_MAN_PAGE is the path of the page under test.
    std::ifstream file(TC_MAN_PAGE);
    ASSERT_TRUE(file) << "cannot read " << TC_MAN_PAGE;
    std::vector<std::string> problems;
    const std::vector<DocumentedOption> documented = ReadManOptions(file, problems);
    // Problems in reading the page fail the test, but the comparison still goes on.
    for (const std::string& p : problems) ADD_FAILURE() << TC_MAN_PAGE << ": " << p;

    // In the first direction, each listed option must appear exactly once, and its first
    // appearance is checked for its value name, its short name and its group.
    for (const tc::OptionDecl& listed : tc::AllOptions()) {
        const std::string name = "--" + std::string(listed.name);
        // A flag (ValueKind::None) expects an empty value name, whatever valueName holds.
        const std::string value =
            listed.kind == tc::ValueKind::None ? "" : std::string(listed.valueName);
        std::vector<const DocumentedOption*> found;
        for (const DocumentedOption& d : documented)
            if (d.longName == listed.name) found.push_back(&d);
        if (found.empty()) {
            ADD_FAILURE() << "the man page's OPTIONS do not document " << name
                          << (value.empty() ? "" : " " + value) << " (group "
                          << tc::GroupTitle(listed.group) << ")";
            continue;
        }
        // A duplicate is reported with the lines of its first two appearances; any further ones
        // are counted but not listed.
        if (found.size() > 1)
            ADD_FAILURE() << name << " is documented " << found.size() << " times (lines "
                          << found[0]->line << " and " << found[1]->line << ")";
        const DocumentedOption& d = *found.front();
        const std::string at = name + " (man page line " + std::to_string(d.line) + ")";
        if (d.valueName != value)
            ADD_FAILURE() << at << ": the man page names its value '" << d.valueName
                          << "', the option list '" << value << "'";
        if (d.shortName != listed.shortName)
            ADD_FAILURE() << at << ": short name '" << (d.shortName ? d.shortName : ' ')
                          << "' in the man page, '" << (listed.shortName ? listed.shortName : ' ')
                          << "' in the option list";
        if (d.group != tc::GroupTitle(listed.group))
            ADD_FAILURE() << at << ": under '" << d.group << "', but the option list puts it in '"
                          << tc::GroupTitle(listed.group) << "'";
    }
    // In the second direction, a documented long name that no listed option has is an option the
    // command does not take.
    for (const DocumentedOption& d : documented) {
        bool known = false;
        for (const tc::OptionDecl& listed : tc::AllOptions())
            known = known || d.longName == listed.name;
        if (!known)
            ADD_FAILURE() << "the man page documents --" << d.longName << " (line " << d.line
                          << "), which the command does not take";
    }
}

}  // namespace
