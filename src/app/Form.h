// The main window: every control under its name, the objects its commands
// leave behind for each other (the source, the store, the current database
// file, the open database, the assembly state), and the event handlers.
// A handler reads its controls into an engine's options, runs the engine
// with the window as its reporter, and renders the result into the
// controls. The shell's handlers are in Form.cpp, the others beside it by
// subsystem (FormSource, FormStore, FormAssembly, FormBrowse).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/Controls.h"
#include "app/UiHost.h"
#include "assemble/AssemblyState.h"
#include "assemble/FragmentList.h"
#include "browse/Database.h"
#include "browse/TableRows.h"
#include "platform/Messages.h"
#include "scan/DataFile.h"
#include "scan/OpenStore.h"
#include "volume/Drives.h"
#include "volume/Volume.h"

namespace kestrav {

// Lists the root paths of the logical drives (block devices holding a
// partition or file system). Returns false when the query fails.
using DriveLister = std::function<bool(std::vector<std::string>&)>;

class Tfrmfindmdffile {
 public:
  explicit Tfrmfindmdffile(UiHost& host, DriveLister lister = ListBlockDevices);

  // Runs a handler as the platform does: a conversion error (or any other
  // error that escapes a handler) ends the command with its message shown.
  void Run(void (Tfrmfindmdffile::*handler)());
  void Run(const std::function<void()>& command);
  void ProcessMessages() { Host.ProcessMessages(); }

  UiHost& Host;

  // ---- What the commands leave behind for each other ----
  TVolume Volume;          // the source being scanned
  TStore Store;            // the open fragment store
  TDataFile DataFile;      // the current database file and the page streams behind it
  TDatabase Database;      // the page index and catalog of the database being browsed
  TTableCursor Table;      // the table being read
  AssemblyState Assembly;  // page ownership and the fragments the second search chose
  // Set by a scan that found a database file's start, so that the store
  // opens without asking; cleared when Button6 receives the focus.
  bool AutoOpenStore = false;
  // Set by every command that opens a database for browsing, cleared when
  // its catalog was read: meanwhile rows of system tables go to the catalog.
  bool LoadingCatalog = false;

  // The window.
  const std::string Caption = msg::kWindowCaption;
  const int Left = 155, Top = 29, Width = 1148, Height = 709;
  const std::string FontName = "MS Sans Serif";
  const int FontHeight = -11;

  // Version and step 1.
  TGroupBox GroupBox1{"GroupBox1", 0, 0, 313, 41, msg::kVersionCaption};
  TRadioButton rd2000{"rd2000", 8, 16, 99, 17, "SQL7SQL2000"};
  TRadioButton rd2005{"rd2005", 120, 16, 77, 17, "SQL2005"};
  TRadioButton rd2008{"rd2008", 218, 16, 78, 17, "SQL2008"};
  TLabel Label4{"Label4", 0, 45, 313, 18, msg::kStep1Caption};
  TLabel Label1{"Label1", 0, 66, 153, 13, msg::kDriveCaption};
  TComboBox ComboBox1{"ComboBox1", 152, 62, 97, 21, ""};
  TLabel Label5{"Label5", 259, 64, 28, 13, "NTFS"};
  TLabel Label16{"Label16", 256, 80, 44, 13, " DRIVER"};
  TLabel Label6{"Label6", 0, 87, 137, 13, msg::kCauseCaption};
  TRadioButton RadioButton1{"RadioButton1", 49, 100, 190, 17, msg::kDeletedCaption};
  TRadioButton RadioButton2{"RadioButton2", 48, 119, 260, 17, msg::kFormattedCaption};
  TCheckBox CheckBox2{"CheckBox2", 0, 139, 225, 17, msg::kFreeClustersCaption};
  TCheckBox CheckBox1{"CheckBox1", 0, 160, 153, 17, msg::kNdfCaption};
  TEdit edtid{"edtid", 160, 155, 57, 21, "1"};
  TButton Button2{"Button2", 0, 181, 297, 25, msg::kScanCaption};
  // The scan's stop: shown over Button2 while a scan runs (Esc clicks it).
  TButton Button14{"Button14", 0, 181, 297, 25, msg::kStopScanCaption};

