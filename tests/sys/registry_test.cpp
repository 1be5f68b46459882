// The registry over the profile databases: keys, values, case, types,
// buffers, access rights and bad handles.
#include "platform/sys/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/base/error_codes.h"
#include "platform/sys/last_error.h"
#include "tests/support/registry_fixtures.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace platform::sys;
using varnock::testing::FilesBelow;
using varnock::testing::QueriedValue;
using varnock::testing::Query;
using varnock::testing::SetBytes;
using varnock::testing::TempProfiles;

constexpr std::string_view kText("value\0", 6);

TEST(Registry, StoresAndReadsBackAValueInANewKey) {
  TempProfiles profiles;
  {
    UniqueKey key;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Tarnwell\\Varnock\\", KEY_ALL_ACCESS,
                             key.Receive(), &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    ASSERT_EQ(SetBytes(key.Get(), "name", REG_SZ, kText), ERROR_SUCCESS);
  }
  UniqueKey key;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Tarnwell\\Varnock", KEY_READ, key.Receive()),
            ERROR_SUCCESS);
  const auto value = Query(key.Get(), "name");
  ASSERT_TRUE(value);
  EXPECT_EQ(value->type, REG_SZ);
  EXPECT_EQ(value->data, kText);
  EXPECT_EQ(FilesBelow(profiles.UserFolder()), std::vector<std::string>{"registry.db"});
}

TEST(Registry, CreatesEveryMissingKeyAboveAndThenOpensIt) {
  TempProfiles profiles;
  {
    UniqueKey key;
    DWORD disposition = 0;
    ASSERT_EQ(
        RegCreateKeyEx(HKEY_CURRENT_USER, "a\\b\\c", KEY_ALL_ACCESS, key.Receive(), &disposition),
        ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  }
  for (const char* path : {"a", "a\\b", "a\\b\\c", "a\\b\\c\\", ""}) {
    UniqueKey key;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, path, KEY_READ, key.Receive()), ERROR_SUCCESS)
        << path;
  }
  UniqueKey again;
  DWORD disposition = 0;
  ASSERT_EQ(
      RegCreateKeyEx(HKEY_CURRENT_USER, "A\\B", KEY_ALL_ACCESS, again.Receive(), &disposition),
      ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
}

TEST(Registry, OpensKeysRelativeToAnOpenKey) {
  TempProfiles profiles;
  UniqueKey software;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software", KEY_ALL_ACCESS, software.Receive()),
            ERROR_SUCCESS);
  UniqueKey read_only;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software", KEY_READ, read_only.Receive()),
            ERROR_SUCCESS);
  {
    // Creation is judged by the hive, not by the access the parent was opened with.
    UniqueKey child;
    ASSERT_EQ(RegCreateKeyEx(read_only.Get(), "Child", KEY_ALL_ACCESS, child.Receive()),
              ERROR_SUCCESS);
    ASSERT_EQ(SetBytes(child.Get(), "", REG_SZ, kText), ERROR_SUCCESS);
  }
  UniqueKey child;
  ASSERT_EQ(RegOpenKeyEx(software.Get(), "child", KEY_READ, child.Receive()), ERROR_SUCCESS);
  const auto value = Query(child.Get(), "");
  ASSERT_TRUE(value);
  EXPECT_EQ(value->data, kText);
}

TEST(Registry, AMissingKeyIsNotFoundAndReadingCreatesNoFile) {
  TempProfiles profiles;
  UniqueKey key;
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software", KEY_READ, key.Receive()),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key.Get(), nullptr);
  EXPECT_EQ(Query(HKEY_CURRENT_USER, "name"), std::nullopt);
  EXPECT_TRUE(FilesBelow(profiles.Root().Path()).empty());

  UniqueKey created;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software", KEY_ALL_ACCESS, created.Receive()),
            ERROR_SUCCESS);
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Missing", KEY_READ, key.Receive()),
            ERROR_FILE_NOT_FOUND);
}

