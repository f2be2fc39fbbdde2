#include "assemble/FragmentList.h"

#include <algorithm>

#include "app/Form.h"
#include "platform/Text.h"
#include "scan/Store.h"

namespace kestrav {

namespace {

// Zero pages are written this many at a time.
constexpr std::int64_t kZeroPagesPerWrite = 128;

}  // namespace

std::int64_t ListNumber(const TListItem& item, int column) {
  if (column == kListNo) return StrToInt64(item.Caption);
  const auto at = static_cast<std::size_t>(column - 1);
  return StrToInt64(column > 0 && at < item.SubItems.size() ? item.SubItems[at] : std::string());
}

std::vector<TListEntry> ReadFragmentList(const TListView& list) {
  std::vector<TListEntry> entries;
  entries.reserve(list.Items().size());
  for (const TListItem& item : list.Items())
    entries.push_back({ListNumber(item, kListFirstPage), ListNumber(item, kListEndPage),
                       ListNumber(item, kListSizeKb), ListNumber(item, kListRow)});
  return entries;
}

bool IsAssemblyInput(const Tfrmfindmdffile& form, const std::string& path) {
  const Unitfunc& s = form.State;
  std::vector<std::string> inputs;
  if (s.VolumeHandle.IsOpen()) inputs.push_back(s.VolumeHandle.Path());
  inputs.push_back(Trim(form.ComboBox1.Text()));
  if (s.DataFile.DataFileStream.IsOpen()) inputs.push_back(s.DataFile.DataFileStream.Path());
  if (s.FragmentFileStream.IsOpen()) inputs.push_back(s.FragmentFileStream.Path());
  for (const auto& stream : s.DataFile.PageSourceStreams)
    if (stream && stream->IsOpen()) inputs.push_back(stream->Path());
  if (!s.StoreFolder.empty()) {
    inputs.push_back(s.StoreFolder + FragmentIndexFileName(s.FileId));
    inputs.push_back(s.StoreFolder + kSysinfoFileName);
    inputs.push_back(s.StoreFolder + kBitmapFileName);
  }
  for (const auto& head : s.HeadPageFiles) inputs.push_back(head);
  for (const auto& item : form.ComboBox2.Items()) inputs.push_back(item);
  return std::any_of(inputs.begin(), inputs.end(), [&](const std::string& input) {
    return !input.empty() && SameFile(path, input);
  });
}

bool TPageOutput::Append(std::span<const std::uint8_t> page) {
  if (page.size() < kPageSize || file_.Write(page.first(kPageSize)) != kPageSize) return false;
  ++pages_;
  return true;
}

bool TPageOutput::AppendZeroPages(std::int64_t count) {
  if (count <= 0) return true;
  const std::vector<std::uint8_t> zeros(
      static_cast<std::size_t>(std::min(count, kZeroPagesPerWrite) * kPageSize), 0);
  while (count > 0) {
    const std::int64_t n = std::min(count, kZeroPagesPerWrite);
    const auto bytes = std::span<const std::uint8_t>(zeros).first(static_cast<std::size_t>(n * kPageSize));
    if (file_.Write(bytes) != n * kPageSize) return false;
    pages_ += n;
    count -= n;
  }
  return true;
}

bool TPageOutput::RewriteLast(std::span<const std::uint8_t> page) {
  if (pages_ == 0 || page.size() < kPageSize) return false;
  const std::int64_t last = (pages_ - 1) * kPageSize;
  return file_.Seek(last) == last && file_.Write(page.first(kPageSize)) == kPageSize &&
         file_.SeekEnd() == pages_ * kPageSize;
}

}  // namespace kestrav
