// testSign: a detached signature judged against its document, check by
// check, answering "" or the message of the first check that failed.
#pragma once

#include <string>

namespace varnock {

struct TSignatureChecks {
  std::string aKeyUsageIds;  // none required when empty
  bool ATestRevocations = true;
  bool ATestRoot = true;
  std::string tslFilePath;
  std::string crossCertsFilePath;
};

// Raises the stream errors of a signature file, or of a data file that the
// last check needs, that cannot be opened or read; every failed check is
// answered. The data file is read in blocks, never held whole.
std::string TestSign(const std::string& AFilePath, const std::string& ASigFilePath,
                     const TSignatureChecks& AChecks);

}  // namespace varnock
