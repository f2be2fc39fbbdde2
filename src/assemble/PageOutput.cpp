#include "assemble/PageOutput.h"

#include <algorithm>

#include "assemble/CreateMdf.h"
#include "format/Page.h"
#include "platform/Messages.h"
#include "scan/FragmentStore.h"

namespace kestrav {

namespace {

// Zero pages are written this many at a time.
constexpr std::int64_t kZeroPagesPerWrite = 128;

}  // namespace

bool IsAssemblyInput(const std::vector<std::string>& inputs, const std::string& path) {
  return std::any_of(inputs.begin(), inputs.end(),
                     [&](const std::string& input) { return !input.empty() && SameFile(path, input); });
}

TChosenOutput CreateChosenOutput(TPageOutput& output, const std::string& title, const std::string& proposedName,
                                 const std::optional<TSourceRecord>& source,
                                 const std::vector<std::string>& inputs, TReporter& reporter) {
  TChosenOutput chosen;
  chosen.Path = reporter.AskSavePath(title, proposedName);
  if (!chosen.Path) return chosen;
  if (!CheckOutput(*chosen.Path, {source, inputs, reporter.ReplacesExisting()}, reporter)) return chosen;
  if (!output.Create(*chosen.Path)) {
    reporter.Message(msg::kCreateFailed);
    return chosen;
  }
  chosen.Created = true;
  return chosen;
}

bool TPageOutput::Append(std::span<const std::uint8_t> page) {
  if (page.size() < static_cast<std::size_t>(kPageSize) || file_.Write(page.first(kPageSize)) != kPageSize)
    return false;
  ++pages_;
  return true;
}

bool TPageOutput::AppendZeroPages(std::int64_t count) {
  if (count <= 0) return true;
  const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(std::min(count, kZeroPagesPerWrite) * kPageSize), 0);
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
  if (pages_ == 0 || page.size() < static_cast<std::size_t>(kPageSize)) return false;
  const std::int64_t last = (pages_ - 1) * kPageSize;
  return file_.Seek(last) == last && file_.Write(page.first(kPageSize)) == kPageSize &&
         file_.SeekEnd() == pages_ * kPageSize;
}

bool TPageOutput::ReadPage(std::int64_t n, std::span<std::uint8_t> page) const {
  if (n < 0 || page.size() < static_cast<std::size_t>(kPageSize)) return false;
  return file_.ReadAt(n * kPageSize, page.first(kPageSize)) == kPageSize;
}

TTailResult RepairPageTail(TPageOutput& output, std::vector<std::uint8_t>& lastPage, const std::string& indexPath,
                           std::int32_t fragmentNo, std::int32_t sectorsPerCluster, TUnmendedTail unmended,
                           TReporter& reporter) {
  // A lead-in that cannot be read whole stays zero.
  std::vector<std::uint8_t> leadIn(kLeadInSize, 0);
  if (ReadFragmentLeadIn(indexPath, fragmentNo, leadIn, reporter) != 0) {
    output.Close();
    reporter.Message(msg::kRepairFailed);
    return TTailResult::Failed;
  }
  std::vector<std::uint8_t> trial(kPageSize, 0);
  const bool passed = MendPageTail(lastPage, leadIn, sectorsPerCluster, trial).Passed >= 0;
  if (!passed && unmended == TUnmendedTail::Untouched) return TTailResult::Unmended;
  if (!passed && unmended == TUnmendedTail::AsRead) trial = lastPage;
  if (!output.RewriteLast(trial)) {
    output.Close();
    reporter.Message(msg::kOutputWriteFailed + std::to_string(output.Pages() - 1));
    return TTailResult::Failed;
  }
  lastPage = std::move(trial);
  return passed ? TTailResult::Mended : TTailResult::Unmended;
}

}  // namespace kestrav