  // Steps 2 to 4 and progress.
  TLabel Label13{"Label13", 1, 210, 297, 21, msg::kStep2Caption};
  TButton Button6{"Button6", 0, 226, 297, 23, msg::kOpenStoreCaption};
  TLabel Label14{"Label14", 2, 256, 297, 21, msg::kStep3Caption};
  TComboBox ComboBox2{"ComboBox2", 0, 272, 302, 21, msg::kChooseFileCaption};
  TLabel Label15{"Label15", 2, 296, 297, 21, msg::kStep4Caption};
  TButton Button3{"Button3", 0, 323, 305, 25, msg::kCreateMdfCaption};
  TLabel Label2{"Label2", -1, 364, 162, 13, msg::kTotalSectorsCaption};
  TEdit Edit1{"Edit1", 161, 359, 121, 21, ""};
  TLabel Label3{"Label3", -1, 389, 154, 13, msg::kSectorsDoneCaption};
  TEdit edtsec{"edtsec", 161, 382, 121, 21, ""};
  TMemo Memo1{"Memo1", 0, 408, 297, 177};
  TButton Button1{"Button1", 8, 640, 115, 25, "ABOUT"};

  // Browser area.
  TEdit edtspfile{"edtspfile", 320, 7, 257, 21, ""};
  TButton Button5{"Button5", 584, 6, 409, 25, msg::kBrowseCaption};
  TEdit edtfilename{"edtfilename", 320, 33, 257, 21, "filename"};
  TCheckBox CheckBox3{"CheckBox3", 616, 34, 97, 17, msg::kContinuityCaption};
  TEdit edtbegin{"edtbegin", 744, 32, 65, 21, ""};
  TButton Button9{"Button9", 816, 32, 75, 25, " findrow"};
  TButton Button7{"Button7", 321, 64, 193, 25, msg::kTableDataCaption};
  TCheckBox CheckBox4{"CheckBox4", 536, 64, 97, 17, msg::kManualCaption};
  TButton Button10{"Button10", 630, 60, 75, 25, "createdatafile"};
  TLabel Label12{"Label12", 712, 72, 121, 13, "tablename"};
  TLabel Label10{"Label10", 835, 74, 48, 13, msg::kRowCountCaption};
  TEdit Edit2{"Edit2", 890, 72, 73, 21, ""};
  TLabel Label9{"Label9", 970, 72, 22, 13, "rows"};
  TTreeView TreeView1{"TreeView1", 312, 92, 121, 473};
  TStringGrid StringGrid1{"StringGrid1", 440, 93, 537, 474};
  TStringGrid StringGrid2{"StringGrid2", 312, 92, 665, 471};
  TListView ListView4{"ListView4", 360, 272, 577, 281};
  TGauge Gauge{"Gauge", 317, 574, 308, 25};
  TComboBox ComboBox3{"ComboBox3", 720, 584, 57, 21, "partition"};
  TButton Button4{"Button4", 784, 576, 193, 25, msg::kNextRowsCaption};

  // Right edge.
  TButton Button12{"Button12", 992, 56, 105, 25, msg::kSecondSearchCaption};
  TButton Button13{"Button13", 1008, 88, 97, 25, msg::kCheckPagesCaption};
  TButton Button8{"Button8", 992, 128, 73, 25, msg::kCombineCaption};
  TMemo Memo3{"Memo3", 984, 200, 145, 393};

  // Every control, in the order of the window's description.
  std::vector<TControl*> Controls();
  TControl* FindControl(const std::string& name);

  // ---- Application shell ----
  void FormCreate();
  void ListLogicalDrives(std::vector<std::string>& list);
  void CheckBox1Click();
  void Button1Click();
  void Button6Enter();

