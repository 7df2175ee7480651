#pragma once

#include <QString>

#include <vector>

// One column of a ct_technology row as read from the database.
struct TCardColumn {
  QString Name;
  QString Value;  // empty for NULL
  bool IsNull = false;
};

// A ct_technology row: its columns in the order the query returned them. A
// card is built from this snapshot, so building needs no open query.
using TCardRow = std::vector<TCardColumn>;
