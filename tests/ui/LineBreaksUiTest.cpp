// The one crossing of line breaks between the boxes ("\n") and the core ("\r\n").
#include "ui/LineBreaks.h"

#include <gtest/gtest.h>
#include <string>

namespace lindora {
namespace {

TEST(LineBreaks, BoxesGetLineFeedsTheCoreGetsCrLf)
{
    const std::pair<std::string, QString> toBox[] =
        {
            {"a\r\nb\r\n", QStringLiteral("a\nb\n")},
            {"a\rb\nc", QStringLiteral("a\nb\nc")}, // a lone CR or LF is a line break too
            {"\r\r\n\n", QStringLiteral("\n\n\n")},
            {"中文\r\n", QString::fromUtf8("中文\n")},
            {"", QString()},
        };
    for (const auto& [core, box] : toBox)
        EXPECT_EQ(ToBoxText(core), box) << core;

    EXPECT_EQ(ToCoreText(QStringLiteral("a\nb\n\n")), QStringLiteral("a\r\nb\r\n\r\n"));
    EXPECT_EQ(ToCoreText(QString()), QString());
    // There and back again gives the core text.
    const std::string core = "one\r\ntwo\r\n\r\nthree";
    EXPECT_EQ(ToCoreText(ToBoxText(core)).toStdString(), core);
}

} // namespace
} // namespace lindora
