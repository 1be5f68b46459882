// The helper's file and folder members, called on the loaded library as a
// host calls them: early-bound through Ihelper, late-bound by name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/errors.h"
#include "frame/ole_object.h"
#include "frame/streams.h"
#include "helper/helper_interface.h"
#include "platform/base/error_codes.h"
#include "platform/base/hex_code.h"
#include "platform/ole/automation.h"
#include "platform/ole/bstr_text.h"
#include "platform/ole/owned_bstr.h"
#include "tests/support/loaded_server.h"
#include "tests/support/private_tmpfs.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace varnock;
using varnock::testing::Exists;
using varnock::testing::FillUp;
using varnock::testing::FolderWithoutRights;
using varnock::testing::InPrivateTmpfs;
using varnock::testing::IsFolder;
using varnock::testing::LoadedServer;
using varnock::testing::ReadFile;
using varnock::testing::ScopedEnvironment;
using varnock::testing::TempFolder;
using varnock::testing::WriteFile;

// A helper object of the loaded library in fresh profile folders, with its
// members as plain calls that check the HRESULT.
class HelperFiles : public ::testing::Test {
 protected:
  // The three variables point into m_profile before the library is loaded and the helper is
  // created, so the user's real folders are not touched. Throwing without a helper keeps the test
  // bodies from calling through a null pointer.
  HelperFiles()
      : m_data_home("XDG_DATA_HOME", m_profile / "data"),
        m_home("HOME", m_profile / "home"),
        m_tmp("TMPDIR", m_profile.Path()) {
    m_helper = m_server.Create<Ihelper>(CLSID_helper, IID_Ihelper);
    if (!m_helper) throw std::runtime_error("no helper object");
  }

  std::string TempFolderOf(std::string_view name) {
    OwnedBstr argument(BstrFromAnsi(name)), res;
    EXPECT_EQ(m_helper->tempFolder(argument.Get(), res.Receive()), S_OK);
    return AnsiFromBstr(res.Get());
  }
  // A failure of the work itself comes back as text with S_OK, and an empty text means success.
  // This holds for the removing and copying members below too, so the tests compare the text.
  // tempFolder differs: it fails with an HRESULT.
  std::string CreateDirTree(std::string_view path) {
    OwnedBstr argument(BstrFromAnsi(path)), res;
    EXPECT_EQ(m_helper->createDirTree(argument.Get(), res.Receive()), S_OK);
    return AnsiFromBstr(res.Get());
  }
  std::string RemoveDirTree(std::string_view path) {
    OwnedBstr argument(BstrFromAnsi(path)), res;
    EXPECT_EQ(m_helper->removeDirTree(argument.Get(), res.Receive()), S_OK);
    return AnsiFromBstr(res.Get());
  }
  // is_dir decides how the destination is read: true makes it a folder that receives the files,
  // false the name of one file. It is converted because an Automation true is -1, not 1.
  std::string CopyFiles(std::string_view mask, std::string_view destination, bool is_dir) {
    OwnedBstr source(BstrFromAnsi(mask)), target(BstrFromAnsi(destination)), res;
    EXPECT_EQ(m_helper->copyFiles(source.Get(), target.Get(), ToVariantBool(is_dir), res.Receive()),
              S_OK);
    return AnsiFromBstr(res.Get());
  }
  std::string CopyDirs(std::string_view mask, std::string_view destination) {
    OwnedBstr source(BstrFromAnsi(mask)), target(BstrFromAnsi(destination)), res;
    EXPECT_EQ(m_helper->copyDirs(source.Get(), target.Get(), res.Receive()), S_OK);
    return AnsiFromBstr(res.Get());
  }
  bool FileExists(std::string_view path) {
    OwnedBstr argument(BstrFromAnsi(path));
    // Starting at VARIANT_TRUE makes a call that leaves the result unwritten visible in the cases
    // that expect false.
    VARIANT_BOOL res = VARIANT_TRUE;
    EXPECT_EQ(m_helper->fileExists(argument.Get(), &res), S_OK);
    return res == VARIANT_TRUE;
  }

