#include "documents/TextDecoding.h"

#include "documents/HtmlText.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

using namespace lindora;

namespace {

std::string fixture(const std::string& name)
{
    std::ifstream in(std::string(LINDORA_SOURCE_DIR) + "/tests/documents/fixtures/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Traditional text read as GBK and as Big5 look alike to a "decodes cleanly"
// test; only the reading that gives prose is right.
TEST(DecodePlainText, ChoosesBetweenGbkAndBig5OnEvidence)
{
    const std::string traditional = "在資訊科技快速發展的今天，網路已經成為人們生活中不可缺少的一部分。";
    const std::string simplified = "在信息科技快速发展的今天，网络已经成为人们生活中不可缺少的一部分。";
    const struct {
        const char* file;
        std::string startsWith;
    } cases[] = {
        {"big5-traditional.txt", traditional},
        {"gbk-traditional.txt", traditional}, // GBK holds traditional characters too
        {"gbk-simplified.txt", simplified},
        {"utf8-simplified.txt", simplified},
        {"big5-traditional-short.txt", "在資訊科技快速發展的今天"},
        {"gbk-traditional-short.txt", "在資訊科技快速發展的今天"},
        {"sample-gbk.txt", "第一行：中文与English。"},
    };
    for (const auto& c : cases) {
        const std::string bytes = fixture(c.file);
        ASSERT_FALSE(bytes.empty()) << c.file;
        EXPECT_TRUE(DecodePlainText(bytes).starts_with(c.startsWith))
            << c.file << ": " << DecodePlainText(bytes);
    }
}

TEST(HtmlToText, PageWithoutDeclaredCharsetMakesTheSameChoice)
{
    for (const char* file : {"big5-traditional.txt", "gbk-traditional.txt"}) {
        const std::string page = "<html><body><p>" + fixture(file) + "</p></body></html>";
        const DocumentText text = HtmlToText(page);
        EXPECT_TRUE(text.text.starts_with("在資訊科技快速發展的今天")) << file << ": " << text.text;
    }
}

} // namespace
