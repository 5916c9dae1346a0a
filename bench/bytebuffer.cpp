// ByteBuffer typed write + read of a game message against memcpy of the same bytes
// field by field into and out of a plain array (native order, no checks).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host/network/ByteBuffer.h"
#include "support/MedianRates.h"

namespace {

// One message: 16 records of typed fields and a name, then a 256-byte blob.
constexpr int kRecords = 16;
const std::string kName = "player-name-0123456789abcdef";  // 28 bytes
const std::vector<uint8_t> kBlob(256, 0x5A);
// The terms follow the field order of a record, with the last 2 + 28 being a length prefix and the
// name: 61 bytes. The 28 is not derived from kName, so changing the name means changing it here
// too.
constexpr size_t kRecordBytes = 4 + 2 + 8 + 4 + 8 + 1 + 4 + 2 + 28;
// 16 * 61 + 2 + 256 = 1234 bytes. The memcpy baseline allocates exactly this much and writes
// without bounds checks, so a field added there must be counted here or the writes run past the
// end.
constexpr size_t kMessageBytes = kRecords * kRecordBytes + 2 + 256;

void BM_ByteBufferWriteRead(benchmark::State& state) {
    for (auto _ : state) {
        Corvane::ByteBuffer out;
        for (int i = 0; i < kRecords; ++i) {
            out.WriteInt(i);
            out.WriteShort(static_cast<uint16_t>(i));
            // Widened before the shift, since shifting a 32-bit int by 40 is undefined; 15 << 40
            // still fits in 64 bits.
            out.WriteLong(int64_t{i} << 40);
            out.WriteFloat(1.5f * i);
            out.WriteDouble(2.5 * i);
            out.WriteByte(static_cast<uint8_t>(i));
            out.WriteUint(static_cast<uint32_t>(i) * 7u);
            out.WriteString(kName);
        }
        out.WriteBytes(kBlob);
        Corvane::ByteBuffer in(out.ToBytes());
        int64_t sum = 0;
        // Fields carry no names here, so the reads must repeat the order and types of the writes.
        for (int i = 0; i < kRecords; ++i) {
            sum += in.ReadInt();
            sum += in.ReadShort();
            sum += in.ReadLong();
            sum += static_cast<int64_t>(in.ReadFloat());
            sum += static_cast<int64_t>(in.ReadDouble());
            sum += in.ReadByte();
            sum += in.ReadUint();
            sum += static_cast<int64_t>(in.ReadString().size());
        }
        sum += static_cast<int64_t>(in.ReadBytes().size());
        // Using the sum keeps the compiler from dropping the reads as dead code.
        benchmark::DoNotOptimize(sum);
    }
    // The message counts once per iteration although it is both written and read; the baseline
    // counts the same way, so the two rates compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMessageBytes));
}

// The number of bytes written follows from the deduced type of v, which is why callers cast to
// uint16_t or uint8_t.
template <class T>
void Put(std::vector<uint8_t>& buf, size_t& pos, T v) {
    std::memcpy(buf.data() + pos, &v, sizeof v);
    pos += sizeof v;
}
// T cannot be deduced and must match the type passed to Put. Copying avoids misaligned access: the
// first 64-bit field sits at offset 6.
template <class T>
T Get(const std::vector<uint8_t>& buf, size_t& pos) {
    T v;
    std::memcpy(&v, buf.data() + pos, sizeof v);
    pos += sizeof v;
    return v;
}

void BM_MemcpySameBytes(benchmark::State& state) {
    for (auto _ : state) {
        // Allocated inside the loop, so the baseline's timing includes its allocation and zero
        // fill.
        std::vector<uint8_t> out(kMessageBytes);
        size_t pos = 0;
        for (int i = 0; i < kRecords; ++i) {
            Put(out, pos, i);
            Put(out, pos, static_cast<uint16_t>(i));
            Put(out, pos, int64_t{i} << 40);
            Put(out, pos, 1.5f * i);
            Put(out, pos, 2.5 * i);
            Put(out, pos, static_cast<uint8_t>(i));
            Put(out, pos, static_cast<uint32_t>(i) * 7u);
            Put(out, pos, static_cast<uint16_t>(kName.size()));
            std::memcpy(out.data() + pos, kName.data(), kName.size());
            pos += kName.size();
        }
        Put(out, pos, static_cast<uint16_t>(kBlob.size()));
        std::memcpy(out.data() + pos, kBlob.data(), kBlob.size());
        benchmark::ClobberMemory();
        const std::vector<uint8_t> in(out);
        pos = 0;
        int64_t sum = 0;
        for (int i = 0; i < kRecords; ++i) {
            sum += Get<int32_t>(in, pos);
            sum += Get<uint16_t>(in, pos);
            sum += Get<int64_t>(in, pos);
            sum += static_cast<int64_t>(Get<float>(in, pos));
            sum += static_cast<int64_t>(Get<double>(in, pos));
            sum += Get<uint8_t>(in, pos);
            sum += Get<uint32_t>(in, pos);
            const uint16_t n = Get<uint16_t>(in, pos);
            // Builds an owned string instead of just skipping n bytes, so that cost is timed too.
            std::string name(reinterpret_cast<const char*>(in.data() + pos), n);
            pos += n;
            sum += static_cast<int64_t>(name.size());
        }
        const uint16_t n = Get<uint16_t>(in, pos);
        std::vector<uint8_t> blob(in.begin() + pos, in.begin() + pos + n);
        sum += static_cast<int64_t>(blob.size());
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMessageBytes));
}

BENCHMARK(BM_ByteBufferWriteRead)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_MemcpySameBytes)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    MedianRates reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double buffer = reporter.rates["BM_ByteBufferWriteRead"];
    const double copy = reporter.rates["BM_MemcpySameBytes"];
    // Requiring both rates to be positive also rules out dividing by zero. Higher is faster: 0.50
    // means the typed calls take twice as long as the baseline.
    if (buffer > 0 && copy > 0) {
        std::printf(
            "bytebuffer ratio (typed write+read / memcpy of the same bytes): %.2f (goal >= 0.5)\n",
            buffer / copy);
    }
    benchmark::Shutdown();
    return 0;
}