  // The order of these fields matters. The folders come first because the environment entries are
  // built from their paths, and the helper comes last so that it is released before the server
  // goes.
  TempFolder m_profile;
  TempFolder m_work;
  ScopedEnvironment m_data_home;
  ScopedEnvironment m_home;
  ScopedEnvironment m_tmp;
  LoadedServer m_server;
  ComPtr<Ihelper> m_helper;
};

TEST_F(HelperFiles, TempFolderIsBelowTheLocalApplicationDataFolder) {
  const std::string data = m_profile / "data";
  // The backslash in the argument is taken as a separator: "a\b" becomes two folders, a and b
  // below it, and the answer is spelled with slashes.
  EXPECT_EQ(TempFolderOf("a\\b"), data + "/a/b");
  EXPECT_TRUE(IsFolder(data + "/a/b"));
  // An empty name is not the same as an omitted one. It gives the data folder itself with a
  // closing slash, while the late-bound call below without an argument gets the default.
  EXPECT_EQ(TempFolderOf(""), data + "/");

  // Shares the same object through IDispatch, so the early and late calls reach one helper.
  TOleObject late(ComPtr<IDispatch>::Share(m_helper.Get()));
  EXPECT_EQ(VariantText(late.Call("tempFolder").Get()), data + "/varnock")
      << "the default sub-folder";
  EXPECT_TRUE(IsFolder(data + "/varnock"));
  EXPECT_EQ(VariantText(late.Call("TEMPFOLDER", {"x"}).Get()), data + "/x") << "names ignore case";
}

TEST_F(HelperFiles, TempFolderThatCannotBeMadeIsAnAutomationError) {
  WriteFile(m_profile / "data", "a file where the folder should be");
  OwnedBstr argument(BstrFromAnsi("varnock")), res;
  // This member returns a path, so it cannot use its text for an error as createDirTree does. The
  // failure comes as an HRESULT with the details in the thread's error object, and the result
  // stays null.
  EXPECT_EQ(m_helper->tempFolder(argument.Get(), res.Receive()), E_UNEXPECTED);
  EXPECT_EQ(res.Get(), nullptr);
  ComPtr<IErrorInfo> info;
  // GetErrorInfo hands over the error object and clears it for the thread, so it is fetched once,
  // right after the failed call.
  ASSERT_EQ(GetErrorInfo(0, info.Receive()), S_OK);
  OwnedBstr description, source;
  info->GetDescription(description.Receive());
  info->GetSource(source.Receive());
  EXPECT_EQ(AnsiFromBstr(description.Get()), "I/O error 183");
  EXPECT_EQ(AnsiFromBstr(source.Get()), "Varnock.helper");

  TOleObject late(ComPtr<IDispatch>::Share(m_helper.Get()));
  // The late-bound call meets the same failure as an exception. Message, code and source must
  // equal what the early-bound caller read from the error object.
  try {
    late.Call("tempFolder");
    ADD_FAILURE() << "nothing raised";
  } catch (const EOleException& error) {
    EXPECT_EQ(error.Message(), "I/O error 183");
    EXPECT_EQ(error.ErrorCode(), E_UNEXPECTED);
    EXPECT_EQ(error.Source(), "Varnock.helper");
  }
}

TEST_F(HelperFiles, CreateDirTreeAnswersItsFailures) {
  // Three levels are made in one call, from a path that mixes both separators and ends in one.
  const std::string tree = m_work.Path() + "\\x\\y\\z\\";
  EXPECT_EQ(CreateDirTree(tree), "");
  EXPECT_TRUE(IsFolder(m_work / "x/y/z"));
  EXPECT_EQ(CreateDirTree(tree), "") << "a second time changes nothing";
  WriteFile(m_work / "file.txt", "x");
  // A plain file stands where a folder is needed. The text is the one tempFolder raises for the
  // same obstacle, but here it is the answer.
  EXPECT_EQ(CreateDirTree(m_work / "file.txt/sub"), "I/O error 183");
  EXPECT_FALSE(Exists(m_work / "file.txt/sub"));
}

