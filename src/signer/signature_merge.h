// mergeDetachedSign: two detached signatures of one document joined into one
// message with the signers, certificates and CRLs of both.
#pragma once

#include <string>

namespace varnock {

// Appends the signers, certificates and CRLs of `AFile2` to the message of
// `AFile1` and writes the result whole to `AResultFile` (which may be either
// input: then that input is held without sharing from its reading to its
// replacement). Every signer of both files must carry the message digest of
// the first file's first signer. Answers "" or the refusal's text, with
// nothing written; raises the stream errors of a file that cannot be read
// or a result that cannot be created.
std::string MergeDetachedSignatures(const std::string& AResultFile, const std::string& AFile1,
                                    const std::string& AFile2);

}  // namespace varnock
