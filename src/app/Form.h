// The main window: every control under its name, the window fields that
// describe the scanned volume, the shared state, and the event handlers.
// Handlers are defined in the folder of their subsystem (volume/, scan/,
// assemble/, browse/); the shell's own handlers are in app/Form.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "app/Unitfunc.h"
#include "platform/Controls.h"
#include "platform/UiHost.h"

namespace kestrav {

// Lists the root paths of the logical drives (block devices holding a
// partition or file system). Returns false when the query fails.
using DriveLister = std::function<bool(std::vector<std::string>&)>;
bool ListBlockDevices(std::vector<std::string>& drives);

class Tfrmfindmdffile {
 public:
  explicit Tfrmfindmdffile(UiHost& host, DriveLister lister = ListBlockDevices);

  // Runs a handler as the platform does: a conversion error (or any other
  // error that escapes a handler) ends the command with its message shown.
  void Run(void (Tfrmfindmdffile::*handler)());
  void Run(const std::function<void()>& command);
  void ProcessMessages() { Host.ProcessMessages(); }

  UiHost& Host;
  Unitfunc State;

  // The window.
  const std::string Caption = "KESTRAV(查找MDF文件)版本1.0";
  const int Left = 155, Top = 29, Width = 1148, Height = 709;
  const std::string FontName = "MS Sans Serif";
  const int FontHeight = -11;

  // Version and step 1.
  TGroupBox GroupBox1{"GroupBox1", 0, 0, 313, 41, "(SQL VER)文件版本选择"};
  TRadioButton rd2000{"rd2000", 8, 16, 99, 17, "SQL7SQL2000"};
  TRadioButton rd2005{"rd2005", 120, 16, 77, 17, "SQL2005"};
  TRadioButton rd2008{"rd2008", 218, 16, 78, 17, "SQL2008"};
  TLabel Label4{"Label4", 0, 45, 313, 18, "(step1)第一步：请扫描SQL数据文件所在逻辑驱动盘"};
  TLabel Label1{"Label1", 0, 66, 153, 13, "扫描的逻辑盘(logic driver)"};
  TComboBox ComboBox1{"ComboBox1", 152, 62, 97, 21, ""};
  TLabel Label5{"Label5", 259, 64, 28, 13, "NTFS"};
  TLabel Label16{"Label16", 256, 80, 44, 13, " DRIVER"};
  TLabel Label6{"Label6", 0, 87, 137, 13, "(cause by)文件丢失原因"};
  TRadioButton RadioButton1{"RadioButton1", 49, 100, 190, 17, "(deleted)数据库文件删除恢复"};
  TRadioButton RadioButton2{"RadioButton2", 48, 119, 260, 17, "(format/ghost)格式化或分区导致文件丢失"};
  TCheckBox CheckBox2{"CheckBox2", 0, 139, 225, 17, "(scan free secs)只扫描空闲簇"};
  TCheckBox CheckBox1{"CheckBox1", 0, 160, 153, 17, "查找NDF文件,文件ID"};
  TEdit edtid{"edtid", 160, 155, 57, 21, "1"};
  TButton Button2{"Button2", 0, 181, 297, 25, "1 scandisk(开始扫描)"};

  // Steps 2 to 4 and progress.
  TLabel Label13{"Label13", 1, 210, 297, 21, "(step2)第二步：打开以前扫描好的碎片文件"};
  TButton Button6{"Button6", 0, 226, 297, 23, "2 (open saved file)打开碎片文件"};
  TLabel Label14{"Label14", 2, 256, 297, 21, "(step3)第三步：从列表选择扫描得到的文件"};
  TComboBox ComboBox2{"ComboBox2", 0, 272, 302, 21, "3 (select a file)选择扫描得到的数据库文件"};
  TLabel Label15{"Label15", 2, 296, 297, 21, "(step4)第四步：开始组合MDF文件"};
  TButton Button3{"Button3", 0, 323, 305, 25, "4 create mdf file(生成MDF文件)"};
  TLabel Label2{"Label2", -1, 364, 162, 13, "磁盘扇区总数(total sectors)"};
  TEdit Edit1{"Edit1", 161, 359, 121, 21, ""};
  TLabel Label3{"Label3", -1, 389, 154, 13, "已经扫描数量(sectors done)"};
  TEdit edtsec{"edtsec", 161, 382, 121, 21, ""};
  TMemo Memo1{"Memo1", 0, 408, 297, 177};
  TButton Button1{"Button1", 8, 640, 115, 25, "ABOUT"};

