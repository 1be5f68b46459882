// Writing JSON texts.
#include "host/json_writer.h"

#include <cstdint>

namespace varnock::host {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the UTF-8 sequence at the start of `text` (RFC 3629: no
// overlong forms, no surrogates, nothing above U+10FFFF); 0 when none is
// there.
std::size_t SequenceLength(std::string_view text) {
  const auto octet = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = octet(0);
  std::size_t length = 0;
  std::uint8_t low = 0x80, high = 0xBF;  // the second octet's range
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length || octet(1) < low || octet(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (octet(i) < 0x80 || octet(i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

void JsonWriter::BeforeValue() {
  if (m_after_key) {
    m_after_key = false;
    return;
  }
  if (!m_has_value.empty()) {
    if (m_has_value.back()) m_text += ',';
    m_has_value.back() = true;
  }
}

void JsonWriter::Open(char bracket) {
  BeforeValue();
  m_text += bracket;
  m_has_value.push_back(false);
}

void JsonWriter::Close(char bracket) {
  m_text += bracket;
  m_has_value.pop_back();
}

void JsonWriter::BeginObject() {
  Open('{');
}
void JsonWriter::EndObject() {
  Close('}');
}
void JsonWriter::BeginArray() {
  Open('[');
}
void JsonWriter::EndArray() {
  Close(']');
}

void JsonWriter::Key(std::string_view key) {
  BeforeValue();
  Quoted(key);
  m_text += ':';
  m_after_key = true;
}

void JsonWriter::String(std::string_view text) {
  BeforeValue();
  Quoted(text);
}

void JsonWriter::Bool(bool value) {
  BeforeValue();
  m_text += value ? "true" : "false";
}

void JsonWriter::Null() {
  BeforeValue();
  m_text += "null";
}

void JsonWriter::Quoted(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  m_text += '"';
  while (!text.empty()) {
    const char c = text.front();
    const std::size_t length = SequenceLength(text);
    if (length == 0) {
      m_text += kReplacement;
      text.remove_prefix(1);
      continue;
    }
    if (c == '"' || c == '\\') {
      m_text += '\\';
      m_text += c;
    } else if (c == '\n') {
      m_text += "\\n";
    } else if (c == '\r') {
      m_text += "\\r";
    } else if (c == '\t') {
      m_text += "\\t";
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      m_text += "\\u00";
      m_text += kDigits[static_cast<unsigned char>(c) >> 4];
      m_text += kDigits[c & 0x0F];
    } else {
      m_text.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  m_text += '"';
}

}  // namespace varnock::host
