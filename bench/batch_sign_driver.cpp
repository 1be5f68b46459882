// Signs COUNT files of a folder through one signer object of the library,
// loaded and called as a host does (IDispatch, late-bound):
//   batch_sign_driver SIGNER FOLDER COUNT
// beforeBatchSigning once, batchSign of FOLDER/N.txt into FOLDER/N.sig for
// N from 0 to COUNT - 1, afterBatchSigning; stops at the first failure.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "host/automation_text.h"
#include "host/dispatch_call.h"
#include "host/failure.h"
#include "host/library_loader.h"

namespace {

using namespace varnock;
using namespace varnock::host;

std::string Call(IDispatch* object, const std::string& member,
                 std::vector<OwnedVariant> arguments) {
  const OwnedVariant result =
      InvokeMember(object, MemberId(object, member), DISPATCH_METHOD, arguments);
  return result.Get().vt == VT_EMPTY ? std::string() : ValueText(result.Get());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: batch_sign_driver SIGNER FOLDER COUNT\n";
    return 2;
  }
  const std::string signer_id = argv[1];
  const std::string folder = argv[2];
  const int count = std::atoi(argv[3]);
  try {
    const ServerLibrary library;
    const ComPtr<IDispatch> signer = library.CreateObject(library.FindClass("signer").clsid);
    std::vector<OwnedVariant> prepare;
    prepare.emplace_back(signer_id);
    prepare.emplace_back(false);
    std::string failure = Call(signer.Get(), "beforeBatchSigning", std::move(prepare));
    for (int number = 0; failure.empty() && number < count; ++number) {
      const std::string document = folder + "/" + std::to_string(number) + ".txt";
      std::vector<OwnedVariant> sign;
      sign.emplace_back(signer_id);
      sign.emplace_back(document);
      sign.emplace_back(folder + "/" + std::to_string(number) + ".sig");
      failure = Call(signer.Get(), "batchSign", std::move(sign));
    }
    std::vector<OwnedVariant> end;
    end.emplace_back(signer_id);
    Call(signer.Get(), "afterBatchSigning", std::move(end));
    if (!failure.empty()) {
      std::cerr << failure << '\n';
      return 1;
    }
  } catch (const Failure& failure) {
    std::cerr << failure.what() << '\n';
    return 1;
  }
  return 0;
}