TEST_F(HelperFiles, CreateDirTreeWithoutRightsIsFileAccessDenied) {
  const std::string locked = FolderWithoutRights(m_work);
  if (locked.empty()) GTEST_SKIP() << "no folder here refuses this process";
  // The process id makes the name differ between processes that run at the same time, so an
  // existing folder does not turn the call into a success.
  EXPECT_EQ(CreateDirTree(locked + "/varnock-" + std::to_string(::getpid()) + "/deeper"),
            "File access denied");
}

// The names in a folder, sorted, joined by blanks.
std::string NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator promises no order, so the names are sorted before they are joined into a
  // text that can be compared.
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : " ") + name;
  return joined;
}

TEST_F(HelperFiles, TheRootFolderIsNeverRemovedOrCopiedInto) {
  const std::string root_folder = m_work / "root";
  std::filesystem::create_directories(root_folder);
  // The child's calls below answer in its memory; text conversion is loaded
  // before the root changes.
  EXPECT_EQ(RemoveDirTree(m_work / "missing"), "");
  // Inside the callback "/" is the private file system mounted on root_folder, so a removal that
  // was not refused would empty only that. The callback gathers its results in one string, and the
  // comparison is made on it after the return.
  const auto answer = InPrivateTmpfs(root_folder, "4m", true, [&] {
    std::filesystem::create_directories("/home/user");
    std::filesystem::create_directories("/data/sub");
    std::filesystem::create_directories("/src/x");
    WriteFile("/file", "x");
    WriteFile("/src/a.txt", "a");
    WriteFile("/src/x/1.txt", "1");
    // A link to the root tests that the target of a path counts, not just its spelling.
    std::filesystem::create_directory_symlink("/", "/link");
    std::string report;
    // Writes one line of call, HRESULT and text. A refusal shows as 0 followed by the message,
    // since it is an answer and not a failed call.
    const auto note = [&](const std::string& call, HRESULT hr, const OwnedBstr& res) {
      report += call + " " + std::to_string(hr) + " " + AnsiFromBstr(res.Get()) + "\n";
    };
    // These spellings all lead to the root: empty, repeated or mixed separators, dots, a parent
    // step through a folder that exists and one that does not, and the link. "." and "link/" are
    // relative and count because the current folder is the root.
    for (const char* path :
         {"", "/", "\\", "//", "/.", ".", "/data/..", "/missing/..", "/link", "link/"}) {
      OwnedBstr argument(BstrFromAnsi(path)), res;
      note("remove " + std::string(path), m_helper->removeDirTree(argument.Get(), res.Receive()),
           res);
    }
    // The mask does match /src/a.txt, so a copy that was not refused would leave a.txt in the root
    // and show up in the listing below.
    for (const char* destination : {"", "/", "/link"}) {
      OwnedBstr mask(BstrFromAnsi("/src/*.txt")), target(BstrFromAnsi(destination)), res;
      note("copyFiles " + std::string(destination),
           m_helper->copyFiles(mask.Get(), target.Get(), VARIANT_TRUE, res.Receive()), res);
    }
    {
      // Here /src/x matches and would arrive as /x.
      OwnedBstr mask(BstrFromAnsi("/src/*")), target(BstrFromAnsi("")), res;
      note("copyDirs", m_helper->copyDirs(mask.Get(), target.Get(), res.Receive()), res);
    }
    // The five names that were there before must still be there, with no a.txt and no x beside
    // them.
    report += "left " + NamesIn("/") + "\n";
    // The counter-check: an ordinary folder with content is removed, so the refusals above do not
    // come from a call that refuses everything.
    OwnedBstr folder(BstrFromAnsi("/data")), res;
    note("remove /data", m_helper->removeDirTree(folder.Get(), res.Receive()), res);
    report += "left " + NamesIn("/") + "\n";
    return report;
  });
  if (!answer) GTEST_SKIP() << "no private mount namespace here";
  // The message quotes the path as the caller spelled it, so "/data/.." is not shown as "/".
  const auto refused = [](const std::string& path) {
    return "The path \"" + path + "\" is empty or the root folder; give a folder below the root";
  };
  EXPECT_EQ(*answer, "remove  0 " + refused("") + "\n" +          //
                         "remove / 0 " + refused("/") + "\n" +    //
                         "remove \\ 0 " + refused("\\") + "\n" +  //
                         "remove // 0 " + refused("//") + "\n" +  //
                         "remove /. 0 " + refused("/.") + "\n" +  //
                         "remove . 0 " + refused(".") + "\n" +    // the current folder is the root
                         "remove /data/.. 0 " + refused("/data/..") + "\n" +        //
                         "remove /missing/.. 0 " + refused("/missing/..") + "\n" +  //
                         "remove /link 0 " + refused("/link") + "\n" +     // a link to the root
                         "remove link/ 0 " + refused("link/") + "\n" +     //
                         "copyFiles  0 " + refused("") + "\n" +            //
                         "copyFiles / 0 " + refused("/") + "\n" +          //
                         "copyFiles /link 0 " + refused("/link") + "\n" +  //
                         "copyDirs 0 " + refused("") + "\n" +              //
                         "left data file home link src\n" +                //
                         "remove /data 0 \n" +  // a folder below the root still goes
                         "left file home link src\n");
}

