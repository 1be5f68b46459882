// signURI: a document fetched from a location, signed in a working copy and
// its signature delivered to another location.
#pragma once

#include <functional>
#include <string>

namespace varnock {

// Signs the document: `sign` writes the detached signature of the content
// file to the signature file and answers "" or the refusal's text.
using TSignWorkingCopy =
    std::function<std::string(const std::string& AContentFile, const std::string& ASignatureFile)>;

// Copies `AURI` into a working file (with the header lines of `AURIHeaders`,
// name=value, one a line), signs it and copies the signature to `ASignURI`
// (with `ASignURIHeaders`). The working files are new files of mode 0600 in
// tempFolder's "VarnockURI", removed on every path with the folder when it
// is empty, and on SIGINT and SIGTERM where the host has that done
// (platform/sys/removed_on_signal.h). A refused signing raises the error of opening the missing
// signature file and delivers nothing.
void SignRemoteDocument(const std::string& AURI, const std::string& ASignURI,
                        const std::string& AURIHeaders, const std::string& ASignURIHeaders,
                        const TSignWorkingCopy& ASign);

}  // namespace varnock
