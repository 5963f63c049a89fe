// Identifiers, dates and the name ordering every list uses.
#include "Platform/Date.h"
#include "Platform/Defaults.h"
#include "Platform/LocalizedCompare.h"
#include "Platform/Uuid.h"
#include "Platform/simulated/MemoryDefaults.h"

#include <gmock/gmock.h>

#include <regex>

namespace tw::test {

// The pattern wants a 4 at the start of the third group and 8, 9, A or B at the start of the
// fourth, as in a random (version 4) UUID, and the printed form must parse back to an equal value.
TEST(Uuid, RandomValuesAreDistinctAndPrintAsUpperCase36Characters)
{
    Uuid a = Uuid::random();
    Uuid b = Uuid::random();
    EXPECT_NE(a, b);
    EXPECT_TRUE(std::regex_match(a.string(), std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << a.string();
    EXPECT_EQ(Uuid::parse(a.string()), a);
}

TEST(Uuid, ParsingAcceptsEitherCaseAndRejectsEverythingElse)
{
    // Both spellings name the same value, and printing a parsed lower-case string gives upper
    // case.
    const std::string upper = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
    const std::string lower = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";
    ASSERT_TRUE(Uuid::parse(lower));
    EXPECT_EQ(Uuid::parse(lower)->string(), upper);
    // The rejects cover an empty string, no hyphens, one hex digit short, one too many, a non-hex
    // letter and a leading space.
    for (std::string bad : { "", "not-a-uuid", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5", "E621E1F8-C36C-495A-93FC-0C247A3E6E5FF",
             "G621E1F8-C36C-495A-93FC-0C247A3E6E5F", " E621E1F8-C36C-495A-93FC-0C247A3E6E5" })
        EXPECT_FALSE(Uuid::parse(bad)) << bad;
}

TEST(Date, ConvertsBetweenReferenceDateSecondsUnixTimeAndTimePoints)
{
    // A Unix time of 978307200 lands exactly on the reference date, so every later conversion is
    // that offset plus or minus.
    EXPECT_DOUBLE_EQ(Date::fromUnixTime(978307200.0).secondsSinceReferenceDate(), 0.0);
    Date date(123456789.25);
    EXPECT_DOUBLE_EQ(date.unixTime(), 978307200.0 + 123456789.25);
    // The round trip through a time point is compared within 1e-6 because that conversion need not
    // be exact.
    EXPECT_NEAR(Date::fromTimePoint(date.timePoint()).secondsSinceReferenceDate(), 123456789.25, 1e-6);
    EXPECT_LT(Date(1), Date(2));
    EXPECT_DOUBLE_EQ(Date(10).addingSeconds(5).secondsSince(Date(10)), 5.0);
}

TEST(LocalizedCompare, IgnoresCaseButNotLetters)
{
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        { "apple", "Apple", 0 },
        { "Apple", "banana", -1 },
        { "banana", "Apple", 1 },
        { "bravo", "Alpha", 1 }, // lower-case b after capital A
        { "Zoom", "zoom", 0 },
        { "Émile", "Emile", 1 }, // accents count at secondary strength
        { "", "a", -1 },
    };
    for (const auto& c : cases) {
        int result = localizedCaseInsensitiveCompare(c.a, c.b);
        // Only the sign of the result is specified, so it is folded to -1, 0 or 1 first: a result
        // of 7 becomes 1 and -3 becomes -1.
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST(Defaults, TypedReadsKeepTypesApartAndNumbersReadAsDoubles)
{
    MemoryDefaults defaults;
    defaults.setBool("flag", true);
    defaults.setInteger("count", 3);
    defaults.setDouble("gain", 0.25);
    defaults.setString("text", "hello");
    defaults.setData("blob", dataFromString("hello"));

    EXPECT_EQ(defaults.boolValue("flag"), true);
    EXPECT_EQ(defaults.boolValue("count"), std::nullopt);
    EXPECT_EQ(defaults.doubleValue("count"), 3.0);
    EXPECT_EQ(defaults.doubleValue("gain"), 0.25);
    EXPECT_EQ(defaults.doubleValue("text"), std::nullopt);
    EXPECT_EQ(defaults.stringValue("blob"), std::nullopt) << "data is not a string";
    EXPECT_EQ(defaults.dataValue("text"), std::nullopt) << "a string is not data";
    EXPECT_EQ(defaults.dataValue("blob"), dataFromString("hello"));
    // A missing key reads as false through flag.
    EXPECT_FALSE(defaults.flag("missing"));
    defaults.remove("flag");
    EXPECT_EQ(defaults.object("flag"), std::nullopt);
}

} // namespace tw::test
