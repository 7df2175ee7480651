// Every non-Qt library of the Windows build, called once through its real
// API, as GoogleTest cases: proves the headers, the static/import libraries
// and the DLLs fit together.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <winsock2.h>
#include <mysql.h>
#include <nlohmann/json.hpp>
#include <sodium.h>
#include <zip.h>

#include <QtTest/QTest>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Drives one non-blocking call of the client to its end, waiting on its
// socket as the program does.
template <class Start, class Cont>
void Drive(MYSQL* db, Start start, Cont cont) {
  int status = start();
  while (status != 0) {
    fd_set r, w, e;
    FD_ZERO(&r);
    FD_ZERO(&w);
    FD_ZERO(&e);
    const my_socket s = mysql_get_socket(db);
    if (status & MYSQL_WAIT_READ) FD_SET(s, &r);
    if (status & MYSQL_WAIT_WRITE) FD_SET(s, &w);
    if (status & MYSQL_WAIT_EXCEPT) FD_SET(s, &e);
    timeval timeout{10, 0};
    const int n = select(0, &r, &w, &e, &timeout);
    int events = n == 0 ? MYSQL_WAIT_TIMEOUT : 0;
    if (FD_ISSET(s, &r)) events |= MYSQL_WAIT_READ;
    if (FD_ISSET(s, &w)) events |= MYSQL_WAIT_WRITE;
    if (FD_ISSET(s, &e)) events |= MYSQL_WAIT_EXCEPT;
    status = cont(events);
  }
}

// TLS through the OpenSSL linked into libmariadb.dll, with the server's
// certificate verified against the test CA, on the non-blocking API the
// program uses for every call; a certificate of another CA is refused.
// QINGHE_SMOKE_CA and QINGHE_SMOKE_OTHER_CA are set by run.sh --db.
TEST(WindowsLibraries, MariadbTlsVerifiedNonBlocking) {
  const char* spec = std::getenv("QINGHE_SMOKE_DB");
  const char* ca = std::getenv("QINGHE_SMOKE_CA");
  const char* otherCa = std::getenv("QINGHE_SMOKE_OTHER_CA");
  if (spec == nullptr || ca == nullptr || otherCa == nullptr)
    GTEST_SKIP() << "QINGHE_SMOKE_DB, QINGHE_SMOKE_CA or QINGHE_SMOKE_OTHER_CA not set";
  std::vector<std::string> part;
  std::stringstream in(spec);
  for (std::string item; std::getline(in, item, ':');) part.push_back(item);
  ASSERT_EQ(part.size(), 4u) << spec;
  for (const char* caFile : {ca, otherCa}) {
    const bool trusted = caFile == ca;
    SCOPED_TRACE(caFile);
    MYSQL* db = mysql_init(nullptr);
    ASSERT_NE(db, nullptr);
    my_bool on = 1;
    mysql_optionsv(db, MYSQL_OPT_NONBLOCK, 0);
    mysql_optionsv(db, MYSQL_OPT_SSL_ENFORCE, &on);
    mysql_optionsv(db, MYSQL_OPT_SSL_CA, caFile);
    mysql_optionsv(db, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on);
    MYSQL* connected = nullptr;
    Drive(
        db,
        [&] {
          return mysql_real_connect_start(&connected, db, part[0].c_str(), part[2].c_str(),
                                          part[3].c_str(), nullptr,
                                          static_cast<unsigned>(std::stoi(part[1])), nullptr, 0);
        },
        [&](int events) { return mysql_real_connect_cont(&connected, db, events); });
    if (!trusted) {
      EXPECT_EQ(connected, nullptr);
      EXPECT_EQ(mysql_errno(db), 2026u) << mysql_error(db);  // CR_SSL_CONNECTION_ERROR
      std::printf("refused: %s\n", mysql_error(db));
      mysql_close(db);
      continue;
    }
    ASSERT_NE(connected, nullptr) << mysql_error(db);
    const char* sql = "SHOW SESSION STATUS LIKE 'Ssl_cipher'";
    int rc = 0;
    Drive(
        db, [&] { return mysql_real_query_start(&rc, db, sql, unsigned(std::strlen(sql))); },
        [&](int events) { return mysql_real_query_cont(&rc, db, events); });
    ASSERT_EQ(rc, 0) << mysql_error(db);
    MYSQL_RES* result = nullptr;
    Drive(
        db, [&] { return mysql_store_result_start(&result, db); },
        [&](int events) { return mysql_store_result_cont(&result, db, events); });
    ASSERT_NE(result, nullptr) << mysql_error(db);
    MYSQL_ROW row = mysql_fetch_row(result);
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row[1], nullptr);
    EXPECT_STRNE(row[1], "") << "the server sees a plain connection";
    std::printf("TLS cipher (server side): %s, client side: %s\n", row[1],
                mysql_get_ssl_cipher(db));
    mysql_free_result(result);
    mysql_close(db);
  }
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