TEST_F(HelperFiles, RegSetValueRaisesWhatTheDiskCannotHold) {
  const std::string disk = m_work / "disk";
  std::filesystem::create_directories(disk);
  // Both profiles lie on the small disk, so once it is full a write cannot get round the problem
  // by going to the user's hive.
  const ScopedEnvironment user("VARNOCK_USER_PROFILE", disk + "/user");
  const ScopedEnvironment machine("VARNOCK_MACHINE_PROFILE", disk + "/machine");
  const auto answer = InPrivateTmpfs(disk, "1m", false, [&] {
    const auto set = [&](std::string_view value) {
      OwnedBstr key(BstrFromAnsi("Group")), name(BstrFromAnsi("Name")), text(BstrFromAnsi(value));
      // regSetValue has no result text, so an error can reach the caller only through the HRESULT
      // and the error object.
      const HRESULT hr = m_helper->regSetValue(key.Get(), name.Get(), text.Get());
      OwnedBstr description, source;
      ComPtr<IErrorInfo> info;
      // The error object is read only after a failure. On success source and description stay
      // empty, which leaves the two blanks after 00000000 in the expected text.
      if (hr != S_OK && GetErrorInfo(0, info.Receive()) == S_OK) {
        info->GetDescription(description.Receive());
        info->GetSource(source.Receive());
      }
      return platform::base::HexCode(static_cast<std::uint32_t>(hr)) + " " +
             AnsiFromBstr(source.Get()) + " " + AnsiFromBstr(description.Get()) + "\n";
    };
    // The small value is written while there is room, which shows that the profile works before
    // the disk is filled.
    std::string report = set("small");
    FillUp(disk);
    // 64 * 1024 is 65536 bytes, too much for whatever room the filling leaves.
    report += set(std::string(std::size_t{64} * 1024, 'v'));
    return report;
  });
  if (!answer) GTEST_SKIP() << "no private mount namespace here";
  // 80070070 is the HRESULT form of the system code 0x70, decimal 112, for a full disk.
  EXPECT_EQ(*answer,
            "00000000  \n"
            "80070070 Varnock.helper There is not enough space on the disk\n");
}

TEST_F(HelperFiles, RemoveDirTreeStopsQuietlyAtAReadOnlyFile) {
  const std::string tree = m_work / "tree";
  std::filesystem::create_directories(tree + "/sub");
  WriteFile(tree + "/sub/a.txt", "x");
  // The file is made read-only by its mode below. On Linux that mode alone does not prevent
  // unlinking, which depends on the folder's rights, so the refusal has to come from the helper's
  // own check.
  WriteFile(tree + "/readonly.txt", "x");
  ::chmod((tree + "/readonly.txt").c_str(), 0444);
  // The answer is empty although the tree is still there, so a caller cannot tell from it that the
  // removal stopped. What was removed before the stop, here sub with its file, is not restored.
  EXPECT_EQ(RemoveDirTree(tree), "");
  EXPECT_TRUE(IsFolder(tree));
  EXPECT_FALSE(Exists(tree + "/sub"));

  ::chmod((tree + "/readonly.txt").c_str(), 0644);
  // With the file writable again the same tree goes completely, also when named with backslashes
  // and a closing one.
  EXPECT_EQ(RemoveDirTree(m_work.Path() + "\\tree\\"), "");
  EXPECT_FALSE(Exists(tree));
  EXPECT_EQ(RemoveDirTree(tree), "") << "nothing there is no error either";
}

