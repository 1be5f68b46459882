// JSON text (RFC 8259) as the commands print it: one value on one line,
// texts escaped, control characters as \u escapes, and octets that are not
// UTF-8 replaced by U+FFFD so that the text is always valid UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace varnock::host {

// Builds one value: objects and arrays opened and closed in pairs, a key
// before each member of an object.
class JsonWriter {
 public:
  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  void Key(std::string_view key);
  void String(std::string_view text);
  void Bool(bool value);
  void Null();

  const std::string& Text() const { return m_text; }

 private:
  // A comma before every value of a container but its first.
  void BeforeValue();
  void Open(char bracket);
  void Close(char bracket);
  void Quoted(std::string_view text);

  std::string m_text;
  std::vector<bool> m_has_value;  // per open container
  bool m_after_key = false;
};

}  // namespace varnock::host
