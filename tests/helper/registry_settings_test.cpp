// The helper's registry settings: key paths, precedence of the two hives,
// the answers of regGetValue and the deletion by an empty value.
#include "helper/registry_settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frame/errors.h"
#include "platform/base/error_codes.h"
#include "platform/base/hex_code.h"
#include "platform/sys/registry.h"
#include "tests/support/private_tmpfs.h"
#include "tests/support/registry_fixtures.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace platform::sys;
using varnock::ReadRegistrySetting;
using varnock::WriteRegistrySetting;
using varnock::testing::FilesBelow;
using varnock::testing::FillUp;
using varnock::testing::InPrivateTmpfs;
using varnock::testing::Query;
using varnock::testing::ScopedEnvironment;
using varnock::testing::SetBytes;
using varnock::testing::TempProfiles;

// Stores a value through the platform, as another program would.
void Store(HKEY hive, const std::string& path, const std::string& name, DWORD type,
           std::string_view bytes) {
  // The assertions need a function returning void. A failed one leaves only this function, and the
  // test goes on to fail at its own expectation.
  UniqueKey key;
  ASSERT_EQ(RegCreateKeyEx(hive, path, KEY_ALL_ACCESS, key.Receive()), ERROR_SUCCESS);
  ASSERT_EQ(SetBytes(key.Get(), name, type, bytes), ERROR_SUCCESS);
}

// The data of a registry text includes its terminating zero. Adding it here by hand lets the size
// cases below also store texts without one.
std::string Text(std::string_view text) {
  return std::string(text) + '\0';
}

// The text a hive holds for a value, without its terminating zero; nothing
// when the key or the value is missing.
std::optional<std::string> Stored(HKEY hive, const std::string& path, const std::string& name) {
  UniqueKey key;
  if (RegOpenKeyEx(hive, path, KEY_READ, key.Receive()) != ERROR_SUCCESS) return std::nullopt;
  const auto value = Query(key.Get(), name);
  // A value of another type or without bytes also counts as nothing. The check for empty data
  // keeps size() - 1 below from wrapping round.
  if (!value || value->type != REG_SZ || value->data.empty()) return std::nullopt;
  // Removes the last byte, which is the zero in values written with one: the six bytes of "value"
  // and its zero give five characters.
  return value->data.substr(0, value->data.size() - 1);
}

// Makes the machine's profile impossible to create: its folder lies below a file.
class UnwritableMachine {
 public:
  // The initializer first writes the plain file and then points the variable below it. The
  // profiles must exist by then, so a test declares them before this object.
  explicit UnwritableMachine(const TempProfiles& profiles)
      : m_machine("VARNOCK_MACHINE_PROFILE", BelowAFile(profiles)) {}

 private:
  static std::string BelowAFile(const TempProfiles& profiles) {
    varnock::testing::WriteFile(profiles.Root() / "file", "");
    return profiles.Root() / "file/machine";
  }
  ScopedEnvironment m_machine;
};

std::string Repeat(std::string_view text, std::size_t count) {
  std::string repeated;
  for (std::size_t i = 0; i < count; ++i) repeated += text;
  return repeated;
}

// It ends in a backslash so that a key can be appended directly. One test below also uses it
// alone, where the closing backslash does no harm.
const std::string kBase = "Software\\Tarnwell\\Varnock\\";

TEST(RegistrySettings, EnrollVersionIsSevenWhateverIsStored) {
  TempProfiles profiles;
  Store(HKEY_CURRENT_USER, kBase + "Enroll", "version", REG_SZ, Text("9"));
  // The stored 9 proves that the registry is not asked for this pair. The match is exact in letter
  // case, unlike registry names, so "enroll" reaches the stored value although it names the same
  // key.
  EXPECT_EQ(ReadRegistrySetting("Enroll", "version", ""), "7");
  EXPECT_EQ(ReadRegistrySetting("Enroll", "version", "default"), "7");
  // Other spellings are ordinary settings, read from the registry.
  EXPECT_EQ(ReadRegistrySetting("enroll", "version", ""), "9");
  EXPECT_EQ(ReadRegistrySetting("Enroll", "Version", ""), "9");
  EXPECT_EQ(ReadRegistrySetting("ENROLL", "version", "none"), "9");
  // The leading backslash looks for Enroll directly below the hive, where nothing is stored, so
  // the default comes back.
  EXPECT_EQ(ReadRegistrySetting("\\Enroll", "version", "none"), "none");
}