TEST(Registry, NamesCompareWithoutCase) {
  TempProfiles profiles;
  struct Case {
    const char* created;
    const char* looked_up;
  };
  const Case cases[] = {
      {"Software\\Tarnwell", "SOFTWARE\\tarnwell"},  // ASCII
      {"Настройки\\Ёлка", "нАСТРОЙКИ\\ёЛКА"},        // Cyrillic, Ё included
      {"Café", "CAFÉ"},                              // Latin-1
      {"Σοφία", "ΣΟΦΊΑ"},                            // Greek
  };
  for (const Case& test : cases) {
    {
      UniqueKey key;
      ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, test.created, KEY_ALL_ACCESS, key.Receive()),
                ERROR_SUCCESS);
      ASSERT_EQ(SetBytes(key.Get(), test.created, REG_SZ, kText), ERROR_SUCCESS);
    }
    UniqueKey key;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, test.looked_up, KEY_READ, key.Receive()),
              ERROR_SUCCESS)
        << test.looked_up;
    const auto value = Query(key.Get(), test.looked_up);
    ASSERT_TRUE(value) << test.looked_up;
    EXPECT_EQ(value->data, kText);
  }
  // Names that only look alike stay apart.
  UniqueKey key;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Tarnwel", KEY_READ, key.Receive()),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Настройки\\Елка", KEY_READ, key.Receive()),
            ERROR_FILE_NOT_FOUND);
}

TEST(Registry, EnumeratesNamesWithTheCaseTheyWereCreatedWith) {
  TempProfiles profiles;
  UniqueKey key;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Parent", KEY_ALL_ACCESS, key.Receive()),
            ERROR_SUCCESS);
  for (const char* child : {"Zeta", "alpha", "Ёж", "ALPHA\\Below"}) {
    UniqueKey created;
    ASSERT_EQ(RegCreateKeyEx(key.Get(), child, KEY_ALL_ACCESS, created.Receive()), ERROR_SUCCESS);
  }
  ASSERT_EQ(SetBytes(key.Get(), "MixedCase", REG_SZ, kText), ERROR_SUCCESS);
  ASSERT_EQ(SetBytes(key.Get(), "MIXEDCASE", REG_DWORD, "\1\0\0\0"), ERROR_SUCCESS);
  ASSERT_EQ(SetBytes(key.Get(), "", REG_EXPAND_SZ, kText), ERROR_SUCCESS);

  std::vector<std::string> subkeys;
  std::string name;
  for (DWORD i = 0; RegEnumKeyEx(key.Get(), i, &name) == ERROR_SUCCESS; ++i) {
    subkeys.push_back(name);
  }
  EXPECT_EQ(subkeys, (std::vector<std::string>{"alpha", "Zeta", "Ёж"}));
  EXPECT_EQ(RegEnumKeyEx(key.Get(), 3, &name), ERROR_NO_MORE_ITEMS);

  std::vector<std::pair<std::string, DWORD>> values;
  DWORD type = 0;
  for (DWORD i = 0; RegEnumValue(key.Get(), i, &name, &type) == ERROR_SUCCESS; ++i) {
    values.emplace_back(name, type);
  }
  EXPECT_EQ(values, (std::vector<std::pair<std::string, DWORD>>{{"", REG_EXPAND_SZ},
                                                                {"MixedCase", REG_DWORD}}));
  EXPECT_EQ(RegEnumValue(key.Get(), 2, &name, &type), ERROR_NO_MORE_ITEMS);

  UniqueKey values_only;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Parent", KEY_QUERY_VALUE, values_only.Receive()),
            ERROR_SUCCESS);
  EXPECT_EQ(RegEnumKeyEx(values_only.Get(), 0, &name), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegEnumValue(values_only.Get(), 0, &name, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(RegEnumKeyEx(HKEY_CURRENT_USER, 0, nullptr), ERROR_INVALID_PARAMETER);
}

TEST(Registry, ReplacingAValueUnderAnotherCaseKeepsOneValue) {
  TempProfiles profiles;
  ASSERT_EQ(SetBytes(HKEY_CURRENT_USER, "Setting", REG_SZ, "first"), ERROR_SUCCESS);
  ASSERT_EQ(SetBytes(HKEY_CURRENT_USER, "SETTING", REG_DWORD, std::string_view("\x07\0\0\0", 4)),
            ERROR_SUCCESS);
  const auto value = Query(HKEY_CURRENT_USER, "setting");
  ASSERT_TRUE(value);
  EXPECT_EQ(value->type, REG_DWORD);
  EXPECT_EQ(value->data, std::string_view("\x07\0\0\0", 4));
  ASSERT_EQ(RegDeleteValue(HKEY_CURRENT_USER, "Setting"), ERROR_SUCCESS);
  EXPECT_EQ(Query(HKEY_CURRENT_USER, "SETTING"), std::nullopt);
}

TEST(Registry, KeepsTypesAndBytes) {
  TempProfiles profiles;
  const QueriedValue values[] = {
      {REG_SZ, std::string("text\0", 5)},
      {REG_EXPAND_SZ, std::string("%HOME%\\x\0", 9)},
      {REG_DWORD, std::string("\x01\x02\x03\x04", 4)},
      {REG_BINARY, std::string("\0\xFF\0", 3)},  // zeros inside
      {REG_SZ, std::string()},                   // no bytes at all
  };
  for (std::size_t i = 0; i < std::size(values); ++i) {
    const std::string name = "v" + std::to_string(i);
    ASSERT_EQ(SetBytes(HKEY_CURRENT_USER, name, values[i].type, values[i].data), ERROR_SUCCESS);
  }
  for (std::size_t i = 0; i < std::size(values); ++i) {
    const auto value = Query(HKEY_CURRENT_USER, "v" + std::to_string(i));
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type, values[i].type);
    EXPECT_EQ(value->data, values[i].data);
  }
}

