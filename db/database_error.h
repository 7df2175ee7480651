#pragma once

#include "services/errors.h"

// What went wrong with a database request, as far as the operator cares:
// the server refused the statement, or the connection itself failed.
enum class TDbFailure {
  Statement,      // the server's or our own refusal of a request
  CannotConnect,  // a connect was refused or failed
  NoAnswer,       // the server did not answer within the timeout
  Lost,           // the server or the network dropped the connection
  Cancelled,      // the program stopped waiting (it is ending)
  // TLS was required and the server offers none: a setting to put right on
  // the server or in the site file, not an outage.
  NoTls,
  // TLS was required and the server's certificate did not verify against
  // the CA of the site file (or the handshake failed): the same.
  Untrusted,
  // The server asked for the password in clear (or in a way the program does
  // not use) on a connection whose certificate was not verified, so none was
  // sent: the same, a setting (tls=required with its CA) or a peer that is
  // not the server.
  CleartextRefused,
  // The server's session does not speak UTF-8, whatever the client asked
  // for (a server started with --skip-character-set-client-handshake): a
  // quote escaped for UTF-8 may end a literal there. A server setting.
  WrongCharSet,
};

// A failure of the database layer: the MySQL client's or the server's own
// message (for example "Table 'x' doesn't exist"), or a text of ours where the
// layer refuses a request. When the connection itself failed, the message
// says so in Chinese, with the server's address and the client's own text
// after it: "数据库连接已断开: 10.0.0.5:3306（Lost connection to server during
// query）". ErrorCode is the client's error number, 0 for our own refusals.
class EDatabaseError : public EQingheError {
 public:
  explicit EDatabaseError(const QString& message, unsigned errorCode = 0,
                          TDbFailure failure = TDbFailure::Statement)
      : EQingheError(message), FErrorCode(errorCode), FFailure(failure) {}
  unsigned ErrorCode() const { return FErrorCode; }
  TDbFailure Failure() const { return FFailure; }
  // The connection failed (rather than one statement).
  bool ConnectionFailed() const { return FFailure != TDbFailure::Statement; }
  // The connection failed in a way that may heal by itself (the network or
  // the server is away), so trying again later makes sense; not when the
  // program stopped waiting, a TLS requirement was not met or a password
  // was kept back.
  bool MayHeal() const {
    return ConnectionFailed() && FFailure != TDbFailure::Cancelled &&
           FFailure != TDbFailure::NoTls && FFailure != TDbFailure::Untrusted &&
           FFailure != TDbFailure::CleartextRefused && FFailure != TDbFailure::WrongCharSet;
  }

 private:
  unsigned FErrorCode;
  TDbFailure FFailure;
};
