// Host text conversions and the localiser of the platform layer.
#include <gtest/gtest.h>

#include "platform/localizer.h"
#include "platform/strings.h"

namespace qdx {
namespace {

TEST(Platform, Utf16ToNarrowAndBack) {
  struct Case {
    const char* name;
    std::u16string utf16;
    std::string utf8;
  };
  const Case cases[] = {
      {"ascii", u"clip.qdx", "clip.qdx"},
      {"two and three bytes", u"kl\u00e4nge \u20ac", "kl\xc3\xa4nge \xe2\x82\xac"},
      {"surrogate pair", u"\U0001D11E", "\xf0\x9d\x84\x9e"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MakeStdString(c.utf16.c_str()), c.utf8);
    EXPECT_EQ(MakeUtf16String(c.utf8), c.utf16);
  }
  // Broken input becomes U+FFFD, never a crash or a lost terminator.
  const char16_t lone[] = {u'a', 0xD800, u'b', 0};
  EXPECT_EQ(MakeStdString(lone),
            "a\xef\xbf\xbd"
            "b");
  EXPECT_EQ(MakeUtf16String("a\xe2\x82"), u"a\uFFFD\uFFFD");
  EXPECT_EQ(MakeStdString(static_cast<const char16_t*>(nullptr)), "");
}

TEST(Platform, LocalizerKnowsBothKeysAndFallsBackToTheDefault) {
  const Localizer& l = Localizer::Get();
  EXPECT_EQ(l.Localize(kNameKey), u"QDX");
  EXPECT_EQ(l.Localize(kShortNameKey), u"QDX ");
  EXPECT_EQ(l.Localize("$$$/Other/Key=Fallback text"), u"Fallback text");
}

}  // namespace
}  // namespace qdx
