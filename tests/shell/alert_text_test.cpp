// The guard's fixed-buffer alert texts at their edges: the extreme selectors and addresses, and a
// what() text longer than the buffer, which is cut while the line end stays.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "shell/alert_text.h"

namespace qdx {
namespace {

// Builds alert texts in an AlertText and compares them with strings assembled by hand. Short
// inputs go through exception_alert one table row at a time and must match whole. A 5000-character
// what() text then goes through both exception_alert and creation_alert, where the length, the
// prefix and the last character are checked instead of the full text.
TEST(AlertText, ExtremesAndAnOverlongTextKeepTheForm) {
  struct Case {
    const char* name;
    uintptr_t object;
    int32_t selector;
    std::string what;
    std::string expected;
  };
  const std::string head = "plugin.VtImportModule  importmod:";
  const std::string during = " Threw an EXCEPTION during  selector:";
  const Case cases[] = {
      {"most negative selector", 0, INT32_MIN, "x",
       head + "0x0" + during + "-2147483648. what() returned x\n"},
      {"largest selector and address", UINTPTR_MAX, INT32_MAX, "",
       head + "0x" + std::string(2 * sizeof(uintptr_t), 'f') + during +
           "2147483647. what() returned \n"},
      {"address without leading zeros", 0x1000a0, 47, "boom",
       head + "0x1000a0" + during + "47. what() returned boom\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AlertText text;
    exception_alert(text, reinterpret_cast<const void*>(c.object), c.selector, c.what.c_str());
    EXPECT_EQ(std::string(text.c_str()), c.expected);
  }

  const std::string overlong(5000, 'w');
  AlertText text;
  exception_alert(text, nullptr, 37, overlong.c_str());
  const std::string got = text.c_str();
  // One place of kCapacity is left for the terminating zero, and size() has to agree with the
  // length that c_str() shows.
  EXPECT_EQ(got.size(), AlertText::kCapacity - 1);
  EXPECT_EQ(got.size(), text.size());
  EXPECT_EQ(got.back(), '\n');
  // A backward search from position 0 can match only at the start, so a result of 0 means the text
  // has this prefix.
  EXPECT_EQ(got.rfind(head + "0x0" + during + "37. what() returned www", 0), 0u);

  AlertText creation;
  creation_alert(creation, overlong.c_str());
  EXPECT_EQ(std::string(creation.c_str()).size(), AlertText::kCapacity - 1);
  EXPECT_EQ(creation.c_str()[AlertText::kCapacity - 2], '\n');
}

}  // namespace
}  // namespace qdx
