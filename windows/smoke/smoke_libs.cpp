// Every non-Qt library of the Windows build, called once through its real
// API, as GoogleTest cases: proves the headers, the static/import libraries
// and the DLLs fit together.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <mysql.h>
#include <nlohmann/json.hpp>
#include <sodium.h>
#include <zip.h>

#include <QtTest/QTest>
#include <cstdio>
#include <string>

TEST(WindowsLibraries, MariadbClientInitialises) {
  MYSQL* db = mysql_init(nullptr);
  ASSERT_NE(db, nullptr);
  std::string info = mysql_get_client_info();
  std::printf("mysql_get_client_info: %s\n", info.c_str());
  EXPECT_THAT(info, testing::StartsWith("3."));
  mysql_close(db);
}

TEST(WindowsLibraries, MariadbNativePasswordPluginIsBuiltIn) {
  MYSQL* db = mysql_init(nullptr);
  ASSERT_NE(db, nullptr);
  // Loading a static plugin never touches the plugin directory.
  struct st_mysql_client_plugin* p =
      mysql_client_find_plugin(db, "mysql_native_password", MYSQL_CLIENT_AUTHENTICATION_PLUGIN);
  EXPECT_NE(p, nullptr) << mysql_error(db);
  mysql_close(db);
}

TEST(WindowsLibraries, ZipOpenReportsMissingFile) {
  int error = 0;
  zip_t* archive = zip_open("C:\\no\\such\\file.zip", 0, &error);
  EXPECT_EQ(archive, nullptr);
  EXPECT_EQ(error, ZIP_ER_NOENT);
}

TEST(WindowsLibraries, SodiumInitialisesAndHashes) {
  ASSERT_GE(sodium_init(), 0);
  unsigned char hash[crypto_generichash_BYTES];
  const unsigned char text[] = "qinghe";
  ASSERT_EQ(crypto_generichash(hash, sizeof hash, text, sizeof text - 1, nullptr, 0), 0);
  char hex[2 * sizeof hash + 1];
  sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
  EXPECT_EQ(std::string(hex).size(), 2 * sizeof hash);
}

TEST(WindowsLibraries, JsonRoundTripsChineseText) {
  auto j = nlohmann::json::parse(R"({"name":"青禾","count":3})");
  EXPECT_EQ(j["name"].get<std::string>(), "青禾");
  EXPECT_EQ(j.dump(), R"({"count":3,"name":"青禾"})");
}

TEST(WindowsLibraries, QtTestLinks) {
  EXPECT_TRUE(QTest::qWaitFor([] { return true; }, 10));
}
