/*
 * Hands row batches from one reader thread to one writer thread. All state is guarded by one
 * mutex, with one condition variable notified on each change. push waits while kBatchesAhead
 * batches are queued, and pop waits for a batch or the end.
 */
#include "copy_server/engine/RowPipe.h"

namespace copyengine {

bool RowPipe::push(std::vector<Row> batch) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_cancelled || m_batches.size() < kBatchesAhead; });
    if (m_cancelled)
        return false;
    m_batches.push_back(std::move(batch));
    m_changed.notify_all();
    return true;
}

void RowPipe::finish(std::exception_ptr error) {
    std::lock_guard lock(m_mutex);
    m_finished = true;
    m_error = std::move(error);
    m_changed.notify_all();
}

std::optional<std::vector<Row>> RowPipe::pop() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return !m_batches.empty() || m_finished; });
    if (!m_batches.empty()) {
        std::vector<Row> batch = std::move(m_batches.front());
        m_batches.pop_front();
        m_changed.notify_all();
        return batch;
    }
    // Reached only once the queue is empty, so the reader's failure comes after every batch it
    // pushed before finishing.
    if (m_error)
        std::rethrow_exception(m_error);
    return std::nullopt;
}

void RowPipe::cancel() {
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
    m_changed.notify_all();
}

}  // namespace copyengine