  // ---- Choosing a source ----
  void ComboBox1Select();
  // What ComboBox1Select chose: PartitionDevice for a drive of the list,
  // else the kind of image file the question's answer gave.
  TSourceKind ChosenSourceKind = TSourceKind::PartitionImage;
  // The source the scan reads, from the drive list's text and the choice:
  // "磁盘N" is the N-th whole disk, another drive text a partition's device.
  TScanSourceOptions ScanSource() const;

  // ---- The scan and the fragment store ----
  void Button2Click();
  // Asks the running scan to stop after the sector it is at.
  void Button14Click();
  // Set by Button14 while a scan runs; the scan reads it between sectors.
  bool ScanStopRequested = false;
  void Button6Click();
  void ComboBox2Select();
  // StringGrid2 shows the store's fragment table: a header row, then one row
  // per fragment (one empty row when the table was not read).
  void ShowFragmentTable(bool read);
  // The fragment table as StringGrid2 holds it, the working copy the
  // assembly commands read: its rows read back into Store.FragmentTable.
  // A cell that is not a number throws the platform's conversion error.
  void ReadFragmentTable();

  // ---- Data-file assembly ----
  void Button3Click();
  void Button8Click();
  void Button10Click();
  void Button12Click();
  void Button13Click();
  void ListView4Click();
  void ListView4ColumnClick(int column);
  int ListView4Compare(const TListItem& a, const TListItem& b);
  void ListView4DblClick();
  // ListView4 shows the head run and the chosen fragments.
  void FillFragmentList();
  // The fragment list as ListView4 holds it (a cell that is not a number
  // throws the platform's conversion error).
  TFragmentList ReadFragmentList() const;
  // Before a head page file is chosen: the list is emptied and the
  // commands on it disabled. After it was chosen: the list holds its run
  // (and, when it was chosen before since the store was opened, the
  // fragments chosen for it since), PageMap what its pages say, and the
  // commands are enabled.
  void DropFragmentList();
  void BeginFragmentList();
  // Every file the commands read: no output may be one of them.
  std::vector<std::string> AssemblyInputs() const;
  // The name proposed for an output: the physical file name, cut after its
  // last separator of either kind.
  std::string ProposedOutputName() const;
  // The save dialog titled `title`, proposing ProposedOutputName: the
  // output an assembly command writes, or nullopt when it was cancelled.
  std::optional<TOutputTarget> AskOutput(const char* title);
  // The last word on a data file an assembly command wrote at `path`: its
  // pages judged one by one, in the memo; a message when one is suspect or
  // missing.
  void SayWhatWasWritten(const std::string& path, TReporter& reporter);
  // Index of the fragment-list column last clicked (0 = "序号").
  std::int32_t ListSortColumn = 0;

  // ---- Data browser ----
  // The catalog of DataFile; with Fragments, of the head page file and the
  // fragments chosen for it.
  void ReadCatalog(const TChosenFragments* Fragments = nullptr);
  void TreeView1Change(TTreeNode* node);
  void TreeView1ChangeSelected() { TreeView1Change(TreeView1.Selected()); }
  void Button7Click();
  void ResetDataGrid();
  // No table's rows: the grid holds an empty header and one empty row, the
  // row count is empty and there is no next block.
  void ClearDataGrid();
  void AddGridRow(const TRow& values);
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

  // ---- Getting the data out: the table tree's context menu ----
  // Its items' captions, in order ("导出CSV", "全部导出").
  std::vector<std::string> TreeView1MenuItems() const;
  // "导出CSV": the chosen table as CSV into the file the save dialog names.
  void ExportCsvClick();
  // "全部导出": every user table as CSV into the folder the folder dialog
  // names, asking before files of the same names are replaced.
  void ExportAllClick();

  // Selected-table state (texts as the tree and the catalog give them).
  std::string SelTableName, SelTableKind, SelTableId, SelUnitObjId;
  std::int32_t GridRowNo = 1;  // grid row of the next decoded row

 private:
  DriveLister lister_;
};

}  // namespace kestrav
