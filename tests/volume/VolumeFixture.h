// A window driven through the scripted host, and the steps a user takes to
// choose a source.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/Form.h"
#include "app/WindowReporter.h"
#include "support/DiskImages.h"
#include "volume/Drives.h"
#include "volume/Volume.h"
#include "platform/Messages.h"

namespace kestrav::test {

class VolumeFixture : public ::testing::Test {
 protected:
  // Logical drives the window lists (image files stand in for devices).
  std::vector<std::string> Drives;
  ScriptedHost Host;
  std::unique_ptr<Tfrmfindmdffile> Form;

  void SetUp() override { NewForm(); }

  void NewForm() {
    Form = std::make_unique<Tfrmfindmdffile>(Host, [this](std::vector<std::string>& out) {
      out = Drives;
      return true;
    });
  }

  // Picks "img文件", answers the open dialog with `path` and the yes/no box
  // with `partition`.
  void ChooseImage(const std::string& path, bool partition) {
    Form->ComboBox1.SetItemIndex(static_cast<int>(Form->ComboBox1.Items().size()) - 1);
    ASSERT_EQ(Form->ComboBox1.Text(), msg::kImageItem);
    Host.OpenAnswers.push_back(path);
    Host.YesNoAnswers.push_back(partition);
    Form->Run(&Tfrmfindmdffile::ComboBox1Select);
  }

  // Picks a logical drive by its text.
  void ChooseDrive(const std::string& text) {
    Form->ComboBox1.SetText(text);
    Form->Run(&Tfrmfindmdffile::ComboBox1Select);
  }

  struct Prepared {
    bool Ok = false;
    std::uint8_t ScanStep = 0;
    std::int32_t StartSector = -1;
    std::int32_t Total = -1;
  };
  // The source prepared as the scan prepares it, from the window's
  // controls, the store's bitmap file going to `storeFolder`; the free
  // clusters option shown as the scan shows it afterwards.
  Prepared Prepare(const std::string& storeFolder = "") {
    TScanSourceOptions options;
    options.SourceName = Form->ComboBox1.Text();
    options.FormatMode = Form->RadioButton2.Checked();
    options.FreeClustersOnly = Form->CheckBox2.Checked();
    options.BitmapPath = storeFolder + "bitmap";
    TWindowReporter reporter(*Form, &Form->Memo1);
    const TPreparedSource prepared = Form->Volume.PrepareScanSource(options, reporter);
    Form->CheckBox2.SetChecked(prepared.FreeClustersOnly);
    Prepared p;
    p.Ok = prepared.Ok;
    p.ScanStep = prepared.ScanStep;
    p.StartSector = prepared.StartSector;
    if (prepared.Ok) p.Total = prepared.Total;
    return p;
  }

  // The free-cluster map's answer, its read errors logged in Memo1.
  bool IsSectorInUse(std::int64_t sector) {
    TWindowReporter reporter(*Form, &Form->Memo1);
    return Form->Volume.IsSectorInUse(sector, reporter);
  }
  std::int32_t BuildBitmapFile(const std::string& path) {
    TWindowReporter reporter(*Form, &Form->Memo1);
    return Form->Volume.BuildBitmapFile(path, reporter);
  }

  std::vector<std::string> Messages() const { return Host.Messages(); }
};

}  // namespace kestrav::test
