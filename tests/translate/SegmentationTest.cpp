/*
 * Checks how source text becomes a percent-encoded work text and how that text is cut into
 * segments for sending. A table of cases runs PrepareWorkText and then CutSegments through the cut
 * helper. Separate tests cover batch preparation, separator case, progress percentages, stopping
 * early and texts without a final break. A plain reference cut that searches every separator again
 * from each position is compared with CutSegments on random texts, for both segments and progress.
 */
#include "translate/Segmentation.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace lindora {
namespace {

// Collects every segment CutSegments yields, always asking it to go on. Progress percentages are
// recorded only when a vector is passed.
std::vector<std::string> cut(std::string_view work, bool paragraphMode, std::vector<int>* progress = nullptr)
{
    std::vector<std::string> segments;
    CutSegments(
        work, paragraphMode,
        [&](int percent) {
            if (progress)
                progress->push_back(percent);
        },
        [&](std::string_view segment) {
            segments.emplace_back(segment);
            // True lets the cut continue; returning false stops it, as the early-stop test shows.
            return true;
        });
    return segments;
}

using Segments = std::vector<std::string>;

// source is the text box content; work and segments are the expected prepared text and its cut in
// the given mode.
struct TextCase {
    const char* name;
    std::u16string source;
    bool paragraphMode;
    std::string work;
    Segments segments;
};

// gtest uses this to print a failing parameter, so only the case name is shown.
void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << c.name;
}

class TextPageSegmentation : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextPageSegmentation, PreparesAndCuts)
{
    const TextCase& c = GetParam();
    const std::string work = PrepareWorkText(c.source, c.paragraphMode);
    EXPECT_EQ(work, c.work);
    EXPECT_EQ(cut(work, c.paragraphMode), c.segments);
}

