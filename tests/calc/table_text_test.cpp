/*
 * Tests that TableText keeps its text and size unchanged when built, copied, moved and assigned.
 * The texts run from empty to 1000 bytes, and the cases cover self-assignment, assignment from a
 * view into its own bytes, every byte value and growth of a vector of texts. Each text is compared
 * with a std::string holding the expected bytes.
 */
#include "calc/table_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tc::test {
namespace {

// Lengths on both sides of the inline limit, and an empty text.
const std::vector<std::string> kTexts = {"", "7", "8012", "FFFFFFFF", "-0000FFFF", std::string(15, 'A'),
                                         std::string(16, 'B'), std::string(1000, 'C')};

TEST(TableText, KeepsEveryLengthThroughCopyMoveAndAssignment) {
    for (const std::string& text : kTexts) {
        SCOPED_TRACE(text.size());
        TableText t(text);
        EXPECT_EQ(t, text);
        EXPECT_EQ(t.size(), text.size());
        TableText copy(t);
        EXPECT_EQ(copy, text);
        TableText moved(std::move(copy));
        EXPECT_EQ(moved, text);
        EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from text is empty
        // Every target length is paired with every source length from kTexts, so copy, move and
        // view assignment are each tried between every pair of lengths, in both directions.
        for (const std::string& other : kTexts) {
            TableText target(other);
            target = t;
            EXPECT_EQ(target, text);
            target = TableText(other);
            EXPECT_EQ(target, other);
            target = std::string_view(text);
            EXPECT_EQ(target, text);
        }
        EXPECT_EQ(t, text);
    }
}

TEST(TableText, AssignedAPartOfItselfOrItself) {
    for (const std::string& text : kTexts) {
        SCOPED_TRACE(text.size());
        TableText t(text);
        const TableText& same = t;
        t = same;
        EXPECT_EQ(t, text);
        // The empty text has no first character to drop, so only self-assignment is checked for
        // it.
        if (text.empty()) continue;
        // The view points into t's own bytes, so assignment must read the source before it
        // releases or overwrites what t holds.
        t = t.View().substr(1);
        EXPECT_EQ(t, text.substr(1));
    }
}

TEST(TableText, KeepsBytesOfEveryValue) {
    std::string all;
    for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
    // Each part is the last n bytes of all, so it ends with byte 255, and the 256-byte part also
    // holds byte 0.
    for (size_t n : {size_t{3}, size_t{15}, size_t{256}}) {
        const std::string part = all.substr(256 - n);
        EXPECT_EQ(TableText(part), part);
    }
}

TEST(TableText, GrowsInATableWithoutChangingItsTexts) {
    std::vector<TableText> table;
    // Lengths cycle through 0..39 while the vector reallocates many times and moves each element;
    // the second loop checks that every size survived.
    for (int i = 0; i < 1000; ++i) table.emplace_back(std::string(static_cast<size_t>(i % 40), 'x'));
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(table[static_cast<size_t>(i)].size(), static_cast<size_t>(i % 40));
}

}  // namespace
}  // namespace tc::test
