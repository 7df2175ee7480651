#include "db/resolve_host.h"

#include "db/client_wait.h"
#include "db/database_error.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {
QString UnresolvedText(const QString& what, const char* why) {
  return QStringLiteral("无法解析服务器名称: %1（%2）").arg(what, QString::fromUtf8(why));
}
}  // namespace

THostAddresses ResolveHost(const QString& name, const QString& what) {
  // The system's resolver cannot be interrupted, and a name server that does
  // not answer holds it for many seconds (and Connector/C, given the name,
  // tries again for as long as its connect timeout), hence the thread.
  struct TResult {
    std::mutex Mutex;
    std::condition_variable Done;
    bool Finished = false;
    THostAddresses Found;
  };
  auto result = std::make_shared<TResult>();
  std::thread([result, name] {
    THostAddresses found = LookUpHost(name);
    std::lock_guard lock(result->Mutex);
    result->Found = std::move(found);
    result->Finished = true;
    result->Done.notify_all();
  }).detach();
  const QString noAnswer = UnresolvedText(what, "域名服务器没有应答");
  THostAddresses found;
  {
    std::unique_lock lock(result->Mutex);
    TClientWait::WaitBeside(
        [&](auto slice) {
          return result->Done.wait_for(lock, slice, [&] { return result->Finished; });
        },
        QStringLiteral("数据库操作已取消: %1（解析服务器名称时）").arg(what), noAnswer);
    found = result->Found;
  }
  if (found.Result == THostAddresses::NoAnswer)
    throw EDatabaseError(noAnswer, 0, TDbFailure::NoAnswer);
  return found;
}

QStringList ServerAddresses(const QString& host, const QString& what) {
  if (IsNumericHost(host)) return {host};
  // No host is the local one, by the name the client would give it.
  const THostAddresses found =
      ResolveHost(host.isEmpty() ? QStringLiteral("localhost") : host, what);
  if (found.Result != THostAddresses::Found)
    throw EDatabaseError(UnresolvedText(what, "名称不存在"), 0, TDbFailure::CannotConnect);
  return found.Addresses;
}
