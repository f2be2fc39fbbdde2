// Every text the program shows or logs, in one place: message boxes, log
// memo lines, dialog titles and questions, and the words of read-error log
// lines. The texts are the program's own and are used exactly as written
// here; a text built from figures is built by the function beside it.
#pragma once

#include <cstdint>
#include <string>

namespace kestrav::msg {

// ---- The window ----
inline constexpr char kWindowCaption[] = "KESTRAV(查找MDF文件)版本1.0";
inline constexpr char kImageItem[] = "img文件";
inline constexpr char kTipsCaption[] = "提示";
inline constexpr char kTips[] =
    "提示\r1\\该程序从硬盘上扫描所有MDF文件碎片并保存成文件\r"
    "2\\即使MDF文件被部分覆盖,未覆盖部分的表数据依然可以恢复";
inline constexpr char kTreeRoot[] = "sysobjects";
inline constexpr char kPartitionItem[] = "normpartition:";

// ---- Choosing and preparing a source ----
inline constexpr char kChooseImageTitle[] = "请选择img文件";
inline constexpr char kSourceKindCaption[] = "数据文件类型选择";
inline constexpr char kSourceKindQuestion[] = "此IMG文件是逻辑分区镜像请选是，是整个磁盘镜像请选否";
inline constexpr char kOpenFailed[] = "error,打开失败";
inline constexpr char kUnknownPartition[] = "error,不可识别的分区格式 ";
inline constexpr char kZeroCluster[] = "error,扇区每簇为0,不可识别的分区格式";
inline constexpr char kTooManySectors[] = "error,磁盘扇区总数超过2147483647(2^31-1, 1TB),无法扫描";
inline constexpr char kBitmapFailed[] = "取$bitmap文件失败";
inline constexpr char kBitmapCreateFailed[] = "error,无法创建bitmap文件";
inline constexpr char kBitmapWriteFailed[] = "error,向bitmap文件写内容失败";
inline constexpr char kBitmapOpenFailed[] = "error,无法打开bitmap文件";
inline constexpr char kDiskPrefix[] = "磁盘";

// Words of the read-error log lines: word, result code, "sec", sector.
inline constexpr char kSectorReadError[] = "512error";
inline constexpr char kPageReadError[] = "8192error";
inline constexpr char kBitmapSectorError[] = "512bitmaperror";
inline constexpr char kFatReadError[] = "读fat表错误";
inline constexpr char kBitmapReadError[] = "读bitmap错误";
inline std::string ReadError(const char* word, std::int64_t result, std::int64_t sector) {
  return word + std::to_string(result) + "sec" + std::to_string(sector);
}

// ---- The scan ----
inline constexpr char kNdfId[] = "NDF文件ID号必须大于1";
inline constexpr char kScanSaveTitle[] = "保存MDF碎片信息,请确保空间足够";
inline constexpr char kCreateFailed[] = "error,无法创建文件";
inline constexpr char kReopenFailed[] = "error,无法打开文件";
inline constexpr char kNoSource[] = "请选择逻辑盘或IMG文件";
inline constexpr char kScanning[] = "正在扫描,请等候.....";
inline constexpr char kScanDone[] = "扫描完成";
inline constexpr char kNoMdf[] = "未找到MDF文件";
inline constexpr char kFoundMdf[] =
    "MDF碎片文件已经全部提取,请直接跳过第二步,进入第三步:选择需要恢复的MDF文件";
inline constexpr char kFiveOverlaps[] = "满5个重叠片sec";
inline constexpr char kOutputIsSource[] = "error,输出文件不能是扫描的源文件(output is the source):";
inline constexpr char kWriteFailed[] = "error,写入文件失败:";
inline constexpr char kHeadOpenFailed[] = "error3,无法打开文件";
inline constexpr char kHeadReadFailed1[] = "error,读取碎片头文件失败1";
inline constexpr char kHeadReadFailed2[] = "error,读取碎片头文件失败2";
inline std::string FoundMdfLine(const std::string& name, std::int64_t kilobytes) {
  return "找到MDF文件" + name + ",大小" + std::to_string(kilobytes) + "KB";
}
// A scan the user stopped: how far it got, and that the store keeps what
// was found.
inline std::string ScanStopped(std::int64_t sector, std::int64_t total) {
  return "扫描已停止(scan stopped):扫描到扇区" + std::to_string(sector) + ",共" + std::to_string(total) +
         "个扇区。已找到的碎片都已保存,碎片文件完好,可用第二步打开";
}

// ---- Opening a store and choosing a database file ----
inline constexpr char kFragmentFileOpenFailed[] = "碎片文件打开失败";
inline constexpr char kSysinfoOpenFailed[] = "系统信息文件打开失败";
inline constexpr char kFileOpenFailed[] = "文件打开失败";
inline constexpr char kPage0ReadFailed[] = "error,读取文件失败page0";
inline constexpr char kInvalidFile[] = "无效文件";
inline constexpr char kTooManyFragments[] = "error,碎片数量超过2000001个,无法载入碎片索引(too many fragments)";
inline std::string DataFileNameMessage(const std::string& name, std::int64_t kilobytes) {
  return "对应数据文件名:" + name + ",大小" + std::to_string(kilobytes) + "KB";
}

// ---- Writing data files ----
inline constexpr char kSaveMdfTitle[] = "保存MDF文件";
inline constexpr char kCombineSaveTitle[] = "保存MDF文件,请注意别保存到原数据所在盘，防止覆盖";
inline constexpr char kOutputIsInput[] =
    "error,输出文件不能是扫描的源文件或碎片文件(output is the source or a store file):";
inline constexpr char kOutputOnSource[] =
    "error,输出文件不能写在扫描的源盘上(output lies on the scanned source or its disk):";
inline constexpr char kOutputIsDevice[] = "error,输出不能是设备(output is a device):";
inline constexpr char kOutputExists[] = "error,输出文件已存在(output exists; --force replaces it):";
inline constexpr char kDeclaredSizeTooLarge[] =
    "error,文件头声明的大小超过数据文件可能的大小(declared size larger than the file can be),页数:";
inline constexpr char kRowBeyondDeclaredSize[] =
    "error,碎片超出文件声明的大小(fragment beyond the declared size),行号:";
inline constexpr char kNotEnoughSpace[] = "error,输出盘空间不足(not enough free space),需要字节数:";
inline constexpr char kStdoutWriteFailed[] = "error,写入标准输出失败(cannot write to standard output)";
inline constexpr char kRecordReadFailed[] = "error,读取碎片文件失败page";
inline constexpr char kOutputWriteFailed[] = "error,写入组合文件失败page";
inline constexpr char kRepairFailed[] = "系统异常错误3";
inline constexpr char kReadBackFailed[] = "error,读取组合文件失败page0";
inline constexpr char kSizeEqual[] = "正确,系统找到文件大小等于文件实际大小";
inline constexpr char kSizeDiffers[] = "警告,系统找到文件大小与文件实际大小有出入,实际字节数:";
// The pages missing at the end of a file shorter than declared: how many
// its PFS pages mark free (no data), how many allocated (they held data),
// and how many no PFS page in the file describes.
inline std::string MissingTailLine(std::int64_t missing, std::int64_t free, std::int64_t held, std::int64_t unknown) {
  std::string line = "文件尾部缺少" + std::to_string(missing) + "页(missing tail pages):其中" + std::to_string(free) +
                     "页未分配,没有数据(free, no data)," + std::to_string(held) + "页曾有数据(held data)";
  if (unknown > 0) line += "," + std::to_string(unknown) + "页无法判断(unknown: their PFS page is missing)";
  return line;
}
inline constexpr char kCheckDone[] = "系统检查完毕,现在可以浏览表结构和数据。";
inline constexpr char kSeveralCandidates[] = "满足条件的后续碎片超过1个,请选择。";
inline constexpr char kNoCandidate[] = "没找到满足条件的后续碎片,请选择";
inline constexpr char kAskRowCaption[] = "下一个行号";
inline constexpr char kAskRowPrompt[] = "Prompt";
inline constexpr char kFinishRow[] = "00000";
inline constexpr char kChosenRow[] = "选择行";
inline constexpr char kRowNotInTable[] = "error,行号不在碎片表中(row not in the fragment table):";
inline constexpr char kCombined[] = "组合完毕";
inline std::string AppendedLine(std::int64_t nextPage) {
  return "追加文件成功,寻找第" + std::to_string(nextPage) + "页";
}
inline std::string CandidateLine(std::int64_t nextPage, std::int64_t row, std::int64_t length) {
  return std::to_string(nextPage) + "找到后续页信息,第" + std::to_string(row) + "行,页数目:" +
         std::to_string(length);
}
inline std::string CandidatesLine(std::int64_t nextPage, std::int64_t rows, std::int64_t multiPageRows) {
  return std::to_string(nextPage) + "找到符合条件的后续页信息,共" + std::to_string(rows) +
         "行,其中页面数量超过1的有" + std::to_string(multiPageRows) + "行";
}
inline std::string NamedRowLine(std::int64_t row, std::int64_t length, std::int64_t nextPage) {
  return std::to_string(row) + "行,长度" + std::to_string(length) + AppendedLine(nextPage);
}

// ---- The fragment list, the second search and the page check ----
inline constexpr char kError[] = "error";
inline constexpr char kReadFileError[] = "read file error";
inline constexpr char kReadHeadFileError[] = "read headfile error";
inline constexpr char kFound[] = "找到碎片号";
inline constexpr char kFoundUndecided[] = "找到未确定碎片号";
inline constexpr char kPageInfoError[] = "get page info error,碎片号";
inline constexpr char kMixedClaim[] = "混合指向重复:old";
inline constexpr char kUniformClaim[] = "统一指向重复:old";
inline constexpr char kLinkClaim[] = "errc:old";
inline constexpr char kNewOwner[] = "new";
inline constexpr char kAbout[] = "关于:";
inline constexpr char kPageBeyondMap[] =
    "error,页面号超过10000000,不记入页面归属表(page number beyond the page map):";
inline constexpr char kFragmentBeyondLimit[] =
    "error,碎片号超过1000000,不能选用(fragment number beyond 1000000):";
inline constexpr char kMissingPfsPage[] = "缺少重要的PFS页面";
inline constexpr char kMissingPage[] = "缺少页面";
inline constexpr char kPageCheckDone[] = "检测完毕";
inline std::string SearchDoneLine(std::int64_t found) {
  return "本次找到碎片数量" + std::to_string(found) + "。二次查找完毕";
}

// ---- The data browser ----
inline constexpr char kTablePrefix[] = "取表id";
inline constexpr char kPageReadFailed[] = "提数据失败";
inline constexpr char kPageReadFailedLog[] = "根据数据页";
inline constexpr char kBrowseSourceQuestion[] =
    "直接从碎片文件查看请选是，从组合好的MDF文件或其他来源的MDF查看请选否";
inline constexpr char kOpenStoreFirst[] = "请先打开碎片文件并选择对应的数据库文件";
inline constexpr char kNoFragmentFile[] = "碎片文件未打开(no fragment file open),只浏览头页文件";
inline constexpr char kFindRowQuestion[] = "直接取最小请选是，从行范围看请选否";
inline constexpr char kFindRowHit[] = ",行";
inline constexpr char kNoSqlVariant[] = "本系统暂未处理sql_variant数据类型";
inline constexpr char kNoSqlVariantXml[] = "本系统暂未处理sql_variant或xml数据类型";
inline constexpr char kNoSpatial[] = "本系统暂未处理地图数据类型";
inline constexpr char kTooManyBits[] = "此表含8个以上bit类型,暂未处理";
// A file chosen for browsing that is no database: too short, or neither
// a version on its boot page nor pages of its system tables.
inline constexpr char kNotADatabase[] =
    "所选文件不是数据库文件(not a database file):没有引导页的版本号,也没有可读的系统表,无法列出表";
inline std::string StructureFailed(std::int64_t objectId) {
  return kTablePrefix + std::to_string(objectId) + "结构失败";
}
inline std::string DataFailed(std::int64_t objectId) {
  return kTablePrefix + std::to_string(objectId) + "数据失败";
}
inline std::string PageLogLine(std::int64_t objectKey, std::int64_t pageNo, std::int64_t slotCount) {
  return std::to_string(objectKey) + "数据页" + std::to_string(pageNo) + "slotcn" + std::to_string(slotCount);
}
inline std::string FreedPagesLeftOut(std::int64_t objectId, std::int64_t pages) {
  return kTablePrefix + std::to_string(objectId) + "略过" + std::to_string(pages) +
         "个已释放的数据页(pages the PFS marks free, holding old copies of rows)";
}
// What a damage line says is wrong.
inline constexpr char kDamagePageFailsCheck[] = "页面校验失败(page fails its checksum or torn-page check)";
inline constexpr char kDamageRecordUndecodable[] = "记录无法解码(record cannot be decoded)";
inline constexpr char kDamageSlotArray[] = "槽位表损坏(slot array damaged)";
inline constexpr char kDamagePageUnreadable[] = "页面读取不全(page cannot be read whole)";
inline constexpr char kDamagePagePastEnd[] = "页面超出文件末尾(page past the end of the file)";
inline constexpr char kDamagePageMissing[] = "页面缺失(page missing from every stream)";
inline constexpr char kDamageTableNotFound[] = "找不到表的数据页(the table's pages cannot be found)";
inline constexpr char kDamageLargeValueUnreadable[] = "大值无法读取(large value cannot be read)";
inline constexpr char kDamageLargeValueSuspect[] = "大值所在的页面校验失败(a page of a large value fails its check)";
// "表" table " 页" page [" 槽" slot] ": " what ", " rows [" (" detail ")"].
// Rows lost below 0 are unknown.
inline std::string DamageLine(const std::string& table, std::int64_t page, std::int64_t slot, const char* what,
                              std::int64_t lost, std::int64_t suspect, const std::string& detail) {
  std::string line = "表" + table;
  if (page >= 0) line += " 页" + std::to_string(page);
  if (slot >= 0) line += " 槽" + std::to_string(slot);
  line += std::string(": ") + what + ", ";
  if (suspect > 0) line += std::to_string(suspect) + "行可疑(rows suspect)";
  else if (lost < 0) line += "丢失行数未知(rows lost: unknown)";
  else line += "丢失" + std::to_string(lost) + "行(rows lost)";
  if (!detail.empty()) line += " (" + detail + ")";
  return line;
}
inline std::string UnknownVersion(std::int64_t version, const std::string& readAs) {
  return "引导页的版本号" + std::to_string(version) + "不是本系统能读的版本(version " + std::to_string(version) +
         " is not one the program reads),按" + readAs + "读取失败(read as " + readAs + ", failed)";
}
inline std::string VersionNotRead(std::int64_t version) {
  return "版本" + std::to_string(version) + "的系统表无法读取(the catalog of version " + std::to_string(version) +
         " cannot be read)";
}
// The version of a file of SQL Server 2012 or later, said when its catalog
// is read: "SQL Server 2012" or the like, or "" when the number names no
// release the program knows.
inline std::string NewerVersionRead(std::int64_t version, const std::string& product) {
  const std::string named = product.empty() ? std::to_string(version) : std::to_string(version) + ", " + product;
  return "引导页的版本号" + std::to_string(version) + (product.empty() ? "" : "(" + product + ")") +
         ",按SQL2008的系统表格式读取(boot page version " + named + ", read with the SQL2008 catalog layout)";
}
// A table whose records are compressed (Level: 1 row, 2 page, others as
// stored): its rows are not decoded.
inline std::string CompressedTable(const std::string& table, std::int64_t level) {
  const std::string kind = level == 1   ? std::string("行压缩(row compression)")
                           : level == 2 ? std::string("页压缩(page compression)")
                                        : "压缩级别" + std::to_string(level) + "(compression level " +
                                              std::to_string(level) + ")";
  return "表" + table + "的数据使用" + kind + ",本系统不能解码压缩的记录,未读取任何行(the table " + table +
         " is compressed; compressed records are not decoded, no rows were read)";
}
// A system table of a newer version whose records have another shape than
// the layout the program reads it with.
inline std::string CatalogShape(const std::string& systemTable, std::int64_t version, std::int64_t columns,
                                std::int64_t fixedEnd, std::int64_t expectedColumns, std::int64_t expectedFixedEnd) {
  const auto shape = [](std::int64_t c, std::int64_t f) {
    return std::to_string(c) + " columns, fixed data ending at byte " + std::to_string(f);
  };
  return "版本" + std::to_string(version) + "的系统表" + systemTable +
         "的记录格式与本系统所知的不同,无法读取(the records of " + systemTable + " in version " +
         std::to_string(version) + " have " + shape(columns, fixedEnd) + "; the layout the program knows has " +
         shape(expectedColumns, expectedFixedEnd) + ")";
}
// A boot version the program does not know, read with the layouts of the
// version checked in the window (the command line: SQL2000).
inline std::string UnknownVersionReadAs(std::int64_t version, const std::string& readAs) {
  return "引导页的版本号" + std::to_string(version) + "不是本系统所知的版本,按" + readAs + "读取(boot page version " +
         std::to_string(version) + " is not one the program knows, read as " + readAs + ")";
}
// A secondary data file: it has no boot page and no catalog of its own.
inline std::string SecondaryFile(std::int64_t fileId) {
  return "这是数据库的次要数据文件(.ndf,文件号" + std::to_string(fileId) +
         "),没有引导页和系统表,只能与其主数据文件(.mdf)一起读取(a secondary data file, file id " +
         std::to_string(fileId) + ": it has no boot page and no catalog; its tables can only be read with its primary file)";
}
// The system tables, comma-separated, of which no page was found.
inline std::string NoCatalog(const std::string& tables) {
  return "没有可读的系统表(no readable catalog):找不到" + tables + "的数据页(no pages of " + tables + ")";
}
inline std::string CatalogLimit(const std::string& systemTable, std::int64_t capacity) {
  return "系统表" + systemTable + "的行数超过" + std::to_string(capacity) + "行,本系统暂未处理";
}
inline std::string IndexRangeInvalid(std::int64_t first, std::int64_t count) {
  return "页索引参数无效(invalid page index range): " + std::to_string(first) + ", " + std::to_string(count);
}
inline std::string IndexFull(std::int64_t capacity, std::int64_t needed) {
  return "页索引最多容纳" + std::to_string(capacity) + "个页记录(page index full)，本次需要" +
         std::to_string(needed) + "个，该文件未建索引";
}
inline std::string RecordSizeInvalid(std::int64_t stride) {
  return "页记录长度无效(invalid page record size): " + std::to_string(stride);
}
inline std::string RowNotInFragmentTable(std::int64_t row, std::int64_t last) {
  return "行号" + std::to_string(row) + "不在碎片表内(row not in the fragment table: 1-" + std::to_string(last) + ")";
}
inline std::string RowHoldsNoFragment(std::int64_t row) {
  return "第" + std::to_string(row) + "行不是碎片记录(row holds no fragment)";
}

// ---- Getting the data out ----
inline constexpr char kExportCsvMenu[] = "导出CSV";
inline constexpr char kExportAllMenu[] = "全部导出";
inline constexpr char kExportFileTitle[] = "导出CSV文件(export the table as CSV)";
inline constexpr char kExportFolderTitle[] = "选择导出文件夹(choose the folder to export into)";
inline constexpr char kExportNoTable[] = "请先在表列表中选择一个表(choose a table in the tree first)";
inline constexpr char kExportReplaceCaption[] = "导出(export)";
inline constexpr char kExportReplaceQuestion[] =
    "文件夹中已有同名的导出文件,是否覆盖?(the folder holds files of the same names: replace them?)";
inline std::string ExportNoSuchTable(const std::string& table) {
  return "没有用户表" + table + "(no user table " + table + ")";
}
// Rows lost below 0 are unknown.
inline std::string ExportLostText(std::int64_t lost, bool unknown) {
  if (!unknown) return std::to_string(lost);
  return lost > 0 ? std::to_string(lost) + "+?" : "?";
}
inline std::string ExportTableLine(const std::string& table, std::int64_t rows, std::int64_t suspect,
                                   std::int64_t lost, bool lostUnknown) {
  std::string line = "导出表" + table + ": " + std::to_string(rows) + "行(rows)";
  if (suspect > 0) line += ", " + std::to_string(suspect) + "行可疑(rows suspect)";
  if (lost > 0 || lostUnknown) line += ", 丢失" + ExportLostText(lost, lostUnknown) + "行(rows lost)";
  return line;
}
// The window's summary after an export.
inline std::string ExportDone(std::int64_t tables, std::int64_t rows, std::int64_t damaged, std::int64_t failed) {
  std::string text = "导出完成(export done): " + std::to_string(tables) + "个表(tables), " + std::to_string(rows) +
                     "行(rows)";
  if (damaged > 0) text += "\r" + std::to_string(damaged) + "个表有丢失或可疑的行(tables with rows lost or suspect)";
  if (failed > 0) text += "\r" + std::to_string(failed) + "个表未能导出(tables not exported)";
  return text;
}

// ---- Column captions of the fragment table and the fragment list ----
inline constexpr const char* kFragmentTableHeaders[] = {"碎片", "filepos", "length", "pageid", "at"};
inline constexpr const char* kFragmentListHeaders[] = {"序号",       "开始扇区",   "结束扇区", "碎片大小(KB)",
                                                       "起始页面号", "结束页面号", "备注"};

// The platform's conversion error.
inline std::string NotAnInteger(const std::string& text) { return "'" + text + "' is not a valid integer value"; }

}  // namespace kestrav::msg
