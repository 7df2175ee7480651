#pragma once

#include "production/card_row.h"
#include "production/covered_yarn.h"
#include "production/erp_cfg.h"
#include "production/tech_card_param_defs.h"

#include <QString>
#include <QStringList>

#include <memory>

// A card row as ct_technology returns it (column order of the table), with
// the given parameters_json text.
TCardRow CardRow(const QString& json, int id = 57, const QString& number = "GY-57",
                 const QString& batchNum = "K1234", const QString& updatedAt = "1700000000",
                 const QString& author = "张三");

// The material code lists a test card looks its codes up in.
struct TTestMaterialLists {
  TErpConfig Types{QStringLiteral("原料类型")};
  TErpConfig Traits{QStringLiteral("原料特性")};
  TMaterialLists Lists() const;
};

// The run log written to a private file for the lifetime of the object; the
// warnings written meanwhile, message text only.
class TRunLogCapture {
 public:
  TRunLogCapture();
  ~TRunLogCapture();
  QStringList Warnings() const;

 private:
  QString FFile;
};
