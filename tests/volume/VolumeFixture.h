// The volume engine driven directly: a source opened as the front ends
// open it, prepared as the scan prepares it, with a reporter that records
// what the engine reports.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Messages.h"
#include "platform/Reporter.h"
#include "support/DiskImages.h"
#include "volume/Drives.h"
#include "volume/Volume.h"

namespace kestrav::test {

// Records lines, messages and the sector count; answers no question.
class RecordingReporter : public TReporter {
 public:
  std::vector<std::string> Lines;
  std::vector<std::string> Messages;
  std::int64_t Sectors = -1;  // the last SectorCount, -1 before one

  void Line(const std::string& text) override { Lines.push_back(text); }
  void Message(const std::string& text) override { Messages.push_back(text); }
  bool AskYesNo(const std::string&, const std::string&) override { return false; }
  std::optional<std::string> AskText(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  void SectorCount(std::int64_t total) override { Sectors = total; }
  void DiagnosticLog(const std::string&) override {}
};

class VolumeFixture : public ::testing::Test {
 protected:
  std::unique_ptr<TVolume> Volume = std::make_unique<TVolume>();
  RecordingReporter Reporter;
  // How the next Prepare reads the source: its kind and device as the
  // front end says, the scan's mode.
  TScanSourceOptions Options;

  // A fresh volume and reporter; the options back to their defaults.
  void NewVolume() {
    Volume = std::make_unique<TVolume>();
    Reporter = RecordingReporter();
    Options = TScanSourceOptions();
  }

  // A partition image, as the window's "yes" or the command line opens it:
  // false when it cannot be opened or names no known file system.
  bool OpenPartitionImage(const std::string& path) {
    Options.Kind = TSourceKind::PartitionImage;
    return Volume->OpenImage(path, Reporter) && Volume->ReadPartitionFileSystem(Reporter);
  }
  // A whole-disk image: opened, its file system not read.
  bool OpenWholeDiskImage(const std::string& path) {
    Options.Kind = TSourceKind::WholeDiskImage;
    if (!Volume->OpenImage(path, Reporter)) return false;
    Volume->Source.SetKind(TSourceKind::WholeDiskImage);
    return true;
  }
  // A partition's device (an image file stands in for it): named, its file
  // system detected; the scan opens it.
  void ChooseDevice(const std::string& path) {
    Options.Kind = TSourceKind::PartitionDevice;
    Options.DevicePath = path;
    Volume->ChooseDrive(path);
  }

  // The source prepared as the scan prepares it, the bitmap file going to
  // `storeFolder`.
  TPreparedSource Prepare(const std::string& storeFolder = "") {
    Options.BitmapPath = storeFolder + "bitmap";
    return Volume->PrepareScanSource(Options, Reporter);
  }

  // The allocation map's answer, its read errors recorded as lines.
  bool IsSectorInUse(std::int64_t sector) { return Volume->IsSectorInUse(sector, Reporter); }

  const std::vector<std::string>& Messages() const { return Reporter.Messages; }
};

}  // namespace kestrav::test
