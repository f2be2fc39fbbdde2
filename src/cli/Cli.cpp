#include "cli/Cli.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>

#include "app/Form.h"
#include "platform/FileStream.h"
#include "platform/Text.h"
#include "platform/UiHost.h"

namespace kestrav::cli {
namespace {

const char* const kUsage =
    "kestrav - recover deleted or formatted-away SQL Server data files (.mdf/.ndf)\n"
    "\n"
    "Usage:\n"
    "  kestrav scan SOURCE --store FILE [--whole-disk] [--format-mode] [--all-sectors]\n"
    "               [--file-id N] [--no-continuity]\n"
    "  kestrav store FILE\n"
    "  kestrav create-mdf FILE --head HMDF --out OUT [--manual ROW[,ROW...]|--manual next]\n"
    "  kestrav check FILE --head HMDF [--rounds N]\n"
    "  kestrav combine FILE --head HMDF --out OUT [--rounds N]\n"
    "  kestrav create-data-file FILE --head HMDF --out OUT\n"
    "  kestrav tables DB\n"
    "  kestrav tables --store FILE --head HMDF\n"
    "  kestrav rows DB TABLE [--all]\n"
    "  kestrav rows --store FILE --head HMDF TABLE [--all]\n"
    "  kestrav COMMAND --help\n"
    "\n"
    "The source is only ever read. Put the store on another drive than the source.\n"
    "Exit status: 0 success, 1 a failure was reported, 2 bad option or missing file,\n"
    "3 scan found no database file start, 4 create-mdf size check did not confirm,\n"
    "5 check reported missing pages.\n";

const std::map<std::string, std::string> kCommandHelp = {
    {"scan",
     "kestrav scan SOURCE --store FILE [options]\n"
     "  Scans SOURCE (a partition image, a whole-disk image or a block device), read-only,\n"
     "  for the pages of a SQL Server data file and writes the fragment store: FILE is the\n"
     "  fragment file; the store's other files go beside it (the folder is created).\n"
     "  --whole-disk     SOURCE is a whole disk, not one partition (format/ghost mode,\n"
     "                   every sector; the scan starts at once)\n"
     "  --format-mode    the file was lost by formatting or partitioning: probe every sector\n"
     "  --all-sectors    also scan clusters the file system marks in use\n"
     "  --file-id N      look for a secondary data file (.ndf) of file id N (N > 1)\n"
     "  --no-continuity  do not bridge small gaps of unreadable or foreign blocks\n"
     "  Messages and the scan log go to standard error.\n"
     "  Exit: 0 a database file start was found, 3 none was found, 1 the scan stopped.\n"},
    {"store",
     "kestrav store FILE\n"
     "  Opens the fragment store whose fragment file is FILE, prints its head page files\n"
     "  one per line, then the fragment table as tab-separated lines with the header\n"
     "  碎片 filepos length pageid at.\n"},
    {"create-mdf",
     "kestrav create-mdf FILE --head HMDF --out OUT [--manual ROW[,ROW...]|--manual next]\n"
     "  Writes the data file OUT from the store FILE, starting from the head page file HMDF\n"
     "  (a name printed by 'kestrav store', or a path). Without --manual, follow-on fragments\n"
     "  are chosen by page number automatically. With --manual, each time the choice is not\n"
     "  unique the next listed row is taken (\"00000\", which ends, once the list is used\n"
     "  up); with --manual next, the row whose pageid is the smallest not below the pages\n"
     "  written so far (the longest, then the first), so gaps become zero pages.\n"
     "  Exit: 0 the size check confirmed the file, 4 it warned, 1 a failure.\n"},
    {"check",
     "kestrav check FILE --head HMDF [--rounds N]\n"
     "  Opens the store FILE and chooses the head page file HMDF (a name printed by 'kestrav\n"
     "  store', or a path): the fragment list holds its run. Then the second search for missed\n"
     "  fragments runs until a run finds nothing (or N runs). Each run looks at every gap of\n"
     "  the list, and at the pages after it up to the file's declared size, and adds at most\n"
     "  one fragment that lies wholly inside: the first whose pages the allocation pages (PFS,\n"
     "  IAM) and page links seen so far confirm, else the first they cannot judge. After each\n"
     "  run the list is sorted by first page. Then the page check names the PFS pages and the\n"
     "  allocated pages that the gaps between items still lack.\n"
     "  The search log and the check's lines go to standard error; the final list to standard\n"
     "  output as tab-separated lines under the header\n"
     "  序号 开始扇区 结束扇区 碎片大小(KB) 起始页面号 结束页面号 备注 (结束扇区 is the fragment's row of\n"
     "  the store's fragment table, 0 for the head run).\n"
     "  Exit: 0 no page is missing, 5 the check reported missing pages, 1 a failure.\n"},
    {"combine",
     "kestrav combine FILE --head HMDF --out OUT [--rounds N]\n"
     "  As 'kestrav check', then writes the data file OUT from the list: its items in page\n"
     "  order, zero pages in the gaps and up to the declared size, the page where two items\n"
     "  touch mended from the sectors before the second on the volume.\n"
     "  Exit: 0 the file was written, 1 a failure.\n"},
    {"create-data-file",
     "kestrav create-data-file FILE --head HMDF --out OUT\n"
     "  Writes OUT from the store FILE: every page of the head page file HMDF, then the data\n"
     "  and text pages of every fragment, in the order of the fragment table. The pages are\n"
     "  not in page order: the file holds every row-bearing page the scan found, for browsing.\n"
     "  Exit: 0 the file was written, 1 a failure.\n"},
    {"tables",
     "kestrav tables DB | kestrav tables --store FILE --head HMDF\n"
     "  Opens a data file (or a store's head page file with its fragments) and prints the\n"
     "  user tables, one per line, in tree order.\n"},
    {"rows",
     "kestrav rows DB TABLE [--all] | kestrav rows --store FILE --head HMDF TABLE [--all]\n"
     "  Prints the rows of TABLE as CSV (RFC 4180, UTF-8, CRLF): a header of the column\n"
     "  names, then the rows as the grid shows them (\"<NULL>\" for NULL). The first block\n"
     "  of about 5000 rows, or with --all every block.\n"
     "  Exit: 0, or 1 when a failure was reported.\n"},
};

// Parsed options: positional words and --name [value] pairs.
struct Options {
  std::vector<std::string> Positional;
  std::map<std::string, std::string> Values;
  std::set<std::string> Flags;
};

// Parses args against the allowed value options and flags; an unknown
// option or a missing value gives a message.
bool Parse(const std::vector<std::string>& args, const std::set<std::string>& valueOptions,
           const std::set<std::string>& flags, Options& out, std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() > 2 && a.rfind("--", 0) == 0) {
      if (valueOptions.count(a)) {
        if (i + 1 >= args.size()) {
          error = "option " + a + " needs a value";
          return false;
        }
        out.Values[a] = args[++i];
      } else if (flags.count(a)) {
        out.Flags.insert(a);
      } else {
        error = "unknown option " + a;
        return false;
      }
    } else {
      out.Positional.push_back(a);
    }
  }
  return true;
}