TEST(Registry, QueriesIntoBuffersAsThePlatformDoes) {
  TempProfiles profiles;
  ASSERT_EQ(SetBytes(HKEY_CURRENT_USER, "", REG_SZ, kText), ERROR_SUCCESS);

  DWORD type = 0;
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueEx(HKEY_CURRENT_USER, "", &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, kText.size());
  EXPECT_EQ(type, REG_SZ);

  BYTE small[5] = {};
  size = sizeof small;
  type = 0;
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueEx(HKEY_CURRENT_USER, "", &type, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
  EXPECT_EQ(size, kText.size());
  EXPECT_EQ(type, REG_SZ);

  BYTE exact[6] = {};
  size = sizeof exact;
  EXPECT_EQ(RegQueryValueEx(HKEY_CURRENT_USER, "", nullptr, exact, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::string_view(reinterpret_cast<char*>(exact), size), kText);

  EXPECT_EQ(RegQueryValueEx(HKEY_CURRENT_USER, "", nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueEx(HKEY_CURRENT_USER, "", nullptr, exact, nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegQueryValueEx(HKEY_CURRENT_USER, "missing", &type, exact, &size),
            ERROR_FILE_NOT_FOUND);
}

TEST(Registry, DeletesValues) {
  TempProfiles profiles;
  UniqueKey key;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "k", KEY_ALL_ACCESS, key.Receive()), ERROR_SUCCESS);
  ASSERT_EQ(SetBytes(key.Get(), "gone", REG_SZ, kText), ERROR_SUCCESS);
  ASSERT_EQ(SetBytes(key.Get(), "kept", REG_SZ, kText), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValue(key.Get(), "GONE"), ERROR_SUCCESS);
  EXPECT_EQ(Query(key.Get(), "gone"), std::nullopt);
  EXPECT_TRUE(Query(key.Get(), "kept"));
  EXPECT_EQ(RegDeleteValue(key.Get(), "gone"), ERROR_FILE_NOT_FOUND);
}

TEST(Registry, AccessIsThatOfTheHandle) {
  TempProfiles profiles;
  {
    UniqueKey key;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "k", KEY_ALL_ACCESS, key.Receive()), ERROR_SUCCESS);
    ASSERT_EQ(SetBytes(key.Get(), "v", REG_SZ, kText), ERROR_SUCCESS);
  }
  UniqueKey reader;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "k", KEY_READ, reader.Receive()), ERROR_SUCCESS);
  EXPECT_EQ(SetBytes(reader.Get(), "v", REG_SZ, "other"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValue(reader.Get(), "v"), ERROR_ACCESS_DENIED);
  UniqueKey writer;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "k", KEY_SET_VALUE, writer.Receive()), ERROR_SUCCESS);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueEx(writer.Get(), "v", nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
  EXPECT_EQ(SetBytes(writer.Get(), "v", REG_SZ, "other"), ERROR_SUCCESS);
  EXPECT_EQ(Query(reader.Get(), "v")->data, "other");
}

