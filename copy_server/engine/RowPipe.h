#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <vector>

#include "copy_server/engine/MirrorTable.h"

namespace copyengine {

// Rows handed from the thread that reads the ERP to the thread that writes
// them, a batch at a time and only a few batches ahead, so that memory stays
// flat however long the listing is.
class RowPipe {
public:
    // The reader's side: false once the writer has given up.
    bool push(std::vector<Row> batch);
    // No more batches; `error` is the reader's failure, raised to the writer
    // after the batches before it.
    void finish(std::exception_ptr error = nullptr);

    // The writer's side: the next batch, nothing at the end; raises the
    // reader's failure.
    std::optional<std::vector<Row>> pop();
    // The writer stops: the reader's next push returns false.
    void cancel();

private:
    static constexpr std::size_t kBatchesAhead = 4;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<Row>> m_batches;
    bool m_finished = false;
    bool m_cancelled = false;
    std::exception_ptr m_error;
};

}  // namespace copyengine