int Usage(const std::string& command, const std::string& error) {
  std::cerr << "kestrav: " << (command.empty() ? "" : command + ": ") << error
            << " (see kestrav " << (command.empty() ? "" : command + " ") << "--help)\n";
  return kExitUsage;
}

std::string Printable(std::string text) {
  // Message texts use CR as their line break.
  for (char& c : text)
    if (c == '\r') c = '\n';
  return text;
}

// The window with a scripted host that echoes what it shows to standard
// error, and the memo lines as they are added.
class Session {
 public:
  Session() : form_(host_, [](std::vector<std::string>&) { return false; }) {
    host_.OnShow = [](const ShownText& t) {
      if (t.Kind == "message" || t.Kind == "box") std::cerr << Printable(t.Text) << "\n";
    };
    EchoMemo(form_.Memo1);
    EchoMemo(form_.Memo3);
    progress_ = isatty(2) != 0;
    if (progress_) {
      host_.OnProcessMessages = [this] { ShowProgress(); };
    }
  }
  ~Session() {
    if (progressShown_) std::cerr << "\n";
  }

  Tfrmfindmdffile& Form() { return form_; }
  ScriptedHost& Host() { return host_; }

  bool Said(const std::string& text) const {
    for (const auto& m : host_.Messages())
      if (m == text) return true;
    return false;
  }
  bool SaidStarting(const std::string& prefix) const {
    for (const auto& m : host_.Messages())
      if (m.rfind(prefix, 0) == 0) return true;
    return false;
  }
  std::size_t MessageCount() const { return host_.Messages().size(); }

