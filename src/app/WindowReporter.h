// The window as an engine's reporter: lines go to the command's memo,
// messages and questions through the UI host, progress to the gauge and the
// sector field, and pending events run between units of work.
#pragma once

#include "app/Form.h"
#include "browse/Database.h"
#include "browse/Export.h"
#include "scan/Scan.h"

namespace kestrav {

class TWindowReporter : public TExportReporter, public TScanReporter {
 public:
  // `memo`: the log memo of the command (Memo1 or Memo3), or null.
  TWindowReporter(Tfrmfindmdffile& form, TMemo* memo) : form_(form), memo_(memo) {}

  void Line(const std::string& text) override {
    if (memo_) memo_->Add(text);
  }
  void Message(const std::string& text) override { form_.Host.ShowMessage(text); }
  bool AskYesNo(const std::string& caption, const std::string& text) override {
    return form_.Host.AskYesNo(caption, text);
  }
  std::optional<std::string> AskText(const std::string& caption, const std::string& prompt,
                                     const std::string& defaultText) override {
    return form_.Host.InputQuery(caption, prompt, defaultText);
  }
  void Percent(int percent) override { form_.Gauge.SetProgress(percent); }
  void SectorCount(std::int64_t total) override { form_.Edit1.SetText(std::to_string(total)); }
  void SectorReached(std::int64_t sector) override;
  // A scan has begun: Button2 stays disabled until a source is chosen again.
  // The stop button appears over Button2 while the scan runs.
  void ScanBegins() override {
    form_.Button2.SetEnabled(false);
    form_.Button14.SetEnabled(true);
    form_.Button14.SetVisible(true);
  }
  bool StopRequested() override { return form_.ScanStopRequested; }
  void Yield() override { form_.ProcessMessages(); }
  // A system table walked whole: the rows count and the next-block button
  // as after any complete walk.
  void TableWalked() override;

 private:
  Tfrmfindmdffile& form_;
  TMemo* memo_;
  std::string sectorText_;        // the digits shown for shownSector_
  std::int64_t shownSector_ = -1;
  std::int64_t lastStep_ = 0;
};

}  // namespace kestrav
