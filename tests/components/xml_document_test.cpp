// The XML document component: loading, queries with the document's prefix
// bindings, element texts, and the files it must refuse.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "frame/errors.h"
#include "frame/ole_object.h"
#include "tests/support/temp_folder.h"

namespace varnock {
namespace {

using testing::TempFolder;

// Drives the object created as Microsoft.XMLDOM by member name, through Put, Get and Call, and
// unwraps the variants that come back. Each test writes XML text to a file in the fixture's
// temporary folder, loads it into a new document and then checks node counts, texts or a refusal.
// Most of the texts come from one trusted-list builder, so the cases differ mainly in how they
// declare and use prefixes. A query says something about a text only after its load succeeded,
// which is why the loads are asserted.
constexpr const char* kEtsi = "http://uri.etsi.org/02231/v2#";
// It binds ds on its own element, so it can be put in a list with any declaration. Its
// X509Certificate shares a local name with the list's own ones, which lets the counts show whether
// a query goes by namespace.
constexpr const char* kSignature =
    "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:KeyInfo><ds:X509Data>"
    "<ds:X509Certificate>U0lHTkFUVVJF</ds:X509Certificate></ds:X509Data></ds:KeyInfo>"
    "</ds:Signature>";

// Binary mode keeps the carriage returns that a test writes. The stream is a temporary, so the
// file is flushed and closed before the path is returned.
std::string WriteText(const TempFolder& folder, const std::string& name, const std::string& text) {
  const std::string path = folder / name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// A trusted list whose elements are written as `open`/`close` give them,
// e.g. "tsl:" for the prefix, "" for a default namespace.
std::string TrustedList(const std::string& declaration, const std::string& prefix) {
  // Content goes in unescaped, which is what lets calls nest elements inside one another.
  auto element = [&](const std::string& name, const std::string& content) {
    return "<" + prefix + name + ">" + content + "</" + prefix + name + ">";
  };
  // An empty declaration with the prefix "tsl:" gives a prefix that is used but not bound. The
  // spaces around the issue time and the CR LF in the first certificate are there for the text
  // checks.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + prefix + "TrustStatusList" +
         declaration + ">" +
         element("SchemeInformation",
                 element("ListIssueDateTime", " 2012-03-01T10:30:00 ") +
                     element("NextUpdate", "<" + prefix + "dateTime>2030-01-01T00:00:00</" +
                                               prefix + "dateTime>")) +
         element("X509Certificate", "QUJD\r\nREVG") + element("X509Certificate", "R0hJ") +
         kSignature + "</" + prefix + "TrustStatusList>";
}

class XmlDocument : public ::testing::Test {
 protected:
  TOleObject Document() const { return TOleObject(CreateOleObject("Microsoft.XMLDOM")); }
  // A new document that has loaded the text (false when it did not load).
  bool Load(TOleObject& document, const std::string& text) const {
    // With async off, load returns only when parsing is over, so its result tells whether the text
    // was accepted.
    document.Put("async", false);
    return VariantBool(document.Call("load", {WriteText(m_folder, "list.xml", text)}).Get());
  }
  std::int32_t Count(const TOleObject& document, const std::string& query) const {
    return VariantInt(
        TOleObject(VariantObject(document.Call("selectNodes", {query}).Get())).Get("length").Get());
  }
  TempFolder m_folder;
};

TEST_F(XmlDocument, AnswersTheQueriesOfATrustedList) {
  TOleObject document = Document();
  ASSERT_TRUE(Load(document, TrustedList(std::string(" xmlns:tsl=\"") + kEtsi + "\"", "tsl:")));
  EXPECT_FALSE(VariantBool(document.Get("async").Get()));
  const TOleObject issued(
      VariantObject(document
                        .Call("selectSingleNode",
                              {"tsl:TrustStatusList/tsl:SchemeInformation/tsl:ListIssueDateTime"})
                        .Get()));
  // The file has a space on each side of this time, and the text property drops both.
  EXPECT_EQ(VariantText(issued.Get("text").Get()), "2012-03-01T10:30:00");
  // NextUpdate's text is that of the element it wraps.
  const TOleObject next(VariantObject(
      document
          .Call("selectSingleNode", {"tsl:TrustStatusList/tsl:SchemeInformation/tsl:NextUpdate"})
          .Get()));
  EXPECT_EQ(VariantText(next.Get("text").Get()), "2030-01-01T00:00:00");
  const TOleObject list(
      VariantObject(document.Call("selectNodes", {"//tsl:X509Certificate"}).Get()));
  // Two, not three: the signature's certificate has the same local name but lies in the ds
  // namespace.
  ASSERT_EQ(VariantInt(list.Get("length").Get()), 2);
  // The file holds CR LF here. XML parsing turns each line end into a single LF.
  EXPECT_EQ(VariantText(TOleObject(VariantObject(list.Call("item", {0}).Get())).Get("text").Get()),
            "QUJD\nREVG");
  EXPECT_EQ(VariantText(TOleObject(VariantObject(list.Call("item", {1}).Get())).Get("text").Get()),
            "R0hJ");
  // An index equal to the length, or a negative one, gives a null object and does not raise.
  EXPECT_FALSE(VariantObject(list.Call("item", {2}).Get()));
  EXPECT_FALSE(VariantObject(list.Call("item", {-1}).Get()));
  EXPECT_FALSE(
      VariantObject(document.Call("selectSingleNode", {"tsl:TrustStatusList/tsl:Missing"}).Get()));
}

TEST_F(XmlDocument, ResolvesPrefixesThroughTheDocumentsBindings) {
  // The rows fix an order: a binding of tsl in the document wins, even to another namespace.
  // Without one, tsl in a query stands for the trusted-list namespace, whatever prefix the
  // document uses for it. Elements in no namespace or a different one are then not found.
  const struct {
    const char* reason;
    std::string text;
    std::string query;
    std::int32_t found;
  } cases[] = {
      {"tsl bound to the trusted-list namespace",
       TrustedList(std::string(" xmlns:tsl=\"") + kEtsi + "\"", "tsl:"), "//tsl:X509Certificate",
       2},
      {"tsl bound to another namespace", TrustedList(" xmlns:tsl=\"urn:other\"", "tsl:"),
       "//tsl:X509Certificate", 2},
      {"the trusted-list namespace as the default",
       TrustedList(std::string(" xmlns=\"") + kEtsi + "\"", ""), "//tsl:X509Certificate", 2},
      {"the trusted-list namespace under another prefix",
       TrustedList(std::string(" xmlns:t=\"") + kEtsi + "\"", "t:"), "//tsl:X509Certificate", 2},
      {"tsl written but never bound", TrustedList("", "tsl:"), "//tsl:X509Certificate", 2},
      {"the certificates in no namespace", TrustedList("", ""), "//tsl:X509Certificate", 0},
      {"the certificates in another namespace", TrustedList(" xmlns=\"urn:other\"", ""),
       "//tsl:X509Certificate", 0},
      {"another bound prefix", TrustedList(std::string(" xmlns:t=\"") + kEtsi + "\"", "t:"),
       "//t:X509Certificate", 2},
      {"the signature's own certificate", TrustedList("", "tsl:"), "//ds:X509Certificate", 1},
  };
  for (const auto& entry : cases) {
    // A new document for each row keeps one row's bindings from answering the next row's query.
    TOleObject document = Document();
    ASSERT_TRUE(Load(document, entry.text)) << entry.reason;
    EXPECT_EQ(Count(document, entry.query), entry.found) << entry.reason;
  }
}

TEST_F(XmlDocument, RaisesForQueriesItCannotAnswer) {
  TOleObject document = Document();
  ASSERT_TRUE(Load(document, TrustedList("", "tsl:")));
  // In turn: a prefix the document does not bind, a syntax error, and an expression that yields a
  // number where nodes are required.
  for (const char* query : {"//x:X509Certificate", "//tsl:[", "count(//*)"}) {
    EXPECT_THROW(document.Call("selectNodes", {query}), EOleException) << query;
  }
}

TEST_F(XmlDocument, RefusesFilesItMustNotLoad) {
  // The file really exists, so the entity rows below are not refused merely because their target
  // is missing.
  const std::string secret = WriteText(m_folder, "secret.txt", "SECRET");
  WriteText(m_folder, "external.dtd", "<!ATTLIST r a CDATA \"from-the-dtd\">");
  std::string laughs = "<!DOCTYPE r [<!ENTITY l0 \"ha\">";
  // Each level refers ten times to the one below, so l9 stands for 10^9 copies of "ha", two
  // billion characters, from a text of less than a kilobyte.
  for (int i = 1; i < 10; ++i) {
    std::string references;
    for (int k = 0; k < 10; ++k) references += "&l" + std::to_string(i - 1) + ";";
    laughs += "<!ENTITY l" + std::to_string(i) + " \"" + references + "\">";
  }
  laughs += "]><r>&l9;</r>";
  const struct {
    const char* reason;
    std::string text;
  } cases[] = {
      {"a billion laughs", laughs},
      {"an external entity naming a local file",
       "<!DOCTYPE r [<!ENTITY x SYSTEM \"" + secret + "\">]><r>&x;</r>"},
      {"an external parameter entity",
       "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + secret + "\"> %p;]><r/>"},
      {"a text node beyond the parser's limit", "<r>" + std::string(20u << 20, 'a') + "</r>"},
      {"a file beyond the document's limit", "<r>" + std::string(100u << 20, 'a') + "</r>"},
      {"not well-formed", "<r><a></r>"},
      {"empty", ""},
  };
  for (const auto& entry : cases) {
    TOleObject document = Document();
    EXPECT_FALSE(Load(document, entry.text)) << entry.reason;
    // A refused load leaves no partial content behind.
    EXPECT_EQ(VariantText(document.Get("text").Get()), "") << entry.reason;
  }
  // An external DTD is not read: its default attribute never appears.
  TOleObject document = Document();
  ASSERT_TRUE(Load(document, "<!DOCTYPE r SYSTEM \"" + (m_folder / "external.dtd") + "\"><r/>"));
  // Had the DTD been read, r would carry the default attribute a and the count would be 1.
  EXPECT_EQ(Count(document, "//r[@a]"), 0);
  // A missing file and an http URL are both reported as false, not raised.
  EXPECT_FALSE(VariantBool(document.Call("load", {m_folder / "missing.xml"}).Get()));
  EXPECT_FALSE(VariantBool(document.Call("load", {"http://127.0.0.1:1/list.xml"}).Get()));
}

}  // namespace
}  // namespace varnock
