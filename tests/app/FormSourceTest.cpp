// Choosing the source in the window: the drive list's words and the image
// question become the kind of source the scan reads.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/Form.h"
#include "platform/Messages.h"
#include "app/UiHost.h"
#include "support/DiskImages.h"
#include "volume/Drives.h"

namespace kestrav::test {
namespace {

// The form's drive query copies Drives while Form is being built, so a test that wants drives in
// the list must fill Drives first and then call NewForm again.
class FormSourceTest : public ::testing::Test {
 protected:
  std::vector<std::string> Drives;
  ScriptedHost Host;
  std::unique_ptr<Tfrmfindmdffile> Form;
  ScratchDir Dir{"FormSource"};

  void SetUp() override { NewForm(); }
  // Replaces the form but keeps Host, so dialogs and unused answers recorded for an earlier form
  // remain there.
  void NewForm() {
    Form = std::make_unique<Tfrmfindmdffile>(Host, [this](std::vector<std::string>& out) {
      out = Drives;
      return true;
    });
  }
  // Picks "img文件", answers the open dialog with `path` and the yes/no box
  // with `partition`.
  void ChooseImage(const std::string& path, bool partition) {
    // The image entry is the last item whatever the number of drives; the ASSERT confirms it
    // before the handler runs.
    Form->ComboBox1.SetItemIndex(static_cast<int>(Form->ComboBox1.Items().size()) - 1);
    ASSERT_EQ(Form->ComboBox1.Text(), msg::kImageItem);
    // The handler opens both dialogs itself, so their answers must be waiting before Run.
    Host.OpenAnswers.push_back(path);
    Host.YesNoAnswers.push_back(partition);
    Form->Run(&Tfrmfindmdffile::ComboBox1Select);
  }
  // Sets the text directly instead of an index, so a test can name a drive that is not in the
  // list.
  void ChooseDrive(const std::string& text) {
    Form->ComboBox1.SetText(text);
    Form->Run(&Tfrmfindmdffile::ComboBox1Select);
  }
};

TEST_F(FormSourceTest, PartitionImageAsksThenShowsItsFileSystem) {
  if (!HaveTools({"mkfs.vfat", "mkfs.ext2"})) GTEST_SKIP() << "tools missing";
  // A null label5 marks a file system that is refused for an image: the row then expects the error
  // message and a disabled Button2. The ext2 row takes that path here, although the same format is
  // accepted for a logical drive further down.
  const struct { const char* name; std::string command; const char* label5; } rows[] = {
      {"fat32", "mkfs.vfat -F 32 -s 1", "FAT32"},
      {"ext2", "mkfs.ext2 -q -F", nullptr},
  };
  for (const auto& r : rows) {
    NewForm();
    // Host outlives each form, so the record is emptied to let Shown[0] and Shown[1] be this row's
    // dialogs.
    Host.Shown.clear();
    const std::string path = Dir / (std::string(r.name) + ".img");
    // 40 << 20 is 40 MiB, or 81920 sectors of 512 bytes. With one sector per cluster, that leaves
    // more than the 65525 clusters FAT32 needs.
    ASSERT_TRUE(MakeSparseFile(path, 40 << 20));
    ASSERT_EQ(RunCommand(r.command + " " + ShellQuote(path) + " >/dev/null"), 0) << r.name;
    ChooseImage(path, true);
    EXPECT_EQ(Form->Label16.Caption(), "IMG") << r.name;
    EXPECT_EQ(Form->edtfilename.Text(), path) << r.name;
    ASSERT_GE(Host.Shown.size(), 2u);
    EXPECT_EQ(Host.Shown[0].Kind, "open");
    EXPECT_EQ(Host.Shown[0].Caption, "请选择img文件");
    EXPECT_EQ(Host.Shown[1].Kind, "yesno");
    EXPECT_EQ(Host.Shown[1].Caption, "数据文件类型选择");
    EXPECT_EQ(Host.Shown[1].Text, "此IMG文件是逻辑分区镜像请选是，是整个磁盘镜像请选否");
    EXPECT_EQ(Form->ChosenSourceKind, TSourceKind::PartitionImage) << r.name;
    if (r.label5) {
      EXPECT_EQ(Form->Label5.Caption(), r.label5) << r.name;
      EXPECT_TRUE(Form->Button2.Enabled()) << r.name;
      EXPECT_TRUE(Host.Messages().empty()) << r.name;
    } else {
      EXPECT_EQ(Host.Messages(), std::vector<std::string>{"error,不可识别的分区格式 "}) << r.name;
      EXPECT_FALSE(Form->Button2.Enabled()) << r.name;
    }
    const TScanSourceOptions source = Form->ScanSource();
    EXPECT_EQ(source.Kind, TSourceKind::PartitionImage) << r.name;
    EXPECT_TRUE(source.Named) << r.name;
    // An image is not a device: its path is in edtfilename, and DevicePath stays empty even though
    // the source counts as named.
    EXPECT_EQ(source.DevicePath, "") << r.name;
  }
}

TEST_F(FormSourceTest, CancelledDialogUsesTheEditsTextAndFailsToOpen) {
  Form->ComboBox1.SetText(msg::kImageItem);
  // nullopt stands for Cancel. The handler goes on with the edit's initial text "filename" as the
  // path, so the test relies on no file of that name in the working directory. No yes/no answer is
  // queued.
  Host.OpenAnswers.push_back(std::nullopt);
  Form->Run(&Tfrmfindmdffile::ComboBox1Select);
  EXPECT_EQ(Form->edtfilename.Text(), "filename");
  EXPECT_EQ(Host.Messages(), std::vector<std::string>{"error,打开失败"});
  EXPECT_FALSE(Form->Button2.Enabled());
  EXPECT_FALSE(Form->Volume.Source.IsOpen());
}

TEST_F(FormSourceTest, UnreadableBootSectorIsLoggedInTheMemo) {
  // 100 bytes are fewer than one 512-byte sector, so the file opens but its first read comes up
  // short. The failure goes to Memo1, not to a message box.
  ASSERT_TRUE(WriteBytes(Dir / "short.img", std::vector<std::uint8_t>(100, 1)));
  ChooseImage(Dir / "short.img", true);
  EXPECT_EQ(Form->Memo1.Lines(), std::vector<std::string>{"512error3sec0"});
  EXPECT_FALSE(Form->Button2.Enabled());
}

TEST_F(FormSourceTest, WholeDiskImageSetsFormatModeAndStartsTheScan) {
  ASSERT_TRUE(WriteBytes(Dir / "disk.img", std::vector<std::uint8_t>(1 << 20, 0)));
  // Presets a caption so that the check below can tell "left alone" from "cleared".
  Form->Label5.SetCaption("NTFS");
  ChooseImage(Dir / "disk.img", false);
  EXPECT_EQ(Form->ChosenSourceKind, TSourceKind::WholeDiskImage);
  EXPECT_EQ(Form->Volume.Source.Kind(), TSourceKind::WholeDiskImage);
  EXPECT_EQ(Form->ScanSource().Kind, TSourceKind::WholeDiskImage);
  EXPECT_TRUE(Form->RadioButton2.Checked());
  EXPECT_FALSE(Form->CheckBox2.Checked());
  EXPECT_FALSE(Form->CheckBox2.Enabled());
  EXPECT_TRUE(Form->Button2.Enabled());
  EXPECT_EQ(Form->Label16.Caption(), "IMG");
  EXPECT_EQ(Form->Label5.Caption(), "NTFS");  // left as it was
  // The scan started at once: it asked for the fragment file (cancelled here).
  ASSERT_EQ(Host.Shown.size(), 3u);
  EXPECT_EQ(Host.Shown[2].Kind, "save");
  EXPECT_EQ(Host.Shown[2].Caption, "保存MDF碎片信息,请确保空间足够");
}

// Image files stand in for partitions: their paths are put in the drive list, so choosing one
// takes the drive route rather than the image route.
TEST_F(FormSourceTest, LogicalDriveNamesItsFileSystemAndOpensNothing) {
  if (!HaveTools({"mkfs.vfat", "mkfs.ext2"})) GTEST_SKIP() << "tools missing";
  const struct { const char* name; std::string command; const char* label5; } rows[] = {
      {"fat32", "mkfs.vfat -F 32 -s 1", "FAT32"},
      {"ext2", "mkfs.ext2 -q -F", "EXT2"},
  };
  for (const auto& r : rows) {
    const std::string path = Dir / (std::string(r.name) + ".img");
    ASSERT_TRUE(MakeSparseFile(path, 40 << 20));
    ASSERT_EQ(RunCommand(r.command + " " + ShellQuote(path) + " >/dev/null"), 0) << r.name;
    Drives.push_back(path);
  }
  NewForm();
  // Two drives plus the image entry. Nothing has been chosen yet, so Button2 is still disabled.
  ASSERT_EQ(Form->ComboBox1.Items().size(), 3u);
  EXPECT_FALSE(Form->Button2.Enabled());
  // Stops before index 2, the image entry, which would open a dialog.
  for (int i = 0; i < 2; ++i) {
    Form->ComboBox1.SetItemIndex(i);
    Form->Run(&Tfrmfindmdffile::ComboBox1Select);
    EXPECT_EQ(Form->Label16.Caption(), "DRIVER");
    EXPECT_EQ(Form->Label5.Caption(), rows[i].label5);
    EXPECT_TRUE(Form->Button2.Enabled());
    // Choosing a drive reads its file system name but leaves the volume closed; the later scan
    // gets the path through DevicePath.
    EXPECT_FALSE(Form->Volume.Source.IsOpen());
    const TScanSourceOptions source = Form->ScanSource();
    EXPECT_EQ(source.Kind, TSourceKind::PartitionDevice);
    EXPECT_EQ(source.DevicePath, Drives[static_cast<std::size_t>(i)]);
  }
  // The caption was "EXT2" after the loop, so an empty one shows that an unreadable drive clears
  // it, without a message.
  ChooseDrive(Dir / "absent");
  EXPECT_EQ(Form->Label5.Caption(), "");
  EXPECT_TRUE(Host.Messages().empty());
}

// Only the window turns the drive list's words into a kind of source.
TEST_F(FormSourceTest, DriveListWordsBecomeAKindOfSource) {
  // The expected path comes from the function itself, so the row holds on machines with different
  // disks.
  const std::string firstDisk = WholeDiskPath(0);
  const struct {
    const char* name;
    const char* text;
    bool select;  // ComboBox1Select ran for the text
    TSourceKind kind;
    bool named;
    // The rows show the rules: blanks around a device name are trimmed, a missing disk keeps the
    // kind WholeDisk with an empty path, and a disk word without a number is taken unchanged as a
    // device name. Text that was set but never chosen leaves the default kind, yet counts as named
    // because it is not blank.
    std::string device;
  } rows[] = {
      {"a partition's device", " /dev/sdz9 ", true, TSourceKind::PartitionDevice, true, "/dev/sdz9"},
      {"the first whole disk", "磁盘0", true, TSourceKind::WholeDisk, true, firstDisk},
      {"a whole disk that does not exist", "磁盘99", true, TSourceKind::WholeDisk, true, ""},
      {"not a disk number", "磁盘x", true, TSourceKind::PartitionDevice, true, "磁盘x"},
      {"nothing named", "  ", false, TSourceKind::PartitionImage, false, ""},
      {"a text never chosen", "x", false, TSourceKind::PartitionImage, true, ""},
  };
  for (const auto& r : rows) {
    // A fresh form for each row, so the kind chosen by the previous row cannot carry over into the
    // rows that skip the handler.
    NewForm();
    if (r.select) {
      ChooseDrive(r.text);
    } else {
      Form->ComboBox1.SetText(r.text);
    }
    const TScanSourceOptions source = Form->ScanSource();
    EXPECT_EQ(source.Kind, r.kind) << r.name;
    EXPECT_EQ(source.Named, r.named) << r.name;
    EXPECT_EQ(source.DevicePath, r.device) << r.name;
  }
}

}  // namespace
}  // namespace kestrav::test