TEST(RegistrySettings, AWriteGoesToTheMachineAndReadsBack) {
  TempProfiles profiles;
  // A text outside ASCII must survive the way into the hive and back unchanged.
  WriteRegistrySetting("Group", "Name", "Значение");
  EXPECT_EQ(Stored(HKEY_LOCAL_MACHINE, kBase + "Group", "Name"), "Значение");
  EXPECT_EQ(Stored(HKEY_CURRENT_USER, kBase + "Group", "Name"), std::nullopt);
  EXPECT_EQ(ReadRegistrySetting("Group", "Name", "default"), "Значение");
  EXPECT_EQ(ReadRegistrySetting("group", "NAME", "default"), "Значение");
  // Neither the write nor the reads, which look at the user's hive too, may create the user's
  // profile.
  EXPECT_FALSE(std::filesystem::exists(profiles.UserFolder()));
}

TEST(RegistrySettings, AWriteGoesToTheUserWhenTheMachineCannotBeWritten) {
  TempProfiles profiles;
  UnwritableMachine machine(profiles);
  // The caller is not told which hive took the value. The later read finds it because reading
  // looks at the user's key as well.
  WriteRegistrySetting("Group", "Name", "value");
  EXPECT_EQ(Stored(HKEY_CURRENT_USER, kBase + "Group", "Name"), "value");
  EXPECT_EQ(ReadRegistrySetting("Group", "Name", "default"), "value");
}

TEST(RegistrySettings, NothingIsWrittenWhenNoHiveCanBe) {
  TempProfiles profiles;
  UnwritableMachine machine(profiles);
  varnock::testing::WriteFile(profiles.Root() / "user", "");  // the user's profile is a file
  // With both profiles blocked the write returns without an exception and the value is lost. This
  // differs from a full disk, which is raised in the last test.
  WriteRegistrySetting("Group", "Name", "value");
  EXPECT_EQ(ReadRegistrySetting("Group", "Name", "default"), "default");
}

TEST(RegistrySettings, AnEmptyValueDeletes) {
  TempProfiles profiles;
  WriteRegistrySetting("Group", "Name", "value");
  WriteRegistrySetting("Group", "Other", "kept");
  // The empty text is not stored as a value: the read below gives the default, not "". The other
  // value under the same key stays.
  WriteRegistrySetting("Group", "Name", "");
  EXPECT_EQ(ReadRegistrySetting("Group", "Name", "default"), "default");
  EXPECT_EQ(ReadRegistrySetting("Group", "Other", "default"), "kept");
  WriteRegistrySetting("Group", "Name", "");    // already gone: no failure
  WriteRegistrySetting("Missing", "Name", "");  // creates the key, deletes nothing
  EXPECT_EQ(ReadRegistrySetting("Missing", "Name", "default"), "default");
}

TEST(RegistrySettings, ALeadingBackslashStartsAtTheHiveRoot) {
  TempProfiles profiles;
  // The two values share key and name and differ only in where the path starts, so a mix-up would
  // return the other text.
  Store(HKEY_CURRENT_USER, "Software\\Other", "Name", REG_SZ, Text("at the root"));
  Store(HKEY_CURRENT_USER, kBase + "Software\\Other", "Name", REG_SZ, Text("below the base"));
  EXPECT_EQ(ReadRegistrySetting("\\Software\\Other", "Name", ""), "at the root");
  EXPECT_EQ(ReadRegistrySetting("Software\\Other", "Name", ""), "below the base");

  WriteRegistrySetting("\\Software\\Written", "Name", "value");
  EXPECT_EQ(Stored(HKEY_LOCAL_MACHINE, "Software\\Written", "Name"), "value");
  // "\" alone is the root itself, and "" the base key.
  WriteRegistrySetting("\\", "AtRoot", "root");
  // An empty path opens the hive's root here, so the value lies directly in it and not in a key
  // with an empty name.
  EXPECT_EQ(Stored(HKEY_LOCAL_MACHINE, "", "AtRoot"), "root");
  WriteRegistrySetting("", "AtBase", "base");
  EXPECT_EQ(Stored(HKEY_LOCAL_MACHINE, kBase, "AtBase"), "base");
}

