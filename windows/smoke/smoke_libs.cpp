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
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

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
  // A built-in plugin is found without a plugin directory. 2 is
  // MYSQL_CLIENT_AUTHENTICATION_PLUGIN: mysql/client_plugin.h, which names it,
  // includes private headers that Connector/C does not install.
  const int authentication_plugin = 2;
  struct st_mysql_client_plugin* p =
      mysql_client_find_plugin(db, "mysql_native_password", authentication_plugin);
  EXPECT_NE(p, nullptr) << mysql_error(db);
  mysql_close(db);
}

TEST(WindowsLibraries, MariadbNativePasswordLogin) {
  // QINGHE_SMOKE_DB=host:port:user:password, set by run.sh --db from a
  // private server (scripts/testdb.sh).
  const char* spec = std::getenv("QINGHE_SMOKE_DB");
  if (spec == nullptr) GTEST_SKIP() << "QINGHE_SMOKE_DB not set";
  std::vector<std::string> part;
  std::stringstream in(spec);
  for (std::string item; std::getline(in, item, ':');) part.push_back(item);
  ASSERT_EQ(part.size(), 4u) << spec;
  MYSQL* db = mysql_init(nullptr);
  ASSERT_NE(db, nullptr);
  ASSERT_NE(mysql_real_connect(db, part[0].c_str(), part[2].c_str(), part[3].c_str(), nullptr,
                               static_cast<unsigned>(std::stoi(part[1])), nullptr, 0),
            nullptr)
      << mysql_error(db);
  ASSERT_EQ(mysql_query(db, "SELECT CURRENT_USER(), VERSION()"), 0) << mysql_error(db);
  MYSQL_RES* result = mysql_store_result(db);
  ASSERT_NE(result, nullptr);
  MYSQL_ROW row = mysql_fetch_row(result);
  ASSERT_NE(row, nullptr);
  std::printf("logged in as %s on %s\n", row[0], row[1]);
  mysql_free_result(result);
  mysql_close(db);
}

TEST(WindowsLibraries, ZipOpenReportsMissingFile) {
  // Only a missing file in an existing folder is ZIP_ER_NOENT on Windows: a
  // missing folder (ERROR_PATH_NOT_FOUND) comes back as ZIP_ER_READ.
  struct Case {
    const char* path;
    int error;
  };
  for (const Case& c : {Case{"qinghe-no-such-file.zip", ZIP_ER_NOENT},
                        Case{"C:\\qinghe-no-such-folder\\file.zip", ZIP_ER_READ}}) {
    int error = 0;
    EXPECT_EQ(zip_open(c.path, 0, &error), nullptr) << c.path;
    EXPECT_EQ(error, c.error) << c.path;
  }
}

TEST(WindowsLibraries, ZipFileNamesAreUtf8) {
  // libzip converts file names from UTF-8 to UTF-16 on Windows, whatever the
  // ANSI code page is.
  const char8_t* name = u8"青禾-包纱批号.zip";
  std::filesystem::remove(name);
  int error = 0;
  zip_t* archive = zip_open(reinterpret_cast<const char*>(name), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr) << error;
  static const char text[] = "qinghe";
  zip_source_t* source = zip_source_buffer(archive, text, sizeof text - 1, 0);
  ASSERT_GE(zip_file_add(archive, "a.txt", source, ZIP_FL_ENC_UTF_8), 0);
  ASSERT_EQ(zip_close(archive), 0);
  EXPECT_TRUE(std::filesystem::exists(name));
  std::filesystem::remove(name);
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
