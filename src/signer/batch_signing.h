// Batch signing: the signer object's prepared tasks, one per identifier,
// and the three steps that use them (beforeBatchSigning, batchSign,
// afterBatchSigning).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "signer/batch_task.h"

namespace varnock {

// The task list of one signer object, in the order of preparation. An
// identifier is kept exactly as it was prepared; batchSign finds it without
// regard to case, its removal needs the exact form.
class TBatchTasks {
 public:
  TBatchTasks() = default;
  TBatchTasks(const TBatchTasks&) = delete;
  TBatchTasks& operator=(const TBatchTasks&) = delete;
  // afterBatchSigning of every entry, from the last to the first.
  ~TBatchTasks();

  // beforeBatchSigning: drops the task of exactly `ASigner`, then prepares
  // a new one (PrepareSigner, `ASigner` as given). "" and the entry appended
  // when prepared, else the preparation's text and no task.
  std::string beforeBatchSigning(std::string_view ASigner, bool AValidate, bool AllCerts,
                                 std::string_view TTS);

  // batchSign: signs `AFile` into `ASigFile` with the first task whose
  // identifier equals `ASigner` without regard to case. Answers "" or the
  // message: no task, the signature path leading to the document itself
  // ("87", nothing written), the document missing, the builder's text, the
  // time stamp not obtained. Raises the stream errors of a document that cannot
  // be opened and of a signature file that cannot be created; the task
  // stays prepared whatever happens.
  std::string batchSign(std::string_view ASigner, const std::string& AFile,
                        const std::string& ASigFile);

  // afterBatchSigning: destroys the last task whose identifier is exactly
  // `ASigner`; nothing when there is none.
  void afterBatchSigning(std::string_view ASigner);

 private:
  struct TEntry {
    std::string identifier;
    // The identifier as batchSign compares it: letters without regard to
    // case (ASCII and Cyrillic), everything else exactly; folded once.
    std::u16string folded;
    std::unique_ptr<TBatchTask> task;
  };
  std::vector<TEntry> m_entries;
};

}  // namespace varnock
