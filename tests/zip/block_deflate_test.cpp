// Deflate in blocks: one valid stream whatever the threads and the reads,
// smaller than blocks deflated without their dictionary, and every failure
// raised to the caller.
#include "zip/block_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frame/errors.h"

namespace varnock {
namespace {

using zip_internal::ByteSource;
using zip_internal::DeflateInBlocks;
using zip_internal::kDeflateBlockSize;

// Deflates generated data in blocks with various thread counts and read sizes, and checks that the
// result is a single raw deflate stream with the same bytes each time. The data is reproducible:
// the noise is seeded from the current length of the vector, so runs at different places differ
// but repeat from one test run to the next. A source hands the data out in pieces, a sink collects
// the output, and zlib inflates it again for comparison. Other tests compare the size with that of
// one undivided stream and let the source, the sink or the deflate fail.
void AppendNoise(std::vector<std::uint8_t>& bytes, std::size_t size) {
  std::uint32_t state = static_cast<std::uint32_t>(bytes.size());
  for (std::size_t i = 0; i < size; ++i) {
    // The arithmetic wraps at 32 bits. The top byte is used because the low bits of such a
    // generator repeat after short periods.
    state = state * 1103515245 + 12345;
    bytes.push_back(static_cast<std::uint8_t>(state >> 24));
  }
}

// Rows of text between runs of noise, as documents mix them.
std::vector<std::uint8_t> Mixed(std::size_t size) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(size + 3000);
  for (int row = 0; bytes.size() < size; ++row) {
    const std::string line = "row " + std::to_string(row) + " of the ledger\n";
    bytes.insert(bytes.end(), line.begin(), line.end());
    // Rows 99, 199 and so on are followed by a run of noise.
    if (row % 100 == 99) AppendNoise(bytes, 3000);
  }
  bytes.resize(size);
  return bytes;
}

// Hands out `data` at most `piece` bytes at a time.
ByteSource ReadingFrom(const std::vector<std::uint8_t>& data, std::size_t piece) {
  // The position lives inside the closure, while the data is only referenced and must outlive the
  // source.
  return [&data, piece, at = std::size_t{0}](std::span<std::uint8_t> room) mutable {
    // The smallest limit wins. With 2500 bytes, pieces of 1000 and ample room the calls return
    // 1000, 1000, 500 and then 0, which marks the end.
    const std::size_t got = std::min({room.size(), piece, data.size() - at});
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(at), got, room.begin());
    at += got;
    return got;
  };
}

std::vector<std::uint8_t> Deflated(const std::vector<std::uint8_t>& data, unsigned threads,
                                   std::size_t piece = SIZE_MAX) {
  std::vector<std::uint8_t> out;
  const zip_internal::DeflatedSource deflated = DeflateInBlocks(
      9, threads, ReadingFrom(data, piece),
      [&](std::span<const std::uint8_t> p) { out.insert(out.end(), p.begin(), p.end()); });
  EXPECT_EQ(deflated.size, data.size());
  // The checksum is that of the data before deflating, as a zip header needs it.
  EXPECT_EQ(deflated.crc, crc32(0, data.data(), static_cast<uInt>(data.size())));
  return out;
}

