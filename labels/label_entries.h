#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

// What the label painter prints, taken from the main window's entries at the
// moment of drawing. The painter never touches a widget; the window fills this
// once per preview or print.
struct TLabelEntries {
  // Content boxes.
  bool IncludeVLK = true;                // 打印公司名称
  bool IncludeNylonSpec = true;          // 打印锦纶规格
  bool IncludeNylonFibers = true;        // 打印锦纶孔数
  bool IncludeCyInfo = true;             // 打印包纱信息
  bool IncludeNylonCharacter = true;     // 打印锦纶特性
  bool IncludeDateAndPos = true;         // 打印日期锭位
  bool IncludeQualityLevel = true;       // 打印质量等级

  QString CySpec;     // leCySpec as typed (the painter trims it)
  QString CyNo;       // leCyNo as typed (the painter trims it)
  int DirsIndex = -1; // rgbDirs: -1 none, 0 上S下Z, 1 单S, 2 单Z, 3 双包(无捻)
  QString NylonClass; // cbxNylonClass text
  QString NylonGloss; // cbxNylonGloss text
  int QualityIndex = 1;     // rgbQualityFlag item index
  QStringList QualityItems; // rgbQualityFlag captions
  QDate Date;               // dtp
  int PageIndex = 0;        // pcLabelType: 0 covered yarn, 1 rewound yarn
  QString RewindSource;     // FRewindSource
  QStringList Positions;    // lbxSpindleNum entries
};
