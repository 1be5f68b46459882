// A URL split into the pieces an HTTP request needs.
#pragma once

#include <cstdint>
#include <string>

namespace varnock {

struct TURI {
  std::string Protocol;  // the scheme as written
  std::string Host;      // without user information and port
  std::int32_t Port = 80;
  std::string User;
  std::string Password;
  std::string Path;  // from the first "/" after the authority, query included
};

// Fills `AURI` from `AURL`. Never fails: a text without "://" gives empty
// fields, port 80 and the whole text as the path; a port that is not a
// decimal integer gives 443 for "https" (in any case) and 80 otherwise. The
// text is taken whole, however long; the stream refuses what is too long.
void ParseURI(const std::string& AURL, TURI& AURI);

// The scheme is "https", in any case.
bool IsHttps(const std::string& AProtocol);

}  // namespace varnock