  // Browser area.
  TEdit edtspfile{"edtspfile", 320, 7, 257, 21, ""};
  TButton Button5{"Button5", 584, 6, 409, 25, "(get data from saved file or a mdf file)从碎片或MDF文件浏览数据"};
  TEdit edtfilename{"edtfilename", 320, 33, 257, 21, "filename"};
  TCheckBox CheckBox3{"CheckBox3", 616, 34, 97, 17, "连续块判断"};
  TEdit edtbegin{"edtbegin", 744, 32, 65, 21, ""};
  TButton Button9{"Button9", 816, 32, 75, 25, " findrow"};
  TButton Button7{"Button7", 321, 64, 193, 25, "get selected table data(浏览表数据)"};
  TCheckBox CheckBox4{"CheckBox4", 536, 64, 97, 17, "自动加手工"};
  TButton Button10{"Button10", 630, 60, 75, 25, "createdatafile"};
  TLabel Label12{"Label12", 712, 72, 121, 13, "tablename"};
  TLabel Label10{"Label10", 835, 74, 48, 13, " 记录数"};
  TEdit Edit2{"Edit2", 890, 72, 73, 21, ""};
  TLabel Label9{"Label9", 970, 72, 22, 13, "rows"};
  TTreeView TreeView1{"TreeView1", 312, 92, 121, 473};
  TStringGrid StringGrid1{"StringGrid1", 440, 93, 537, 474};
  TStringGrid StringGrid2{"StringGrid2", 312, 92, 665, 471};
  TListView ListView4{"ListView4", 360, 272, 577, 281};
  TGauge Gauge{"Gauge", 317, 574, 308, 25};
  TComboBox ComboBox3{"ComboBox3", 720, 584, 57, 21, "partition"};
  TButton Button4{"Button4", 784, 576, 193, 25, "next 5000 rows(下一部分数据)"};

  // Right edge.
  TButton Button12{"Button12", 992, 56, 105, 25, "二次查找遗漏碎片"};
  TButton Button13{"Button13", 1008, 88, 97, 25, "全面检查页面"};
  TButton Button8{"Button8", 992, 128, 73, 25, "组合MDF"};
  TMemo Memo3{"Memo3", 984, 200, 145, 393};

  // Every control, in the order of the window's description.
  std::vector<TControl*> Controls();
  TControl* FindControl(const std::string& name);

  // Window fields describing the scanned volume.
  std::int64_t FatStartSector = 0;
  std::int64_t FatWindowSector = 0;
  std::int64_t FatWindowStart = 0;
  std::int64_t FatWindowEnd = 0;
  std::int64_t DataStartSector = 0;
  std::array<std::uint8_t, 10240> FatWindow{};
  std::int64_t MftCluster = 0;
  std::int64_t TotalSectors = 0;

  // ---- Application shell ----
  void FormCreate();
  void ListLogicalDrives(std::vector<std::string>& list);
  void CheckBox1Click();
  void Button1Click();
  void Button6Enter();

  // ---- Volume access (volume/) ----
  void ComboBox1Select();
  // 0 success, 2 positioning failed, 3 short read.
  std::int32_t ReadSectors(std::span<std::uint8_t> buffer, std::int64_t first, std::int64_t count);
  // Copies the first 96 bytes of `sector` into dest; 0 success, 1 read failed.
  std::int32_t ReadPageHeader(std::span<std::uint8_t> dest, bool useWindow, std::int64_t total,
                              std::int64_t windowSize, std::int64_t sector);
  std::int32_t BuildBitmapFile(const std::string& path);
  std::int32_t AppendRunToBitmap(std::int64_t cluster, std::int64_t count);
  bool IsSectorInUse(std::int64_t sector);
  // Opens and measures the scan's source; false when the scan must stop
  // (its message already shown or logged).
  bool PrepareScanSource(std::uint8_t& ScanStep, std::int32_t& StartSector, std::int32_t& Total);

