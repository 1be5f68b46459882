// The release order of a prepared signer.
#include "signer/batch_task.h"

namespace varnock {

TBatchTask::~TBatchTask() {
  FKey.reset();
  while (!FCerts.empty()) FCerts.pop_back();
}

}  // namespace varnock
