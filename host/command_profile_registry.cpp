// varnock profile reg: reads, lists, sets and deletes values in the registry
// hives of the profiles, so that a person can see and change what hosts store.
#include <cctype>
#include <charconv>
#include <cstdint>
#include <iostream>
#include <string>
#include <string_view>

#include "host/command_group.h"
#include "host/failure.h"
#include "platform/base/ascii.h"
#include "platform/base/error_codes.h"
#include "platform/sys/registry.h"

namespace varnock::host {
namespace {

namespace sys = platform::sys;

sys::HKEY Hive(std::string_view word) {
  if (platform::base::AsciiEqualIgnoringCase(word, "HKCU") ||
      platform::base::AsciiEqualIgnoringCase(word, "HKEY_CURRENT_USER")) {
    return sys::HKEY_CURRENT_USER;
  }
  if (platform::base::AsciiEqualIgnoringCase(word, "HKLM") ||
      platform::base::AsciiEqualIgnoringCase(word, "HKEY_LOCAL_MACHINE")) {
    return sys::HKEY_LOCAL_MACHINE;
  }
  throw UsageError("the hive is HKCU or HKLM, not \"" + std::string(word) + "\"");
}

void CheckRegistry(LONG code) {
  if (code != ERROR_SUCCESS) throw Failure::FromCode(HresultFromWin32(static_cast<DWORD>(code)));
}

struct TypeName {
  DWORD type;
  std::string_view name;
};
constexpr TypeName kTypeNames[] = {
    {sys::REG_SZ, "REG_SZ"},
    {sys::REG_EXPAND_SZ, "REG_EXPAND_SZ"},
    {sys::REG_BINARY, "REG_BINARY"},
    {sys::REG_DWORD, "REG_DWORD"},
};

std::string NameOfType(DWORD type) {
  for (const TypeName& known : kTypeNames) {
    if (known.type == type) return std::string(known.name);
  }
  return "type " + std::to_string(type);
}

// A value's data as a person reads it: a text up to its first zero, a
// number in decimal, anything else as hexadecimal bytes.
std::string DataText(DWORD type, std::string_view data) {
  if (type == sys::REG_SZ || type == sys::REG_EXPAND_SZ) {
    return std::string(data.substr(0, data.find('\0')));
  }
  if (type == sys::REG_DWORD && data.size() == 4) {
    std::uint32_t number = 0;
    for (std::size_t i = 4; i-- > 0;) number = (number << 8) | static_cast<unsigned char>(data[i]);
    return std::to_string(number);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char byte : data) {
    if (!hex.empty()) hex += ' ';
    hex += kDigits[static_cast<unsigned char>(byte) >> 4];
    hex += kDigits[static_cast<unsigned char>(byte) & 0xF];
  }
  return hex;
}

// The value's data and type; raises Failure when there is no such value.
std::string QueryData(sys::HKEY key, const std::string& name, DWORD& type) {
  while (true) {
    DWORD size = 0;
    CheckRegistry(sys::RegQueryValueEx(key, name, &type, nullptr, &size));
    std::string data(size, '\0');
    const LONG code =
        sys::RegQueryValueEx(key, name, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    if (code == ERROR_MORE_DATA) continue;  // it grew in between
    CheckRegistry(code);
    data.resize(size);
    return data;
  }
}

void ListKey(sys::HKEY key) {
  std::string name;
  for (DWORD i = 0; sys::RegEnumKeyEx(key, i, &name) == ERROR_SUCCESS; ++i) {
    std::cout << name << "\\\n";
  }
  DWORD type = 0;
  for (DWORD i = 0; sys::RegEnumValue(key, i, &name, &type) == ERROR_SUCCESS; ++i) {
    const std::string data = QueryData(key, name, type);
    std::cout << (name.empty() ? "(default)" : name) << '\t' << NameOfType(type) << '\t'
              << DataText(type, data) << '\n';
  }
}

int Get(std::span<const std::string> arguments) {
  if (arguments.size() < 2 || arguments.size() > 3) {
    throw UsageError("reg get takes a hive, a key and perhaps a value name");
  }
  const sys::HKEY hive = Hive(arguments[0]);
  sys::UniqueKey key;
  CheckRegistry(sys::RegOpenKeyEx(hive, arguments[1], sys::KEY_READ, key.Receive()));
  if (arguments.size() == 2) {
    ListKey(key.Get());
    return 0;
  }
  DWORD type = 0;
  const std::string data = QueryData(key.Get(), arguments[2], type);
  std::cout << DataText(type, data) << '\n';
  return 0;
}

// The bytes stored for `text` as a value of `type`.
std::string ValueData(DWORD type, const std::string& text) {
  if (type != sys::REG_DWORD) return text + '\0';
  std::uint32_t number = 0;
  const bool hex = text.starts_with("0x") || text.starts_with("0X");
  const char* first = text.data() + (hex ? 2 : 0);
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(first, last, number, hex ? 16 : 10);
  if (first == last || error != std::errc() || end != last) {
    throw UsageError("a REG_DWORD value is a number from 0 to 4294967295, not \"" + text + "\"");
  }
  std::string data;
  for (int i = 0; i < 4; ++i) data += static_cast<char>((number >> (8 * i)) & 0xFF);
  return data;
}

int Set(std::span<const std::string> arguments) {
  if (arguments.size() < 4 || arguments.size() > 5) {
    throw UsageError("reg set takes a hive, a key, a value name, a value and perhaps a type");
  }
  const sys::HKEY hive = Hive(arguments[0]);
  DWORD type = sys::REG_SZ;
  if (arguments.size() == 5) {
    if (platform::base::AsciiEqualIgnoringCase(arguments[4], "REG_SZ")) {
      type = sys::REG_SZ;
    } else if (platform::base::AsciiEqualIgnoringCase(arguments[4], "REG_EXPAND_SZ")) {
      type = sys::REG_EXPAND_SZ;
    } else if (platform::base::AsciiEqualIgnoringCase(arguments[4], "REG_DWORD")) {
      type = sys::REG_DWORD;
    } else {
      throw UsageError("the type is REG_SZ, REG_EXPAND_SZ or REG_DWORD, not \"" + arguments[4] +
                       "\"");
    }
  }
  const std::string data = ValueData(type, arguments[3]);
  sys::UniqueKey key;
  CheckRegistry(sys::RegCreateKeyEx(hive, arguments[1], sys::KEY_ALL_ACCESS, key.Receive()));
  CheckRegistry(sys::RegSetValueEx(key.Get(), arguments[2], type,
                                   reinterpret_cast<const BYTE*>(data.data()),
                                   static_cast<DWORD>(data.size())));
  return 0;
}

int Delete(std::span<const std::string> arguments) {
  if (arguments.size() != 3) throw UsageError("reg delete takes a hive, a key and a value name");
  const sys::HKEY hive = Hive(arguments[0]);
  sys::UniqueKey key;
  CheckRegistry(sys::RegOpenKeyEx(hive, arguments[1], sys::KEY_SET_VALUE, key.Receive()));
  CheckRegistry(sys::RegDeleteValue(key.Get(), arguments[2]));
  return 0;
}

int RunProfileRegistry(std::span<const std::string> arguments) {
  if (arguments.empty()) throw UsageError("profile reg needs get, set or delete");
  const std::string& verb = arguments[0];
  if (verb == "get") return Get(arguments.subspan(1));
  if (verb == "set") return Set(arguments.subspan(1));
  if (verb == "delete") return Delete(arguments.subspan(1));
  throw UsageError("profile reg needs get, set or delete, not \"" + verb + "\"");
}

const CommandRegistration kRegistration{
    {"profile reg",
     "profile reg get HIVE KEY [NAME]\n"
     "                            prints a value of HKCU or HKLM; without NAME lists the\n"
     "                            key's subkeys (ending in \"\\\") and values (name, type, data)\n"
     "profile reg set HIVE KEY NAME VALUE [TYPE]\n"
     "                            stores a value, creating its keys; TYPE is REG_SZ (the\n"
     "                            default), REG_EXPAND_SZ or REG_DWORD\n"
     "profile reg delete HIVE KEY NAME\n"
     "                            removes a value",
     RunProfileRegistry}};

}  // namespace
}  // namespace varnock::host
