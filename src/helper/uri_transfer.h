// Transfers between local files and HTTP servers: getString, putString,
// copyURI and the copy routine that signURI shares.
//
// A location is a local path (no "://" in it) or an "http" URL (the scheme
// exactly in lower case); any other scheme raises Exception naming it, before
// anything is opened.
#pragma once

#include <string>
#include <vector>

#include "net/uri.h"
#include "platform/ole/types.h"

namespace varnock {

// What a location is.
enum class TLocationKind { LocalPath, Http };

// A location judged once, and taken as judged by the transfers.
struct TLocation {
  TLocationKind Kind = TLocationKind::LocalPath;
  std::string Path;  // a local path, as given
  TURI URI;          // the pieces of an Http location
};

// `ALocation` judged; raises Exception for another scheme.
TLocation JudgeLocation(const std::string& ALocation);
// A file of this library's own, a local path whatever its text.
TLocation LocalLocation(const std::string& APath);

// Header lines written as name=value turned into name:value, in order; a
// line without "=" becomes a header without value, which is not sent.
std::vector<std::string> RequestHeaders(const std::vector<std::string>& ALines);

// getString: the file's or the response body's octets as text (whatever the
// status), a new BSTR the caller owns; a local file's is converted as it is
// read. A local file that is missing or cannot be read, or another scheme,
// gives "" (without a request). Raises the stream's errors, and
// std::bad_alloc when memory runs out or the text would have more octets
// than a BSTR holds characters.
BSTR ReadLocation(const std::string& APath);

// putString over HTTP: posts the text without a content type; raises the
// stream's errors.
void PostText(const std::string& AText, const TURI& AURL);

// Copies the source to the destination in blocks of 256 KiB. A local
// source is opened without sharing ("Cannot open file ..."); a local
// destination must have its folder, is refused as writing it in place would
// be (a read-only file, a file held elsewhere: "Cannot create file ...") and
// is written to a temporary sibling renamed over it only once the source was
// read whole; an HTTP destination is posted once the source was read whole, never
// on an error. The wait window shows while an HTTP source is read and while
// an HTTP destination is sent, and is gone when this returns or raises.
void TransferURI(const TLocation& ASource, const TLocation& ADestination,
                 const std::vector<std::string>& ASourceHeaders,
                 const std::vector<std::string>& ADestinationHeaders);

}  // namespace varnock
