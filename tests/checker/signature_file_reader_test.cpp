// The signature file reader's armour rules and strict base64.
#include "checker/signature_file_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace varnock {
namespace {

TSignatureBytes Octets(const std::string& text) {
  return TSignatureBytes(text.begin(), text.end());
}

TEST(SignatureFileReader, FollowsTheArmourRules) {
  const std::string tail(300, 'x');
  const struct {
    const char* reason;
    std::string text;
    TSignatureBytes expected;
  } cases[] = {
      {"DER passes unchanged", std::string("\x30\x03\x02\x01\x05", 5),
       Octets(std::string("\x30\x03\x02\x01\x05", 5))},
      {"armour with CR LF", "----- BEGIN PKCS7 -----\r\nQUJD\r\nREVG\r\n----- END PKCS7 -----\r\n",
       Octets("ABCDEF")},
      {"armour with the space", "----- BEGIN SIGNATURE -----\r\nQUJD\r\nREVG\r\n----- END\r\n",
       Octets("ABCDEF")},
      {"padding", "----- BEGIN\r\nQUI=\r\n----- END", Octets("AB")},
      {"only the 255 characters from the end marker go",
       "----- BEGIN\r\nQUJD\r\n----- END" + std::string(246, 'y') + "REVG", Octets("ABCDEF")},
      {"an \"=\" inside the text", "----- BEGIN\r\nQQ==QUJD\r\n----- END\r\n", {}},
      {"a character outside the alphabet", "----- BEGIN\r\nQU*D\r\n----- END\r\n", {}},
      {"a length that is no multiple of 4", "----- BEGIN\r\nQUJDR\r\n----- END\r\n", {}},
      {"nothing between the lines", "----- BEGIN\r\n----- END\r\n", {}},
      {"LF line ends keep the lines", "----- BEGIN\nQUJD\n----- END\n", {}},
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(SignatureFromFileText(entry.text), entry.expected) << entry.reason;
  }
  // Without a space the markers are not seen: the text passes as it is.
  const std::string no_space = "-----BEGIN\r\nQUJD\r\n-----END\r\n";
  EXPECT_EQ(SignatureFromFileText(no_space), Octets(no_space));
  // One marker alone: the first line goes, the rest passes.
  EXPECT_EQ(SignatureFromFileText("----- BEGIN\r\nQUJD"), Octets("QUJD"));
  // The end marker alone: 255 characters from it go, then every CR LF.
  EXPECT_EQ(SignatureFromFileText("QUJD\r\n----- END" + tail),
            Octets("QUJD" + std::string(300 - (255 - 9), 'x')));
}

}  // namespace
}  // namespace varnock
