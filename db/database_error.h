#pragma once

#include "services/errors.h"

// A failure of the database layer: the MySQL client's or the server's own
// message (for example "Can't connect to MySQL server on '10.0.0.5' (111)"),
// or a text of ours where the layer refuses a request. ErrorCode is the
// client's error number, 0 for our own refusals.
class EDatabaseError : public EQingheError {
 public:
  explicit EDatabaseError(const QString& message, unsigned errorCode = 0)
      : EQingheError(message), FErrorCode(errorCode) {}
  unsigned ErrorCode() const { return FErrorCode; }

 private:
  unsigned FErrorCode;
};