// A source folder of text files, a hidden one, another extension and a
// folder whose name looks like a text file.
class HelperCopies : public HelperFiles {
 protected:
  // The base class has already made m_work when this runs. Creating folder.txt also creates src,
  // which the files below need.
  HelperCopies() {
    std::filesystem::create_directories(m_work / "src/folder.txt");
    WriteFile(m_work / "src/a.txt", "first");
    WriteFile(m_work / "src/B.TXT", "second");
    WriteFile(m_work / "src/.hidden.txt", "hidden");
    WriteFile(m_work / "src/c.dat", "other");
  }
};

TEST_F(HelperCopies, CopyFilesIntoAFolder) {
  // "*.txt" also matches B.TXT, as letter case is ignored. Of the five entries in src two are
  // copied, and the destination folder is made by the call.
  EXPECT_EQ(CopyFiles(m_work.Path() + "\\src\\*.txt", m_work / "dst", true), "");
  EXPECT_EQ(ReadFile(m_work / "dst/a.txt"), "first");
  EXPECT_EQ(ReadFile(m_work / "dst/B.TXT"), "second");
  EXPECT_FALSE(Exists(m_work / "dst/.hidden.txt")) << "hidden files stay";
  EXPECT_FALSE(Exists(m_work / "dst/c.dat"));
  EXPECT_FALSE(Exists(m_work / "dst/folder.txt")) << "folders are not files";

  EXPECT_EQ(CopyFiles(m_work / "src/*.txt", m_work.Path() + "\\slashes", true), "");
  // The second copy meets the files of the first and still answers an empty text, so existing
  // files are overwritten without complaint.
  EXPECT_EQ(CopyFiles(m_work / "src/*.txt", m_work / "slashes", true), "");
  EXPECT_EQ(ReadFile(m_work / "slashes/a.txt"), "first") << "either separator, one place";
}

TEST_F(HelperCopies, CopyFilesOntoOneFileKeepsTheLast) {
  // With false the last part of the destination is a file name, and only the folder one is
  // created. The matches are written to that file one after the other, so each replaces the one
  // before.
  EXPECT_EQ(CopyFiles(m_work / "src/*.txt", m_work / "one/one.txt", false), "");
  EXPECT_EQ(ReadFile(m_work / "one/one.txt"), "second") << "B.TXT comes after a.txt";
  EXPECT_FALSE(IsFolder(m_work / "one/one.txt"));

  TOleObject late(ComPtr<IDispatch>::Share(m_helper.Get()));
  EXPECT_EQ(VariantText(late.Call("copyFiles", {m_work / "src/a.txt", m_work / "late.txt"}).Get()),
            "")
      << "ADestIsDir defaults to false";
  EXPECT_EQ(ReadFile(m_work / "late.txt"), "first");
}

TEST_F(HelperCopies, CopyFilesMatchingNothingCreatesNothing) {
  // No match is not an error, and the destination folder is made only when there is something to
  // put in it. The same holds when the source folder is missing.
  EXPECT_EQ(CopyFiles(m_work / "src/*.none", m_work / "dst", true), "");
  EXPECT_FALSE(Exists(m_work / "dst"));
  EXPECT_EQ(CopyFiles(m_work / "missing/*.txt", m_work / "dst", true), "");
  EXPECT_FALSE(Exists(m_work / "dst"));
}

