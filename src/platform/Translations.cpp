#include "platform/Translations.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <unordered_map>
#include <vector>

namespace kestrav {

namespace {

// Keys are the texts exactly as the program builds them; English captions
// fit the controls of the window's design size. {0} stands for a
// value, {0n} for a decimal number, {0t} for a text that is translated in
// turn.
constexpr TTranslation kTable[] = {
    // ---- The window and its captions ----
    {"KESTRAV(查找MDF文件)版本1.0", "KESTRAV (find MDF files) version 1.0"},
    {"img文件", "image file"},
    {"提示", "Tips"},
    {"提示\r1\\该程序从硬盘上扫描所有MDF文件碎片并保存成文件\r"
     "2\\即使MDF文件被部分覆盖,未覆盖部分的表数据依然可以恢复",
     "Tips\r1\\The program scans the disk for every fragment of MDF files and saves them to files\r"
     "2\\Even where an MDF file was partly overwritten, the table data of the parts not overwritten can "
     "still be recovered"},
    {"(SQL VER)文件版本选择", "(SQL VER) file version"},
    {"(step1)第一步：请扫描SQL数据文件所在逻辑驱动盘", "(step1) Step 1: scan the drive that held the data file"},
    {"扫描的逻辑盘(logic driver)", "Drive to scan"},
    {"(cause by)文件丢失原因", "(cause by) How the file was lost"},
    {"(deleted)数据库文件删除恢复", "(deleted) File deleted"},
    {"(format/ghost)格式化或分区导致文件丢失", "(format/ghost) Formatted or repartitioned"},
    {"(scan free secs)只扫描空闲簇", "(scan free secs) Free clusters only"},
    {"查找NDF文件,文件ID", "Find an NDF file, file ID"},
    {"1 scandisk(开始扫描)", "1 scandisk (start the scan)"},
    {"停止扫描(stop scan)", "Stop the scan (Esc)"},
    {"(step2)第二步：打开以前扫描好的碎片文件", "(step2) Step 2: open a fragment store saved before"},
    {"2 (open saved file)打开碎片文件", "2 (open saved file) Open a fragment store"},
    {"(step3)第三步：从列表选择扫描得到的文件", "(step3) Step 3: choose a file the scan found"},
    {"3 (select a file)选择扫描得到的数据库文件", "3 (select a file) Choose a database file"},
    {"(step4)第四步：开始组合MDF文件", "(step4) Step 4: assemble the MDF file"},
    {"4 create mdf file(生成MDF文件)", "4 create mdf file"},
    {"磁盘扇区总数(total sectors)", "Total sectors"},
    {"已经扫描数量(sectors done)", "Sectors done"},
    {"(get data from saved file or a mdf file)从碎片或MDF文件浏览数据",
     "(get data from saved file or a mdf file) Browse a store or an MDF file"},
    {"连续块判断", "Continuity test"},
    {"get selected table data(浏览表数据)", "get selected table data"},
    {"自动加手工", "Manual too"},
    {" 记录数", " Rows"},
    {"next 5000 rows(下一部分数据)", "next 5000 rows"},
    {"二次查找遗漏碎片", "Second search"},
    {"全面检查页面", "Check pages"},
    {"组合MDF", "Combine"},
    {"碎片", "fragment"},
    {"序号", "No."},
    {"开始扇区", "First sector"},
    {"结束扇区", "Last sector"},
    {"碎片大小(KB)", "Size (KB)"},
    {"起始页面号", "First page"},
    {"结束页面号", "Last page"},
    {"备注", "Note"},

    // ---- Choosing and preparing a source ----
    {"请选择img文件", "Choose an image file"},
    {"数据文件类型选择", "Choose the kind of source"},
    {"此IMG文件是逻辑分区镜像请选是，是整个磁盘镜像请选否",
     "Is this image file the image of one partition? Yes: a partition image. No: an image of a whole disk."},
    {"error,打开失败", "error, cannot open the source"},
    {"error,不可识别的分区格式 ", "error, file system not recognised "},
    {"error,扇区每簇为0,不可识别的分区格式", "error, zero sectors per cluster: file system not recognised"},
    {"error,磁盘扇区总数超过2147483647(2^31-1, 1TB),无法扫描",
     "error, the source has more than 2147483647 sectors (2^31-1, 1 TB) and cannot be scanned"},
    {"取$bitmap文件失败", "cannot read the $Bitmap file"},
    {"error,无法创建bitmap文件", "error, cannot create the bitmap file"},
    {"error,向bitmap文件写内容失败", "error, cannot write the bitmap file"},
    {"error,无法打开bitmap文件", "error, cannot open the bitmap file"},
    {"磁盘", "disk"},
    {"读fat表错误{0n}sec{1n}", "FAT read error {0} sec {1}"},
    {"读bitmap错误{0n}sec{1n}", "bitmap read error {0} sec {1}"},
    {"读fat表错误", "FAT read error"},
    {"读bitmap错误", "bitmap read error"},

    // ---- The scan ----
    {"NDF文件ID号必须大于1", "The file ID of an NDF file must be greater than 1"},
    {"保存MDF碎片信息,请确保空间足够", "Save the MDF fragments (make sure there is enough space)"},
    {"error,无法创建文件", "error, cannot create the file"},
    {"error,无法打开文件", "error, cannot open the file "},
    {"请选择逻辑盘或IMG文件", "Choose a drive or an image file"},
    {"正在扫描,请等候.....", "Scanning, please wait....."},
    {"扫描完成", "Scan complete"},
    {"未找到MDF文件", "No MDF file was found"},
    {"MDF碎片文件已经全部提取,请直接跳过第二步,进入第三步:选择需要恢复的MDF文件",
     "All MDF fragments were extracted: skip step 2 and go on with step 3, choosing the MDF file to recover"},
    {"满5个重叠片sec", "five overlapping fragments at sec "},
    {"error,输出文件不能是扫描的源文件(output is the source):", "error, the output is the source: "},
    {"error,写入文件失败:", "error, cannot write the file: "},
    {"error3,无法打开文件", "error3, cannot open the file "},
    {"error,读取碎片头文件失败1", "error, cannot read the head page file (1)"},
    {"error,读取碎片头文件失败2", "error, cannot read the head page file (2)"},
    {"找到MDF文件{0},大小{1}KB", "Found the MDF file {0}, size {1} KB"},
    {"扫描已停止(scan stopped):扫描到扇区{0},共{1}个扇区。已找到的碎片都已保存,碎片文件完好,"
     "可用第二步打开",
     "Scan stopped at sector {0} of {1}. Every fragment found so far is saved, and the fragment store is "
     "complete: open it with step 2."},

    // ---- Opening a store and choosing a database file ----
    {"碎片文件打开失败", "Cannot open the fragment file"},
    {"系统信息文件打开失败", "Cannot open the sysinfo file"},
    {"文件打开失败", "Cannot open the file"},
    {"error,读取文件失败page0", "error, cannot read page 0 of the file"},
    {"无效文件", "Not a valid file"},
    {"error,碎片数量超过2000001个,无法载入碎片索引(too many fragments)",
     "error, more than 2000001 fragments: the fragment index cannot be loaded"},
    {"对应数据文件名:{0},大小{1}KB", "Data file name: {0}, size {1} KB"},

    // ---- Writing data files ----
    {"保存MDF文件", "Save the MDF file"},
    {"保存MDF文件,请注意别保存到原数据所在盘，防止覆盖",
     "Save the MDF file (not on the drive that held the data, which it could overwrite)"},
    {"error,输出文件不能是扫描的源文件或碎片文件(output is the source or a store file):",
     "error, the output is the source or a file of the store: "},
    {"error,输出文件不能写在扫描的源盘上(output lies on the scanned source or its disk):",
     "error, the output lies on the scanned source or its disk: "},
    {"error,输出不能是设备(output is a device):", "error, the output is a device: "},
    {"error,输出文件已存在(output exists; --force replaces it):",
     "error, the output exists (--force replaces it): "},
    {"error,文件头声明的大小超过数据文件可能的大小(declared size larger than the file can be),页数:",
     "error, the size the file header declares is larger than a data file can be, pages: "},
    {"error,碎片超出文件声明的大小(fragment beyond the declared size),行号:",
     "error, the fragment lies beyond the declared size, row: "},
    {"error,输出盘空间不足(not enough free space),需要字节数:", "error, not enough free space, bytes needed: "},
    {"error,写入标准输出失败(cannot write to standard output)", "error, cannot write to standard output"},
    {"error,读取碎片文件失败page", "error, cannot read the fragment file, page "},
    {"error,写入组合文件失败page", "error, cannot write the output file, page "},
    {"系统异常错误3", "Internal error 3"},
    {"error,读取组合文件失败page0", "error, cannot read back page 0 of the output"},
    {"正确,系统找到文件大小等于文件实际大小", "Correct: the size found equals the file's declared size"},
    {"警告,系统找到文件大小与文件实际大小有出入,实际字节数:",
     "Warning: the size found differs from the file's declared size; declared bytes: "},
    {"文件尾部缺少{0}页(missing tail pages):其中{1}页未分配,没有数据(free, no data),{2}页曾有数据(held data)",
     "The file's tail lacks {0} pages: {1} free (no data), {2} held data"},
    {"文件尾部缺少{0}页(missing tail pages):其中{1}页未分配,没有数据(free, no data),{2}页曾有数据(held data),"
     "{3}页无法判断(unknown: their PFS page is missing)",
     "The file's tail lacks {0} pages: {1} free (no data), {2} held data, {3} unknown (their PFS page is "
     "missing)"},
    {"系统检查完毕,现在可以浏览表结构和数据。", "Check complete: the tables and their data can be browsed now."},
    {"满足条件的后续碎片超过1个,请选择。", "More than one fragment can follow: choose one."},
    {"没找到满足条件的后续碎片,请选择", "No fragment follows: choose one"},
    {"下一个行号", "Next row number"},
    {"选择行", "chosen row "},
    {"error,行号不在碎片表中(row not in the fragment table):", "error, the row is not in the fragment table: "},
    {"组合完毕", "Combined"},
    {"追加文件成功,寻找第{0}页", "Appended; looking for page {0}"},
    {"{0n}找到后续页信息,第{1n}行,页数目:{2n}", "{0}: a following fragment in row {1}, pages: {2}"},
    {"{0n}找到符合条件的后续页信息,共{1n}行,其中页面数量超过1的有{2n}行",
     "{0}: following fragments in {1} rows, {2} of them of more than one page"},
    {"{0n}行,长度{1n}追加文件成功,寻找第{2n}页", "row {0}, length {1}: appended; looking for page {2}"},

    // ---- The fragment list, the second search and the page check ----
    {"找到碎片号", "found fragment "},
    {"找到未确定碎片号", "found undecided fragment "},
    {"get page info error,碎片号", "get page info error, fragment "},
    {"混合指向重复:old", "mixed extent claimed twice: old "},
    {"统一指向重复:old", "uniform extent claimed twice: old "},
    {"关于:", " about: "},
    {"error,页面号超过10000000,不记入页面归属表(page number beyond the page map):",
     "error, page number beyond 10000000, not in the page map: "},
    {"error,碎片号超过1000000,不能选用(fragment number beyond 1000000):",
     "error, fragment number beyond 1000000, cannot be chosen: "},
    {"缺少重要的PFS页面", "missing PFS page "},
    {"缺少页面", "missing page "},
    {"检测完毕", "Check complete"},
    {"本次找到碎片数量{0}。二次查找完毕", "Fragments found this time: {0}. Second search complete"},

    // ---- The data browser ----
    {"取表id", "table id "},
    {"提数据失败", "Cannot read the data"},
    {"根据数据页", "by data page "},
    {"直接从碎片文件查看请选是，从组合好的MDF文件或其他来源的MDF查看请选否",
     "Browse the fragment store directly? Yes: the store. No: an assembled MDF file or one from elsewhere."},
    {"请先打开碎片文件并选择对应的数据库文件", "Open a fragment store and choose its database file first"},
    {"碎片文件未打开(no fragment file open),只浏览头页文件",
     "No fragment file is open: only the head page file is browsed"},
    {"直接取最小请选是，从行范围看请选否", "Yes: take the smallest directly. No: look by row range."},
    {"{0n},行{1n}", "{0}, row {1}"},
    {",行", ", row "},
    {"本系统暂未处理sql_variant数据类型", "The sql_variant data type is not handled yet"},
    {"本系统暂未处理sql_variant或xml数据类型", "The sql_variant and xml data types are not handled yet"},
    {"本系统暂未处理地图数据类型", "Spatial data types are not handled yet"},
    {"此表含8个以上bit类型,暂未处理", "Tables with more than 8 bit columns are not handled yet"},
    {"所选文件不是数据库文件(not a database file):没有引导页的版本号,也没有可读的系统表,无法列出表",
     "The chosen file is not a database file: its boot page names no version and none of its system tables "
     "can be read, so no table can be listed"},
    {"取表id{0}结构失败", "Cannot set up the columns of table id {0}"},
    {"取表id{0}数据失败", "Cannot read the data of table id {0}"},
    {"{0n}数据页{1n}slotcn{2n}", "{0} data page {1} slotcn {2}"},
    {"取表id{0}略过{1}个已释放的数据页(pages the PFS marks free, holding old copies of rows)",
     "table id {0}: {1} data pages left out that the PFS marks free (they hold old copies of rows)"},
    {"页面校验失败(page fails its checksum or torn-page check)", "page fails its checksum or torn-page check"},
    {"记录无法解码(record cannot be decoded)", "record cannot be decoded"},
    {"槽位表损坏(slot array damaged)", "slot array damaged"},
    {"页面读取不全(page cannot be read whole)", "page cannot be read whole"},
    {"页面超出文件末尾(page past the end of the file)", "page past the end of the file"},
    {"页面缺失(page missing from every stream)", "page missing from every stream"},
    {"找不到表的数据页(the table's pages cannot be found)", "the table's pages cannot be found"},
    {"表{0} 页{1n} 槽{2n}: {3t}, {4t}", "table {0} page {1} slot {2}: {3t}, {4t}"},
    {"表{0} 页{1n}: {2t}, {3t}", "table {0} page {1}: {2t}, {3t}"},
    {"表{0}: {1t}, {2t}", "table {0}: {1t}, {2t}"},
    {"{0n}行可疑(rows suspect) ({1})", "{0} rows suspect ({1})"},
    {"{0n}行可疑(rows suspect)", "{0} rows suspect"},
    {"丢失行数未知(rows lost: unknown) ({0})", "rows lost: unknown ({0})"},
    {"丢失行数未知(rows lost: unknown)", "rows lost: unknown"},
    {"丢失{0n}行(rows lost) ({1})", "{0} rows lost ({1})"},
    {"丢失{0n}行(rows lost)", "{0} rows lost"},
    {"引导页的版本号{0}不是本系统能读的版本(version {1} is not one the program reads),按{2}读取失败(read as {3}, "
     "failed)",
     "version {0} of the boot page is not one the program reads; reading it as {2} failed"},
    {"版本{0}的系统表无法读取(the catalog of version {1} cannot be read)",
     "the catalog of version {0} cannot be read"},
    {"没有可读的系统表(no readable catalog):找不到{0}的数据页(no pages of {1})",
     "no readable catalog: no pages of {0}"},
    {"系统表{0}的行数超过{1}行,本系统暂未处理", "system table {0} has more than {1} rows, which is not handled yet"},
    {"页索引参数无效(invalid page index range): {0}, {1}", "invalid page index range: {0}, {1}"},
    {"页索引最多容纳{0}个页记录(page index full)，本次需要{1}个，该文件未建索引",
     "the page index holds at most {0} page records and {1} are needed: the file is not indexed"},
    {"页记录长度无效(invalid page record size): {0}", "invalid page record size: {0}"},
    {"行号{0}不在碎片表内(row not in the fragment table: 1-{1})", "row {0} is not in the fragment table (1-{1})"},
    {"第{0}行不是碎片记录(row holds no fragment)", "row {0} holds no fragment"},
    {"大值无法读取(large value cannot be read)", "large value cannot be read"},
    {"大值所在的页面校验失败(a page of a large value fails its check)", "a page of a large value fails its check"},
    // ---- Versions, compressed tables and secondary files ----
    {"引导页的版本号{0n}({1}),按SQL2008的系统表格式读取(boot page version {2}, {3}, read with the SQL2008 catalog "
     "layout)",
     "boot page version {0} ({1}), read with the SQL2008 catalog layout"},
    {"引导页的版本号{0n},按SQL2008的系统表格式读取(boot page version {1}, read with the SQL2008 catalog layout)",
     "boot page version {0}, read with the SQL2008 catalog layout"},
    {"引导页的版本号{0}不是本系统所知的版本,按{1}读取(boot page version {2} is not one the program knows, read as "
     "{3})",
     "boot page version {0} is not one the program knows; read as {1}"},
    {"行压缩(row compression)", "row compression"},
    {"页压缩(page compression)", "page compression"},
    {"压缩级别{0n}(compression level {1})", "compression level {0}"},
    {"表{0}的数据使用{1t},本系统不能解码压缩的记录,未读取任何行(the table {2} is compressed; compressed records are "
     "not decoded, no rows were read)",
     "the table {0} uses {1t}; compressed records are not decoded, no rows were read"},
    {"版本{0}的系统表{1}的记录格式与本系统所知的不同,无法读取(the records of {2} in version {3} have {4})",
     "the records of system table {1} in version {0} have {4}"},
    {"这是数据库的次要数据文件(.ndf,文件号{0}),没有引导页和系统表,只能与其主数据文件(.mdf)一起读取(a secondary data "
     "file, file id {1}: it has no boot page and no catalog; its tables can only be read with its primary file)",
     "a secondary data file (.ndf), file id {0}: it has no boot page and no catalog; its tables can only be read "
     "with its primary file (.mdf)"},
    // ---- Getting the data out ----
    {"导出CSV", "Export CSV"},
    {"全部导出", "Export all"},
    {"导出CSV文件(export the table as CSV)", "Export the table as CSV"},
    {"选择导出文件夹(choose the folder to export into)", "Choose the folder to export into"},
    {"请先在表列表中选择一个表(choose a table in the tree first)", "Choose a table in the tree first"},
    {"导出(export)", "Export"},
    {"文件夹中已有同名的导出文件,是否覆盖?(the folder holds files of the same names: replace them?)",
     "The folder holds files of the same names: replace them?"},
    {"没有用户表{0}(no user table {1})", "no user table {0}"},
    {"导出表{0}: {1n}行(rows)", "exported table {0}: {1} rows"},
    {"导出表{0}: {1n}行(rows), {2n}行可疑(rows suspect)", "exported table {0}: {1} rows, {2} rows suspect"},
    {"导出表{0}: {1n}行(rows), 丢失{2}行(rows lost)", "exported table {0}: {1} rows, {2} rows lost"},
    {"导出表{0}: {1n}行(rows), {2n}行可疑(rows suspect), 丢失{3}行(rows lost)",
     "exported table {0}: {1} rows, {2} rows suspect, {3} rows lost"},
    {"导出完成(export done): {0n}个表(tables), {1n}行(rows)", "Export done: {0} tables, {1} rows"},
    {"导出完成(export done): {0n}个表(tables), {1n}行(rows)\r{2n}个表有丢失或可疑的行(tables with rows lost or "
     "suspect)",
     "Export done: {0} tables, {1} rows\r{2} tables with rows lost or suspect"},
    {"导出完成(export done): {0n}个表(tables), {1n}行(rows)\r{2n}个表未能导出(tables not exported)",
     "Export done: {0} tables, {1} rows\r{2} tables not exported"},
    {"导出完成(export done): {0n}个表(tables), {1n}行(rows)\r{2n}个表有丢失或可疑的行(tables with rows lost or "
     "suspect)\r{3n}个表未能导出(tables not exported)",
     "Export done: {0} tables, {1} rows\r{2} tables with rows lost or suspect\r{3} tables not exported"},
};

// A key split at its placeholders.
struct TPattern {
  const TTranslation* Entry;
  std::vector<std::string_view> Pieces;  // literal text before each placeholder, and after the last
  std::vector<int> Slots;                // the placeholder numbers, in order
  std::vector<bool> Nested;              // whether each placeholder's value is translated in turn
  std::vector<bool> Numeric;             // whether each placeholder takes a decimal number only
  std::size_t LiteralLength = 0;
};

// Splits "{n}" and "{nt}" placeholders out of a text.
bool SplitPattern(std::string_view key, TPattern& p) {
  std::size_t start = 0;
  bool any = false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (key[i] != '{') continue;
    std::size_t j = i + 1;
    int n = 0;
    bool digits = false;
    while (j < key.size() && std::isdigit(static_cast<unsigned char>(key[j]))) {
      n = n * 10 + (key[j] - '0');
      ++j;
      digits = true;
    }
    bool nested = false, number = false;
    if (j < key.size() && (key[j] == 't' || key[j] == 'n')) {
      nested = key[j] == 't';
      number = key[j] == 'n';
      ++j;
    }
    if (!digits || j >= key.size() || key[j] != '}') continue;
    p.Pieces.push_back(key.substr(start, i - start));
    p.LiteralLength += i - start;
    p.Slots.push_back(n);
    p.Nested.push_back(nested);
    p.Numeric.push_back(number);
    start = j + 1;
    i = j;
    any = true;
  }
  p.Pieces.push_back(key.substr(start));
  p.LiteralLength += key.size() - start;
  return any;
}

struct TIndex {
  std::unordered_map<std::string_view, const TTranslation*> Exact;
  std::vector<TPattern> Patterns;            // most literal text first
  std::vector<const TTranslation*> Phrases;  // keys without placeholders holding CJK, longest first
};

const TIndex& Index() {
  static const TIndex index = [] {
    TIndex ix;
    for (const TTranslation& t : kTable) {
      TPattern p;
      p.Entry = &t;
      if (SplitPattern(t.Original, p)) {
        ix.Patterns.push_back(std::move(p));
      } else {
        ix.Exact.emplace(t.Original, &t);
        if (HasCjk(t.Original)) ix.Phrases.push_back(&t);
      }
    }
    std::stable_sort(ix.Patterns.begin(), ix.Patterns.end(),
                     [](const TPattern& a, const TPattern& b) { return a.LiteralLength > b.LiteralLength; });
    std::stable_sort(ix.Phrases.begin(), ix.Phrases.end(), [](const TTranslation* a, const TTranslation* b) {
      return a->Original.size() > b->Original.size();
    });
    return ix;
  }();
  return index;
}

bool IsDecimal(std::string_view v) {
  if (!v.empty() && v.front() == '-') v.remove_prefix(1);
  return !v.empty() && std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Matches text against the pattern from piece k on; the values go to
// `values` (one per placeholder). Each placeholder takes at least one byte.
bool MatchFrom(const TPattern& p, std::string_view text, std::size_t k, std::vector<std::string_view>& values) {
  if (k == p.Slots.size()) return text == p.Pieces[k];
  if (text.substr(0, p.Pieces[k].size()) != p.Pieces[k]) return false;
  text.remove_prefix(p.Pieces[k].size());
  const std::string_view next = p.Pieces[k + 1];
  const bool last = k + 1 == p.Slots.size();
  for (std::size_t end = 1; end <= text.size(); ++end) {
    if (last) {
      // The last placeholder ends where the final piece begins.
      end = text.size() >= next.size() ? text.size() - next.size() : 0;
      if (end == 0 || text.substr(end) != next) return false;
    } else {
      end = text.find(next, end);
      if (end == std::string_view::npos) return false;
      if (next.empty()) return false;  // two placeholders side by side cannot be split
    }
    values[k] = text.substr(0, end);
    if (p.Numeric[k] && !IsDecimal(values[k])) {
      // A longer value holds the same non-digit: no later end can match.
      return false;
    }
    if (MatchFrom(p, text.substr(end), k + 1, values)) return true;
    if (last) return false;
  }
  return false;
}

std::string Fill(std::string_view english, const TPattern& p, const std::vector<std::string_view>& values) {
  std::string out;
  for (std::size_t i = 0; i < english.size(); ++i) {
    if (english[i] == '{') {
      std::size_t j = i + 1;
      int n = 0;
      bool digits = false;
      while (j < english.size() && std::isdigit(static_cast<unsigned char>(english[j]))) {
        n = n * 10 + (english[j] - '0');
        ++j;
        digits = true;
      }
      if (j < english.size() && (english[j] == 't' || english[j] == 'n')) ++j;
      if (digits && j < english.size() && english[j] == '}') {
        for (std::size_t s = 0; s < p.Slots.size(); ++s)
          if (p.Slots[s] == n) {
            const std::string value(values[s]);
            out += p.Nested[s] ? ToEnglish(value) : value;
            break;
          }
        i = j;
        continue;
      }
    }
    out += english[i];
  }
  return out;
}

std::optional<std::string> Lookup(const std::string& text) {
  const TIndex& ix = Index();
  if (auto it = ix.Exact.find(text); it != ix.Exact.end()) return std::string(it->second->English);
  for (const TPattern& p : ix.Patterns) {
    std::vector<std::string_view> values(p.Slots.size());
    if (MatchFrom(p, text, 0, values)) return Fill(p.Entry->English, p, values);
  }
  return std::nullopt;
}

std::atomic<TLanguage> gLanguage{TLanguage::Chinese};

}  // namespace

bool HasCjk(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0xE0 || b >= 0xF0 || i + 2 >= text.size()) continue;
    const unsigned cp = ((b & 0x0Fu) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
                        (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
    if ((cp >= 0x2E80 && cp <= 0x9FFF) || (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFF00 && cp <= 0xFFEF))
      return true;
    i += 2;
  }
  return false;
}

std::optional<TLanguage> ParseLanguage(std::string_view name) {
  std::string lower;
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "en" || lower == "english") return TLanguage::English;
  if (lower == "zh" || lower == "chinese") return TLanguage::Chinese;
  return std::nullopt;
}

