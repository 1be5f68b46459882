// Deflate in blocks, one block per worker at a time; the caller reads the
// blocks, hands them out in order and collects their output in order.
#include "zip/block_deflate.h"

#include <sched.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "zip/compression_libraries.h"
#include "zip/libdeflate_codec.h"

namespace varnock::zip_internal {

namespace {

// What deflate can refer back to.
constexpr std::size_t kDictionarySize = 32 << 10;

struct Block {
  Block()
      : input(std::make_unique_for_overwrite<std::uint8_t[]>(kDictionarySize + kDeflateBlockSize)) {
  }

  std::span<std::uint8_t> Data() { return {input.get() + dictionary, size}; }

  // The dictionary (the end of the block before), then the block's data.
  std::unique_ptr<std::uint8_t[]> input;
  std::size_t dictionary = 0;
  std::size_t size = 0;
  bool last = false;
  std::vector<std::uint8_t> output;
  std::uint32_t crc = 0;
  std::exception_ptr error;
  bool done = false;  // output, crc and error are the block's
};

// Deflates the block with the stream of the thread that runs it, made on
// the thread's first block; a failure is kept in the block.
void Deflate(Block& block, int level, std::optional<RawDeflater>& deflater) {
  try {
    if (deflater) {
      deflater->Reset();
    } else {
      deflater.emplace(level);
    }
    if (block.dictionary != 0) deflater->SetDictionary({block.input.get(), block.dictionary});
    block.output.clear();
    block.crc = Crc32(0, block.Data());
    deflater->Compress(block.Data(),
                       block.last ? RawDeflater::Flush::Finish : RawDeflater::Flush::Sync,
                       [&block](std::span<const std::uint8_t> output) {
                         block.output.insert(block.output.end(), output.begin(), output.end());
                       });
  } catch (...) {
    block.error = std::current_exception();
  }
}

// The blocks in flight and the threads that deflate them; block n is
// blocks[n % size]. The threads are stopped and joined on destruction,
// whatever the caller is raising.
class Crew {
 public:
  Crew(int level, unsigned threads) : m_level(level), m_blocks(2 * std::max(threads, 1u)) {
    if (threads <= 1) return;
    m_threads.reserve(threads);
    try {
      for (unsigned i = 0; i < threads; ++i) m_threads.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      // Fewer threads, or none but the caller, still do the work.
    }
  }

  ~Crew() {
    {
      const std::lock_guard lock(m_mutex);
      m_stopping = true;
    }
    m_work.notify_all();
    for (std::thread& thread : m_threads) thread.join();
  }

  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;

  std::size_t InFlight() const { return m_blocks.size(); }
  // Only the caller touches a block that is not handed out.
  Block& At(std::uint64_t n) { return m_blocks[n % m_blocks.size()]; }

  // Block n, filled, goes to a thread (or is deflated here when there are none).
  void HandOut(std::uint64_t n) {
    if (m_threads.empty()) {
      Deflate(At(n), m_level, m_own_deflater);
      At(n).done = true;
      return;
    }
    {
      const std::lock_guard lock(m_mutex);
      m_handed_out = n + 1;
    }
    m_work.notify_one();
  }

  // Waits for block n, handed out, to be deflated.
  Block& Await(std::uint64_t n) {
    Block& block = At(n);
    std::unique_lock lock(m_mutex);
    m_finished.wait(lock, [&block] { return block.done; });
    block.done = false;
    return block;
  }

 private:
  void Work() {
    std::optional<RawDeflater> deflater;
    std::unique_lock lock(m_mutex);
    while (true) {
      m_work.wait(lock, [this] { return m_stopping || m_taken < m_handed_out; });
      if (m_stopping) return;
      Block& block = At(m_taken++);
      lock.unlock();
      Deflate(block, m_level, deflater);
      lock.lock();
      block.done = true;
      m_finished.notify_one();
    }
  }

  const int m_level;
  std::vector<Block> m_blocks;
  std::optional<RawDeflater> m_own_deflater;  // without threads
  std::mutex m_mutex;
  std::condition_variable m_work;
  std::condition_variable m_finished;
  std::uint64_t m_handed_out = 0;
  std::uint64_t m_taken = 0;
  bool m_stopping = false;
  std::vector<std::thread> m_threads;  // last: they use the rest
};

// Fills the block's data from the source; false once the source has ended.
bool Fill(Block& block, const ByteSource& read) {
  block.size = 0;
  const std::span<std::uint8_t> room(block.input.get() + block.dictionary, kDeflateBlockSize);
  while (block.size < room.size()) {
    const std::size_t got = read(room.subspan(block.size));
    if (got == 0) return false;
    block.size += got;
  }
  return true;
}

}  // namespace

unsigned AvailableCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    return static_cast<unsigned>(std::max(CPU_COUNT(&set), 1));
  }
  return std::max(std::thread::hardware_concurrency(), 1u);
}

DeflatedSource DeflateInBlocks(int level, unsigned threads, const ByteSource& read,
                               const ByteSink& sink) {
  Crew crew(level, threads);
  DeflatedSource total;
  std::uint64_t written = 0;
  const auto write_next = [&] {
    Block& block = crew.Await(written++);
    if (block.error) std::rethrow_exception(block.error);
    sink(block.output);
    total.crc = static_cast<std::uint32_t>(
        Zlib().crc32_combine(total.crc, block.crc, static_cast<z_off_t>(block.size)));
    total.size += block.size;
  };

  // Block n is handed out once block n + 1 is read, when it is known
  // whether n is the last.
  bool more = true;
  std::uint64_t n = 0;
  for (;; ++n) {
    if (n >= crew.InFlight()) write_next();
    Block& block = crew.At(n);
    block.dictionary = 0;
    if (n != 0) {
      const Block& before = crew.At(n - 1);
      block.dictionary = std::min(before.size, kDictionarySize);
      std::memcpy(block.input.get(),
                  before.input.get() + before.dictionary + before.size - block.dictionary,
                  block.dictionary);
    }
    block.size = 0;
    if (more) more = Fill(block, read);
    if (n != 0) {
      crew.At(n - 1).last = block.size == 0;
      crew.HandOut(n - 1);
    }
    if (block.size == 0) break;
  }
  while (written < n) write_next();
  return total;
}

}  // namespace varnock::zip_internal