 private:
  void EchoMemo(TMemo& memo) {
    auto printed = std::make_shared<std::size_t>(0);
    memo.Subscribe([this, printed](TControl& c) {
      auto& m = static_cast<TMemo&>(c);
      if (m.Count() < *printed) *printed = 0;
      if (progressShown_ && m.Count() > *printed) {
        std::cerr << "\r\033[K";
        progressShown_ = false;
      }
      for (; *printed < m.Count(); ++*printed) std::cerr << Printable(m.Lines()[*printed]) << "\n";
    });
  }
  void ShowProgress() {
    auto now = std::chrono::steady_clock::now();
    if (now - lastProgress_ < std::chrono::milliseconds(200)) return;
    lastProgress_ = now;
    const std::string& at = form_.edtsec.Text();
    if (at.empty()) return;
    std::cerr << "\rsector " << at << " / " << form_.Edit1.Text() << std::flush;
    progressShown_ = true;
  }

  ScriptedHost host_;
  Tfrmfindmdffile form_;
  bool progress_ = false;
  bool progressShown_ = false;
  std::chrono::steady_clock::time_point lastProgress_{};
};

std::string Absolute(const std::string& path) {
  std::error_code ec;
  auto p = std::filesystem::absolute(path, ec);
  return ec ? path : p.lexically_normal().string();
}

// A readable regular file or block device; otherwise a one-line message.
bool CheckInput(const std::string& command, const std::string& path, const char* what,
                bool allowDevice) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) {
    Usage(command, std::string(what) + " '" + path + "' does not exist");
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    Usage(command, std::string(what) + " '" + path + "' is a directory");
    return false;
  }
  if (!S_ISREG(st.st_mode) && !(allowDevice && S_ISBLK(st.st_mode))) {
    Usage(command, std::string(what) + " '" + path + "' is not a file");
    return false;
  }
  if (::access(path.c_str(), R_OK) != 0) {
    Usage(command, std::string(what) + " '" + path + "' cannot be read");
    return false;
  }
  return true;
}

int Scan(const std::vector<std::string>& args) {
  Options o;
  std::string error;
  if (!Parse(args, {"--store", "--file-id"},
             {"--whole-disk", "--format-mode", "--all-sectors", "--no-continuity"}, o, error))
    return Usage("scan", error);
  if (o.Positional.size() != 1) return Usage("scan", "give exactly one SOURCE");
  if (!o.Values.count("--store")) return Usage("scan", "--store FILE is required");
  std::string source = Absolute(o.Positional[0]);
  std::string store = Absolute(o.Values["--store"]);
  if (!CheckInput("scan", source, "source", true)) return kExitUsage;
  std::int32_t fileId = 1;
  if (o.Values.count("--file-id") && (!TryStrToInt(o.Values["--file-id"], fileId) || fileId < 1 ||
                                       fileId > 32767))
    return Usage("scan", "--file-id needs a whole number from 1 to 32767, not '" +
                             o.Values["--file-id"] + "'");
  if (SameFile(source, store)) return Usage("scan", "the store must not be the source");
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(store).parent_path(), ec);
  if (ec) return Usage("scan", "cannot create the store folder for '" + store + "'");

  Session s;
  Tfrmfindmdffile& f = s.Form();
  if (o.Flags.count("--format-mode")) f.RadioButton2.SetChecked(true);
  if (o.Flags.count("--all-sectors")) f.CheckBox2.SetChecked(false);
  if (o.Flags.count("--no-continuity")) f.CheckBox3.SetChecked(false);
  if (o.Values.count("--file-id")) {
    f.CheckBox1.SetChecked(true);
    f.CheckBox1Click();
    f.edtid.SetText(o.Values["--file-id"]);
  }
  // Choose "img文件", answer the open dialog with the source and the
  // partition/whole-disk question, then start the scan.
  bool wholeDisk = o.Flags.count("--whole-disk") != 0;
  f.ComboBox1.SetItemIndex(static_cast<int>(f.ComboBox1.Items().size()) - 1);
  s.Host().OpenAnswers.push_back(source);
  s.Host().YesNoAnswers.push_back(!wholeDisk);
  s.Host().SaveAnswers.push_back(store);
  f.Run(&Tfrmfindmdffile::ComboBox1Select);
  if (!wholeDisk) {
    if (!f.Button2.Enabled()) return kExitFailed;
    f.Run(&Tfrmfindmdffile::Button2Click);
  }
  if (s.Said("MDF碎片文件已经全部提取,请直接跳过第二步,进入第三步:选择需要恢复的MDF文件"))
    return kExitOk;
  if (s.Said("未找到MDF文件")) return kExitNotFound;
  return kExitFailed;
}

