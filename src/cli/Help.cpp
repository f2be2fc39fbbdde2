// The command line's usage text and each command's help.
#include "cli/Help.h"

namespace kestrav::cli {

// RunCommand prints this on standard error with the usage status when no command is given, and on
// standard output with status 0 for --help, -h or help. It is written out directly and does not
// pass through Translate, so --lang does not change it. The neighbouring literals are joined into
// one string, so every line has to end in its own \n or it runs into the next. A new command or
// option has to be added here by hand, as nothing derives this text from the table of commands.
const char* const kUsage =
    "kestrav - recover deleted or formatted-away SQL Server data files (.mdf/.ndf)\n"
    "\n"
    "Usage:\n"
    "  kestrav scan SOURCE --store FILE [--whole-disk] [--format-mode] [--all-sectors]\n"
    "               [--file-id N] [--no-continuity]\n"
    "  kestrav recover SOURCE --store FILE --out DIR [scan options]\n"
    "  kestrav store FILE\n"
    "  kestrav create-mdf FILE --head HMDF --out OUT [--manual ROW[,ROW...]|--manual next] [--force]\n"
    "  kestrav check FILE --head HMDF [--rounds N]\n"
    "  kestrav combine FILE --head HMDF --out OUT [--rounds N] [--force]\n"
    "  kestrav create-data-file FILE --head HMDF --out OUT [--force]\n"
    "  kestrav tables DB\n"
    "  kestrav tables --store FILE --head HMDF\n"
    "  kestrav rows DB TABLE [--all] [--strict]\n"
    "  kestrav rows --store FILE --head HMDF TABLE [--all] [--strict]\n"
    "  kestrav export DB --out DIR [--format csv|sql|both] [--table NAME ...] [--null TEXT] [--force]\n"
    "  kestrav export --store FILE --head HMDF --out DIR [export options]\n"
    "  Every command that opens a store takes --file-id N: the file whose fragments to use\n"
    "  (default: the store's only one).\n"
    "  kestrav COMMAND --help\n"
    "  kestrav --version       the version, the day of the build and the system it runs on\n"
    "  --lang en|zh (any command): messages in English or as the program's own texts; without\n"
    "  it the locale decides (LC_ALL, LC_MESSAGES, LANG: en_* is English). Standard output\n"
    "  (tables, rows, lists) is data and stays as it is.\n"
    "\n"
    "The source is only ever read. Put the store on another drive than the source.\n"
    "An output is never the scanned source, a file on it or on its disk, a device, a file\n"
    "of the store or an input of the command; an existing output is replaced only with\n"
    "--force.\n"
    "Exit status: 0 success, 1 a failure was reported, 2 bad option or missing file,\n"
    "3 scan found no database file start, 4 create-mdf size check did not confirm,\n"
    "5 check or recover reported missing pages, 6 rows or export reported lost or suspect rows.\n";

// Looked up by RunCommand when --help or -h stands anywhere after the command word, before the
// command parses its arguments. The key must equal that word exactly, and a word without an entry
// gets the unknown command message and the usage status. For commands on a head page file
// RunCommand adds kStoreOptionsHelp after the entry: "rows --help" prints the "rows" text and then
// the shared --file-id lines. "scan", "recover" and "store" do not get that addition, so their
// entries mention --file-id themselves. Lookup is by key, so the order of entries here has no
// effect.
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
    {"recover",
     "kestrav recover SOURCE --store FILE --out DIR [scan options]\n"
     "  The whole recovery in one command. Scans SOURCE into the store FILE (as 'kestrav scan',\n"
     "  with its options), then for every head page file found runs the second search until\n"
     "  nothing new is found and writes the file at its declared size into DIR (zero pages\n"
     "  where nothing was found, the page where two pieces touch mended), named after the\n"
     "  base name its page 32 records (hmdfN.mdf when unknown, .ndf for --file-id N > 1).\n"
     "  An existing file is never overwritten: the name gets -2, -3, ... instead.\n"
     "  Prints a table: file, version, declared pages, pages recovered, pages missing (pages\n"
     "  that held data and were not found), tables readable.\n"
     "  Exit: 0 every file complete, 5 pages are missing, 3 no database file was found,\n"
     "  1 a failure.\n"},
    {"store",
     "kestrav store FILE [--file-id N]\n"
     "  Opens the fragment store whose fragment file is FILE, prints its head page files\n"
     "  one per line, then the fragment table as tab-separated lines with the header\n"
     "  碎片 filepos length pageid at.\n"
     "  --file-id N  the fragment table of file N (ctlinfoN); default: the store's only one\n"},
    {"create-mdf",
     "kestrav create-mdf FILE --head HMDF --out OUT [--manual ROW[,ROW...]|--manual next] [--force]\n"
     "  Writes the data file OUT from the store FILE, starting from the head page file HMDF\n"
     "  (a name printed by 'kestrav store', or a path). Without --manual, follow-on fragments\n"
     "  are chosen by page number automatically. With --manual, each time the choice is not\n"
     "  unique the next listed row is taken (\"00000\", which ends, once the list is used\n"
     "  up); with --manual next, the row whose pageid is the smallest not below the pages\n"
     "  written so far (the longest, then the first), so gaps become zero pages.\n"
     "  OUT must not exist unless --force is given, and is never the scanned source, a file\n"
     "  on it or on its disk, a device, a file of the store or an input of the command.\n"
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
     "kestrav combine FILE --head HMDF --out OUT [--rounds N] [--force]\n"
     "  As 'kestrav check', then writes the data file OUT from the list: its items in page\n"
     "  order, zero pages in the gaps and up to the declared size, the page where two items\n"
     "  touch mended from the sectors before the second on the volume.\n"
     "  OUT must not exist unless --force is given, and is never the scanned source, a file\n"
     "  on it or on its disk, a device, a file of the store or an input of the command.\n"
     "  Exit: 0 the file was written, 1 a failure.\n"},
    {"create-data-file",
     "kestrav create-data-file FILE --head HMDF --out OUT [--force]\n"
     "  Writes OUT from the store FILE: every page of the head page file HMDF, then the data\n"
     "  and text pages of every fragment, in the order of the fragment table. The pages are\n"
     "  not in page order: the file holds every row-bearing page the scan found, for browsing.\n"
     "  OUT must not exist unless --force is given, and is never the scanned source, a file\n"
     "  on it or on its disk, a device, a file of the store or an input of the command.\n"
     "  Exit: 0 the file was written, 1 a failure.\n"},
    {"tables",
     "kestrav tables DB | kestrav tables --store FILE --head HMDF\n"
     "  Opens a data file (or a store's head page file with the fragments the second search\n"
     "  chooses for it, run until it finds nothing, cut pages mended as combine mends them)\n"
     "  and prints the user tables, one per line, in tree order.\n"
     "  Exit: 0, or 1 when the catalog cannot be read (the message names what is missing).\n"},
    {"rows",
     "kestrav rows DB TABLE [--all] [--strict] | kestrav rows --store FILE --head HMDF TABLE ...\n"
     "  Prints the rows of TABLE as CSV (RFC 4180, UTF-8, CRLF): a header of the column\n"
     "  names in column order, then the rows as the grid shows them (\"<NULL>\" for NULL).\n"
     "  The first block of about 5000 rows, or with --all every block. Every damaged page,\n"
     "  undecodable record and missing page is reported on standard error (table, page,\n"
     "  reason, rows lost or suspect). Rows of a page that fails its checksum or torn-page\n"
     "  check are printed and counted as suspect; --strict leaves them out.\n"
     "  Exit: 0, 1 when a failure was reported, 6 when rows were reported lost or suspect.\n"},
    {"export",
     "kestrav export DB --out DIR [--format csv|sql|both] [--table NAME ...] [--null TEXT] [--force]\n"
     "               [--strict]\n"
     "kestrav export --store FILE --head HMDF --out DIR [same options]\n"
     "  Writes every user table (or each TABLE named with --table, by name or schema.name) of\n"
     "  the data file DB, or of a store's head page file with its fragments as 'kestrav rows'\n"
     "  reads it, into the folder DIR (created when missing):\n"
     "    DIR/<schema>.<table>.csv  RFC 4180, UTF-8, CRLF, a header of the column names, then\n"
     "                              every row with the texts 'kestrav rows --all' prints; NULL\n"
     "                              as TEXT (--null; default an empty unquoted field, so an\n"
     "                              empty value is written \"\").\n"
     "    DIR/schema.sql            (sql, both) CREATE TABLE of every table written.\n"
     "    DIR/<schema>.<table>.sql  (sql, both) one INSERT per row, GO every 1000 rows,\n"
     "                              SET IDENTITY_INSERT around them where the table has an\n"
     "                              identity column. Run schema.sql, then these.\n"
     "  --format csv (default), sql or both.\n"
     "  File names come from the catalog's names made safe (separators, .., control and\n"
     "  reserved characters, Windows device names such as CON replaced); two tables that\n"
     "  would share a name get _2, _3, ... Nothing is written outside DIR; an existing file\n"
     "  is replaced only with --force, and never when it is an input. --strict leaves out\n"
     "  the rows of pages that fail their check.\n"
     "  Damage is reported on standard error as by 'kestrav rows'; progress too when it is a\n"
     "  terminal. A summary goes to standard output: per table its file, rows, suspect and\n"
     "  lost rows and status, then the totals.\n"
     "  Exit: 0, 1 when a table could not be exported (or nothing was, the message says\n"
     "  why), 6 when rows were reported lost or suspect.\n"},
};

// What every command on a store's head page file shares.
const char* const kStoreOptionsHelp =
    "  --file-id N  use the fragments of file N (the store's ctlinfoN); default: the store's\n"
    "               only one. A secondary file (.ndf) is scanned and assembled by its id.\n"
    "  A head page file whose page 32 names no data file (a short head run, a secondary file,\n"
    "  a damaged page) gives the warning 无效文件 and the command goes on with it.\n";

}  // namespace kestrav::cli
