// The command lines, calls and exit codes of the everyday commands.
#include "host/everyday_command.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>

#include "host/automation_text.h"
#include "host/call_progress.h"
#include "host/dispatch_call.h"
#include "host/failure.h"
#include "platform/base/error_codes.h"
#include "platform/ole/automation.h"

namespace varnock::host {

CommandLine::CommandLine(std::string_view command, std::span<const std::string> arguments,
                         std::span<const Option> options)
    : m_command(command) {
  bool options_ended = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    if (options_ended || word == "-" || !word.starts_with('-')) {
      m_files.push_back(word);
      continue;
    }
    if (word == "--") {
      options_ended = true;
      continue;
    }
    const std::size_t equals = word.starts_with("--") ? word.find('=') : std::string::npos;
    const std::string name = word.substr(0, equals);
    const auto known = std::ranges::find(options, name, &Option::name);
    if (known == options.end()) {
      throw UsageError(m_command + " has no option " + name);
    }
    std::string value;
    if (known->takes_value) {
      if (equals != std::string::npos) {
        value = word.substr(equals + 1);
      } else if (++i < arguments.size()) {
        value = arguments[i];
      } else {
        throw UsageError(name + " needs a value");
      }
    } else if (equals != std::string::npos) {
      throw UsageError(name + " takes no value");
    }
    std::vector<std::string>& values = m_values[name];
    if (!values.empty() && !known->repeatable) throw UsageError(name + " is given twice");
    values.push_back(std::move(value));
  }
}

std::optional<std::string> CommandLine::Value(std::string_view option) const {
  const auto found = m_values.find(option);
  if (found == m_values.end()) return std::nullopt;
  return found->second.front();
}

std::vector<std::string> CommandLine::Values(std::string_view option) const {
  const auto found = m_values.find(option);
  return found == m_values.end() ? std::vector<std::string>() : found->second;
}

void CommandLine::ExpectFiles(std::size_t min, std::size_t max, std::string_view what) const {
  if (m_files.size() < min || m_files.size() > max) {
    throw UsageError(m_command + " takes " + std::string(what));
  }
}

void CommandLine::Exclusive(std::string_view option, std::string_view other) const {
  if (Has(option) && Has(other)) {
    throw UsageError(std::string(option) + " does not go with " + std::string(other));
  }
}

LibraryObject::LibraryObject(const ServerLibrary& library, std::string_view class_name)
    : m_object(library.CreateObject(library.FindClass(class_name).clsid)) {}

OwnedVariant LibraryObject::Call(const std::string& member,
                                 std::span<const OwnedVariant> arguments) const {
  const DISPID id = MemberId(m_object.Get(), member);
  const CallProgress progress;
  return InvokeMember(m_object.Get(), id, DISPATCH_METHOD, arguments);
}

std::string LibraryObject::CallForText(const std::string& member,
                                       std::span<const OwnedVariant> arguments) const {
  const OwnedVariant result = Call(member, arguments);
  return result.Get().vt == VT_EMPTY ? std::string() : ValueText(result.Get());
}

int RunOperation(const std::function<int()>& work) {
  try {
    return work();
  } catch (const UsageError&) {
    throw;
  } catch (const Failure& failure) {
    failure.Print(std::cerr);
  } catch (const std::exception& error) {
    std::cerr << "varnock: " << error.what() << '\n';
  }
  return kExitOperational;
}

int CallForExitCode(std::string_view class_name, const std::string& member,
                    std::span<const OwnedVariant> arguments,
                    bool (*is_verdict)(std::string_view answer)) {
  const ServerLibrary library;
  const std::string answer = LibraryObject(library, class_name).CallForText(member, arguments);
  if (answer.empty()) return kExitSuccess;
  PrintAnswer(answer);
  return is_verdict != nullptr && is_verdict(answer) ? kExitNegative : kExitOperational;
}

bool StartsWithAny(std::string_view answer, std::span<const std::string_view> texts) {
  return std::ranges::any_of(texts,
                             [&](std::string_view text) { return answer.starts_with(text); });
}

std::string ReadWholeFile(const std::string& path, const std::string& source) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  if (!(file && text << file.rdbuf()) || file.bad()) {
    throw Failure(source, "cannot read the file \"" + path + "\"",
                  HresultFromWin32(ERROR_READ_FAULT));
  }
  return text.str();
}

void PrintAnswer(std::string_view answer, std::string_view file) {
  if (!file.empty()) std::cerr << file << ": ";
  std::cerr << answer << '\n';
}

}  // namespace varnock::host
