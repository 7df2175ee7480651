// The controls of the window and where they sit: built once, before any
// handler is connected (the Setup* functions of the other main_*.cpp files).
#include "app/main_window.h"

#include "app/app_icon.h"
#include "app/controls.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Returns the pointer it was given, with its concrete type, so a control can be created, named and
// stored in its member in one expression. The name goes through QLatin1String and so must stay
// within Latin-1.
template <class T>
T* Named(T* w, const char* name) {
  w->setObjectName(QLatin1String(name));
  return w;
}

// The state is set while the box is new and has no listener, so no handler sees it as an
// operator's click.
QCheckBox* CheckBox(const QString& caption, const char* name, bool checked, QWidget* parent) {
  auto* c = Named(new QCheckBox(caption, parent), name);
  c->setChecked(checked);
  return c;
}

// The arrows and the wheel move by a whole unit; tenths have to be typed. A new box starts at 0,
// which lies inside the ranges asked for in CreateControls, so it still shows 0.0 afterwards.
QDoubleSpinBox* RealBox(const char* name, double min, double max, QWidget* parent) {
  auto* s = Named(new QDoubleSpinBox(parent), name);
  s->setDecimals(1);
  s->setRange(min, max);
  s->setSingleStep(1);
  return s;
}

// The range also decides the starting value: a new spin box holds 0 and setRange pulls it to the
// nearest bound, so a box from 1 to 19 starts at 1.
QSpinBox* IntBox(const char* name, int min, int max, QWidget* parent) {
  auto* s = Named(new QSpinBox(parent), name);
  s->setRange(min, max);
  return s;
}

// A red note with yellow text. The size is in pixels, not points, so it does not follow the font
// DPI, and word wrap lets a long message grow downwards instead of widening the page.
QLabel* Prompt(const QString& text, const char* name, QWidget* parent) {
  auto* l = Named(new QLabel(text, parent), name);
  l->setStyleSheet(QStringLiteral("QLabel { color: yellow; background: red; padding: 2px; }"));
  QFont f = l->font();
  f.setPixelSize(14);
  l->setFont(f);
  l->setWordWrap(true);
  return l;
}

// A titled group of two captioned controls, one above the other.
QGroupBox* PairGroup(const QString& title, const QString& caption1, QWidget* control1,
                     const QString& caption2, QWidget* control2, QWidget* parent) {
  // The controls arrive with another parent; adding them to the layout of the box makes them its
  // children, so the box deletes them from then on. Captions take column 0 and controls column 1,
  // which leaves column 2 free for a caller that wants to add something.
  auto* box = new QGroupBox(title, parent);
  auto* g = new QGridLayout(box);
  g->addWidget(new QLabel(caption1, box), 0, 0);
  g->addWidget(control1, 0, 1);
  g->addWidget(new QLabel(caption2, box), 1, 0);
  g->addWidget(control2, 1, 1);
  return box;
}

// The nylon code lists come from the ERP and may hold thousands of entries:
// their drop-down shows a bounded list that scrolls. Styles that pop the list
// up over the box (Fusion among them) ignore maxVisibleItems unless the box
// is told to drop it down instead.
void BoundDropDown(QComboBox* box) {
  box->setMaxVisibleItems(20);
  box->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
}

// A labelled control: caption to the left.
QHBoxLayout* Labelled(const QString& caption, QWidget* control, QWidget* parent) {
  // The layout has no parent yet: the caller has to add it to another layout, which then owns it.
  // Until that happens it may go on appending to the same row, as both label pages do. The caption
  // gets its parent explicitly because a loose layout cannot give it one.
  auto* h = new QHBoxLayout;
  h->setSpacing(4);
  auto* l = new QLabel(caption, parent);
  l->setBuddy(control);
  h->addWidget(l);
  h->addWidget(control);
  return h;
}
}  // namespace

