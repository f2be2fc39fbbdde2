// Every text the program shows or logs, in one place, each message once
// with its own text and its English form side by side: message boxes, log
// memo lines, dialog titles and questions, the window's captions, the words
// of read-error log lines and the command line's messages.
//
// A message is a line X(kName, own, english) of a list below. The own text
// is the program's and is used exactly as written; the English form is what
// an English locale (or --lang en) shows instead (platform/Translations.h).
// A message built with values is a pattern: {0}, {1} ... stand for the
// values by number, {0n} for a decimal number, {0t} for a text that is
// itself a message (translated in turn), and a part in [...] is written
// only when every value it holds is given. Its function beside it fills the
// own pattern (Format); the English form is found from the built text.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace kestrav {

// One message: the name of its constant, its own text and its English form.
struct TMessage {
  // The constant's name as text, made by the # operator in the tables below, so kScanDone is
  // listed as "kScanDone". The three views own nothing; the entries built here point at string
  // literals and constexpr arrays, which last as long as the program, so a TMessage can be copied
  // cheaply without leaving a view dangling.
  std::string_view Name;
  // For a message with values this is the unfilled pattern, placeholders and [...] parts included.
  // A finished line such as "找到MDF文件sales,大小2048KB" therefore does not equal its Own text and has
  // to be matched against the pattern instead.
  std::string_view Own;
  // May be empty, as for kTreeRoot, so a reader of the table has to test for that before showing
  // it. Placeholders keep the numbers they have in Own but may stand in another order:
  // kProbePartition names {3} before {4} in Own and {4} before {3} here.
  std::string_view English;
};

// A value a message is built with; std::nullopt leaves out every [...]
// part of the pattern that holds it.
class TValue {
 public:
  // None of the constructors is explicit, so a braced list such as {name, kilobytes} turns into
  // the TValue list Format takes. A string passed here is given even when it is empty; leaving out
  // a [...] part takes std::nullopt, which is why callers below test empty() themselves.
  TValue(std::string text) : text_(std::move(text)) {}
  // Needed for the message constants, which are char arrays: going from const char* to std::string
  // to TValue would be two user-defined conversions, and the language allows one implicitly. The
  // pointer must not be null, since a std::string is built from it at once.
  TValue(const char* text) : text_(std::string(text)) {}
  // Copies the characters, so the value stays good after the buffer behind the view is gone.
  TValue(std::string_view text) : text_(std::string(text)) {}
  // Takes integers and bool, but no floating-point type. std::to_string writes plain decimal with
  // a minus sign where needed and no digit grouping, so 2048 gives "2048". bool and char are
  // promoted to int first: true gives "1" and 'A' gives "65". A literal 0 lands here as an exact
  // match and not in the const char* constructor.
  template <std::integral T>
  TValue(T number) : text_(std::to_string(number)) {}
  // Leaves text_ empty. It also lets a caller write cond ? TValue(n) : std::nullopt, where the
  // second branch converts to TValue.
  TValue(std::nullopt_t) {}

  // True for an empty string and for the number 0, as both hold a text; a value made from
  // std::nullopt gives false.
  bool Given() const { return text_.has_value(); }
  // Call it after Given() has returned true: dereferencing an empty optional is undefined
  // behaviour. The reference points into this object, so it is good as long as the TValue lives;
  // Format copies from it while the argument list still exists.
  const std::string& Text() const { return *text_; }

 private:
  // Numbers are turned into text on construction, so from then on the original type of a value is
  // lost and Format has just strings to insert.
  std::optional<std::string> text_;
};

// A placeholder {N}, {Nn} or {Nt} starting at text[at]: its number, its
// kind (0, 'n' or 't') and the index just past its '}'.
struct TPlaceholder {
  // Counts from 0 and indexes the argument list of Format: {0} is the first value. More than one
  // digit is read, so {12} is value 12. A number with no value in the list is treated like
  // std::nullopt.
  int Slot = 0;
  // Format does not look at it: {0}, {0n} and {0t} are filled with the same text. The letter tells
  // a reader of the pattern what kind of text stands there, for instance that {3t} in kDamage is a
  // message in its own right.
  char Kind = 0;
  // An index into the same view that was passed to PlaceholderAt, not a length. For "ab{1n}c" with
  // at = 2 the placeholder spans 2 to 5 and End is 6, where scanning goes on.
  std::size_t End = 0;
};
// Returns std::nullopt, also when at lies past the end, unless the text there is an opening brace,
// one or more digits, at most one letter n or t, and the closing brace. So {}, {n}, {0x} and {0nt}
// are plain text. After a miss the callers step one character on.
std::optional<TPlaceholder> PlaceholderAt(std::string_view text, std::size_t at);

// The pattern with its [...] parts resolved: kept without the brackets when
// `given` holds for every placeholder in it, dropped otherwise.
std::string ResolveParts(std::string_view pattern, const std::function<bool(int slot)>& given);

// The pattern filled with the values, value N for {N}.
std::string Format(std::string_view pattern, std::initializer_list<TValue> values);

}  // namespace kestrav