// Opens the store whose fragment file is `store`; false after a failure message.
bool OpenStore(Session& s, const std::string& store) {
  Tfrmfindmdffile& f = s.Form();
  std::size_t before = s.MessageCount();
  f.State.AutoOpenStore = false;
  s.Host().OpenAnswers.push_back(store);
  f.Run(&Tfrmfindmdffile::Button6Click);
  return s.MessageCount() == before;
}

// Chooses the head page file `head` (a name of the store or a path).
bool ChooseHead(Session& s, const std::string& head) {
  Tfrmfindmdffile& f = s.Form();
  std::string path = head;
  if (head.find('/') == std::string::npos) path = f.State.StoreFolder + head;
  if (!FileExists(path)) {
    std::cerr << "kestrav: no head page file '" << head << "' in the store\n";
    return false;
  }
  f.ComboBox2.SetText(path);
  f.Run(&Tfrmfindmdffile::ComboBox2Select);
  return !(s.Said("文件打开失败") || s.Said("无效文件") || s.Said("error,读取文件失败page0"));
}

int Store(const std::vector<std::string>& args) {
  Options o;
  std::string error;
  if (!Parse(args, {}, {}, o, error)) return Usage("store", error);
  if (o.Positional.size() != 1) return Usage("store", "give exactly one store FILE");
  std::string store = Absolute(o.Positional[0]);
  if (!CheckInput("store", store, "store", false)) return kExitUsage;
  Session s;
  if (!OpenStore(s, store)) return kExitFailed;
  Tfrmfindmdffile& f = s.Form();
  for (const auto& h : f.State.HeadPageFiles) std::cout << ExtractFileName(h) << "\n";
  std::cout << "碎片\tfilepos\tlength\tpageid\tat\n";
  for (int r = 1; r <= f.State.FragmentCount; ++r) {
    for (int c = 0; c < 5; ++c) std::cout << (c ? "\t" : "") << f.StringGrid2.Cell(c, r);
    std::cout << "\n";
  }
  return kExitOk;
}