// Builds the window from top to bottom, nesting the rows in one vertical layout. The members are
// plain pointers; the widgets belong to their Qt parents and go with the window. No tab order is
// set here, so Tab follows the order in which the controls are created, and moving a block also
// moves its place in that order. The shortcut table near the end reads the button members, so it
// has to stay after the last button.
void TfmMain::CreateControls() {
  auto* central = new QWidget(this);
  setCentralWidget(central);
  auto* root = new QVBoxLayout(central);
  root->setContentsMargins(6, 6, 6, 2);
  root->setSpacing(4);

  // -- Top: production date and the two label pages.
  auto* top = new QHBoxLayout;
  dtp = Named(new QDateEdit(central), "dtp");
  // The case of the letters matters: MM is the month, while mm would show minutes.
  dtp->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  dtp->setCalendarPopup(true);
  auto* dateBox = new QVBoxLayout;
  dateBox->addWidget(new QLabel(QStringLiteral("生产日期"), central));
  dateBox->addWidget(dtp);
  // The tab pages beside it are taller; the stretch takes the difference, so caption and date stay
  // together at the top.
  dateBox->addStretch();
  top->addLayout(dateBox);

  pcLabelType = Named(new QTabWidget(central), "pcLabelType");
  // Both pages are made without a parent and belong to the tab widget once addTab has taken them.
  // The order of the addTab calls gives their indexes: 0 for the covering page, 1 for the
  // rewinding page.
  tsOriginalCyLabel = Named(new QWidget, "tsOriginalCyLabel");
  tsRewindedCyLabel = Named(new QWidget, "tsRewindedCyLabel");
  pcLabelType->addTab(tsOriginalCyLabel, QStringLiteral("包纱内标签"));
  pcLabelType->addTab(tsRewindedCyLabel, QStringLiteral("倒筒内标签"));
  top->addWidget(pcLabelType, 1);
  root->addLayout(top);

  {  // page 0
    QWidget* p = tsOriginalCyLabel;
    auto* grid = new QGridLayout(p);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setVerticalSpacing(4);
    leBFMachineNum = Named(new TEdit(p), "leBFMachineNum");
    leBFMachineNum->setFixedWidth(110);
    auto* row0 = Labelled(QStringLiteral("包覆机台号 BF"), leBFMachineNum, p);
    row0->addSpacing(16);
    row0->addWidget(new QLabel(QStringLiteral("锭数"), p));
    // Radio buttons with the same parent exclude each other, so these four form one set simply by
    // being children of the page. None is checked here, so the set starts without a choice.
    // Another radio button placed directly on this page would join the set; one with a meaning of
    // its own needs its own group box.
    rbSpindles256 = Named(new QRadioButton(QStringLiteral("256"), p), "rbSpindles256");
    rbSpindles288 = Named(new QRadioButton(QStringLiteral("288"), p), "rbSpindles288");
    rbSpindles312 = Named(new QRadioButton(QStringLiteral("312"), p), "rbSpindles312");
    rbSamples = Named(new QRadioButton(QStringLiteral("打样"), p), "rbSamples");
    for (QRadioButton* r : {rbSpindles256, rbSpindles288, rbSpindles312, rbSamples})
      row0->addWidget(r);
    row0->addStretch();
    grid->addLayout(row0, 0, 0);

    auto* row1 = new QHBoxLayout;
    row1->setSpacing(4);
    row1->addWidget(new QLabel(QStringLiteral("打印范围"), p));
    chbSideL = CheckBox(QStringLiteral("L"), "chbSideL", false, p);
    chbSideR = CheckBox(QStringLiteral("R"), "chbSideR", false, p);
    row1->addWidget(chbSideL);
    row1->addWidget(chbSideR);
    row1->addSpacing(12);
    row1->addWidget(new QLabel(QStringLiteral("J"), p));
    // Both ends start at 1, the lower bound, so the range first covers a single value. The two
    // boxes do not know each other here: each takes 1 to 19 on its own.
    seStartJ = IntBox("seStartJ", 1, 19, p);
    seEndJ = IntBox("seEndJ", 1, 19, p);
    row1->addWidget(seStartJ);
    row1->addWidget(new QLabel(QStringLiteral("～"), p));
    row1->addWidget(seEndJ);
    row1->addSpacing(12);
    chbLayerUpper = CheckBox(QStringLiteral("S"), "chbLayerUpper", false, p);
    chbLayerLower = CheckBox(QStringLiteral("X"), "chbLayerLower", false, p);
    row1->addWidget(chbLayerUpper);
    row1->addWidget(chbLayerLower);
    row1->addStretch();
    grid->addLayout(row1, 1, 0);

    lbTechCardPrompt =
        Prompt(QStringLiteral("数据库尚未连接，无法自动填写以下信息"), "lbTechCardPrompt", p);
    // A wrapping label can be squeezed into a narrow, tall column; the minimum width keeps its
    // lines readable.
    lbTechCardPrompt->setMinimumWidth(300);
    // Hidden while it has nothing to say (no empty red block); its place
    // stays, so the page does not jump.
    QSizePolicy promptPolicy = lbTechCardPrompt->sizePolicy();
    promptPolicy.setRetainSizeWhenHidden(true);
    // sizePolicy() returns a copy, so the changed policy counts only once it is set back.
    lbTechCardPrompt->setSizePolicy(promptPolicy);
    // The note spans both rows in column 1. Column 0 alone has a stretch factor, so spare width
    // goes to the entry rows and not to the note.
    grid->addWidget(lbTechCardPrompt, 0, 1, 2, 1);
    grid->setColumnStretch(0, 1);
  }
  {  // page 1
    QWidget* p = tsRewindedCyLabel;
    auto* h = new QHBoxLayout(p);
    h->setContentsMargins(6, 4, 6, 4);
    auto* left = new QVBoxLayout;
    leRewindMachineNum = Named(new TEdit(p), "leRewindMachineNum");
    leRewindMachineNum->setFixedWidth(110);
    auto* row0 = Labelled(QStringLiteral("倒筒机台号 DT"), leRewindMachineNum, p);
    row0->addSpacing(16);
    row0->addWidget(new QLabel(QStringLiteral("锭数"), p));
    rbSpindles60 = Named(new QRadioButton(QStringLiteral("60"), p), "rbSpindles60");
    // The only spindle count offered on this page, so it is chosen from the start, unlike the set
    // on the covering page.
    rbSpindles60->setChecked(true);
    row0->addWidget(rbSpindles60);
    row0->addStretch();
    left->addLayout(row0);
    lbRewindPrompt = Prompt(QStringLiteral("无法获取倒筒机的成品信息，请手工填写并仔细核对"),
                            "lbRewindPrompt", p);
    left->addWidget(lbRewindPrompt);
    h->addLayout(left, 1);

    gbxRewindSrc = Named(new QGroupBox(QStringLiteral("包纱来源"), p), "gbxRewindSrc");
    auto* g = new QHBoxLayout(gbxRewindSrc);
    // The two rewinding choices have the group box as parent and not the page, which keeps them
    // exclusive of each other but independent of the spindle button on the same page.
    rbx1stRewind = Named(new QRadioButton(QStringLiteral("一次倒筒"), gbxRewindSrc), "rbx1stRewind");
    cbxRewindSrcWorkroom = Named(new TComboBox(gbxRewindSrc), "cbxRewindSrcWorkroom");
    cbxRewindSrcWorkroom->setMinimumWidth(200);
    rbx2ndRewind = Named(new QRadioButton(QStringLiteral("二次倒筒"), gbxRewindSrc), "rbx2ndRewind");
    g->addWidget(rbx1stRewind);
    g->addWidget(cbxRewindSrcWorkroom);
    g->addWidget(rbx2ndRewind);
    g->addStretch();
    // Keep the group's size when the workroom list is hidden.
    QSizePolicy sp = cbxRewindSrcWorkroom->sizePolicy();
    sp.setRetainSizeWhenHidden(true);
    cbxRewindSrcWorkroom->setSizePolicy(sp);
    // An explicit hide outlasts the showing of the window: the list stays out of sight until it is
    // shown by its own call. The policy set just before holds its space, so the buttons do not
    // shift then.
    cbxRewindSrcWorkroom->hide();
    h->addWidget(gbxRewindSrc, 1);
  }

  // -- Second row: the label entries.
  auto* entries = new QHBoxLayout;
  auto* texts = new QGridLayout;
  leCyNo = Named(new TEdit(central), "leCyNo");
  // A typed k123 becomes K123, the form BatchShowsFibers looks for, since it compares with capital
  // K and T.
  leCyNo->SetUpperCase(true);
  leCySpec = Named(new TEdit(central), "leCySpec");
  leCySpec->SetUpperCase(true);
  texts->addWidget(new QLabel(QStringLiteral("包纱批号"), central), 0, 0);
  texts->addWidget(leCyNo, 0, 1);
  texts->addWidget(new QLabel(QStringLiteral("规格"), central), 1, 0);
  texts->addWidget(leCySpec, 1, 1);
  // The four parts of this row have the same stretch factor of 2, so they share spare width
  // evenly.
  entries->addLayout(texts, 2);
  // The order of the items is their ItemIndex, so inserting one renumbers those after it. Four
  // items in two columns make two rows, filled column by column: items 0 and 1 on the left, 2 and
  // 3 on the right. Nothing is chosen yet, so ItemIndex gives -1.
  rgbDirs = Named(new TRadioGroup(QStringLiteral("捻向"),
                                  {QStringLiteral("上S下Z"), QStringLiteral("单S"),
                                   QStringLiteral("单Z"), QStringLiteral("双包(无捻)")},
                                  2, central),
                  "rgbDirs");
  entries->addWidget(rgbDirs, 2);
  rgbQualityFlag = Named(new TRadioGroup(QStringLiteral("质量等级标识"),
                                         {QStringLiteral("无"), QStringLiteral("优等品①"),
                                          QStringLiteral("一等品②"), QStringLiteral("一等品A③")},
                                         2, central),
                         "rgbQualityFlag");
  // Index 1 is 优等品①; index 0 would be 无.
  rgbQualityFlag->SetItemIndex(1);
  entries->addWidget(rgbQualityFlag, 2);
  auto* nylon = new QGridLayout;
  cbxNylonClass = Named(new TComboBox(central), "cbxNylonClass");
  // The class can only be one of the listed choices, while the gloss below also accepts typed
  // text. ReplaceChoices depends on the difference: when a new list lacks the shown entry, the
  // class box ends up with no choice, but the gloss box keeps its text.
  cbxNylonClass->setEditable(false);
  cbxNylonGloss = Named(new TComboBox(central), "cbxNylonGloss");
  cbxNylonGloss->setEditable(true);
  // Both boxes are empty until DbConnected fills them; the minimum widths keep them from starting
  // out too narrow to use.
  cbxNylonClass->setMinimumWidth(120);
  cbxNylonGloss->setMinimumWidth(120);
  BoundDropDown(cbxNylonClass);
  BoundDropDown(cbxNylonGloss);
  nylon->addWidget(new QLabel(QStringLiteral("锦纶"), central), 0, 0);
  nylon->addWidget(cbxNylonClass, 0, 1);
  nylon->addWidget(new QLabel(QStringLiteral("光泽"), central), 1, 0);
  nylon->addWidget(cbxNylonGloss, 1, 1);
  entries->addLayout(nylon, 2);
  root->addLayout(entries);

  // -- Body: the position list on the left, settings and preview on the right.
  auto* body = new QHBoxLayout;
  auto* listBox = new QVBoxLayout;
  listBox->addWidget(new QLabel(QStringLiteral("锭位列表"), central));
  lbxSpindleNum = Named(new QListWidget(central), "lbxSpindleNum");
  // Ctrl and Shift select several positions, which printing only the selected labels needs.
  lbxSpindleNum->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // The list measures one item and uses its size for the others, which saves time on long lists.
  // That holds only while the rows are equally high, as the fixed 20px item height in the style
  // sheet below makes them.
  lbxSpindleNum->setUniformItemSizes(true);
  {
    QFont lf(QStringLiteral("Times New Roman"));
    lf.setPixelSize(14);
    lbxSpindleNum->setFont(lf);
    lbxSpindleNum->setStyleSheet(QStringLiteral("QListWidget::item { height: 20px; }"));
  }
  lbxSpindleNum->setFixedWidth(150);
  listBox->addWidget(lbxSpindleNum, 1);
  lbCount = Named(new QLabel(central), "lbCount");
  lbCount->setAlignment(Qt::AlignCenter);
  listBox->addWidget(lbCount);
  body->addLayout(listBox);

  auto* right = new QVBoxLayout;
  auto* settings = new QHBoxLayout;
  fePaperWidth = RealBox("fePaperWidth", 0, 999.9, central);
  fePaperHeight = RealBox("fePaperHeight", 0, 999.9, central);
  settings->addWidget(
      PairGroup(QStringLiteral("纸张大小(毫米)"), QStringLiteral("宽度"), fePaperWidth,
                QStringLiteral("高度"), fePaperHeight, central));
  // With at most 9 rows and 9 columns a sheet has at most 81 cells, the upper bound of seStartCell
  // below; a change to either limit has to be carried over there.
  seLabelRows = IntBox("seLabelRows", 1, 9, central);
  seLabelCols = IntBox("seLabelCols", 1, 9, central);
  settings->addWidget(PairGroup(QStringLiteral("标签排列"), QStringLiteral("行"), seLabelRows,
                                QStringLiteral("列"), seLabelCols, central));
  // Negative values are allowed so that the print can be moved either way along each axis.
  feOffsetTop = RealBox("feOffsetTop", -99.9, 99.9, central);
  feOffsetLeft = RealBox("feOffsetLeft", -99.9, 99.9, central);
  QGroupBox* offsets = PairGroup(QStringLiteral("打印起点(毫米)"), QStringLiteral("上"), feOffsetTop,
                                 QStringLiteral("左"), feOffsetLeft, central);
  {
    // The cast is unchecked and relies on PairGroup giving its box a QGridLayout. The note then
    // goes into column 2, the first one free, and spans both rows.
    auto* g = static_cast<QGridLayout*>(offsets->layout());
    auto* note = new QLabel(QStringLiteral("设置起点可以整体移动打印位置"), offsets);
    note->setWordWrap(true);
    QFont nf = note->font();
    nf.setPixelSize(12);
    note->setFont(nf);
    g->addWidget(note, 0, 2, 2, 1);
  }
  settings->addWidget(offsets, 1);
  right->addLayout(settings);

  auto* contents = new QGridLayout;
  chbIncludeVLK = CheckBox(QStringLiteral("打印公司名称"), "chbIncludeVLK", true, central);
  chbIncludeCyInfo = CheckBox(QStringLiteral("打印包纱信息"), "chbIncludeCyInfo", true, central);
  chbIncludeQualityLevel =
      CheckBox(QStringLiteral("打印质量等级"), "chbIncludeQualityLevel", true, central);
  chbIncludeDateAndPos =
      CheckBox(QStringLiteral("打印日期锭位"), "chbIncludeDateAndPos", true, central);
  chbIncludeNylonSpec = CheckBox(QStringLiteral("打印锦纶规格"), "chbIncludeNylonSpec", true, central);
  chbIncludeNylonFibers =
      CheckBox(QStringLiteral("打印锦纶孔数"), "chbIncludeNylonFibers", true, central);
  chbIncludeNylonCharacter =
      CheckBox(QStringLiteral("打印锦纶特性"), "chbIncludeNylonCharacter", true, central);
  QCheckBox* boxes[] = {chbIncludeVLK,        chbIncludeCyInfo,    chbIncludeQualityLevel,
                        chbIncludeDateAndPos, chbIncludeNylonSpec, chbIncludeNylonFibers,
                        chbIncludeNylonCharacter};
  // Four boxes to a row: 0 to 3 fill the first, and box 5 lands in row 1, column 1. The 7 has to
  // match the length of the array, whose order decides the places.
  for (int i = 0; i < 7; ++i) contents->addWidget(boxes[i], i / 4, i % 4);
  right->addLayout(contents);

  right->addWidget(new QLabel(QStringLiteral("预览"), central));
  sbxPreview = Named(new QScrollArea(central), "sbxPreview");
  sbxPreview->setFrameShape(QFrame::NoFrame);
  // The paint area grows with the visible part of the scroll area and never goes below its own
  // minimum size. Scroll bars therefore appear once that minimum exceeds the visible part, so it
  // is the minimum size that decides when the preview scrolls.
  sbxPreview->setWidgetResizable(true);
  sbxPreview->setAlignment(Qt::AlignCenter);
  // TPaintBox is marked as painting opaquely, so Qt does not clear it first: whatever is attached
  // as OnPaint has to cover the whole area.
  pb = Named(new TPaintBox(sbxPreview), "pb");
  pb->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  pb->setMinimumSize(200, 60);
  sbxPreview->setWidget(pb);
  right->addWidget(sbxPreview, 1);
  {
    auto* pages = new QHBoxLayout;
    pages->setSpacing(4);
    sbtFitPreview = Named(new QToolButton(central), "sbtFitPreview");
    sbtFitPreview->setText(QStringLiteral("适合窗口"));
    sbtFitPreview->setToolTip(QStringLiteral("预览整张标签纸（按住Ctrl转动滚轮可以放大缩小）"));
    sbtFitPreview->setEnabled(false);
    pages->addWidget(sbtFitPreview);
    sbtPrevPage = Named(new QToolButton(central), "sbtPrevPage");
    sbtPrevPage->setArrowType(Qt::LeftArrow);
    lbPage = Named(new QLabel(central), "lbPage");
    lbPage->setAlignment(Qt::AlignCenter);
    // Room for "第 39 / 39 页", so the row keeps its place as the page turns.
    lbPage->setMinimumWidth(lbPage->fontMetrics().horizontalAdvance(QStringLiteral("第 888 / 888 页")));
    sbtNextPage = Named(new QToolButton(central), "sbtNextPage");
    sbtNextPage->setArrowType(Qt::RightArrow);
    // This stretch and the one after the next-page button are equal, so the page controls sit in
    // the middle of the space left between the other two groups.
    pages->addStretch(1);
    pages->addWidget(sbtPrevPage);
    pages->addWidget(lbPage);
    pages->addWidget(sbtNextPage);
    pages->addStretch(1);
    // "从第 N 个标签开始": on a partly used sheet the used cells are skipped.
    pages->addWidget(new QLabel(QStringLiteral("从第"), central));
    // Wide enough for the largest sheet, 9 by 9. On a sheet of 3 rows and 4 columns only 1 to 12
    // name a cell.
    seStartCell = IntBox("seStartCell", 1, 81, central);
    seStartCell->setToolTip(
        QStringLiteral("标签纸前面已经用掉几个，就从下一个开始打印；打印后回到1"));
    pages->addWidget(seStartCell);
    pages->addWidget(new QLabel(QStringLiteral("个标签开始"), central));
    right->addLayout(pages);
  }
  // The list column has a fixed width, so the settings and the preview take all the width a larger
  // window brings; in the same way the body takes the spare height of the root layout.
  body->addLayout(right, 1);
  root->addLayout(body, 1);

  // -- Bottom row.
  auto* bottom = new QHBoxLayout;
  sbtRefreshPreview = Named(new QPushButton(style()->standardIcon(QStyle::SP_BrowserReload),
                                            QStringLiteral("刷新预览"), central),
                            "sbtRefreshPreview");
  bottom->addWidget(sbtRefreshPreview);
  sbtJournal = Named(new QPushButton(style()->standardIcon(QStyle::SP_FileDialogContentsView),
                                     QStringLiteral("打印记录"), central),
                     "sbtJournal");
  bottom->addWidget(sbtJournal);
  bottom->addStretch(1);
  bottom->addWidget(new QLabel(QStringLiteral("打印机"), central));
  cbxPrinters = Named(new TComboBox(central), "cbxPrinters");
  cbxPrinters->setEditable(false);
  cbxPrinters->setMinimumWidth(160);
  bottom->addWidget(cbxPrinters);
  sbtPrinterSetup = Named(new QToolButton(central), "sbtPrinterSetup");
  sbtPrinterSetup->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
  sbtPrinterSetup->setText(QStringLiteral("打印机设置"));
  // A tool button that has an icon shows only the icon by default; this style brings its text
  // back.
  sbtPrinterSetup->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  bottom->addWidget(sbtPrinterSetup);
  sbtPrintAlignment = Named(new QPushButton(QStringLiteral("打印对位页"), central), "sbtPrintAlignment");
  sbtPrintAlignment->setToolTip(QStringLiteral("在选定的打印机上打印一张标签格子和中心十字，用来核对打印起点"));
  bottom->addWidget(sbtPrintAlignment);
  chbPrintSelectedOnly =
      CheckBox(QStringLiteral("只打印选中的标签"), "chbPrintSelectedOnly", false, central);
  bottom->addWidget(chbPrintSelectedOnly);
  sbtPrint = Named(new QPushButton(ButtonIcon(QStringLiteral("printer")), QStringLiteral("打印"),
                                   central),
                   "sbtPrint");
  bottom->addWidget(sbtPrint);
  sbtExportPdf = Named(
      new QPushButton(ButtonIcon(QStringLiteral("pdf")), QStringLiteral("导出PDF"), central),
      "sbtExportPdf");
  bottom->addWidget(sbtExportPdf);
  root->addLayout(bottom);
  // Speed buttons: a click leaves the focus (and the number box's editing)
  // where it was, so clicking 打印 never counts as leaving the box. The
  // keyboard reaches them by their shortcuts, which leave the focus alone
  // as well; the tooltips name them.
  for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
           sbtRefreshPreview, sbtPrinterSetup, sbtPrintAlignment, sbtPrint, sbtExportPdf,
           sbtPrevPage, sbtNextPage, sbtJournal, sbtFitPreview})
    b->setFocusPolicy(Qt::NoFocus);
  // The table is filled when this point is reached, so the alignment button's tooltip, reused here
  // as its tip, must have been set already. sbtFitPreview is left out: it has no shortcut and
  // keeps the tooltip given above. The keys have to differ from each other, because on an
  // ambiguous key the filter of ClickAtOnceOnShortcut steps aside and the button is not clicked.
  const struct {
    QAbstractButton* Button;
    QKeySequence Keys;
    QString Tip;
  } shortcuts[] = {
      {sbtPrint, QKeySequence(Qt::CTRL | Qt::Key_P), QStringLiteral("打印所有的或选中的标签")},
      {sbtExportPdf, QKeySequence(Qt::CTRL | Qt::Key_S), QStringLiteral("把要打印的标签导出为PDF文件")},
      {sbtRefreshPreview, QKeySequence(Qt::Key_F5), QStringLiteral("检查填写的内容，预览回到第一页")},
      {sbtPrintAlignment, QKeySequence(Qt::CTRL | Qt::Key_L),
       sbtPrintAlignment->toolTip()},
      {sbtPrinterSetup, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P), QStringLiteral("打印机设置")},
      {sbtPrevPage, QKeySequence(Qt::CTRL | Qt::Key_PageUp), QStringLiteral("上一页")},
      {sbtNextPage, QKeySequence(Qt::CTRL | Qt::Key_PageDown), QStringLiteral("下一页")},
      {sbtJournal, QKeySequence(Qt::CTRL | Qt::Key_H),
       QStringLiteral("查看打印过的标签，重新打印其中的全部或部分")},
  };
  for (const auto& s : shortcuts) {
    // Setting a button's text replaces its shortcut with the mnemonic in the text, or clears it if
    // there is none. The texts are therefore set before this loop; a later setText would need the
    // shortcut set again.
    s.Button->setShortcut(s.Keys);
    ClickAtOnceOnShortcut(s.Button);
    // The print button, for example, ends up with 打印所有的或选中的标签（Ctrl+P）, the key written as the
    // platform writes it.
    s.Button->setToolTip(QStringLiteral("%1（%2）")
                             .arg(s.Tip, s.Keys.toString(QKeySequence::NativeText)));
  }

  // A label of its own rather than the bar's temporary messages: its text stays until replaced,
  // and StartConnection connects ConnectionStatus to its setText. A call to showMessage on the bar
  // would hide it for as long as that message is up.
  StatusBar1 = Named(new QLabel(this), "StatusBar1");
  statusBar()->setObjectName("StatusBar");
  statusBar()->setSizeGripEnabled(true);
  statusBar()->addWidget(StatusBar1, 1);
}