// ---- The program's own messages ----
// An empty English form: the text is the same in every language.
#define KESTRAV_MESSAGES(X)                                                                                         \
  /* ---- The window and its captions ---- */                                                                     \
  X(kWindowCaption, "KESTRAV(查找MDF文件)版本1.0", "KESTRAV (find MDF files) version 1.0")                        \
  X(kImageItem, "img文件", "image file")                                                                          \
  X(kTipsCaption, "提示", "Tips")                                                                                 \
  X(kTips,                                                                                                          \
    "提示\r1\\该程序从硬盘上扫描所有MDF文件碎片并保存成文件\r"                                                      \
    "2\\即使MDF文件被部分覆盖,未覆盖部分的表数据依然可以恢复",                                                      \
    "Tips\r1\\The program scans the disk for every fragment of MDF files and saves them to files\r"                 \
    "2\\Even where an MDF file was partly overwritten, the table data of the parts not overwritten can "           \
    "still be recovered")                                                                                           \
  X(kTreeRoot, "sysobjects", "")\
  X(kPartitionItem, "normpartition:", "")                                                           \
  X(kVersionCaption, "(SQL VER)文件版本选择", "(SQL VER) file version")                                           \
  X(kStep1Caption, "(step1)第一步：请扫描SQL数据文件所在逻辑驱动盘",                                               \
    "(step1) Step 1: scan the drive that held the data file")                                                       \
  X(kDriveCaption, "扫描的逻辑盘(logic driver)", "Drive to scan")                                                 \
  X(kCauseCaption, "(cause by)文件丢失原因", "(cause by) How the file was lost")                                  \
  X(kDeletedCaption, "(deleted)数据库文件删除恢复", "(deleted) File deleted")                                     \
  X(kFormattedCaption, "(format/ghost)格式化或分区导致文件丢失", "(format/ghost) Formatted or repartitioned")      \
  X(kFreeClustersCaption, "(scan free secs)只扫描空闲簇", "(scan free secs) Free clusters only")                  \
  X(kNdfCaption, "查找NDF文件,文件ID", "Find an NDF file, file ID")                                               \
  X(kScanCaption, "1 scandisk(开始扫描)", "1 scandisk (start the scan)")                                          \
  X(kStopScanCaption, "停止扫描(stop scan)", "Stop the scan (Esc)")                                               \
  X(kStep2Caption, "(step2)第二步：打开以前扫描好的碎片文件", "(step2) Step 2: open a fragment store saved before") \
  X(kOpenStoreCaption, "2 (open saved file)打开碎片文件", "2 (open saved file) Open a fragment store")             \
  X(kStep3Caption, "(step3)第三步：从列表选择扫描得到的文件", "(step3) Step 3: choose a file the scan found")      \
  X(kChooseFileCaption, "3 (select a file)选择扫描得到的数据库文件", "3 (select a file) Choose a database file")  \
  X(kStep4Caption, "(step4)第四步：开始组合MDF文件", "(step4) Step 4: assemble the MDF file")                     \
  X(kCreateMdfCaption, "4 create mdf file(生成MDF文件)", "4 create mdf file")                                     \
  X(kTotalSectorsCaption, "磁盘扇区总数(total sectors)", "Total sectors")                                         \
  X(kSectorsDoneCaption, "已经扫描数量(sectors done)", "Sectors done")                                            \
  X(kBrowseCaption, "(get data from saved file or a mdf file)从碎片或MDF文件浏览数据",                            \
    "(get data from saved file or a mdf file) Browse a store or an MDF file")                                       \
  X(kContinuityCaption, "连续块判断", "Continuity test")                                                          \
  X(kTableDataCaption, "get selected table data(浏览表数据)", "get selected table data")                          \
  X(kManualCaption, "自动加手工", "Manual too")                                                                   \
  X(kRowCountCaption, " 记录数", " Rows")                                                                         \
  X(kNextRowsCaption, "next 5000 rows(下一部分数据)", "next 5000 rows")                                           \
  X(kSecondSearchCaption, "二次查找遗漏碎片", "Second search")                                                    \
  X(kCheckPagesCaption, "全面检查页面", "Check pages")                                                            \
  X(kCombineCaption, "组合MDF", "Combine")                                                                        \
  /* The column captions of the fragment table and the fragment list. */                                          \
  X(kFragmentColumn, "碎片", "fragment")                                                                          \
  X(kNumberColumn, "序号", "No.")                                                                                 \
  X(kFirstSectorColumn, "开始扇区", "First sector")                                                               \
  X(kLastSectorColumn, "结束扇区", "Last sector")                                                                 \
  X(kSizeColumn, "碎片大小(KB)", "Size (KB)")                                                                     \
  X(kFirstPageColumn, "起始页面号", "First page")                                                                 \
  X(kLastPageColumn, "结束页面号", "Last page")                                                                   \
  X(kNoteColumn, "备注", "Note")                                                                                  \
                                                                                                                    \
  /* ---- Choosing and preparing a source ---- */                                                                 \
  X(kChooseImageTitle, "请选择img文件", "Choose an image file")                                                   \
  X(kSourceKindCaption, "数据文件类型选择", "Choose the kind of source")                                          \
  X(kSourceKindQuestion, "此IMG文件是逻辑分区镜像请选是，是整个磁盘镜像请选否",                                    \
    "Is this image file the image of one partition? Yes: a partition image. No: an image of a whole disk.")         \
  X(kOpenFailed, "error,打开失败", "error, cannot open the source")                                               \
  X(kUnknownPartition, "error,不可识别的分区格式 ", "error, file system not recognised ")                         \
  X(kZeroCluster, "error,扇区每簇为0,不可识别的分区格式", "error, zero sectors per cluster: file system not recognised") \
  X(kTooManySectors, "error,磁盘扇区总数超过2147483647(2^31-1, 1TB),无法扫描",                                    \
    "error, the source has more than 2147483647 sectors (2^31-1, 1 TB) and cannot be scanned")                      \
  X(kBitmapFailed, "取$bitmap文件失败", "cannot read the $Bitmap file")                                           \
  X(kBitmapCreateFailed, "error,无法创建bitmap文件", "error, cannot create the bitmap file")                      \
  X(kBitmapWriteFailed, "error,向bitmap文件写内容失败", "error, cannot write the bitmap file")                    \
  X(kBitmapOpenFailed, "error,无法打开bitmap文件", "error, cannot open the bitmap file")                          \
  X(kDiskPrefix, "磁盘", "disk")                                                                                  \
  /* Read-error log lines: result code, sector (ReadError). */                                                    \
  X(kFatReadError, "读fat表错误{0n}sec{1n}", "FAT read error {0} sec {1}")                                        \
  X(kBitmapReadError, "读bitmap错误{0n}sec{1n}", "bitmap read error {0} sec {1}")                                 \
  X(kSectorReadError, "512error{0}sec{1}", "")                                                   \
  X(kPageReadError, "8192error{0}sec{1}", "")                                                   \
  X(kBitmapSectorError, "512bitmaperror{0}sec{1}", "")                                     \
                                                                                                                    \
  /* ---- The scan ---- */                                                                                        \
  X(kNdfId, "NDF文件ID号必须大于1", "The file ID of an NDF file must be greater than 1")                          \
  X(kScanSaveTitle, "保存MDF碎片信息,请确保空间足够", "Save the MDF fragments (make sure there is enough space)") \
  X(kCreateFailed, "error,无法创建文件", "error, cannot create the file")                                         \
  X(kReopenFailed, "error,无法打开文件", "error, cannot open the file ")                                          \
  X(kNoSource, "请选择逻辑盘或IMG文件", "Choose a drive or an image file")                                        \
  X(kScanning, "正在扫描,请等候.....", "Scanning, please wait.....")                                              \
  X(kScanDone, "扫描完成", "Scan complete")                                                                       \
  X(kNoMdf, "未找到MDF文件", "No MDF file was found")                                                             \
  X(kFoundMdf, "MDF碎片文件已经全部提取,请直接跳过第二步,进入第三步:选择需要恢复的MDF文件",                          \
    "All MDF fragments were extracted: skip step 2 and go on with step 3, choosing the MDF file to recover")        \
  X(kFiveOverlaps, "满5个重叠片sec", "five overlapping fragments at sec ")                                        \
  X(kOutputIsSource, "error,输出文件不能是扫描的源文件(output is the source):", "error, the output is the source: ") \
  X(kWriteFailed, "error,写入文件失败:", "error, cannot write the file: ")                                        \
  X(kHeadOpenFailed, "error3,无法打开文件", "error3, cannot open the file ")                                      \
  X(kHeadReadFailed1, "error,读取碎片头文件失败1", "error, cannot read the head page file (1)")                   \
  X(kHeadReadFailed2, "error,读取碎片头文件失败2", "error, cannot read the head page file (2)")                   \
  X(kFoundMdfLine, "找到MDF文件{0},大小{1}KB", "Found the MDF file {0}, size {1} KB")                             \
  /* A scan the user stopped: how far it got, and that the store keeps what was found. */                         \
  X(kScanStopped,                                                                                                   \
    "扫描已停止(scan stopped):扫描到扇区{0},共{1}个扇区。已找到的碎片都已保存,碎片文件完好,可用第二步打开",       \
    "Scan stopped at sector {0} of {1}. Every fragment found so far is saved, and the fragment store is "         \
    "complete: open it with step 2.")                                                                               \
                                                                                                                    \
  /* ---- Opening a store and choosing a database file ---- */                                                    \
  X(kFragmentFileOpenFailed, "碎片文件打开失败", "Cannot open the fragment file")                                 \
  X(kSysinfoOpenFailed, "系统信息文件打开失败", "Cannot open the sysinfo file")                                   \
  X(kFileOpenFailed, "文件打开失败", "Cannot open the file")                                                      \
  X(kPage0ReadFailed, "error,读取文件失败page0", "error, cannot read page 0 of the file")                         \
  X(kInvalidFile, "无效文件", "Not a valid file")                                                                 \
  X(kTooManyFragments, "error,碎片数量超过2000001个,无法载入碎片索引(too many fragments)",                         \
    "error, more than 2000001 fragments: the fragment index cannot be loaded")                                      \
  X(kDataFileName, "对应数据文件名:{0},大小{1}KB", "Data file name: {0}, size {1} KB")                            \
                                                                                                                    \
  /* ---- Writing data files ---- */                                                                              \
  X(kSaveMdfTitle, "保存MDF文件", "Save the MDF file")                                                            \
  X(kCombineSaveTitle, "保存MDF文件,请注意别保存到原数据所在盘，防止覆盖",                                          \
    "Save the MDF file (not on the drive that held the data, which it could overwrite)")                            \
  X(kOutputIsInput, "error,输出文件不能是扫描的源文件或碎片文件(output is the source or a store file):",            \
    "error, the output is the source or a file of the store: ")                                                     \
  X(kOutputOnSource, "error,输出文件不能写在扫描的源盘上(output lies on the scanned source or its disk):",          \
    "error, the output lies on the scanned source or its disk: ")                                                   \
  X(kOutputIsDevice, "error,输出不能是设备(output is a device):", "error, the output is a device: ")               \
  X(kOutputExists, "error,输出文件已存在(output exists; --force replaces it):",                                   \
    "error, the output exists (--force replaces it): ")                                                             \
  X(kDeclaredSizeTooLarge,                                                                                          \
    "error,文件头声明的大小超过数据文件可能的大小(declared size larger than the file can be),页数:",                \
    "error, the size the file header declares is larger than a data file can be, pages: ")                          \
  X(kRowBeyondDeclaredSize, "error,碎片超出文件声明的大小(fragment beyond the declared size),行号:",              \
    "error, the fragment lies beyond the declared size, row: ")                                                     \
  X(kNotEnoughSpace, "error,输出盘空间不足(not enough free space),需要字节数:",                                   \
    "error, not enough free space, bytes needed: ")                                                                 \
  X(kStdoutWriteFailed, "error,写入标准输出失败(cannot write to standard output)",                                \
    "error, cannot write to standard output")                                                                       \
  X(kRecordReadFailed, "error,读取碎片文件失败page", "error, cannot read the fragment file, page ")               \
  X(kOutputWriteFailed, "error,写入组合文件失败page", "error, cannot write the output file, page ")               \
  X(kRepairFailed, "系统异常错误3", "Internal error 3")                                                           \
  X(kReadBackFailed, "error,读取组合文件失败page0", "error, cannot read back page 0 of the output")               \
  X(kSizeEqual, "正确,系统找到文件大小等于文件实际大小", "Correct: the size found equals the file's declared size") \
  X(kSizeDiffers, "警告,系统找到文件大小与文件实际大小有出入,实际字节数:",                                         \
    "Warning: the size found differs from the file's declared size; declared bytes: ")                              \
  /* The pages missing at the end of a file shorter than declared: how many its */                                \
  /* PFS pages mark free (no data), how many allocated (they held data), and */                                   \
  /* how many no PFS page in the file describes. */                                                               \
  X(kMissingTail,                                                                                                   \
    "文件尾部缺少{0}页(missing tail pages):其中{1}页未分配,没有数据(free, no data),{2}页曾有数据(held data)"      \
    "[,{3}页无法判断(unknown: their PFS page is missing)]",                                                         \
    "The file's tail lacks {0} pages: {1} free (no data), {2} held data"                                           \
    "[, {3} unknown (their PFS page is missing)]")                                                                  \
  /* The automatic Create MDF stopped at a page no fragment begins with while */                                   \
  /* the store holds fragments of later pages of the file. */                                                      \
  X(kLeftOutPages,                                                                                                  \
    "自动组合在页面{0}停止(no fragment begins there):碎片存储中还有{2}个碎片共{1}页的页号在其后;"                \
    "用手动方式或“组合MDF”取用(take them with the manual mode or Combine)",                                         \
    "The automatic run stopped at page {0}, where no fragment begins: the store holds {1} pages numbered after it, " \
    "in {2} fragments; take them with the manual mode or Combine")                                                   \
  X(kCheckDone, "系统检查完毕,现在可以浏览表结构和数据。", "Check complete: the tables and their data can be browsed now.") \
  X(kSeveralCandidates, "满足条件的后续碎片超过1个,请选择。", "More than one fragment can follow: choose one.")   \
  X(kNoCandidate, "没找到满足条件的后续碎片,请选择", "No fragment follows: choose one")                           \
  X(kAskRowCaption, "下一个行号", "Next row number")                                                              \
  X(kAskRowPrompt, "Prompt", "")\
  X(kFinishRow, "00000", "")\
  X(kChosenRow, "选择行", "chosen row ")                                                                          \
  X(kRowNotInTable, "error,行号不在碎片表中(row not in the fragment table):",                                     \
    "error, the row is not in the fragment table: ")                                                                \
  X(kCombined, "组合完毕", "Combined")                                                                            \
  X(kAppended, "追加文件成功,寻找第{0}页", "Appended; looking for page {0}")                                      \
  X(kCandidate, "{0n}找到后续页信息,第{1n}行,页数目:{2n}", "{0}: a following fragment in row {1}, pages: {2}")    \
  X(kCandidates, "{0n}找到符合条件的后续页信息,共{1n}行,其中页面数量超过1的有{2n}行",                            \
    "{0}: following fragments in {1} rows, {2} of them of more than one page")                                      \
  X(kNamedRow, "{0n}行,长度{1n}追加文件成功,寻找第{2n}页", "row {0}, length {1}: appended; looking for page {2}")  \
                                                                                                                    \
  /* ---- The fragment list, the second search and the page check ---- */                                        \
  X(kError, "error", "")\
  X(kReadFileError, "read file error", "")\
  X(kReadHeadFileError, "read headfile error", "")\
  X(kFound, "找到碎片号", "found fragment ")                                                                      \
  X(kFoundUndecided, "找到未确定碎片号", "found undecided fragment ")                                             \
  X(kPageInfoError, "get page info error,碎片号", "get page info error, fragment ")                               \
  X(kMixedClaim, "混合指向重复:old", "mixed extent claimed twice: old ")                                          \
  X(kUniformClaim, "统一指向重复:old", "uniform extent claimed twice: old ")                                      \
  X(kLinkClaim, "errc:old", "")\
  X(kNewOwner, "new", "")\
  X(kAbout, "关于:", " about: ")                                                                                  \
  X(kPageBeyondMap, "error,页面号超过10000000,不记入页面归属表(page number beyond the page map):",                 \
    "error, page number beyond 10000000, not in the page map: ")                                                    \
  X(kFragmentBeyondLimit, "error,碎片号超过1000000,不能选用(fragment number beyond 1000000):",                    \
    "error, fragment number beyond 1000000, cannot be chosen: ")                                                    \
  X(kMissingPfsPage, "缺少重要的PFS页面", "missing PFS page ")                                                    \
  X(kMissingPage, "缺少页面", "missing page ")                                                                    \
  X(kPageCheckDone, "检测完毕", "Check complete")                                                                 \
  X(kSearchDone, "本次找到碎片数量{0}。二次查找完毕", "Fragments found this time: {0}. Second search complete")   \
                                                                                                                    \
  /* ---- The data browser ---- */                                                                                \
  X(kPageReadFailed, "提数据失败", "Cannot read the data")                                                        \
  X(kPageReadFailedLog, "根据数据页", "by data page ")                                                            \
  X(kBrowseSourceQuestion, "直接从碎片文件查看请选是，从组合好的MDF文件或其他来源的MDF查看请选否",                  \
    "Browse the fragment store directly? Yes: the store. No: an assembled MDF file or one from elsewhere.")         \
  X(kOpenStoreFirst, "请先打开碎片文件并选择对应的数据库文件", "Open a fragment store and choose its database file first") \
  X(kNoFragmentFile, "碎片文件未打开(no fragment file open),只浏览头页文件",                                      \
    "No fragment file is open: only the head page file is browsed")                                                 \
  X(kFindRowQuestion, "直接取最小请选是，从行范围看请选否", "Yes: take the smallest directly. No: look by row range.") \
  X(kFindRowHit, "{0n},行{1n}", "{0}, row {1}")                                                                                 \
  X(kNoSqlVariant, "本系统暂未处理sql_variant数据类型", "The sql_variant data type is not handled yet")            \
  X(kNoSqlVariantXml, "本系统暂未处理sql_variant或xml数据类型", "The sql_variant and xml data types are not handled yet") \
  X(kNoSpatial, "本系统暂未处理地图数据类型", "Spatial data types are not handled yet")                           \
  X(kTooManyBits, "此表含8个以上bit类型,暂未处理", "Tables with more than 8 bit columns are not handled yet")     \
  /* A file chosen for browsing that is no database: too short, or neither a */                                   \
  /* version on its boot page nor pages of its system tables. */                                                  \
  X(kNotADatabase,                                                                                                  \
    "所选文件不是数据库文件(not a database file):没有引导页的版本号,也没有可读的系统表,无法列出表",               \
    "The chosen file is not a database file: its boot page names no version and none of its system tables "        \
    "can be read, so no table can be listed")                                                                       \
  X(kStructureFailed, "取表id{0}结构失败", "Cannot set up the columns of table id {0}")                           \
  X(kDataFailed, "取表id{0}数据失败", "Cannot read the data of table id {0}")                                     \
  X(kPageLog, "{0n}数据页{1n}slotcn{2n}", "{0} data page {1} slotcn {2}")                                         \
  X(kFreedPagesLeftOut, "取表id{0}略过{1}个已释放的数据页(pages the PFS marks free, holding old copies of rows)",  \
    "table id {0}: {1} data pages left out that the PFS marks free (they hold old copies of rows)")                 \
  /* What a damage line says is wrong. */                                                                         \
  X(kDamagePageFailsCheck, "页面校验失败(page fails its checksum or torn-page check)",                            \
    "page fails its checksum or torn-page check")                                                                   \
  X(kDamageRecordUndecodable, "记录无法解码(record cannot be decoded)", "record cannot be decoded")               \
  X(kDamageSlotArray, "槽位表损坏(slot array damaged)", "slot array damaged")                                     \
  X(kDamagePageUnreadable, "页面读取不全(page cannot be read whole)", "page cannot be read whole")                \
  X(kDamagePagePastEnd, "页面超出文件末尾(page past the end of the file)", "page past the end of the file")       \
  X(kDamagePageMissing, "页面缺失(page missing from every stream)", "page missing from every stream")             \
  X(kDamageTableNotFound, "找不到表的数据页(the table's pages cannot be found)", "the table's pages cannot be found") \
  X(kDamageLargeValueUnreadable, "大值无法读取(large value cannot be read)", "large value cannot be read")        \
  X(kDamageLargeValueSuspect, "大值所在的页面校验失败(a page of a large value fails its check)",                  \
    "a page of a large value fails its check")                                                                      \
  /* A damage line: table, [page, [slot,]] what is wrong, the rows it costs. */                                   \
  X(kDamage, "表{0}[ 页{1n}][ 槽{2n}]: {3t}, {4t}", "table {0}[ page {1}][ slot {2}]: {3t}, {4t}")                \
  X(kRowsSuspect, "{0n}行可疑(rows suspect)[ ({1})]", "{0} rows suspect[ ({1})]")                                  \
  X(kRowsLostUnknown, "丢失行数未知(rows lost: unknown)[ ({0})]", "rows lost: unknown[ ({0})]")                    \
  X(kRowsLost, "丢失{0n}行(rows lost)[ ({1})]", "{0} rows lost[ ({1})]")                                          \
  X(kUnknownVersion,                                                                                                \
    "引导页的版本号{0}不是本系统能读的版本(version {0} is not one the program reads),按{1}读取失败(read as {1}, "  \
    "failed)",                                                                                                      \
    "version {0} of the boot page is not one the program reads; reading it as {1} failed")                          \
  X(kVersionNotRead, "版本{0}的系统表无法读取(the catalog of version {0} cannot be read)",                        \
    "the catalog of version {0} cannot be read")                                                                    \
  /* The version of a file of SQL Server 2012 or later, said when its catalog is */                               \
  /* read, with the release it names when the program knows it. */                                                \
  X(kNewerVersionRead,                                                                                              \
    "引导页的版本号{0n}[({1})],按SQL2008的系统表格式读取(boot page version {0}[, {1}], read with the SQL2008 "      \
    "catalog layout)",                                                                                              \
    "boot page version {0}[ ({1})], read with the SQL2008 catalog layout")                                          \
  /* A table whose records are compressed: its rows are not decoded. */                                           \
  X(kCompressedTable,                                                                                               \
    "表{0}的数据使用{1t},本系统不能解码压缩的记录,未读取任何行(the table {0} is compressed; compressed records are " \
    "not decoded, no rows were read)",                                                                              \
    "the table {0} uses {1t}; compressed records are not decoded, no rows were read")                               \
  X(kRowCompression, "行压缩(row compression)", "row compression")                                                \
  X(kPageCompression, "页压缩(page compression)", "page compression")                                             \
  X(kCompressionLevel, "压缩级别{0n}(compression level {0})", "compression level {0}")                            \
  /* A system table of a newer version whose records have another shape than */                                  \
  /* the layout the program reads it with. */                                                                     \
  X(kCatalogShape,                                                                                                  \
    "版本{0}的系统表{1}的记录格式与本系统所知的不同,无法读取(the records of {1} in version {0} have {2} columns, "  \
    "fixed data ending at byte {3}; the layout the program knows has {4} columns, fixed data ending at byte {5})",  \
    "the records of system table {1} in version {0} have {2} columns, fixed data ending at byte {3}; the layout "  \
    "the program knows has {4} columns, fixed data ending at byte {5}")                                             \
  /* A boot version the program does not know, read with the layouts of the */                                    \
  /* version checked in the window (the command line: SQL2000). */                                                \
  X(kUnknownVersionReadAs,                                                                                          \
    "引导页的版本号{0}不是本系统所知的版本,按{1}读取(boot page version {0} is not one the program knows, read as "  \
    "{1})",                                                                                                         \
    "boot page version {0} is not one the program knows; read as {1}")                                              \
  /* A secondary data file: it has no boot page and no catalog of its own. */                                     \
  X(kSecondaryFile,                                                                                                 \
    "这是数据库的次要数据文件(.ndf,文件号{0}),没有引导页和系统表,只能与其主数据文件(.mdf)一起读取(a secondary "  \
    "data file, file id {0}: it has no boot page and no catalog; its tables can only be read with its primary "    \
    "file)",                                                                                                        \
    "a secondary data file (.ndf), file id {0}: it has no boot page and no catalog; its tables can only be read "  \
    "with its primary file (.mdf)")                                                                                 \
  /* The system tables, comma-separated, of which no page was found. */                                           \
  X(kNoCatalog, "没有可读的系统表(no readable catalog):找不到{0}的数据页(no pages of {0})",                       \
    "no readable catalog: no pages of {0}")                                                                         \
  X(kCatalogLimit, "系统表{0}的行数超过{1}行,本系统暂未处理",                                                     \
    "system table {0} has more than {1} rows, which is not handled yet")                                            \
  X(kIndexRangeInvalid, "页索引参数无效(invalid page index range): {0}, {1}", "invalid page index range: {0}, {1}") \
  X(kIndexFull, "页索引最多容纳{0}个页记录(page index full)，本次需要{1}个，该文件未建索引",                       \
    "the page index holds at most {0} page records and {1} are needed: the file is not indexed")                    \
  X(kRecordSizeInvalid, "页记录长度无效(invalid page record size): {0}", "invalid page record size: {0}")         \
  X(kRowNotInFragmentTable, "行号{0}不在碎片表内(row not in the fragment table: 1-{1})",                          \
    "row {0} is not in the fragment table (1-{1})")                                                                 \
  X(kRowHoldsNoFragment, "第{0}行不是碎片记录(row holds no fragment)", "row {0} holds no fragment")               \
                                                                                                                    \
  /* ---- Getting the data out ---- */                                                                            \
  X(kExportCsvMenu, "导出CSV", "Export CSV")                                                                      \
  X(kExportAllMenu, "全部导出", "Export all")                                                                     \
  X(kExportFileTitle, "导出CSV文件(export the table as CSV)", "Export the table as CSV")                          \
  X(kExportFolderTitle, "选择导出文件夹(choose the folder to export into)", "Choose the folder to export into")   \
  X(kExportNoTable, "请先在表列表中选择一个表(choose a table in the tree first)", "Choose a table in the tree first") \
  X(kExportReplaceCaption, "导出(export)", "Export")                                                              \
  X(kExportReplaceQuestion,                                                                                         \
    "文件夹中已有同名的导出文件,是否覆盖?(the folder holds files of the same names: replace them?)",              \
    "The folder holds files of the same names: replace them?")                                                      \
  X(kExportNoSuchTable, "没有用户表{0}(no user table {0})", "no user table {0}")                                  \
  X(kExportTable, "导出表{0}: {1n}行(rows)[, {2n}行可疑(rows suspect)][, 丢失{3}行(rows lost)]",                   \
    "exported table {0}: {1} rows[, {2} rows suspect][, {3} rows lost]")                                            \
  /* The window's summary after an export. */                                                                     \
  X(kExportDone,                                                                                                    \
    "导出完成(export done): {0n}个表(tables), {1n}行(rows)[\r{2n}个表有丢失或可疑的行(tables with rows lost or "   \
    "suspect)][\r{3n}个表未能导出(tables not exported)]",                                                           \
    "Export done: {0} tables, {1} rows[\r{2} tables with rows lost or suspect][\r{3} tables not exported]") \
  /* The platform's conversion error. */ \
  X(kNotAnInteger, "'{0}' is not a valid integer value", "") \
  /* A whole disk's scan: where its file systems lie and how they are probed. */                                 \
  X(kNoPartitionTable, "未找到可读的分区表,逐扇区探测", "no readable partition table: every sector is probed")     \
  X(kNoFileSystemProbeAll, "格式化模式:文件系统结构不可用({0}),逐扇区探测",                                           \
    "format mode: the file system's structures are unusable ({0}); every sector is probed")                       \
  X(kProbePartition, "分区{0}({1}, {2}): 扇区{3n}起共{4n}扇区,每{5n}扇区探测一次",                                  \
    "partition {0} ({1}, {2}): {4} sectors from sector {3}, probed every {5} sectors") \
  /* Outputs kept off every path to the source, and never left half-written under their names. */               \
  X(kStdoutIsInput, "error,标准输出是本命令读取的文件(standard output is a file this command reads):",             \
    "error, standard output is a file this command reads:")                                                        \
  X(kStoreNotAStore, "error,该文件已存在且不是碎片文件(an existing file that is not a fragment file):",            \
    "error, an existing file that is not a fragment file:")                                                        \
  X(kStoreNameTaken, "error,碎片文件名与碎片存储的其他文件同名(the name of one of the store's own files):",        \
    "error, the name of one of the store's own files:")                                                            \
  X(kPartialOutputKept, "输出未完成,已写入的部分保留在(incomplete output, what was written is kept in):",         \
    "incomplete output, what was written is kept in:")                                                              \
  X(kInterrupted, "已中断(interrupted):", "interrupted:")                                                         \
  X(kStoreIncomplete, "碎片存储的扫描未完成,停在扇区(the store's scan did not complete; it stopped at sector)",    \
    "the store's scan did not complete; it stopped at sector")                                                     \
  X(kSizeBoundedByStore, "没有源记录,文件大小按碎片存储所含页限制为(no source record: the size is bounded by the store's pages)", \
    "no source record: the size is bounded by the store's pages") \
  /* Structural damage a damage line names. */                                                                    \
  X(kDamageSlotCount, "槽位数不可能(slot count cannot fit the page)", "slot count cannot fit the page")            \
  X(kDamageSlotOutside, "槽位指向槽位表(slot points into the slot array)", "slot points into the slot array")       \
  X(kDamagePageMisplaced, "页头不是其所在位置的页(page header names another place)",                               \
    "page header names another place")                                                                              \
  X(kDamageAllocationUnknown, "PFS页缺失或损坏,无法区分已释放的页(PFS page missing or damaged)",                   \
    "PFS page missing or damaged: freed pages cannot be told")                                                      \
  X(kDamagePfsContradicts, "PFS页与IAM页矛盾(the PFS page contradicts the IAM page)",                              \
    "the PFS page contradicts the IAM page")                                                                        \
  X(kDamageBootPage, "引导页损坏(boot page damaged)", "boot page damaged")                                        \
  X(kDatabaseDamageTable, "(数据库)", "(database)") \
  /* Assembly by evidence: cut pages, choices no evidence decides, pages of other copies. */                      \
  X(kCutPageAmbiguous, "页面{0n}被截断,有{1n}个后半部分都一致,取第{2n}行碎片前的(page cut: several tails fit)",  \
    "page {0} was cut: {1} tails fit it, the one before row {2} taken")                                             \
  X(kCutPageUnmended, "页面{0n}被截断,存储中没有使它完整的后半部分,按读出的写入(page cut, rest not found)",      \
    "page {0} was cut and no tail in the store makes it whole: written as read")                                    \
  X(kUndecidedChoice, "页面{0n}: {1n}个候选碎片证据相同,取第{2n}行(choice undecided)",                            \
    "page {0}: {1} candidate fragments with equal evidence, row {2} taken")                                         \
  X(kForeignFragment, "碎片号{0n}属于另一个数据库或旧副本,不用(fragment of another copy)",                         \
    "fragment {0} belongs to another database or an older copy: not used")                                         \
  X(kExportNoCollation, "列{0}的排序规则(collation id {1n})无法命名, 未写COLLATE",                                 \
    "column {0}: collation id {1n} cannot be named, COLLATE left out")                                               \
  /* The window's last word on a file it wrote, from the verifier. */                                                \
  X(kWrittenFileJudged, "写入的文件逐页检查:已验证{0n}页,一致{1n}页,可疑{2n}页,缺失{3n}页,空闲{4n}页",              \
    "the file written, page by page: {0} verified, {1} consistent, {2} suspect, {3} missing, {4} free")             \
  X(kWrittenFileNotWhole, "警告:写入的文件不完整,可疑{0n}页,缺失{1n}页[,涉及的表:{2}]",                          \
    "warning: the file written is not whole: {0} suspect and {1} missing pages[; tables affected: {2}]")