TEST(Registry, RejectsBadHandles) {
  TempProfiles profiles;
  const HKEY classes_root = reinterpret_cast<HKEY>(std::uintptr_t{0x80000000});
  HKEY key = nullptr;
  for (HKEY bad : {HKEY{nullptr}, classes_root}) {
    EXPECT_EQ(RegOpenKeyEx(bad, "", KEY_READ, &key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCreateKeyEx(bad, "k", KEY_ALL_ACCESS, &key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(SetBytes(bad, "v", REG_SZ, kText), ERROR_INVALID_HANDLE);
    EXPECT_EQ(Query(bad, "v"), std::nullopt);
    EXPECT_EQ(RegDeleteValue(bad, "v"), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(bad), ERROR_INVALID_HANDLE);
  }
  EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "", KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
}

TEST(Registry, JudgesKeyPathsAsThePlatformDoes) {
  TempProfiles profiles;
  const std::string longest_name(255, 'n');
  const std::string cyrillic_longest_name = [] {
    std::string name;
    for (int i = 0; i < 255; ++i) name += "ж";  // 255 characters, 510 bytes
    return name;
  }();
  std::string deepest;
  for (int i = 0; i < 512; ++i) deepest += "d\\";
  struct Case {
    std::string path;
    LONG expected;
    const char* reason;
  };
  const Case cases[] = {
      {"\\Software", ERROR_BAD_PATHNAME, "leading separator"},
      {"\\", ERROR_BAD_PATHNAME, "separator alone"},
      {"a\\\\b", ERROR_BAD_PATHNAME, "empty name inside"},
      {"a\\\\", ERROR_BAD_PATHNAME, "two trailing separators"},
      {"a\\", ERROR_SUCCESS, "one trailing separator"},
      {longest_name, ERROR_SUCCESS, "longest name"},
      {longest_name + "n", ERROR_INVALID_PARAMETER, "name too long"},
      {cyrillic_longest_name, ERROR_SUCCESS, "length counts characters"},
      {deepest, ERROR_SUCCESS, "deepest path"},
      {deepest + "d", ERROR_INVALID_PARAMETER, "path too deep"},
  };
  for (const Case& test : cases) {
    UniqueKey created;
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, test.path, KEY_ALL_ACCESS, created.Receive()),
              test.expected)
        << test.reason;
    UniqueKey opened;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, test.path, KEY_READ, opened.Receive()), test.expected)
        << test.reason;
  }
}

TEST(Registry, HostileNamesStayInsideTheHive) {
  TempProfiles profiles;
  const std::vector<std::string> names = {
      "..\\..\\..\\etc",
      "..",
      ".",
      "/",
      "../../../../tmp/escape",
      "/etc/passwd",
      std::string("a\0b", 3),
      std::string("\0", 1),
      "registry.db",
      "'; DROP TABLE registry_keys; --",
      "\xFF\xFE invalid UTF-8 \xC0\x80",
      "%s%n%x",
      std::string(255, '.'),
  };
  for (const std::string& name : names) {
    UniqueKey key;
    const LONG created = RegCreateKeyEx(HKEY_CURRENT_USER, name, KEY_ALL_ACCESS, key.Receive());
    if (created != ERROR_SUCCESS) {
      EXPECT_EQ(created, ERROR_BAD_PATHNAME) << name;  // paths that begin with "\" or hold "\\"
      continue;
    }
    EXPECT_EQ(SetBytes(key.Get(), name, REG_SZ, name), ERROR_SUCCESS) << name;
    EXPECT_EQ(SetBytes(HKEY_CURRENT_USER, name, REG_SZ, name), ERROR_SUCCESS) << name;
  }
  for (const std::string& name : names) {
    UniqueKey key;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, name, KEY_READ, key.Receive()) != ERROR_SUCCESS) continue;
    const auto value = Query(key.Get(), name);
    ASSERT_TRUE(value) << name;
    EXPECT_EQ(value->data, name);
    EXPECT_EQ(Query(HKEY_CURRENT_USER, name)->data, name);
  }
  // A zero byte is part of the name, not its end.
  UniqueKey key;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "a", KEY_READ, key.Receive()), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Query(HKEY_CURRENT_USER, "a"), std::nullopt);
  // Nothing but the hive itself appeared anywhere in the test's folders.
  EXPECT_EQ(FilesBelow(profiles.Root().Path()),
            (std::vector<std::string>{"user", "user/registry.db"}));
}

