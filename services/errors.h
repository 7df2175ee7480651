#pragma once

#include <QString>

#include <stdexcept>

// Every error the program raises carries an operator-readable text; the
// user-interface thread shows it in an error box, the connecting thread writes
// it to the run log.
class EQingheError : public std::runtime_error {
 public:
  explicit EQingheError(const QString& message)
      : std::runtime_error(message.toStdString()), FMessage(message) {}
  const QString& Message() const { return FMessage; }

 private:
  QString FMessage;
};

// A value that does not convert (a port that is not a number, a spindle text
// that is not an integer).
class EConvertError : public EQingheError {
 public:
  using EQingheError::EQingheError;
};

// The text of any exception, as the operator should read it.
QString ErrorText(const std::exception& e);