// ---- The command line's own messages ----
// Usage errors and notes of the command line. They were English before they
// had a Chinese form, so they show it unless Chinese is chosen with
// --lang zh (CommandLineText); standard output's words (a summary's status)
// stay English in every language: standard output is data.
#define KESTRAV_COMMAND_LINE_MESSAGES(X)                                                                            \
  X(kSeeHelp, " (参见 kestrav {0}--help)", " (see kestrav {0}--help)")                                            \
  X(kLanguageInvalid, "--lang 需要 en 或 zh", "--lang needs en or zh")                                             \
  X(kUnknownCommand, "未知命令'{0}'", "unknown command '{0}'")                                                    \
  X(kOptionNeedsValue, "选项 {0} 需要一个值", "option {0} needs a value")                                           \
  X(kUnknownOption, "未知选项 {0}", "unknown option {0}")                                                          \
  X(kTooManyArguments, "参数过多", "too many arguments")                                                          \
  X(kWarning, "警告: ", "warning: ")                                                                              \
  X(kSectorProgress, "扇区 {0} / {1}", "sector {0} / {1}")                                                         \
  X(kTableProgress, "第{0}个表,共{1}个: {2}", "table {0} of {1}: {2}")                                            \
  X(kRowsProgress, "{0}, {1}行", "{0}, {1} rows")                                                                 \
  /* An input: what it is, its path. */                                                                           \
  X(kSourceInput, "源", "source")                                                                                 \
  X(kStoreInput, "碎片文件", "store")                                                                             \
  X(kDataFileInput, "数据文件", "data file")                                                                      \
  X(kInputMissing, "{0} '{1}' 不存在", "{0} '{1}' does not exist")                                                \
  X(kInputIsDirectory, "{0} '{1}' 是文件夹", "{0} '{1}' is a directory")                                          \
  X(kInputNotAFile, "{0} '{1}' 不是文件", "{0} '{1}' is not a file")                                              \
  X(kInputUnreadable, "{0} '{1}' 无法读取", "{0} '{1}' cannot be read")                                           \
  X(kFileIdInvalid, "--file-id 需要1到32767之间的整数,而不是'{0}'", "--file-id needs a whole number from 1 to 32767, not '{0}'") \
  X(kOneSource, "请给出且只给出一个SOURCE", "give exactly one SOURCE")                                            \
  X(kStoreRequired, "需要 --store FILE", "--store FILE is required")                                              \
  X(kStoreIsSource, "碎片文件不能是扫描的源", "the store must not be the source")                                 \
  X(kStoreFolderFailed, "无法为'{0}'创建碎片文件夹", "cannot create the store folder for '{0}'")                  \
  X(kSeveralFiles, "碎片文件中有多个文件的碎片({0}): 请给出 --file-id N",                                          \
    "the store holds the fragments of several files ({0}): give --file-id N")                                       \
  X(kNoHeadPageFile, "碎片文件中没有头页文件'{0}'", "no head page file '{0}' in the store")                       \
  X(kHeadNamesNoFile,                                                                                               \
    "警告: 头页文件的第32页没有数据文件名(头页过短、次要数据文件或页面损坏); 继续使用其{0}页",                     \
    "warning: page 32 of the head page file names no data file (a short head run, a secondary file or a damaged "  \
    "page); going on with its {0} pages")                                                                           \
  X(kOneStoreFile, "请给出且只给出一个碎片文件FILE", "give exactly one store FILE")                               \
  X(kHeadRequired, "需要 --head HMDF", "--head HMDF is required")                                                 \
  X(kOutFileRequired, "需要 --out OUT", "--out OUT is required")                                                  \
  X(kOutDirRequired, "需要 --out DIR", "--out DIR is required")                                                   \
  X(kOutputInStore, "输出不能是碎片文件中的文件", "the output must not be a file of the store")                   \
  X(kManualInvalid, "--manual 需要行号或'next',而不是'{0}'", "--manual takes row numbers or 'next', not '{0}'")  \
  X(kRoundsInvalid, "--rounds 需要1或更大的整数,而不是'{0}'", "--rounds needs a whole number of 1 or more, not '{0}'") \
  X(kStoreNeedsHead, "--store 需要 --head HMDF", "--store needs --head HMDF")                                     \
  X(kGiveADataFile, "请给出数据文件DB,或 --store FILE --head HMDF", "give a data file DB, or --store FILE --head HMDF") \
  X(kGiveTheDataFile, "请给出该数据文件DB,或 --store FILE --head HMDF",                                           \
    "give the data file DB, or --store FILE --head HMDF")                                                           \
  X(kGiveRowsTable, "请给出数据文件(或 --store/--head)和一个TABLE", "give the data file (or --store/--head) and one TABLE") \
  X(kNoUserTable, "没有用户表'{0}'", "no user table '{0}'")                                                       \
  X(kFormatInvalid, "--format 只能是csv、sql或both,而不是'{0}'", "--format takes csv, sql or both, not '{0}'")     \
  X(kOutFolderFailed, "无法创建输出文件夹'{0}'", "cannot create the output folder '{0}'")                         \
  X(kRecoverFile, "第{0}个文件,共{1}个: {2}", "file {0} of {1}: {2}")                                             \
  X(kNoFileSize, "{0}的第0页没有声明文件大小; 没有为它写入任何内容", "page 0 of {0} declares no file size; nothing written for it") \
  X(kNoNewFile, "无法在'{1}'中为'{0}'创建新文件", "cannot create a new file for '{0}' in '{1}'")                  \
  /* An export's summary on standard output: the status of a table, the totals. */                                \
  X(kTableWritten, "已写入", "written")                                                                           \
  X(kTableRefused, "拒绝: 无法读取其列", "refused: its columns cannot be read")                                   \
  X(kTableUnreadable, "不完整: 有页面无法读取", "incomplete: a page could not be read")                           \
  X(kTableWriteFailed, "未写入: 输出文件写入失败", "not written: an output file failed")                          \
  X(kExportFailed, "失败", "failed")                                                                              \
  X(kTotal, "合计", "total")                                                                                      \
  X(kTableCount, "{0}个表", "{0} tables")                                                                         \
  X(kGiveOneDataFile, "请给出一个数据文件DB", "give one data file DB")                                               \
  /* rows --deleted --schema: the columns of a dropped table, as given. */                                        \
  X(kSchemaNeedsDeleted, "--schema 只能与 --deleted 一起使用", "--schema works only with --deleted")              \
  X(kNoTableGiveSchema, "没有用户表'{0}'; 已删除的表请用 --schema 给出其列",                                      \
    "no user table '{0}'; for a dropped table give its columns with --schema")                                     \
  X(kSchemaEmpty, "--schema 没有给出任何列", "--schema gives no columns")                                         \
  X(kSchemaNameMissing, "--schema 第{0}列: 缺少列名[,而是'{1}']", "--schema column {0}: a column name is missing[, found '{1}']") \
  X(kSchemaNameTooLong, "--schema 第{0}列: 列名'{1}'超过{2}个字符",                                               \
    "--schema column {0}: the name '{1}' is longer than {2} characters")                                           \
  X(kSchemaTypeMissing, "--schema 第{0}列: 列'{1}'缺少类型", "--schema column {0}: column '{1}' has no type")     \
  X(kSchemaUnknownType, "--schema 第{0}列: 未知类型'{1}'", "--schema column {0}: unknown type '{1}'")             \
  X(kSchemaSizeNotAllowed, "--schema 第{0}列: 类型{1}不带长度", "--schema column {0}: type {1} takes no size")    \
  X(kSchemaSizeInvalid, "--schema 第{0}列: 长度'{1}'须为{2}到{3}之间的整数",                                      \
    "--schema column {0}: the size '{1}' must be a whole number from {2} to {3}")                                  \
  X(kSchemaScaleInvalid, "--schema 第{0}列: 小数位数'{1}'须为{2}到{3}之间的整数",                                 \
    "--schema column {0}: the scale '{1}' must be a whole number from {2} to {3}")                                 \
  X(kSchemaMaxNotAllowed, "--schema 第{0}列: 类型{1}不能是(max)", "--schema column {0}: type {1} cannot be (max)") \
  X(kSchemaTypeNotInVersion, "--schema 第{0}列: {2}文件中没有类型{1}",                                            \
    "--schema column {0}: type {1} does not exist in {2} files")                                                   \
  X(kSchemaUnexpected, "--schema 第{0}列: 意外的'{1}'(类型之后只能是NULL、NOT NULL或逗号)",                       \
    "--schema column {0}: unexpected '{1}' (only NULL, NOT NULL or a comma may follow the type)")                  \
  X(kSchemaUnclosed, "--schema 第{0}列: '{1}'没有闭合", "--schema column {0}: '{1}' is not closed")               \
  X(kSchemaDuplicateName, "--schema 第{0}列: 列名'{1}'重复", "--schema column {0}: the name '{1}' is given twice") \
  X(kSchemaTooManyColumns, "--schema 最多{0}列", "--schema gives more than {0} columns")                          \
  X(kSchemaRowTooLong, "--schema 的列使记录不含变长部分就有{0}字节,超过{1}",                                     \
    "--schema: the columns make a record of {0} bytes without its variable part, more than {1}")