TEST(Registry, LongValueNamesAndDataAreBounded) {
  TempProfiles profiles;
  const std::string longest(16383, 'v');
  EXPECT_EQ(SetBytes(HKEY_CURRENT_USER, longest, REG_SZ, kText), ERROR_SUCCESS);
  EXPECT_TRUE(Query(HKEY_CURRENT_USER, longest));
  const std::string too_long = longest + "v";
  EXPECT_EQ(SetBytes(HKEY_CURRENT_USER, too_long, REG_SZ, kText), ERROR_INVALID_PARAMETER);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueEx(HKEY_CURRENT_USER, too_long, nullptr, nullptr, &size),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegDeleteValue(HKEY_CURRENT_USER, too_long), ERROR_INVALID_PARAMETER);

  const std::string big(1 << 20, 'x');
  EXPECT_EQ(SetBytes(HKEY_CURRENT_USER, "big", REG_BINARY, big), ERROR_SUCCESS);
  EXPECT_EQ(Query(HKEY_CURRENT_USER, "big")->data, big);
  EXPECT_EQ(RegSetValueEx(HKEY_CURRENT_USER, "null", REG_SZ, nullptr, 4), ERROR_INVALID_PARAMETER);
}

TEST(Registry, KeepsTheTwoHivesApart) {
  TempProfiles profiles;
  ASSERT_EQ(SetBytes(HKEY_CURRENT_USER, "v", REG_SZ, "user"), ERROR_SUCCESS);
  ASSERT_EQ(SetBytes(HKEY_LOCAL_MACHINE, "v", REG_SZ, "machine"), ERROR_SUCCESS);
  EXPECT_EQ(Query(HKEY_CURRENT_USER, "v")->data, "user");
  EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, "v")->data, "machine");
  EXPECT_TRUE(std::filesystem::exists(profiles.MachineFolder() + "/registry.db"));
}

TEST(Registry, TheMachineHiveIsReadableByEveryUserWhateverTheUmask) {
  TempProfiles profiles;
  const mode_t umask_before = ::umask(077);
  ASSERT_EQ(SetBytes(HKEY_LOCAL_MACHINE, "v", REG_SZ, "machine"), ERROR_SUCCESS);
  ::umask(umask_before);
  struct stat status {};
  ASSERT_EQ(::stat((profiles.MachineFolder() + "/registry.db").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644u);
  ASSERT_EQ(::stat(profiles.MachineFolder().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0055, 0055u) << "every user enters the machine profile";
}

// A machine profile that cannot be created: its folder would lie below a file.
TEST(Registry, AnUnwritableMachineProfileDeniesWritingButNotReading) {
  TempProfiles profiles;
  varnock::testing::WriteFile(profiles.Root() / "file", "");
  varnock::testing::ScopedEnvironment machine("VARNOCK_MACHINE_PROFILE",
                                              profiles.Root() / "file/machine");
  UniqueKey key;
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software", KEY_ALL_ACCESS, key.Receive()),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "", KEY_ALL_ACCESS, key.Receive()),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(SetBytes(HKEY_LOCAL_MACHINE, "v", REG_SZ, kText), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software", KEY_READ, key.Receive()),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, "v"), std::nullopt);
}

// Permissions do not hold back the superuser, so this case needs an ordinary one.
TEST(Registry, AReadOnlyMachineHiveCanBeReadButNotWritten) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not apply to the superuser";
  TempProfiles profiles;
  ASSERT_EQ(SetBytes(HKEY_LOCAL_MACHINE, "v", REG_SZ, kText), ERROR_SUCCESS);
  ASSERT_EQ(::chmod(profiles.MachineFolder().c_str(), 0555), 0);
  UniqueKey key;
  EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software", KEY_ALL_ACCESS, key.Receive()),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(SetBytes(HKEY_LOCAL_MACHINE, "v", REG_SZ, "other"), ERROR_ACCESS_DENIED);
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "", KEY_READ, key.Receive()), ERROR_SUCCESS);
  EXPECT_EQ(Query(key.Get(), "v")->data, kText);
}

TEST(Registry, AHiveThatIsNoDatabaseFailsWithoutHarm) {
  TempProfiles profiles;
  std::filesystem::create_directories(profiles.UserFolder());
  varnock::testing::WriteFile(profiles.UserFolder() + "/registry.db", std::string(4096, 'x'));
  UniqueKey key;
  EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "k", KEY_ALL_ACCESS, key.Receive()), ERROR_BADDB);
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "k", KEY_READ, key.Receive()), ERROR_BADDB);
  EXPECT_EQ(Query(HKEY_CURRENT_USER, "v"), std::nullopt);
}

}  // namespace