TEST(RegistrySettings, ARootKeyPathKeepsItsFirst1024Characters) {
  TempProfiles profiles;
  struct Case {
    std::string segment;      // nine characters, repeated to make the path
    std::string first_seven;  // 113 segments and these make 1024 characters
    const char* reason;
  };
  // One segment is nine characters, so 113 of them make 1017 and seven more make 1024. The cut
  // falls inside segment 114 and shortens its name by one letter. A Cyrillic segment takes 17
  // bytes, so a cut after 1024 bytes would fall in segment 61 instead.
  const Case cases[] = {
      {"abcdefgh\\", "abcdefg", "ASCII"},
      {"жжжжжжжж\\", "жжжжжжж", "characters, not bytes"},
  };
  for (const Case& test : cases) {
    const std::string kept = Repeat(test.segment, 113) + test.first_seven;
    // 400 segments give 3600 characters. The leading backslash is not counted, since 1024
    // characters after it remain.
    WriteRegistrySetting("\\" + Repeat(test.segment, 400), "Name", test.reason);
    EXPECT_EQ(Stored(HKEY_LOCAL_MACHINE, kept, "Name"), test.reason) << test.reason;
    EXPECT_EQ(ReadRegistrySetting("\\" + kept, "Name", ""), test.reason) << test.reason;
  }
  // Below the base key the path is not cut.
  const std::string long_key = Repeat("segment\\", 250) + "end";
  WriteRegistrySetting(long_key, "Name", "uncut");
  EXPECT_EQ(Stored(HKEY_LOCAL_MACHINE, kBase + long_key, "Name"), "uncut");
}

