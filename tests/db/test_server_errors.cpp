// Which refusals of a connection are a full server, and what the operator
// reads for them: the server's own error, and the same error as the client
// reports it when it came where the TLS handshake was due.
#include "db/database_error.h"
#include "db/server_errors.h"

#include <gtest/gtest.h>

namespace {

struct TRefusal {
  const char* Name;
  unsigned Code;
  const char* Text;
  bool Full;
  // What the operator reads for a full server at 10.0.0.5:3306; empty where
  // a test of its own below says it.
  const char* Shown;
};

void PrintTo(const TRefusal& c, std::ostream* os) { *os << c.Name; }

const char* const kWrapped =
    "Received error packet before completion of TLS handshake. The authenticity of the "
    "following error cannot be verified: ";

class TRefusalTest : public ::testing::TestWithParam<TRefusal> {};

TEST_P(TRefusalTest, FullOrNotAndWhatTheOperatorReads) {
  const TRefusal& c = GetParam();
  const QString text = QString::fromUtf8(c.Text);
  EXPECT_EQ(IsServerFullRefusal(c.Code, text), c.Full);
  const QString shown = ServerFullText(c.Code, "10.0.0.5:3306", text);
  if (c.Full && *c.Shown) {
    EXPECT_EQ(shown, QString::fromUtf8(c.Shown));
  }
  // As the connection layer raises it: a failed connect, or a statement.
  EXPECT_EQ(IsServerFull(EDatabaseError(shown, c.Code, TDbFailure::CannotConnect)), c.Full);
  EXPECT_FALSE(IsServerFull(EDatabaseError(shown, c.Code, TDbFailure::Statement)));
}

const std::string kWrapped1040 = std::string(kWrapped) + "1040 - Too many connections";
const std::string kWrapped1045 = std::string(kWrapped) + "1045 - Access denied for user 'a'";

const TRefusal GRefusals[] = {
    {"too_many_connections", 1040, "Too many connections", true,
     "数据库服务器的连接数已满: 10.0.0.5:3306（Too many connections），请告诉管理员"},
    {"max_user_connections", 1203,
     "User root already has more than 'max_user_connections' active connections", true,
     "数据库服务器给这个用户的连接数已满: 10.0.0.5:3306（User root already has more than "
     "'max_user_connections' active connections），请告诉管理员"},
    {"account_max_user_connections", 1226,
     "User 'd' has exceeded the 'max_user_connections' resource (current value: 1)", true,
     "数据库服务器给这个用户的连接数已满: 10.0.0.5:3306（User 'd' has exceeded the "
     "'max_user_connections' resource (current value: 1)），请告诉管理员"},
    {"account_hourly_limit", 1226,
     "User 'd' has exceeded the 'max_connections_per_hour' resource (current value: 5)", false,
     ""},
    {"too_many_connections_inside_tls", 2002, kWrapped1040.c_str(), true, ""},
    {"access_denied_inside_tls", 2002, kWrapped1045.c_str(), false, ""},
    {"access_denied", 1045, "Access denied for user 'a'@'10.0.0.9'", false, ""},
    {"server_away", 2002, "Can't connect to server on '10.0.0.5' (111)", false, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, TRefusalTest, ::testing::ValuesIn(GRefusals),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(ServerFullText, ARefusalInsideTlsIsWordedByTheServersNumber) {
  const QString wrapped = QString::fromStdString(kWrapped1040);
  EXPECT_EQ(ServerFullText(2002, "10.0.0.5:3306", wrapped),
            "数据库服务器的连接数已满: 10.0.0.5:3306（" + wrapped + "），请告诉管理员");
}

}  // namespace
