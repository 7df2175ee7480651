#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// A statement text split at its named parameters.
//
// A parameter is a colon followed by a name of letters, digits and '_'
// (":APP_NAME"); names compare without regard to letter case, and a name
// used twice is one parameter. Not parameters: a colon inside a quoted
// literal ('...' or "...", with doubled quotes and backslash escapes), inside
// a backquoted name, inside a comment (-- , # and /* */), a double colon "::",
// and a colon not followed by a name character (":=").
class TSqlStatement {
 public:
  struct TPart {
    QString Text;    // written as is when Param < 0
    int Param = -1;  // index into ParamNames
  };

  TSqlStatement() = default;
  explicit TSqlStatement(const QString& sql);

  const std::vector<TPart>& Parts() const { return FParts; }
  const QStringList& ParamNames() const { return FParamNames; }  // first spelling met
  int IndexOfParam(const QString& name) const;

 private:
  std::vector<TPart> FParts;
  QStringList FParamNames;
};
