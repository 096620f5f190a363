#include "platform/OnDemandLibrary.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace mirelka;

namespace {

TEST(OnDemandLibraryTest, AFunctionOfALibraryIsCalledThroughItsDeclaredType) {
  OnDemandLibrary library("libc.so.6");
  decltype(&::strlen) length = nullptr;
  ASSERT_TRUE(library.take(length, "strlen")) << library.problem().toStdString();
  EXPECT_EQ(length("хроматограмма"), std::strlen("хроматограмма"));
  EXPECT_TRUE(library.problem().isEmpty());
}

TEST(OnDemandLibraryTest, WhatCannotBeHadIsNullWithItsReason) {
  struct Case {
    const char* soname;
    const char* function;
    const char* named;  // what the reason names
  };
  for (const Case c : {Case{"libmirelka-no-such-library.so.7", "strlen", "libmirelka-no-such-library.so.7"},
                       Case{"libc.so.6", "mirelka_no_such_function", "mirelka_no_such_function"}}) {
    SCOPED_TRACE(std::string(c.soname) + " " + c.function);
    OnDemandLibrary library(c.soname);
    decltype(&::strlen) length = &std::strlen;
    EXPECT_FALSE(library.take(length, c.function));
    EXPECT_EQ(length, nullptr);
    EXPECT_TRUE(library.problem().contains(QString::fromLatin1(c.named))) << library.problem().toStdString();
    // Asked again, it fails again the same way, and nothing is left broken by the first try.
    EXPECT_FALSE(library.take(length, c.function));
    EXPECT_TRUE(library.problem().contains(QString::fromLatin1(c.named)));
  }
}

struct Strings {
  decltype(&::strlen) length = nullptr;
  decltype(&::strcmp) compare = nullptr;
};

// A function missing at first (as a library that a passing lack of descriptors or memory
// kept from opening) and there later.
int g_fillsBeforeTheLibraryIsThere = 0;
bool fillStrings(OnDemandLibrary& library, Strings& s) {
  if (g_fillsBeforeTheLibraryIsThere > 0) {
    --g_fillsBeforeTheLibraryIsThere;
    return library.take(s.length, "mirelka_not_there_yet");
  }
  return library.take(s.length, "strlen") && library.take(s.compare, "strcmp");
}

TEST(OnDemandLibraryTest, AFailedOpeningIsTriedAgainAndAFoundTableKept) {
  g_fillsBeforeTheLibraryIsThere = 1;
  OnDemandFunctions<Strings> functions("libc.so.6", fillStrings);
  QString problem;
  EXPECT_EQ(functions.get(&problem), nullptr);
  EXPECT_TRUE(problem.contains(QStringLiteral("mirelka_not_there_yet"))) << problem.toStdString();
  const Strings* found = functions.get(&problem);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->length("abc"), 3u);
  EXPECT_EQ(found->compare("a", "a"), 0);
  // Kept: the same table, without a new lookup.
  EXPECT_EQ(functions.get(), found);
}

}  // namespace
