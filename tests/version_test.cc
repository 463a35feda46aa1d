// SPDX-License-Identifier: MIT
// The two versions: the core library's, which its configuration header and
// its exported values give alike, and the typed layer's, one number made of
// its three parts.
#include <zezurir/config/config.h>
#include <zezurir/object.h>
#include <zezurir/version.h>
#include <zezurir/zezurir.h>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CoreVersion, TheHeaderAndTheLibraryAgree) {
  EXPECT_EQ(ZEZURIR_VERSION_MAJOR, Vorn::vorn_major_version);
  EXPECT_EQ(ZEZURIR_VERSION_MINOR, Vorn::vorn_minor_version);
  EXPECT_EQ(ZEZURIR_VERSION_MICRO, Vorn::vorn_micro_version);
  EXPECT_EQ(std::string(ZEZURIR_VERSION), std::to_string(Vorn::vorn_major_version) + "." +
                                              std::to_string(Vorn::vorn_minor_version) + "." +
                                              std::to_string(Vorn::vorn_micro_version));
}

TEST(TypedVersion, IsOneOneZeroAndPacksItsParts) {
  static_assert(ZEZURIR_TYPED_VERSION == 10100, "the typed layer is 1.1.0");
  EXPECT_EQ(ZEZURIR_TYPED_VERSION_MAJOR, 1);
  EXPECT_EQ(ZEZURIR_TYPED_VERSION_MINOR, 1);
  EXPECT_EQ(ZEZURIR_TYPED_VERSION_MICRO, 0);
  EXPECT_EQ(ZEZURIR_TYPED_VERSION, ZEZURIR_TYPED_VERSION_MAJOR * 10000 +
                                       ZEZURIR_TYPED_VERSION_MINOR * 100 + ZEZURIR_TYPED_VERSION_MICRO);
}

} // namespace