TEST_F(HelperCopies, CopyFilesStopsAtTheFirstFailure) {
  // The stream stays open to the end of the test. It denies nothing to others, yet its being open
  // for writing is enough to stop the copy. The files go in name order, so a.txt is already copied
  // when B.TXT fails.
  TFileStream busy(m_work / "src/B.TXT", FileMode::OpenReadWrite, ShareMode::DenyNone);
  EXPECT_EQ(CopyFiles(m_work / "src/*.txt", m_work / "dst", true),
            "Cannot open file \"" + m_work / "src/B.TXT" +
                "\". The process cannot access the file because it is being used by another "
                "process");
  EXPECT_EQ(ReadFile(m_work / "dst/a.txt"), "first") << "what was copied stays";

  WriteFile(m_work / "blocker", "x");
  // The source is fine here. The failure comes from making sub below a plain file, with the text
  // createDirTree gives in that case.
  EXPECT_EQ(CopyFiles(m_work / "src/a.txt", m_work / "blocker/sub", true), "I/O error 183")
      << "the destination folder cannot be made";
}

TEST_F(HelperFiles, CopyDirsCopiesTheDirectFilesOfEachSubFolder) {
  std::filesystem::create_directories(m_work / "src/x/deep");
  std::filesystem::create_directories(m_work / "src/.y");
  WriteFile(m_work / "src/top.txt", "top");
  WriteFile(m_work / "src/x/1.txt", "one");
  WriteFile(m_work / "src/x/deep/2.txt", "two");
  WriteFile(m_work / "src/.y/3", "three");
  // The mask meets top.txt, x and .y, and only the folders count. "*" also finds the folder's own
  // entry, as the fileExists cases below show, so src itself and its parent have to be left out.
  EXPECT_EQ(CopyDirs(m_work.Path() + "\\src\\*", m_work / "dst"), "");
  EXPECT_EQ(ReadFile(m_work / "dst/x/1.txt"), "one");
  // This differs from copyFiles, which leaves hidden files behind.
  EXPECT_EQ(ReadFile(m_work / "dst/.y/3"), "three") << "hidden folders are copied too";
  EXPECT_FALSE(Exists(m_work / "dst/x/deep")) << "only the direct files";
  EXPECT_FALSE(Exists(m_work / "dst/top.txt")) << "nothing of the folder itself";
  EXPECT_FALSE(Exists(m_work / "dst/src")) << "nothing of its parent";
}

TEST_F(HelperFiles, CopyDirsStopsAtTheFirstFolderThatFails) {
  std::filesystem::create_directories(m_work / "src/a");
  std::filesystem::create_directories(m_work / "src/b");
  WriteFile(m_work / "src/a/1.txt", "one");
  WriteFile(m_work / "src/b/2.txt", "two");
  // A stream that only reads and denies nothing still makes the file count as in use for copying.
  // It is held in this same process, although the message speaks of another one.
  TFileStream busy(m_work / "src/a/1.txt", FileMode::OpenRead, ShareMode::DenyNone);
  EXPECT_EQ(CopyDirs(m_work / "src/*", m_work / "dst"),
            "Cannot open file \"" + m_work / "src/a/1.txt" +
                "\". The process cannot access the file because it is being used by another "
                "process");
  // Folder a comes before b, so the failure in a ends the call before dst/b is created.
  EXPECT_FALSE(Exists(m_work / "dst/b")) << "later folders are not copied";
}

TEST_F(HelperFiles, FileExistsIsTrueOnlyForAFileFirst) {
  std::filesystem::create_directories(m_work / "dir");
  WriteFile(m_work / "dir/file.txt", "x");
  WriteFile(m_work / ".hidden", "x");
  const struct {
    std::string path;
    bool exists;
    const char* reason;
  } cases[] = {
      {m_work / "dir", false, "a folder"},
      {m_work / "dir/file.txt", true, "a file"},
      {m_work.Path() + "\\dir\\FILE.TXT", true, "either separator, letters without case"},
      {m_work / "dir/*.txt", true, "a pattern whose first match is a file"},
      {m_work / "dir/*", false, "the first match is the folder itself"},
      {m_work / ".hidden", true, "hidden files exist"},
      {m_work / "missing", false, "nothing there"},
      {m_work / "missing/x", false, "no such folder"},
      {"", false, "no path"},
  };
  // FileExists also expects S_OK, so a missing folder and an empty path must answer false without
  // being errors.
  for (const auto& c : cases) EXPECT_EQ(FileExists(c.path), c.exists) << c.reason;
}

}  // namespace
