// The task list and the signing of one document with a prepared task.
#include "signer/batch_signing.h"

#include <algorithm>
#include <optional>

#include "frame/folded_names.h"
#include "frame/replacing_file.h"
#include "platform/sys/final_path.h"
#include "signer/answer_text.h"
#include "signer/signature_builder.h"
#include "signer/signer_preparation.h"
#include "signer/time_stamp_client.h"

namespace varnock {

TBatchTasks::~TBatchTasks() {
  while (!m_entries.empty()) afterBatchSigning(std::string(m_entries.back().identifier));
}

std::string TBatchTasks::beforeBatchSigning(std::string_view ASigner, bool AValidate, bool AllCerts,
                                            std::string_view TTS) {
  afterBatchSigning(ASigner);
  TPreparedSigner prepared = PrepareSigner(ASigner, AValidate, AllCerts, TTS);
  if (prepared.Error.empty() && prepared.Task) {
    m_entries.push_back({std::string(ASigner), FoldCase(ASigner), std::move(prepared.Task)});
  }
  return prepared.Error;
}

std::string TBatchTasks::batchSign(std::string_view ASigner, const std::string& AFile,
                                   const std::string& ASigFile) {
  const std::u16string folded = FoldCase(ASigner);
  const auto entry = std::find_if(m_entries.begin(), m_entries.end(),
                                  [&](const TEntry& e) { return e.folded == folded; });
  if (entry == m_entries.end()) {
    return "С помощью вызова beforeBatchSigning не был подготовлен подписант " + Quoted(ASigner);
  }
  const TBatchTask& task = *entry->task;
  // Written there, the signature would replace the document it signs.
  if (platform::sys::IsSameFile(AFile, ASigFile)) return SameFileAnswer();
  std::optional<TDetachedSignature> signature = BuildFileSignature(AFile, task.FCerts, *task.FKey);
  if (!signature) return "Файл не найден: " + Quoted(AFile) + ".";
  if (!signature->Error.empty()) return signature->Error;
  if (!task.FTSSUrl.empty() && !AddTimeStamp(signature->Signature, task.FTSSUrl, false)) {
    return "Ошибка получения штампа времени " + Quoted(task.FTSSUrl) +
           " при подписании файла: " + Quoted(AFile) + ".";
  }
  WriteWholeFile(ASigFile, signature->Signature);
  return {};
}

void TBatchTasks::afterBatchSigning(std::string_view ASigner) {
  for (auto entry = m_entries.rbegin(); entry != m_entries.rend(); ++entry) {
    if (entry->identifier == ASigner) {
      m_entries.erase(std::next(entry).base());
      return;
    }
  }
}

}  // namespace varnock