TEST(RegistrySettings, ReadsOnlyTextsThatFitTheBuffer) {
  TempProfiles profiles;
  struct Case {
    DWORD type;
    std::string stored;
    std::string expected;
    const char* reason;
  };
  // The limit is 262 bytes with the zero counted: 261 letters and the zero fit, 262 letters and
  // the zero make 263. Cyrillic letters take two bytes, so 130 of them with the zero are 261 and
  // 131 are 263. A text that is too long gives the default and is not cut. A text of no bytes is a
  // found value and gives "", not the default.
  const Case cases[] = {
      {REG_SZ, Text(Repeat("x", 261)), Repeat("x", 261), "261 characters and the zero fit"},
      {REG_SZ, Text(Repeat("x", 262)), "default", "262 characters do not"},
      {REG_SZ, Repeat("y", 262), Repeat("y", 262), "262 bytes without a zero fit"},
      {REG_SZ, Text(Repeat("ж", 130)), Repeat("ж", 130), "260 bytes of Cyrillic fit"},
      {REG_SZ, Text(Repeat("ж", 131)), "default", "262 bytes of Cyrillic do not"},
      {REG_EXPAND_SZ, Text("%HOME%\\dir"), "%HOME%\\dir", "expandable, as stored"},
      {REG_DWORD, std::string("\x07\0\0\0", 4), "default", "a number"},
      {REG_BINARY, Text("bytes"), "default", "binary"},
      {REG_SZ, Text("before") + "after", "before", "up to the first zero"},
      {REG_SZ, "", "", "no bytes"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string name = "v" + std::to_string(i);
    // Each case has its own value name, so no result can come from the case before it.
    Store(HKEY_CURRENT_USER, kBase + "Sizes", name, cases[i].type, cases[i].stored);
    EXPECT_EQ(ReadRegistrySetting("Sizes", name, "default"), cases[i].expected) << cases[i].reason;
  }
}

TEST(RegistrySettings, TheUsersKeyHidesTheMachines) {
  TempProfiles profiles;
  Store(HKEY_LOCAL_MACHINE, kBase + "Shared", "Name", REG_SZ, Text("machine"));
  Store(HKEY_LOCAL_MACHINE, kBase + "Shared", "OnlyMachine", REG_SZ, Text("machine"));
  // As long as the user's hive has no such key, the machine's value is read. Creating the key
  // below changes that for its other names as well.
  EXPECT_EQ(ReadRegistrySetting("Shared", "Name", "default"), "machine");
  Store(HKEY_CURRENT_USER, kBase + "Shared", "Name", REG_SZ, Text("user"));
  EXPECT_EQ(ReadRegistrySetting("Shared", "Name", "default"), "user");
  // The user's key alone is consulted, even for a value it lacks.
  EXPECT_EQ(ReadRegistrySetting("Shared", "OnlyMachine", "default"), "default");
  // A write still goes to the machine, so the user's key keeps hiding it.
  WriteRegistrySetting("Shared", "Name", "new");
  EXPECT_EQ(Stored(HKEY_LOCAL_MACHINE, kBase + "Shared", "Name"), "new");
  // The write succeeded, yet the caller still reads the old text. A setting changed this way has
  // no effect while the user's key exists.
  EXPECT_EQ(ReadRegistrySetting("Shared", "Name", "default"), "user");
}

TEST(RegistrySettings, HostileKeysAndNamesStayInsideTheHives) {
  TempProfiles profiles;
  const std::vector<std::string> texts = {
      "..\\..\\",
      "..\\..\\..\\..\\etc\\passwd",
      "/",
      "../../../tmp",
      std::string("a\0b", 3),
      std::string("\0", 1),
      std::string(300, 'n'),    // a key name over the platform's limit
      std::string(20000, 'v'),  // a value name over the platform's limit
      "\\\\server\\share",
      "\xFF\xFE",
  };
  // Ten texts give a hundred pairs, and each is written below the base key and from the hive root.
  // A pair may be stored or refused, but no call may throw.
  for (const std::string& key : texts) {
    for (const std::string& name : texts) {
      WriteRegistrySetting(key, name, "value");
      const std::string read = ReadRegistrySetting(key, name, "default");
      EXPECT_TRUE(read == "value" || read == "default");
      WriteRegistrySetting("\\" + key, name, "value");
      // Only the return matters here; the value read is not compared.
      ReadRegistrySetting("\\" + key, name, "default");
    }
  }
  // Dots and slashes are plain characters in these names and do not lead up the tree. A zero does
  // not end a name either: "a\0b" holds the value, while "a" below does not have it.
  EXPECT_EQ(ReadRegistrySetting("..\\..\\", "/", "default"), "value");
  EXPECT_EQ(ReadRegistrySetting(std::string("a\0b", 3), std::string("\0", 1), "default"), "value");
  EXPECT_EQ(ReadRegistrySetting("a", std::string("\0", 1), "default"), "default");
  // The database is the one file that exists afterwards. No name became a path on disk, and no
  // refused write made a user's profile.
  EXPECT_EQ(FilesBelow(profiles.Root().Path()),
            (std::vector<std::string>{"machine", "machine/registry.db"}));
}

// What a write answers: "stored", or the code and text of what it raised.
std::string Written(std::string_view key, std::string_view name, std::string_view value) {
  try {
    // Only EOleSysError is turned into text. Another exception leaves this function, so it cannot
    // pass for an expected answer.
    WriteRegistrySetting(key, name, value);
    return "stored";
  } catch (const varnock::EOleSysError& error) {
    // An HRESULT is signed and negative on failure, so it is made unsigned before it is written as
    // eight hex digits.
    return platform::base::HexCode(static_cast<std::uint32_t>(error.ErrorCode())) + " " +
           error.Message();
  }
}

TEST(RegistrySettings, AWriteTheDiskCannotHoldIsRaised) {
  TempProfiles profiles;
  const std::string value(std::size_t{64} * 1024, 'v');  // more than any page left free
  const auto answer = InPrivateTmpfs(profiles.Root().Path(), "1m", false, [&] {
    // Creates the database while there is room, so that the later failures concern writing and not
    // the creation of the profile.
    std::string report = Written("Group", "Old", "kept") + "\n";
    FillUp(profiles.Root().Path());
    // One failing write goes to an existing key and the next needs a new one; both must raise the
    // same error.
    report += Written("Group", "New", value) + "\n";
    report += Written("Other\\Key", "New", value) + "\n";
    report += ReadRegistrySetting("Group", "Old", "lost") + "\n";
    // Removing the file that filled the disk frees the room. The repeated write then succeeds, so
    // the failed ones have not left the database unusable.
    std::remove((profiles.Root() / "filler").c_str());
    report += Written("Group", "New", value) + "\n";
    // The value is read through Stored because ReadRegistrySetting would answer the default for a
    // text this long. The size is 65536, without the terminating zero.
    report += std::to_string(Stored(HKEY_LOCAL_MACHINE, kBase + "Group", "New")->size()) + "\n";
    return report;
  });
  if (!answer) GTEST_SKIP() << "no private mount namespace here";
  const std::string full = "80070070 There is not enough space on the disk";
  EXPECT_EQ(*answer, "stored\n" + full + "\n" + full + "\n" +
                         "kept\n"    // what was there stays
                         "stored\n"  // once there is room again
                         "65536\n");
}

}  // namespace