namespace kestrav::msg {

// Turns each entry of the program's own list into a char array holding the Own text, so kScanDone
// can go wherever a const char* or a string_view is wanted. The English form is dropped here and
// comes back in kMessages. The command line's messages become TMessage objects instead, so code
// that uses one of those has to pick its Own or English text.
#define KESTRAV_TEXT(name, own, english) inline constexpr char name[] = own;
// This expansion has to come before kMessages, whose entries take their Own text from the
// constants declared here. Both lists expand in this one namespace, so a name may be used once
// across the two; a second use fails to compile as a redefinition.
KESTRAV_MESSAGES(KESTRAV_TEXT)
#undef KESTRAV_TEXT

#define KESTRAV_MESSAGE(name, own, english) inline constexpr TMessage name{#name, own, english};
KESTRAV_COMMAND_LINE_MESSAGES(KESTRAV_MESSAGE)
#undef KESTRAV_MESSAGE

#define KESTRAV_ENTRY(name, own, english) TMessage{#name, name, english},
// Every message of the program's own, in the order of the list: the table
// its English forms are found in.
inline constexpr TMessage kMessages[] = {KESTRAV_MESSAGES(KESTRAV_ENTRY)};
#undef KESTRAV_ENTRY
// The macro is defined anew because the constants of this list are TMessage objects already: the
// table copies them, where the entry for kMessages had to put name, own text and English form
// together. Once both tables exist the list macros are undefined, so later code goes through the
// constants and tables and cannot expand the lists again.
#define KESTRAV_ENTRY(name, own, english) name,
// Every message of the command line's own.
inline constexpr TMessage kCommandLineMessages[] = {KESTRAV_COMMAND_LINE_MESSAGES(KESTRAV_ENTRY)};
#undef KESTRAV_ENTRY
#undef KESTRAV_MESSAGES
#undef KESTRAV_COMMAND_LINE_MESSAGES

// ---- Messages built with values ----

// A read-error log line: the word's pattern, result code, sector.
inline std::string ReadError(const char* word, std::int64_t result, std::int64_t sector) {
  // The five read-error patterns take the same values, code first and sector second, so one
  // function serves them. ReadError(kSectorReadError, 23, 1000) gives "512error23sec1000". A
  // pattern with a third placeholder would compile and lose that part silently, because a missing
  // value is written as nothing.
  return Format(word, {result, sector});
}
// kilobytes is inserted as it comes, with no conversion from bytes or pages, since the KB is part
// of the pattern. The name goes in after the pattern has been parsed, so braces or brackets in a
// file name come out unchanged.
inline std::string FoundMdfLine(const std::string& name, std::int64_t kilobytes) {
  // With "sales" and 2048 the result is "找到MDF文件sales,大小2048KB".
  return Format(kFoundMdfLine, {name, kilobytes});
}
// first, sectors and step share one type, so a swapped pair compiles and yields a wrong line. All
// three are in sectors: where the partition starts, how long it is, and the distance between two
// probes.
inline std::string ProbePartition(std::int32_t number, const std::string& scheme, const std::string& fileSystem,
                                  std::int64_t first, std::int64_t sectors, std::int64_t step) {
  // {3} is the first sector and {4} the count in both languages, though the English form writes
  // the count first. For 1, "GPT", "NTFS", 2048, 409600 and 8 the own text reads "分区1(GPT, NTFS):
  // 扇区2048起共409600扇区,每8扇区探测一次".
  return Format(kProbePartition, {number, scheme, fileSystem, first, sectors, step});
}
// The reason lands between the parentheses of the pattern as it is. An empty string would still
// count as given and leave bare parentheses, as the pattern has no [...] part to drop.
inline std::string NoFileSystemProbeAll(const std::string& why) { return Format(kNoFileSystemProbeAll, {why}); }
// sector is where the scan got to and total the number of sectors of the whole; both go in as
// plain sector numbers, not as a percentage.
inline std::string ScanStopped(std::int64_t sector, std::int64_t total) {
  // The text promises that the fragments found are saved and that the store can be opened, so it
  // is true only once the store has been completed on disk.
  return Format(kScanStopped, {sector, total});
}
// Same shape as FoundMdfLine but a message of its own, "对应数据文件名:sales,大小2048KB", so the two can be
// told apart and translated separately. The size is again in kilobytes already.
inline std::string DataFileNameMessage(const std::string& name, std::int64_t kilobytes) {
  return Format(kDataFileName, {name, kilobytes});
}
// missing is the total and the other three split it up: pages marked free, pages that held data,
// and pages whose state no PFS page tells. The four numbers are inserted without being added up,
// so the caller has to see that free + held + unknown equals missing.
inline std::string MissingTailLine(std::int64_t missing, std::int64_t free, std::int64_t held, std::int64_t unknown) {
  // Zero unknown pages drop the last part with its leading comma. For 100, 60, 40, 0 the line ends
  // at "40页曾有数据(held data)"; for 100, 60, 30, 10 it goes on with ",10页无法判断(unknown: their PFS page
  // is missing)". The first three counts stand outside the brackets and are written even when 0.
  return Format(kMissingTail, {missing, free, held, unknown > 0 ? TValue(unknown) : std::nullopt});
}
// page is where the automatic run stopped, while pages and fragments count what the store still
// holds after it. page and pages are easy to swap, and the compiler cannot tell, as the parameters
// have one type.
inline std::string LeftOutPagesLine(std::int64_t page, std::int64_t pages, std::int64_t fragments) {
  // The own text names the fragments, {2}, before the pages, {1}. The list follows the slot
  // numbers and not the reading order: 500, 64, 3 stands for 3 fragments with 64 pages in total,
  // numbered after page 500.
  return Format(kLeftOutPages, {page, pages, fragments});
}
// tails counts the second halves that fit the cut page equally well. row names the fragment in
// front of which the chosen tail lies, not the tail itself.
inline std::string CutPageAmbiguousLine(std::int64_t page, std::int64_t tails, std::int64_t row) {
  // With 120, 2 and 7: "页面120被截断,有2个后半部分都一致,取第7行碎片前的(page cut: several tails fit)".
  return Format(kCutPageAmbiguous, {page, tails, row});
}
// The counterpart of CutPageAmbiguousLine for a page with no fitting tail at all. The message says
// the page was written as read, so it belongs with code that writes the page anyway and does not
// skip it.
inline std::string CutPageUnmendedLine(std::int64_t page) { return Format(kCutPageUnmended, {page}); }
// Five counts of one type in a set order, from verified to free, which must match {0} to {4} of
// the pattern. Nothing here checks that they add up to the pages of the file.
inline std::string WrittenFileJudgedLine(std::int64_t verified, std::int64_t consistent, std::int64_t suspect,
                                         std::int64_t missing, std::int64_t free) {
  // None of the five stands in a [...] part, so a count of 0 is printed as 0: 90, 5, 0, 0, 33
  // reports 0 suspect and 0 missing pages and does not drop them.
  return Format(kWrittenFileJudged, {verified, consistent, suspect, missing, free});
}
// The warning that goes with WrittenFileJudgedLine. It does not test the counts itself: called
// with 0 and 0 it would still say the file is not whole, so the caller decides whether it is due.
// tables is a list already joined into one text.
inline std::string WrittenFileNotWhole(std::int64_t suspect, std::int64_t missing, const std::string& tables) {
  // An empty list has to become std::nullopt, because an empty string counts as given and would
  // leave ",涉及的表:" with nothing after it.
  return Format(kWrittenFileNotWhole, {suspect, missing, tables.empty() ? TValue(std::nullopt) : TValue(tables)});
}
// For a page that several fragments could supply on equal evidence: candidates is how many tied
// and row is the one taken.
inline std::string UndecidedChoiceLine(std::int64_t page, std::int64_t candidates, std::int64_t row) {
  // Page, count and row in that order: 88, 3, 12 gives "页面88: 3个候选碎片证据相同,取第12行(choice undecided)".
  return Format(kUndecidedChoice, {page, candidates, row});
}
// Takes a fragment number, as the pattern says, and not a row as UndecidedChoiceLine does; passing
// one for the other compiles and names the wrong fragment.
inline std::string ForeignFragmentLine(std::int64_t fragmentNo) { return Format(kForeignFragment, {fragmentNo}); }
// The value is the page to look for next, not the one just appended: 64 gives "追加文件成功,寻找第64页".
inline std::string AppendedLine(std::int64_t nextPage) { return Format(kAppended, {nextPage}); }
// The page looked for comes first here and in CandidatesLine, but last in NamedRowLine. Since the
// parameters are all std::int64_t, a call copied from one to the other compiles with the values in
// the wrong places.
inline std::string CandidateLine(std::int64_t nextPage, std::int64_t row, std::int64_t length) {
  // 64, 3, 8 gives "64找到后续页信息,第3行,页数目:8": the following fragment stands in row 3 and is 8 pages
  // long.
  return Format(kCandidate, {nextPage, row, length});
}
// For several matches. rows counts all of them and multiPageRows those among them longer than one
// page, so the second should not exceed the first; the function does not enforce this.
inline std::string CandidatesLine(std::int64_t nextPage, std::int64_t rows, std::int64_t multiPageRows) {
  // 64, 3, 2 gives "64找到符合条件的后续页信息,共3行,其中页面数量超过1的有2行". A 0 for the last count is written out,
  // since no part of the pattern is optional.
  return Format(kCandidates, {nextPage, rows, multiPageRows});
}
// Joins the row that was appended with the search that follows, so one line covers both steps;
// AppendedLine reports the same without naming the row.
inline std::string NamedRowLine(std::int64_t row, std::int64_t length, std::int64_t nextPage) {
  // 3, 8, 72 gives "3行,长度8追加文件成功,寻找第72页": row 3 of length 8 went in, and page 72 is wanted next.
  return Format(kNamedRow, {row, length, nextPage});
}
// The count belongs to this one search, not to the store as a whole. Finding nothing is a normal
// outcome and is printed as 0.
inline std::string SearchDoneLine(std::int64_t found) { return Format(kSearchDone, {found}); }
// Speaks of the table's columns; DataFailed is its partner for the rows. Both name the table by
// its numeric id, so they can be built without knowing its name.
inline std::string StructureFailed(std::int64_t objectId) { return Format(kStructureFailed, {objectId}); }
// The id follows the letters directly, with no space between: 5 gives "取表id5数据失败".
inline std::string DataFailed(std::int64_t objectId) { return Format(kDataFailed, {objectId}); }
// The digits touch the words in the own text, and slotcn is part of the pattern, so the line has
// no separators other than the words themselves.
inline std::string PageLogLine(std::int64_t objectKey, std::int64_t pageNo, std::int64_t slotCount) {
  // 5, 120, 33 gives "5数据页120slotcn33", while the English form of the same line is "5 data page
  // 120 slotcn 33".
  return Format(kPageLog, {objectKey, pageNo, slotCount});
}
// A notice and not a failure: the pages were passed over because the PFS marks them free, and
// reading them would bring back old copies of rows. The text therefore gives the reason along with
// the count.
inline std::string FreedPagesLeftOut(std::int64_t objectId, std::int64_t pages) {
  // Id first, count second: 5 and 12 say that 12 pages of table 5 were left out. A count of 0
  // would be printed too, so the caller decides whether the line is due.
  return Format(kFreedPagesLeftOut, {objectId, pages});
}
// Page and slot below 0 are left out; rows lost below 0 are unknown; an
// empty detail is left out.
inline std::string DamageLine(const std::string& table, std::int64_t page, std::int64_t slot, const char* what,
                              std::int64_t lost, std::int64_t suspect, const std::string& detail) {
  // Built once and used in whichever of the three row texts is chosen. The detail is {1} in
  // kRowsSuspect and kRowsLost, behind the count, but {0} in kRowsLostUnknown, which has no count
  // to print.
  const TValue more = detail.empty() ? TValue(std::nullopt) : TValue(detail);
  // The order of the tests matters. A suspect count above 0 wins, so with suspect 5 and lost 2 the
  // line speaks of 5 suspect rows and the 2 is not shown. Next comes a negative lost, and what
  // remains is a known number, 0 included: lost 0 gives "丢失0行(rows lost)".
  const std::string rows = suspect > 0 ? Format(kRowsSuspect, {suspect, more})
                           : lost < 0  ? Format(kRowsLostUnknown, {more})
                                       : Format(kRowsLost, {lost, more});
  // Page 0 and slot 0 are real places, hence >= 0 here where optional counts are tested with > 0.
  // The rows text goes in as a finished value and is not parsed again. For "orders", 120, 3,
  // kDamageRecordUndecodable, lost 1, suspect 0 and no detail: "表orders 页120 槽3: 记录无法解码(record
  // cannot be decoded), 丢失1行(rows lost)".
  return Format(kDamage, {table, page >= 0 ? TValue(page) : std::nullopt, slot >= 0 ? TValue(slot) : std::nullopt,
                          what, rows});
}
// Says that reading was tried and failed; UnknownVersionReadAs has the same parameters but does
// not speak of a failure. readAs names the version whose layout was used, for instance "SQL2000".
inline std::string UnknownVersion(std::int64_t version, const std::string& readAs) {
  // Both values appear twice in the own text, once in the Chinese and once in the English half. A
  // slot may be repeated freely, as Format looks each one up by its number.
  return Format(kUnknownVersion, {version, readAs});
}
// Concerns the system tables of a version and not its number as such: the text says that the
// catalog cannot be read, while UnknownVersion is for a number the program does not read at all.
inline std::string VersionNotRead(std::int64_t version) { return Format(kVersionNotRead, {version}); }
// product: "SQL Server 2012" or the like, or "" when the number names no
// release the program knows.
inline std::string NewerVersionRead(std::int64_t version, const std::string& product) {
  // The product stands in two [...] parts of the own text, and the one std::nullopt drops both.
  // 706 with "SQL Server 2012" begins "引导页的版本号706(SQL Server 2012),按SQL2008"; with an empty
  // product the parentheses vanish too, as they lie inside the brackets.
  return Format(kNewerVersionRead, {version, product.empty() ? TValue(std::nullopt) : TValue(product)});
}
// Level: 1 row, 2 page, others as stored.
inline std::string CompressedTable(const std::string& table, std::int64_t level) {
  // A level other than 1 or 2 is not an error: 3 gives "压缩级别3(compression level 3)", so an
  // unexpected value still shows up in the line. The two known levels are complete messages and
  // need no Format.
  const std::string kind = level == 1   ? std::string(kRowCompression)
                           : level == 2 ? std::string(kPageCompression)
                                        : Format(kCompressionLevel, {level});
  // The kind fills {1t}, a message inside a message, so it has to be an own text in full; whoever
  // translates the finished line can then look up the inner text as well.
  return Format(kCompressedTable, {table, kind});
}
// The table name comes before the version in the parameters, while the pattern counts the version
// as {0} and the table as {1}; the call below swaps the two. The five integers are interchangeable
// to the compiler, so a caller has to keep found and expected values apart.
inline std::string CatalogShape(const std::string& systemTable, std::int64_t version, std::int64_t columns,
                                std::int64_t fixedEnd, std::int64_t expectedColumns, std::int64_t expectedFixedEnd) {
  // Found values come first, expected ones last. Version 706 with 15 columns ending at byte 49,
  // against a known 14 ending at byte 45, passes 706, the table, 15, 49, 14, 45. In the own text
  // these last four stand only in the English half.
  return Format(kCatalogShape, {version, systemTable, columns, fixedEnd, expectedColumns, expectedFixedEnd});
}
// To be used when reading goes on: the line makes clear that what follows rests on the layout
// named by readAs and not on one known to fit the file.
inline std::string UnknownVersionReadAs(std::int64_t version, const std::string& readAs) {
  return Format(kUnknownVersionReadAs, {version, readAs});
}
// The tables of such a file cannot be listed without the catalog of its primary file, so the file
// id is the one value the line carries. It appears twice in the own text, as "文件号3" and "file id
// 3" for id 3.
inline std::string SecondaryFile(std::int64_t fileId) { return Format(kSecondaryFile, {fileId}); }
// tables is one text with the names joined already, not a list Format would join. It should not be
// empty: an empty string counts as given, and the line would end in "no pages of )".
inline std::string NoCatalog(const std::string& tables) { return Format(kNoCatalog, {tables}); }
// capacity is the limit and not the number of rows found; the text says that there are more than
// that many.
inline std::string CatalogLimit(const std::string& systemTable, std::int64_t capacity) {
  // "sysobjects" and 1000 give "系统表sysobjects的行数超过1000行,本系统暂未处理".
  return Format(kCatalogLimit, {systemTable, capacity});
}
// The pattern prints the two numbers without labels, so only their order tells them apart: first,
// then count. A negative one is printed with its sign, as in the English form "invalid page index
// range: -1, 8".
inline std::string IndexRangeInvalid(std::int64_t first, std::int64_t count) {
  return Format(kIndexRangeInvalid, {first, count});
}
// The limit comes before the demand: 1000 and 1200 read as room for 1000 page records where 1200
// are needed. The message also says that no index was built, so it does not fit a file indexed in
// part.
inline std::string IndexFull(std::int64_t capacity, std::int64_t needed) {
  return Format(kIndexFull, {capacity, needed});
}
// stride is the value that was refused, printed as given, so that a 0 or a negative size is
// visible in the line.
inline std::string RecordSizeInvalid(std::int64_t stride) { return Format(kRecordSizeInvalid, {stride}); }
// The pattern has "1-" written before {1}, so rows count from 1 and last is the highest valid row,
// not the index past it.
inline std::string RowNotInFragmentTable(std::int64_t row, std::int64_t last) {
  // Row 12 against a last row of 9 gives "行号12不在碎片表内(row not in the fragment table: 1-9)".
  return Format(kRowNotInFragmentTable, {row, last});
}
// Unlike RowNotInFragmentTable this is about the content of a row and not its number, so no valid
// range is given.
inline std::string RowHoldsNoFragment(std::int64_t row) { return Format(kRowHoldsNoFragment, {row}); }
// The name is printed as it was asked for, so a misspelling shows. It stands twice in the own
// text, and characters such as [ or { in it come out unchanged.
inline std::string ExportNoSuchTable(const std::string& table) { return Format(kExportNoSuchTable, {table}); }
// Rows lost below 0 are unknown.
inline std::string ExportLostText(std::int64_t lost, bool unknown) {
  // The flag decides and not the sign of lost: while unknown is false the number is printed as it
  // stands.
  if (!unknown) return std::to_string(lost);
  // "+?" marks a lower bound: 12 rows counted as lost and more of unknown number give "12+?". With
  // nothing counted, the plain "?" is returned and not "0+?".
  return lost > 0 ? std::to_string(lost) + "+?" : "?";
}
// lostUnknown belongs with lost: together they cover no loss, an exact number, at least a number,
// and a loss of unknown size. ExportLostText turns the last three into text.
inline std::string ExportTableLine(const std::string& table, std::int64_t rows, std::int64_t suspect,
                                   std::int64_t lost, bool lostUnknown) {
  // The lost part appears if rows are counted as lost or the count is open, so an unknown loss is
  // not hidden by lost being 0. {3} has no n in the own text, as "2+?" is no decimal number.
  // "orders", 1000, 5, 2, true gives "导出表orders: 1000行(rows), 5行可疑(rows suspect), 丢失2+?行(rows
  // lost)"; without damage it stops after "1000行(rows)".
  return Format(kExportTable, {table, rows, suspect > 0 ? TValue(suspect) : std::nullopt,
                               lost > 0 || lostUnknown ? TValue(ExportLostText(lost, lostUnknown)) : std::nullopt});
}
// Here damaged and failed count tables, whereas suspect and lost in ExportTableLine count rows.
// tables and rows are printed even when 0, so an export that wrote nothing still gets a complete
// sentence.
inline std::string ExportDone(std::int64_t tables, std::int64_t rows, std::int64_t damaged, std::int64_t failed) {
  // Both optional parts carry their own \r inside the brackets, so dropping one leaves no blank
  // line. 12, 3456, 2, 0 gives a first line with 12 tables and 3456 rows, a second one with 2
  // tables that have lost or suspect rows, and no third.
  return Format(kExportDone, {tables, rows, damaged > 0 ? TValue(damaged) : std::nullopt,
                              failed > 0 ? TValue(failed) : std::nullopt});
}
// The smallest row number found, and the row it lies in.
inline std::string FindRowHit(std::int64_t found, std::int64_t row) { return Format(kFindRowHit, {found, row}); }
// Its English form is empty because the own text is English already. The quotes lie in the
// pattern, so a blank entry is still visible: a single space gives "' ' is not a valid integer
// value".
inline std::string NotAnInteger(const std::string& text) { return Format(kNotAnInteger, {text}); }
// A script comment: a character column whose collation has no name.
inline std::string ExportNoCollation(const std::string& column, std::int64_t collationId) {
  // The id is inserted as a number, there being no name to print. The line states that COLLATE was
  // left out, so it belongs where the script omits that clause for the column.
  return Format(kExportNoCollation, {column, collationId});
}

// ---- Column captions of the fragment table and the fragment list ----
inline constexpr const char* kFragmentTableHeaders[] = {kFragmentColumn, "filepos", "length", "pageid", "at"};
// Holds pointers to the message constants and not copies of the words, so a caption changed in the
// list changes here as well and still equals the Own text under which its English form is listed.
// Moving an entry moves a caption, so the order has to keep step with the code that fills the
// columns.
inline constexpr const char* kFragmentListHeaders[] = {kNumberColumn,    kFirstSectorColumn, kLastSectorColumn,
                                                       kSizeColumn,      kFirstPageColumn,   kLastPageColumn,
                                                       kNoteColumn};

}  // namespace kestrav::msg