int CreateMdf(const std::vector<std::string>& args) {
  Options o;
  std::string error;
  if (!Parse(args, {"--head", "--out", "--manual"}, {}, o, error)) return Usage("create-mdf", error);
  if (o.Positional.size() != 1) return Usage("create-mdf", "give exactly one store FILE");
  if (!o.Values.count("--head")) return Usage("create-mdf", "--head HMDF is required");
  if (!o.Values.count("--out")) return Usage("create-mdf", "--out OUT is required");
  std::string store = Absolute(o.Positional[0]);
  std::string out = Absolute(o.Values["--out"]);
  if (!CheckInput("create-mdf", store, "store", false)) return kExitUsage;
  bool manual = o.Values.count("--manual") != 0;
  bool next = manual && o.Values["--manual"] == "next";
  std::deque<std::string> rows;
  if (manual && !next) {
    std::string list = o.Values["--manual"];
    std::size_t at = 0;
    while (at <= list.size()) {
      std::size_t comma = list.find(',', at);
      std::string item = Trim(list.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
      std::int32_t v;
      if (!TryStrToInt(item, v)) return Usage("create-mdf", "--manual takes row numbers or 'next', not '" + item + "'");
      rows.push_back(item);
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
  }

  Session s;
  Tfrmfindmdffile& f = s.Form();
  if (!OpenStore(s, store)) return kExitFailed;
  if (!ChooseHead(s, o.Values["--head"])) return kExitFailed;
  if (SameFile(out, store) || SameFile(out, f.State.DataFile.DataFileStream.Path()))
    return Usage("create-mdf", "the output must not be a file of the store");
  f.CheckBox4.SetChecked(manual);
  s.Host().SaveAnswers.push_back(out);
  std::int64_t lastPages = -1;
  s.Host().InputHandler = [&](const std::string&, const std::string&,
                              const std::string&) -> std::optional<std::string> {
    if (!next) {
      if (rows.empty()) return std::string("00000");
      std::string r = rows.front();
      rows.pop_front();
      return r;
    }
    // The smallest pageid not below the pages written so far; among equal
    // ones the longest, then the first.
    struct stat st{};
    std::int64_t written = ::stat(out.c_str(), &st) == 0 ? st.st_size / 8192 : 0;
    if (written == lastPages) return std::string("00000");  // no progress: stop
    lastPages = written;
    int best = -1;
    std::int64_t bestPage = 0, bestLength = 0;
    for (int r = 1; r <= f.State.FragmentCount; ++r) {
      std::int64_t page, length;
      if (!TryStrToInt64(f.StringGrid2.Cell(3, r), page) ||
          !TryStrToInt64(f.StringGrid2.Cell(2, r), length) || length < 1 || page < written)
        continue;
      if (best < 0 || page < bestPage || (page == bestPage && length > bestLength)) {
        best = r;
        bestPage = page;
        bestLength = length;
      }
    }
    return best < 0 ? std::string("00000") : std::to_string(best);
  };
  f.Run(&Tfrmfindmdffile::Button3Click);
  if (s.Said("正确,系统找到文件大小等于文件实际大小")) return kExitOk;
  if (s.SaidStarting("警告,")) return kExitSizeWarning;
  if (s.Said("系统检查完毕,现在可以浏览表结构和数据。")) return kExitSizeWarning;
  return kExitFailed;
}

// check and combine: the page check reports missing pages.
constexpr int kExitPagesMissing = 5;

// The fragment list as tab-separated lines under its column headers.
void PrintFragmentList(const Tfrmfindmdffile& f) {
  const auto& columns = f.ListView4.Columns();
  for (std::size_t c = 0; c < columns.size(); ++c) std::cout << (c ? "\t" : "") << columns[c].Caption;
  std::cout << "\n";
  for (const TListItem& item : f.ListView4.Items()) {
    std::cout << item.Caption;
    for (const auto& cell : item.SubItems) std::cout << "\t" << cell;
    std::cout << "\n";
  }
}

// Second searches until one finds nothing, or `rounds` of them (0: no
// limit), the list sorted by first page after each; then the page check.
// False when a run or the check ended early.
bool SearchAndCheck(Tfrmfindmdffile& f, int rounds) {
  const auto last = [&f] { return f.Memo3.Lines().empty() ? std::string() : f.Memo3.Lines().back(); };
  for (int run = 0; rounds == 0 || run < rounds; ++run) {
    f.Run(&Tfrmfindmdffile::Button12Click);
    f.Run([&f] { f.ListView4ColumnClick(4); });
    if (last().rfind("本次找到碎片数量", 0) != 0) return false;
    if (last() == "本次找到碎片数量0。二次查找完毕") break;
  }
  f.Run(&Tfrmfindmdffile::Button13Click);
  return last() == "检测完毕";
}

// check, and with `combine` the combine command.
int SearchCommand(const std::vector<std::string>& args, const std::string& command, bool combine) {
  Options o;
  std::string error;
  std::set<std::string> values{"--head", "--rounds"};
  if (combine) values.insert("--out");
  if (!Parse(args, values, {}, o, error)) return Usage(command, error);
  if (o.Positional.size() != 1) return Usage(command, "give exactly one store FILE");
  if (!o.Values.count("--head")) return Usage(command, "--head HMDF is required");
  if (combine && !o.Values.count("--out")) return Usage(command, "--out OUT is required");
  std::int32_t rounds = 0;
  if (o.Values.count("--rounds") && (!TryStrToInt(o.Values["--rounds"], rounds) || rounds < 1))
    return Usage(command, "--rounds needs a whole number of 1 or more, not '" + o.Values["--rounds"] + "'");
  std::string store = Absolute(o.Positional[0]);
  if (!CheckInput(command, store, "store", false)) return kExitUsage;

  Session s;
  Tfrmfindmdffile& f = s.Form();
  if (!OpenStore(s, store)) return kExitFailed;
  if (!ChooseHead(s, o.Values["--head"])) return kExitFailed;
  std::string out;
  if (combine) {
    out = Absolute(o.Values["--out"]);
    if (SameFile(out, store) || SameFile(out, f.State.DataFile.DataFileStream.Path()))
      return Usage(command, "the output must not be a file of the store");
  }
  bool ok = SearchAndCheck(f, rounds);
  bool missing = false;
  for (const auto& line : f.Memo3.Lines()) missing = missing || line.rfind("缺少", 0) == 0;
  if (ok && combine) {
    s.Host().SaveAnswers.push_back(out);
    f.Run(&Tfrmfindmdffile::Button8Click);
    ok = f.Memo3.Lines() == std::vector<std::string>{"组合完毕"};
  }
  PrintFragmentList(f);
  if (!ok) return kExitFailed;
  return !combine && missing ? kExitPagesMissing : kExitOk;
}

int Check(const std::vector<std::string>& args) { return SearchCommand(args, "check", false); }
int Combine(const std::vector<std::string>& args) { return SearchCommand(args, "combine", true); }

int CreateDataFile(const std::vector<std::string>& args) {
  Options o;
  std::string error;
  if (!Parse(args, {"--head", "--out"}, {}, o, error)) return Usage("create-data-file", error);
  if (o.Positional.size() != 1) return Usage("create-data-file", "give exactly one store FILE");
  if (!o.Values.count("--head")) return Usage("create-data-file", "--head HMDF is required");
  if (!o.Values.count("--out")) return Usage("create-data-file", "--out OUT is required");
  std::string store = Absolute(o.Positional[0]);
  std::string out = Absolute(o.Values["--out"]);
  if (!CheckInput("create-data-file", store, "store", false)) return kExitUsage;

  Session s;
  Tfrmfindmdffile& f = s.Form();
  if (!OpenStore(s, store)) return kExitFailed;
  if (!ChooseHead(s, o.Values["--head"])) return kExitFailed;
  if (SameFile(out, store) || SameFile(out, f.State.DataFile.DataFileStream.Path()))
    return Usage("create-data-file", "the output must not be a file of the store");
  s.Host().SaveAnswers.push_back(out);
  f.Run(&Tfrmfindmdffile::Button10Click);
  return s.Said("系统检查完毕,现在可以浏览表结构和数据。") ? kExitOk : kExitFailed;
}

// Opens DB (a data file) or, with --store/--head, the store's head page file
// with its fragments, for browsing. False after a failure message.
bool OpenForBrowsing(Session& s, Options& o, const std::string& command, int& status) {
  Tfrmfindmdffile& f = s.Form();
  status = kExitFailed;
  std::size_t before;
  if (o.Values.count("--store")) {
    if (!o.Values.count("--head")) {
      status = Usage(command, "--store needs --head HMDF");
      return false;
    }
    std::string store = Absolute(o.Values["--store"]);
    if (!CheckInput(command, store, "store", false)) {
      status = kExitUsage;
      return false;
    }
    if (!OpenStore(s, store) || !ChooseHead(s, o.Values["--head"])) return false;
    before = s.MessageCount();
    s.Host().YesNoAnswers.push_back(true);
  } else {
    if (o.Positional.empty()) {
      status = Usage(command, "give a data file DB, or --store FILE --head HMDF");
      return false;
    }
    std::string db = Absolute(o.Positional.front());
    o.Positional.erase(o.Positional.begin());
    if (!CheckInput(command, db, "data file", false)) {
      status = kExitUsage;
      return false;
    }
    before = s.MessageCount();
    s.Host().YesNoAnswers.push_back(false);
    s.Host().OpenAnswers.push_back(db);
  }
  f.Run(&Tfrmfindmdffile::Button5Click);
  return s.MessageCount() == before;
}

std::vector<TTreeNode*> UserTables(Tfrmfindmdffile& f) {
  std::vector<TTreeNode*> out;
  for (auto& root : f.TreeView1.Roots())
    for (auto& child : root->Children) out.push_back(child.get());
  return out;
}

int Tables(const std::vector<std::string>& args) {
  Options o;
  std::string error;
  if (!Parse(args, {"--store", "--head"}, {}, o, error)) return Usage("tables", error);
  if (o.Positional.size() > (o.Values.count("--store") ? 0u : 1u))
    return Usage("tables", "too many arguments");
  Session s;
  int status;
  if (!OpenForBrowsing(s, o, "tables", status)) return status;
  for (TTreeNode* n : UserTables(s.Form())) std::cout << n->Text << "\n";
  return kExitOk;
}

void PrintBlock(Tfrmfindmdffile& f, bool header) {
  const TStringGrid& g = f.StringGrid1;
  if (header) {
    for (int c = 1; c < g.ColCount(); ++c) std::cout << (c > 1 ? "," : "") << CsvField(g.Cell(c, 0));
    std::cout << "\r\n";
  }
  for (int r = 1; r < g.RowCount() && !g.Cell(0, r).empty(); ++r) {
    for (int c = 1; c < g.ColCount(); ++c) std::cout << (c > 1 ? "," : "") << CsvField(g.Cell(c, r));
    std::cout << "\r\n";
  }
}

int Rows(const std::vector<std::string>& args) {
  Options o;
  std::string error;
  if (!Parse(args, {"--store", "--head"}, {"--all"}, o, error)) return Usage("rows", error);
  std::size_t want = o.Values.count("--store") ? 1 : 2;
  if (o.Positional.size() != want) return Usage("rows", "give the data file (or --store/--head) and one TABLE");
  std::string table = o.Positional.back();
  o.Positional.pop_back();
  Session s;
  int status;
  if (!OpenForBrowsing(s, o, "rows", status)) return status;
  Tfrmfindmdffile& f = s.Form();
  TTreeNode* node = nullptr;
  for (TTreeNode* n : UserTables(f))
    if (n->Text == table) node = n;
  if (!node) {
    std::cerr << "kestrav: rows: no user table '" << table << "'\n";
    return kExitFailed;
  }
  f.TreeView1.SetSelected(node);
  f.TreeView1Change(node);
  std::size_t before = s.MessageCount();
  f.Run(&Tfrmfindmdffile::Button7Click);
  if (s.MessageCount() != before) return kExitFailed;
  PrintBlock(f, true);
  while (o.Flags.count("--all") && f.Button4.Enabled()) {
    f.Run(&Tfrmfindmdffile::Button4Click);
    if (s.MessageCount() != before) return kExitFailed;
    PrintBlock(f, false);
  }
  std::cout.flush();
  return kExitOk;
}

}  // namespace

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

int Main(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::cerr << kUsage;
    return kExitUsage;
  }
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    std::cout << kUsage;
    return kExitOk;
  }
  std::vector<std::string> rest(args.begin() + 1, args.end());
  for (const auto& a : rest)
    if (a == "--help" || a == "-h") {
      auto it = kCommandHelp.find(command);
      if (it == kCommandHelp.end()) return Usage("", "unknown command '" + command + "'");
      std::cout << it->second;
      return kExitOk;
    }
  static const std::map<std::string, std::function<int(const std::vector<std::string>&)>> commands = {
      {"scan", Scan}, {"store", Store}, {"create-mdf", CreateMdf}, {"tables", Tables}, {"rows", Rows},
      {"check", Check}, {"combine", Combine}, {"create-data-file", CreateDataFile}};
  auto it = commands.find(command);
  if (it == commands.end()) return Usage("", "unknown command '" + command + "'");
  return it->second(rest);
}

}  // namespace kestrav::cli