TLanguage LanguageFromEnvironment() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    const std::string_view v(value);
    return v.substr(0, 2) == "en" ? TLanguage::English : TLanguage::Chinese;
  }
  return TLanguage::Chinese;
}

void SetLanguage(TLanguage language) { gLanguage = language; }
TLanguage Language() { return gLanguage; }

std::string Translate(const std::string& text) {
  return Language() == TLanguage::English ? ToEnglish(text) : text;
}

std::string TranslateWhole(const std::string& text) {
  if (Language() != TLanguage::English) return text;
  const TIndex& ix = Index();
  const auto it = ix.Exact.find(text);
  return it == ix.Exact.end() ? text : std::string(it->second->English);
}

std::string ToEnglish(const std::string& text) {
  if (!HasCjk(text)) return text;
  if (auto english = Lookup(text)) return *english;
  const TIndex& ix = Index();
  // A known text followed by a value (a path, a number): the value stays.
  for (const TTranslation* t : ix.Phrases)
    if (text.size() > t->Original.size() && text.compare(0, t->Original.size(), t->Original) == 0)
      return std::string(t->English) + text.substr(t->Original.size());
  // Known texts joined with figures: each known piece in English.
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const TTranslation* hit = nullptr;
    for (const TTranslation* t : ix.Phrases)
      if (text.compare(i, t->Original.size(), t->Original) == 0) {
        hit = t;
        break;
      }
    if (hit) {
      out += hit->English;
      i += hit->Original.size();
    } else {
      out += text[i++];
    }
  }
  // A piece the table does not know may be the user's: shown as it is.
  return HasCjk(out) ? text : out;
}

bool HasEnglish(const std::string& text) { return !HasCjk(text) || Lookup(text).has_value(); }

std::span<const TTranslation> Translations() { return kTable; }

}  // namespace kestrav