  // ---- Disk scan and fragment store (scan/) ----
  void Button2Click();
  bool IsPageOfFile(std::span<const std::uint8_t> header) const;
  bool IsFileHeaderPage(std::span<const std::uint8_t> header) const;
  bool IsPfsPage(std::span<const std::uint8_t> header) const;
  bool IsNextPage(std::int16_t fileNo, std::int32_t expectedPage,
                  std::span<const std::uint8_t> record) const;
  std::int32_t CheckHeadPageFile(const std::string& path);
  void Button6Click();
  void ComboBox2Select();
  std::int32_t FindHeadPageFiles(const std::string& pattern, std::vector<std::string>& names);
  void LoadFragmentGrid(const std::string& path);
  void BuildFragmentIndex();
  std::int32_t OpenDataFile(const std::string& path);

  // ---- Data-file assembly (assemble/) ----
  void Button3Click();
  std::int32_t ReadFragmentLeadIn(const std::string& path, std::int32_t index,
                                  std::span<std::uint8_t> destination);
  void Button8Click();
  void Button10Click();
  void Button12Click();
  void Button13Click();
  void ListView4Click();
  void ListView4ColumnClick(int column);
  int ListView4Compare(const TListItem& a, const TListItem& b);
  void ListView4DblClick();
  void FillFragmentList();
  // Positions of FragmentIndex whose fragments have FirstPage >= a and EndPage <= b.
  void FindGapFragments(std::int32_t a, std::int32_t b, std::vector<std::int32_t>& list);
  // The fragment at that position of FragmentIndex: 1 fits, 2 rejected, 3 undecided.
  std::int32_t RateFragment(std::int32_t position);
  // The n pages of FragmentTable's row (first page number `first`) against PageMap.
  TPageFit CheckFragmentPages(std::int32_t row, std::int32_t n, std::int32_t first);
  // Enters a source's pages into PageMap: row 0 the head page file, else
  // that row's fragment. 0 done, 1 a page could not be read.
  std::int32_t MapFragmentPages(std::int32_t row, std::int32_t first);
  // Before a head page file is chosen: the list is emptied and the
  // commands on it disabled. After it was chosen: the list holds its run
  // alone, PageMap what its pages say, and the commands are enabled.
  void DropFragmentList();
  void BeginFragmentList();

  // ---- Data browser ----
  void ReadCatalog();
  void TreeView1Change(TTreeNode* node);
  void TreeView1ChangeSelected() { TreeView1Change(TreeView1.Selected()); }
  void Button7Click();
  void ResetDataGrid();
  void AddGridRow(const std::vector<std::string>& values);
  void Button4Click();
  void Button5Click();
  void Button9Click();
  // Reads the chosen table's next block into StringGrid1 from FirstPosition
  // (0: from its first page), stopping after the first page that takes the
  // rows added above 5000; sets Edit2, the gauge and Button4. 0, or 1 when
  // a page record could not be read ("提数据失败" shown).
  std::int32_t WalkTablePages(std::int32_t FirstPosition);
  // Data rows of StringGrid1 (its rows but the header and the empty last).
  int GridDataRows() const;

  // Selected-table state (texts as the tree and the catalog give them).
  std::string SelTableName, SelTableKind, SelTableId, SelUnitObjId;
  std::int32_t GridRowNo = 1;  // grid row of the next decoded row

 private:
  DriveLister lister_;
};

// Number of the drive named by the first character of text, upper-cased:
// 1 for "A" to 26 for "Z"; 0 for anything else.
std::int32_t DriveNumber(const std::string& text);

}  // namespace kestrav