// zlib's raw inflate of the whole stream, which must end exactly at its end.
std::vector<std::uint8_t> Inflated(std::vector<std::uint8_t> deflated, std::size_t size) {
  std::vector<std::uint8_t> out(size + 1);
  // One byte more than expected, so that a stream that inflates to too much shows in total_out
  // instead of being cut to the right size.
  z_stream stream{};
  // Negative window bits select raw deflate, without the zlib header and checksum; 15 gives the
  // full 32 KiB window.
  EXPECT_EQ(inflateInit2(&stream, -15), Z_OK);
  stream.next_in = deflated.data();
  stream.avail_in = static_cast<uInt>(deflated.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
  // Input left over would mean that the stream ended early, for example at a block wrongly marked
  // as the last.
  EXPECT_EQ(stream.avail_in, 0u);
  out.resize(stream.total_out);
  inflateEnd(&stream);
  return out;
}

TEST(BlockDeflate, SizesAroundTheBlocksGiveOneStreamWhateverTheThreadsAndReads) {
  constexpr std::size_t kBlock = kDeflateBlockSize;
  for (const std::size_t size : {std::size_t{1}, kBlock - 1, kBlock, kBlock + 1, 3 * kBlock,
                                 3 * kBlock + 1, 4 * kBlock - 1}) {
    const std::vector<std::uint8_t> data = Mixed(size);
    const std::vector<std::uint8_t> alone = Deflated(data, 1);
    EXPECT_EQ(Inflated(alone, size), data) << size;
    // The cut follows the data, not the threads or the reads.
    EXPECT_EQ(Deflated(data, 3), alone) << size;
    EXPECT_EQ(Deflated(data, 2, 1000), alone) << size;
  }
}

TEST(BlockDeflate, AnEmptySourceGivesNothing) {
  const std::vector<std::uint8_t> empty;
  // Not even an empty final block is written, so this output is no deflate stream and is not
  // passed to Inflated.
  EXPECT_TRUE(Deflated(empty, 1).empty());
  EXPECT_TRUE(Deflated(empty, 4).empty());
}

TEST(BlockDeflate, EachBlockReachesBackIntoTheOneBeforeItAsOneStreamWould) {
  // 20 KiB of noise repeated: a block without its dictionary would pay for
  // the noise again.
  std::vector<std::uint8_t> noise;
  // 20480 bytes fit in the 32 KiB window, so each repeat can be copied from the one before it,
  // across a block boundary too.
  AppendNoise(noise, 20 << 10);
  std::vector<std::uint8_t> data;
  while (data.size() < 6 * kDeflateBlockSize) data.insert(data.end(), noise.begin(), noise.end());
  std::size_t one_stream = 0;
  zip_internal::RawDeflater(9).Compress(
      data, zip_internal::RawDeflater::Flush::Finish,
      [&](std::span<const std::uint8_t> p) { one_stream += p.size(); });
  const std::vector<std::uint8_t> deflated = Deflated(data, 3);
  // The slack is 96 bytes in all, while a single block that had to store the noise anew would cost
  // about 20 KiB.
  EXPECT_LE(deflated.size(), one_stream + 6 * 16);
  EXPECT_EQ(Inflated(deflated, data.size()), data);
}

std::string ThrownBy(unsigned threads, int level, const ByteSource& read,
                     const zip_internal::ByteSink& sink) {
  try {
    DeflateInBlocks(level, threads, read, sink);
  } catch (const Exception& error) {
    return error.Message();
  }
  // Matches none of the expected messages, so a call that raises nothing fails the comparison.
  return "(nothing raised)";
}

TEST(BlockDeflate, FailuresOfTheSourceTheSinkAndTheDeflateReachTheCaller) {
  const std::vector<std::uint8_t> data = Mixed(12 * kDeflateBlockSize);
  const auto ignore = [](std::span<const std::uint8_t>) {};
  // With one thread and with several, since a failure in a worker has to be carried over to the
  // calling thread.
  for (const unsigned threads : {1u, 4u}) {
    int reads = 0;
    const ByteSource reader = ReadingFrom(data, SIZE_MAX);
    EXPECT_EQ(ThrownBy(
                  threads, 9,
                  [&](std::span<std::uint8_t> room) {
                    // Nine reads succeed first, so the failure comes when blocks are already under
                    // way.
                    if (++reads == 10) throw Exception("Stream read error");
                    return reader(room);
                  },
                  ignore),
              "Stream read error")
        << threads;
    int writes = 0;
    EXPECT_EQ(ThrownBy(threads, 9, ReadingFrom(data, SIZE_MAX),
                       [&](std::span<const std::uint8_t>) {
                         if (++writes == 3) throw Exception("Stream write error");
                       }),
              "Stream write error")
        << threads;
    // zlib refuses the level: each thread's stream cannot be made.
    EXPECT_EQ(ThrownBy(threads, 42, ReadingFrom(data, SIZE_MAX), ignore), "Error") << threads;
  }
}

}  // namespace
}  // namespace varnock
