#include <gtest/gtest.h>

#include "base/json.hpp"
#include "base/text.hpp"

using namespace cantrela;

TEST(QuotePath, EscapesLikeTheMessagesShowPaths) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"/home/ana/.cantrela", "\"/home/ana/.cantrela\""},
      {"/tmp/a \"b\"", "\"/tmp/a \\\"b\\\"\""},
      {"C:\\x", "\"C:\\\\x\""},
      {"a\nb\tc\rd", "\"a\\nb\\tc\\rd\""},
      {std::string("a\x01z", 3), "\"a\\u{1}z\""},
      {std::string("a\x1b", 2), "\"a\\u{1b}\""},
      {"/música/coração", "\"/música/coração\""},
      {std::string("/x\xff\xfey", 5), "\"/x\\xff\\xfey\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_path(c.in), c.out) << c.in;
}

TEST(OsError, SystemTextThenNumber) {
  EXPECT_EQ(os_error(17), "File exists (os error 17)");
  EXPECT_EQ(os_error(2), "No such file or directory (os error 2)");
}

TEST(UnicodeText, LowerAndTrimAreUnicodeAware) {
  EXPECT_EQ(lower("CORAÇÃO"), "coração");
  EXPECT_EQ(lower("ÁGUA Viva"), "água viva");
  EXPECT_EQ(trim("\u00a0 \t Amor \n\u2003"), "Amor");
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(trim("só"), "só");
}

TEST(ClipChars, KeepsTheFirstCharactersWhole) {
  EXPECT_EQ(clip_chars(std::string(100, 'a')), std::string(100, 'a'));
  EXPECT_EQ(clip_chars(std::string(101, 'a')), std::string(100, 'a') + "…");
  EXPECT_EQ(clip_chars(""), "");
  EXPECT_EQ(clip_chars("çãé", 2), "çã…");
  EXPECT_EQ(clip_chars("çãé", 3), "çãé");
  EXPECT_EQ(clip_chars("a🎵b", 2), "a🎵…");
}

TEST(Rfc3339, UtcWithNumericOffset) {
  std::string t = now_rfc3339();
  ASSERT_GE(t.size(), 25u);
  EXPECT_EQ(t.substr(t.size() - 6), "+00:00");
  EXPECT_EQ(t[10], 'T');
}

TEST(Uuid, Version4LowerCase) {
  std::string a = new_uuid_v4(), b = new_uuid_v4();
  EXPECT_EQ(a.size(), 36u);
  EXPECT_EQ(a[14], '4');
  EXPECT_NE(a, b);
  EXPECT_EQ(a, lower(a));
}

TEST(StrictJson, RefusesKeysGivenTwiceAtAnyDepth) {
  EXPECT_TRUE(parse_strict(R"({"a":1,"b":[{"c":2}]})").ok());
  EXPECT_FALSE(parse_strict(R"({"a":1,"a":2})").ok());
  EXPECT_FALSE(parse_strict(R"([{"x":{"y":1,"y":1}}])").ok());
  EXPECT_FALSE(parse_strict(R"({"a":)").ok());
  // The same key in sibling objects is fine.
  EXPECT_TRUE(parse_strict(R"([{"id":1},{"id":2}])").ok());
}

TEST(StrictJson, NotesKeysGivenTwiceWhileParsing) {
  RepeatedKeys repeats;
  Json j = Json::parse(R"({"a":1,"args":{"r":{"top":0,"top":1},"q":[{"id":1},{"id":2,"id":3}]},"a":2,"s":{}})",
                       [&](int, Json::parse_event_t event, Json& parsed) {
                         repeats.see(event, parsed);
                         return true;
                       });
  std::vector<std::pair<std::vector<std::string>, std::string>> found;
  for (const auto& r : repeats.found()) found.emplace_back(r.path, r.key);
  using Path = std::vector<std::string>;
  EXPECT_EQ(found, (std::vector<std::pair<Path, std::string>>{{Path{"args", "r"}, "top"},
                                                              {Path{"args", "q", ""}, "id"},
                                                              {Path{}, "a"}}));
  // The value keeps the last of each.
  EXPECT_EQ(j["args"]["r"]["top"], 1);
  EXPECT_EQ(j["a"], 2);
}

TEST(StrictJson, KeepsKeyOrder) {
  auto j = parse_strict(R"({"z":1,"a":{"m":true,"b":null}})");
  ASSERT_TRUE(j.ok());
  EXPECT_EQ(j->dump(), R"({"z":1,"a":{"m":true,"b":null}})");
}
