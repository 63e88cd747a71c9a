#include "documents/RtfText.h"

#include <gtest/gtest.h>

namespace lindora {
namespace {

TEST(RtfText, CodePagesUnicodeAndHiddenGroups)
{
    struct Case {
        const char* rtf;
        const char* expected;
    };
    const Case cases[] = {
        // GBK bytes in the document's code page, as a Chinese Word writes them.
        {R"({\rtf1\ansi\ansicpg936{\fonttbl{\f0\fnil\fcharset134 SimSun;}}\f0 \'d6\'d0\'ce\'c4\par English\tab x\line y})",
         "中文\r\nEnglish\tx\r\ny"},
        // The code page of the font's charset, with an English document code page.
        {R"({\rtf1\ansi\ansicpg1252{\fonttbl{\f0 Arial;}{\f1\fcharset134 SimSun;}}\f0 caf\'e9 {\f1 \'d6\'d0}\par})",
         "café 中\r\n"},
        // \uN with its fallback characters skipped, \ucN honoured, surrogate pairs.
        {R"({\rtf1\uc1\u20013?\u25991?\uc2\u-10179\'3f\'3f\u-8704\'3f\'3f!})", "中文😀!"},
        // Styles, info, pictures and field instructions are no text; field results are.
        {R"({\rtf1{\stylesheet{\s0 Normal;}}{\info{\title T}}{\*\generator Gen;}{\pict\pngblip 89504e47})"
         R"({\field{\*\fldinst HYPERLINK "x"}{\fldrslt link}} text\par})",
         "link text\r\n"},
        // A table row: cells joined by tabs, the row ends the line.
        {R"({\rtf1\trowd\cellx1000\cellx2000 a\cell b\cell\row after\par})", "a\tb\r\nafter\r\n"},
        {R"({\rtf1 braces \{ \} and \\ backslash})", "braces { } and \\ backslash"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RtfToText(c.rtf), c.expected) << c.rtf;
}

} // namespace
} // namespace lindora
