/*
 * Describes the source of a scan by path, identity and size, and keeps that description as text in
 * the store folder. The describing step fills the record from the file system; the encoder turns
 * it into lines, escaping the two path fields so that a line break in a path cannot end its line
 * early. Reading reverses this, and one malformed known field discards the whole record.
 */
#include "scan/SourceRecord.h"

#include <array>
#include <charconv>
#include <vector>

#include "platform/FileStream.h"
#include "volume/Drives.h"

namespace kestrav {

namespace {

// A record is a few lines; anything longer is no record.
constexpr std::int64_t kMaxRecordBytes = 65536;

// '%' is escaped too, or a path that really contains "%0A" would come back with a line feed in it.
std::string Escape(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == '%')
      out += "%25";
    else if (c == '\r')
      out += "%0D";
    else if (c == '\n')
      out += "%0A";
    else
      out += c;
  }
  return out;
}

// Accepts just the three codes the encoder writes, in upper case; on false, out holds the part
// decoded so far.
bool Unescape(std::string_view value, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      out += value[i];
      continue;
    }
    // At the end of the text the code comes out shorter than two characters, matches nothing and
    // fails.
    const std::string_view code = value.substr(i + 1, 2);
    if (code == "25")
      out += '%';
    else if (code == "0D")
      out += '\r';
    else if (code == "0A")
      out += '\n';
    else
      return false;
    // Skips the two code digits; the loop's own step passes the '%'. In "a%25b" i goes from 1 to
    // 3, then to 4, the 'b'.
    i += 2;
  }
  return true;
}

template <typename T>
bool ParseNumber(std::string_view text, T& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must fill the whole text: "12 " or "12x" fails, as does an empty text.
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::optional<TSourceRecord> DescribeSource(const std::string& path) {
  const TPathIdentity id = IdentifyPath(path);
  if (!id.Exists) return std::nullopt;
  TSourceRecord record;
  record.Path = path;
  record.Dev = id.Dev;
  record.Ino = id.Ino;
  record.Size = id.Size;
  if (id.Block) {
    record.Rdev = id.Rdev;
    std::string disk;
    const std::uint64_t whole = WholeDiskOf(id.Rdev, &disk);
    // A source that is itself the whole disk leaves both disk fields unset.
    if (whole != 0 && whole != id.Rdev) {
      record.DiskRdev = whole;
      record.DiskPath = disk;
    }
  }
  return record;
}

std::string EncodeSourceRecord(const TSourceRecord& record) {
  std::string text;
  text += "path " + Escape(record.Path) + "\n";
  text += "dev " + std::to_string(record.Dev) + "\n";
  text += "ino " + std::to_string(record.Ino) + "\n";
  text += "rdev " + std::to_string(record.Rdev) + "\n";
  text += "size " + std::to_string(record.Size) + "\n";
  // Without a separate whole disk both lines are left out, and decoding then keeps the defaults,
  // empty and 0.
  if (!record.DiskPath.empty() || record.DiskRdev != 0) {
    text += "disk " + Escape(record.DiskPath) + "\n";
    text += "diskrdev " + std::to_string(record.DiskRdev) + "\n";
  }
  return text;
}

std::optional<TSourceRecord> DecodeSourceRecord(std::string_view text) {
  TSourceRecord record;
  bool hasPath = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty()) continue;
    // Splits at the first space only, so a path may contain spaces.
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::string_view key = line.substr(0, space), value = line.substr(space + 1);
    bool ok = true;
    if (key == "path")
      ok = hasPath = Unescape(value, record.Path) && !record.Path.empty();
    else if (key == "dev")
      ok = ParseNumber(value, record.Dev);
    else if (key == "ino")
      ok = ParseNumber(value, record.Ino);
    else if (key == "rdev")
      ok = ParseNumber(value, record.Rdev);
    else if (key == "size")
      ok = ParseNumber(value, record.Size);
    else if (key == "disk")
      ok = Unescape(value, record.DiskPath);
    else if (key == "diskrdev")
      ok = ParseNumber(value, record.DiskRdev);
    // Keys of later versions are passed over.
    if (!ok) return std::nullopt;
  }
  // Only the path is required; a number whose line is absent stays 0.
  if (!hasPath) return std::nullopt;
  return record;
}

bool WriteSourceRecord(const std::string& storeFolder, const TSourceRecord& record) {
  TFileStream file;
  if (!file.Create(storeFolder + kSourceRecordFileName)) return false;
  const std::string text = EncodeSourceRecord(record);
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  return file.Write(bytes) == static_cast<std::int64_t>(bytes.size());
}

std::optional<TSourceRecord> ReadSourceRecord(const std::string& storeFolder) {
  TFileStream file;
  if (!file.OpenRead(storeFolder + kSourceRecordFileName)) return std::nullopt;
  const std::int64_t size = file.Size();
  // Bounds the size before the buffer is allocated.
  if (size <= 0 || size > kMaxRecordBytes) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (file.ReadAt(0, bytes) != size) return std::nullopt;
  return DecodeSourceRecord(std::string(bytes.begin(), bytes.end()));
}

}  // namespace kestrav
