// Batches of writes and spans of reads, per thread (store.h says what each
// gives its caller). A batch keeps the thread's copy of each file it wrote and
// the journal of its edits, made again on the file as it is at commit; a span
// keeps what each file held at its first read in the span.
//
// Internal to the store: the writer asks first whether a write belongs to the
// thread's batch.
#ifndef PELMARINST_SPANS_H
#define PELMARINST_SPANS_H

#include <functional>
#include <string>

#include "store.h"

namespace pinst {

// Called by Update before anything else: the file leaves the thread's span
// of reads, so that the thread reads its own write. When the thread has a
// batch open, the edit is made on the batch's copy and true is returned with
// *result what Update returns; false when the write goes to the disk.
bool WriteInBatch(const std::string &path, NewFile how, const std::function<bool(Document &)> &edit,
                  std::string *error, bool *result);

} // namespace pinst

#endif
