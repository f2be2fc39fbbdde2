// A window driven through the scripted host, and the steps a user takes to
// choose a source.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/Form.h"
#include "support/DiskImages.h"
#include "volume/VolumeReader.h"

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
    ASSERT_EQ(Form->ComboBox1.Text(), kImageItem);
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
  Prepared Prepare(const std::string& storeFolder = "") {
    Prepared p;
    Form->State.StoreFolder = storeFolder;
    p.Ok = Form->PrepareScanSource(p.ScanStep, p.StartSector, p.Total);
    return p;
  }

  std::vector<std::string> Messages() const { return Host.Messages(); }
};

}  // namespace kestrav::test