// In sentence mode a full stop right after a digit is written as %40%40 so it cannot end a
// sentence, and each segment turns it back into a full stop. Instances are named after each case's
// name, so names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextPageSegmentation,
    ::testing::Values(
        TextCase{"ParagraphExample",
                 u"Good day.\r\nSee you.",
                 true,
                 "Good%20day.%0D%0ASee%20you.%0D%0A",
                 {"Good%20day.%0D%0A", "See%20you.%0D%0A"}},
        TextCase{"SentenceModeKeepsDecimals",
                 u"Pi is 3.14 now. Done.",
                 false,
                 "Pi%20is%203%40%4014%20now.%20Done.%0D%0A",
                 {"Pi%20is%203.14%20now.", "%20Done.", "%0D%0A"}},
        // Every full stop right after a digit is protected, a sentence's last one too.
        TextCase{"FullStopAfterDigitNeverEnds",
                 u"Pi is 3.14. Done.",
                 false,
                 "Pi%20is%203%40%4014%40%40%20Done.%0D%0A",
                 {"Pi%20is%203.14.%20Done.", "%0D%0A"}},
        TextCase{"NoLineBreakIsOneParagraph",
                 u"One line. Two sentences.",
                 true,
                 "One%20line.%20Two%20sentences.%0D%0A",
                 {"One%20line.%20Two%20sentences.%0D%0A"}},
        TextCase{"EmptyLinesCollapse", u"A\r\n\r\n\r\n\r\nB", true, "A%0D%0AB%0D%0A", {"A%0D%0A", "B%0D%0A"}},
        // The UI's text boxes give "\n" line breaks.
        TextCase{"PlainNewlinesAreLineBreaks",
                 u"A\n\n\nB\nC",
                 true,
                 "A%0D%0AB%0D%0AC%0D%0A",
                 {"A%0D%0A", "B%0D%0A", "C%0D%0A"}},
        TextCase{"MixedBreaksCollapse", u"A\r\n\n\r\nB", true, "A%0D%0AB%0D%0A", {"A%0D%0A", "B%0D%0A"}},
        TextCase{"LoneCarriageReturnIsNoBreak", u"A\rB", true, "A%0DB%0D%0A", {"A%0DB%0D%0A"}},
        TextCase{
            "TrailingBreakGivesLoneBreakSegment", u"A\r\n", true, "A%0D%0A%0D%0A", {"A%0D%0A", "%0D%0A"}},
        TextCase{"IdeographicFullStopEndsSentence",
                 u"你好。再见",
                 false,
                 "%E4%BD%A0%E5%A5%BD%E3%80%82%E5%86%8D%E8%A7%81%0D%0A",
                 {"%E4%BD%A0%E5%A5%BD%E3%80%82", "%E5%86%8D%E8%A7%81%0D%0A"}},
        TextCase{"QuestionAndExclamationMarksDoNotEnd",
                 u"好？好！",
                 false,
                 "%E5%A5%BD%EF%BC%9F%E5%A5%BD%EF%BC%81%0D%0A",
                 {"%E5%A5%BD%EF%BC%9F%E5%A5%BD%EF%BC%81%0D%0A"}},
        TextCase{"WordBeforeFullStopEndsSentence",
                 u"It is 2.5 m. Yes",
                 false,
                 "It%20is%202%40%405%20m.%20Yes%0D%0A",
                 {"It%20is%202.5%20m.", "%20Yes%0D%0A"}},
        TextCase{"DoubleAtBecomesFullStopInSentenceMode", u"a@@b", false, "a%40%40b%0D%0A", {"a.b%0D%0A"}},
        TextCase{"DoubleAtStaysInParagraphMode", u"a@@b", true, "a%40%40b%0D%0A", {"a%40%40b%0D%0A"}},
        TextCase{
            "CapitalAndSmallIGetABlank", u"I. hi.", true, "I.%20%20hi.%20%0D%0A", {"I.%20%20hi.%20%0D%0A"}},
        TextCase{"GramFourLosesItsBlank",
                 u"Gram 4 and Gram 45",
                 true,
                 "Gram4%20and%20Gram45%0D%0A",
                 {"Gram4%20and%20Gram45%0D%0A"}},
        // "&" is "%26" once encoded, so the text page's "&" replacement finds nothing.
        TextCase{"AmpersandIsEncoded", u"A&B", true, "A%26B%0D%0A", {"A%26B%0D%0A"}},
        TextCase{"EmptySource", u"", true, "%0D%0A", {"%0D%0A"}}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST(BatchSegmentation, AppendsBreakAndAppliesBatchReplacements)
{
    // Batch input arrives already encoded: & becomes %20,%20, "I." gains a second blank, Gram%204
    // loses its blank, and a break is appended.
    EXPECT_EQ(PrepareBatchWorkText("A&B%20I.%20Gram%204"), "A%20,%20B%20I.%20%20Gram4%0D%0A");
    // Batch text is not digit-protected: it is always cut by paragraph.
    EXPECT_EQ(PrepareBatchWorkText("3.5"), "3.5%0D%0A");
}

TEST(BatchSegmentation, SeparatorsIgnoreCase)
{
    // Separators in mixed case are still found, and each segment keeps the case it had.
    const std::string work = PrepareBatchWorkText("a%0d%0Ab%0D%0ac");
    EXPECT_EQ(cut(work, true), (Segments{"a%0d%0A", "b%0D%0a", "c%0D%0A"}));
    // Sentence mode also finds the ideographic full stop in lower-case hex.
    EXPECT_EQ(cut("x%e3%80%82y%0D%0A", false), (Segments{"x%e3%80%82", "y%0D%0A"}));
}

TEST(SegmentCutting, ProgressBeforeEachSearchEndsAtHundredOrMore)
{
    std::vector<int> progress;
    // 33 characters: the segments start at positions 1 and 18, the last search at 34.
    cut("Good%20day.%0D%0ASee%20you.%0D%0A", true, &progress);
    // Worked: (0+1)*100/33 = 3, (17+1)*100/33 = 54 after the 17-character first segment, and
    // (33+1)*100/33 = 103 at the final search.
    EXPECT_EQ(progress, (std::vector<int>{3, 54, 103}));
}

TEST(SegmentCutting, ChineseCharacterCountsNinePositions)
{
    std::vector<int> progress;
    // Each CJK character encodes to 9 characters and the break to 6. The first segment
    // "%E4%B8%AD%E3%80%82" is 18 long, so progress runs 100/33 = 3, 1900/33 = 57, and 3400/33 =
    // 103.
    const std::string work = PrepareWorkText(u"中。文", false); // 9 + 9 + 9 + 6 = 33 positions
    EXPECT_EQ(cut(work, false, &progress).size(), 2u);
    EXPECT_EQ(progress, (std::vector<int>{3, 57, 103}));
}

TEST(SegmentCutting, StopsWhenTheSegmentStepSaysSo)
{
    std::vector<std::string> segments;
    // The segment step returns false once it holds two segments, so C is never handed over.
    CutSegments("A%0D%0AB%0D%0AC%0D%0A", true, {}, [&](std::string_view segment) {
        segments.emplace_back(segment);
        return segments.size() < 2;
    });
    EXPECT_EQ(segments, (Segments{"A%0D%0A", "B%0D%0A"}));
}

TEST(SegmentCutting, EmptyAndUnterminatedWorkTexts)
{
    std::vector<int> progress;
    EXPECT_TRUE(cut("", true, &progress).empty());
    // Even with nothing to cut, one progress report of 100 is made.
    EXPECT_EQ(progress, (std::vector<int>{100}));
    // Prepared texts always end with a break; a tail without one is still sent.
    EXPECT_EQ(cut("A%0D%0Atail", true), (Segments{"A%0D%0A", "tail"}));
}

// The cut as literally described: from each position, search every separator
// again (case ignored) and take the nearest, earlier separators winning ties.
Segments referenceCut(const std::string& work, bool paragraphMode, std::vector<int>& progress)
{
    // Separators are lower-case because they are searched in a lowered copy; sentence mode adds
    // the ASCII and ideographic full stops.
    const std::vector<std::string> separators = paragraphMode
                                                    ? std::vector<std::string>{"%0d%0a"}
                                                    : std::vector<std::string>{".", "%e3%80%82", "%0d%0a"};
    std::string lower = work;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    Segments segments;
    std::size_t start = 0;
    for (;;) {
        // Progress is recorded before each search, including the last one where start equals the
        // size, which gives 100 or more.
        progress.push_back(static_cast<int>((start + 1) * 100 / work.size()));
        if (start == work.size())
            break;
        // With no separator left, nearest stays at the end and sepLength at 0, so the rest becomes
        // one unterminated segment.
        std::size_t nearest = work.size();
        std::size_t sepLength = 0;
        for (const std::string& separator : separators) {
            const std::size_t at = lower.find(separator, start);
            if (at != std::string::npos && at < nearest) {
                nearest = at;
                sepLength = separator.size();
            }
        }
        // Cut from the original text so segments keep their case.
        std::string segment = work.substr(start, nearest + sepLength - start);
        if (!paragraphMode) {
            // Each six-character %40%40 goes back to a single full stop.
            for (std::size_t at; (at = segment.find("%40%40")) != std::string::npos;)
                segment.replace(at, 6, ".");
        }
        segments.push_back(segment);
        start = nearest + sepLength;
    }
    return segments;
}

TEST(SegmentCutting, MatchesTheLiteralCutOnRandomTexts)
{
    // Pieces that put separators, their case variants and near misses at every
    // offset of the scanner's 16-byte blocks.
    const std::vector<std::string> pieces = {
        ".",   "%0D%0A", "%0d%0a", "%E3%80%82", "%e3%80%82", "%40%40", "a",
        "%20", "%E4",    "%0D",    "%0A",       "%E3%80",    "%0D%0",  "Z",
        "%",   "2",      "%0D%0B", "%E3%80%83", "%40",       "%4",     "%E3"};
    // A fixed seed makes every run produce the same texts.
    std::mt19937 random(12345);
    for (int round = 0; round < 2000; ++round) {
        std::string work;
        // Between 0 and 39 pieces per text.
        const int count = static_cast<int>(random() % 40);
        for (int i = 0; i < count; ++i)
            work += pieces[random() % pieces.size()];
        // Every random text ends with a break, like a prepared one, and so is never empty.
        work += "%0D%0A";
        for (const bool paragraphMode : {true, false}) {
            std::vector<int> progress;
            std::vector<int> expectedProgress;
            // ASSERT ends the test at the first mismatch and prints the text and mode that caused
            // it.
            ASSERT_EQ(cut(work, paragraphMode, &progress),
                      referenceCut(work, paragraphMode, expectedProgress))
                << work << (paragraphMode ? " (paragraph)" : " (sentence)");
            ASSERT_EQ(progress, expectedProgress) << work;
        }
    }
}

} // namespace
} // namespace lindora
