// What the everyday commands (sign, verify, stamp, encrypt, decrypt,
// request, install) share: their command lines, the library object whose
// members they call, and exit codes a script can trust:
//
//   0  success, or a valid signature
//   1  the verdict is negative: the member answered that the signature, the
//      chain or the key does not hold (which answers are verdicts each
//      command tells)
//   2  the command line was not understood (UsageError, as for every group)
//   3  an operational failure: any other answer of the member, an automation
//      error, a file that cannot be read
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/library_loader.h"
#include "platform/ole/com_ptr.h"
#include "platform/ole/interfaces.h"
#include "platform/ole/owned_variant.h"

namespace varnock::host {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitNegative = 1;
inline constexpr int kExitOperational = 3;

// An option a command takes: "--name", or a short "-o"; with a value, as
// the next word or after "=" in the same word.
struct Option {
  std::string_view name;
  bool takes_value = false;
  bool repeatable = false;
};

// A command line whose options may come before, between or after the
// files; "--" ends the options, "-" alone is a file. Throws UsageError for
// an option the command does not take, a missing value or an option given
// twice that is not repeatable.
class CommandLine {
 public:
  CommandLine(std::string_view command, std::span<const std::string> arguments,
              std::span<const Option> options);

  const std::vector<std::string>& files() const { return m_files; }
  bool Has(std::string_view option) const { return m_values.contains(option); }
  // The value of an option given once; none when it was not given.
  std::optional<std::string> Value(std::string_view option) const;
  // Every value of a repeatable option, in order.
  std::vector<std::string> Values(std::string_view option) const;

  // Throws UsageError unless there are from `min` to `max` files, saying
  // what they are (`what`, as the usage line names them).
  void ExpectFiles(std::size_t min, std::size_t max, std::string_view what) const;
  // Throws UsageError when `option` is given together with `other`.
  void Exclusive(std::string_view option, std::string_view other) const;

 private:
  std::string m_command;
  std::vector<std::string> m_files;
  std::map<std::string, std::vector<std::string>, std::less<>> m_values;
};

// An object of a class of the library, its members called late-bound by
// name as `varnock call` calls them, with the progress line of a long call.
class LibraryObject {
 public:
  LibraryObject(const ServerLibrary& library, std::string_view class_name);

  // Throws Failure with the callee's error.
  OwnedVariant Call(const std::string& member, std::span<const OwnedVariant> arguments) const;
  // The answer of a member whose result is a text.
  std::string CallForText(const std::string& member, std::span<const OwnedVariant> arguments) const;

 private:
  ComPtr<IDispatch> m_object;
};

// Runs a command's work: its exit code, or kExitOperational once a Failure
// or any other error (but a UsageError, which the dispatcher reports) has
// been printed on standard error.
int RunOperation(const std::function<int()>& work);

// Calls `member` of a new object of the library's class `class_name`, a
// member that answers nothing on success and otherwise says what failed:
// kExitSuccess, or the answer printed on standard error and kExitNegative
// for an answer `is_verdict` holds to be a verdict (none without it),
// kExitOperational for any other.
int CallForExitCode(std::string_view class_name, const std::string& member,
                    std::span<const OwnedVariant> arguments,
                    bool (*is_verdict)(std::string_view answer) = nullptr);

// True when the answer begins with one of the texts.
bool StartsWithAny(std::string_view answer, std::span<const std::string_view> texts);

// The whole content of a file. Throws Failure with `source` naming the file
// when it cannot be read.
std::string ReadWholeFile(const std::string& path, const std::string& source);

// Writes a member's answer on standard error as it came, a line feed after
// it, behind "FILE: " when a command works through several files.
void PrintAnswer(std::string_view answer, std::string_view file = {});

}  // namespace varnock::host
