// The decoder: a golden stream, the block delivery contract, every error code from a hand-made
// stream, and agreement with StormLib on generated and real data.
#include <gtest/gtest.h>

#include <cstring>

#include "archive/dcl_codes.h"
#include "archive/explode.h"
#include "tests/support/corpus.h"
#include "tests/support/hand_stream.h"
#include "tests/support/stormlib.h"
#include "tools/qpmake/implode.h"

namespace {

struct Capture {
    const std::vector<uint8_t>* in;
    size_t pos = 0;
    unsigned chunk = 2048;       // most bytes handed out per read
    std::vector<unsigned> requests;
    bool read_after_end = false;
    bool ended = false;
    std::vector<uint8_t> out;
    std::vector<uint16_t> blocks;
    ExplodeWork* work = nullptr;
    size_t stop_after = SIZE_MAX;  // blocks after which the sink sets the stop flag
};

unsigned capture_read(uint8_t* buffer, unsigned count, void* param) {
    auto* c = static_cast<Capture*>(param);
    if (c->ended) c->read_after_end = true;
    c->requests.push_back(count);
    size_t n = std::min<size_t>({count, c->chunk, c->in->size() - c->pos});
    if (n) std::memcpy(buffer, c->in->data() + c->pos, n);
    c->pos += n;
    if (n == 0) c->ended = true;
    return static_cast<unsigned>(n);
}

void capture_write(const uint8_t* block, uint16_t length, void* param) {
    auto* c = static_cast<Capture*>(param);
    c->out.insert(c->out.end(), block, block + length);
    c->blocks.push_back(length);
    if (c->blocks.size() >= c->stop_after) c->work->stop = true;
}

int run(const std::vector<uint8_t>& stream, Capture& c) {
    static ExplodeWork work;
    c.in = &stream;
    c.work = &work;
    return explode(capture_read, capture_write, &work, &c);
}


std::vector<uint8_t> far_match() {
    HandStream h;
    h.literal('A');
    h.match(3, 2);
    return h.end();
}

std::vector<uint8_t> bytes(std::initializer_list<int> v) {
    std::vector<uint8_t> out;
    for (int b : v) out.push_back(static_cast<uint8_t>(b));
    return out;
}

TEST(Explode, PublishedExampleDecodes) {
    Capture c;
    ASSERT_EQ(run(bytes({0x00, 0x04, 0x82, 0x24, 0x25, 0x8F, 0x80, 0x7F}), c), EXPLODE_OK);
    EXPECT_EQ(std::string(c.out.begin(), c.out.end()), "AIAIAIAIAIAIA");
}

// Output of any size arrives in 4,096-byte blocks and one last block with the rest, which is
// empty when the size is a multiple of 4,096.
TEST(Explode, DeliversWholeBlocksThenTheRest) {
    for (size_t size : {size_t{0}, size_t{1}, size_t{4095}, size_t{4096}, size_t{4097}, size_t{8192}, size_t{181650}}) {
        SCOPED_TRACE(size);
        auto data = sample_text(size, 7);
        Capture c;
        ASSERT_EQ(run(implode_buffer(data.data(), data.size()), c), EXPLODE_OK);
        EXPECT_EQ(c.out, data);
        ASSERT_EQ(c.blocks.size(), size / 4096 + 1);
        for (size_t i = 0; i + 1 < c.blocks.size(); ++i) EXPECT_EQ(c.blocks[i], 4096);
        EXPECT_EQ(c.blocks.back(), size % 4096);
    }
}

// A sink that has what it wants sets the stop flag: the decoder ends after that block, reads
// no further than the block needed, and a later run starts with the flag cleared.
TEST(Explode, EndsWhenTheSinkAsksItToStop) {
    auto data = random_bytes(200000, 5);
    auto stream = implode_buffer(data.data(), data.size());
    for (size_t stop_after : {size_t{1}, size_t{2}, size_t{30}}) {
        SCOPED_TRACE(stop_after);
        Capture c;
        c.stop_after = stop_after;
        ASSERT_EQ(run(stream, c), EXPLODE_STOPPED);
        ASSERT_EQ(c.blocks.size(), stop_after);
        EXPECT_TRUE(std::equal(c.out.begin(), c.out.end(), data.begin()));
        EXPECT_EQ(c.out.size(), 4096 * stop_after);
        // Random bytes are coded as 9-bit literals; one read ahead of those is allowed.
        EXPECT_LE(c.pos, 4096 * stop_after * 9 / 8 + 2 * 2048 + 2);
    }
    Capture c;
    ASSERT_EQ(run(stream, c), EXPLODE_OK);
    EXPECT_EQ(c.out, data);
}

TEST(Explode, AsksForReadsOf2048AndStopsAtTheEndOfInput) {
    auto data = random_bytes(20000, 3);
    auto stream = implode_buffer(data.data(), data.size());
    Capture c;
    c.chunk = 700;  // a source that returns less than asked
    ASSERT_EQ(run(stream, c), EXPLODE_OK);
    EXPECT_EQ(c.out, data);
    for (unsigned r : c.requests) EXPECT_EQ(r, 2048u);
    EXPECT_FALSE(c.read_after_end);
}

// Streams stored back to back: the decoder stops at the first one's end code and reports how
// many bytes that stream took.
TEST(Explode, StopsAtTheEndCodeOfBackToBackStreams) {
    auto a = sample_text(5000, 1), b = random_bytes(3000, 2);
    auto sa = implode_buffer(a.data(), a.size()), sb = implode_buffer(b.data(), b.size());
    std::vector<uint8_t> both = sa;
    both.insert(both.end(), sb.begin(), sb.end());
    std::vector<uint8_t> out;
    size_t used = 0;
    ASSERT_EQ(explode_buffer(both.data(), both.size(), out, &used), EXPLODE_OK);
    EXPECT_EQ(out, a);
    EXPECT_EQ(used, sa.size());
    out.clear();
    ASSERT_EQ(explode_buffer(both.data() + used, both.size() - used, out), EXPLODE_OK);
    EXPECT_EQ(out, b);
}

struct BadStream {
    const char* what;
    std::vector<uint8_t> stream;
    int result;
    size_t delivered;  // bytes the sink received before the fault
};

TEST(Explode, ReportsEachFaultWithTheBytesDecodedBeforeIt) {
    auto good = implode_buffer(reinterpret_cast<const uint8_t*>("AIAIAIAIAIAIA"), 13);
    std::vector<uint8_t> cut(good.begin(), good.end() - 2);
    const BadStream cases[] = {
        {"literal mode 2", bytes({0x02, 0x06, 0x00, 0x00}), EXPLODE_BAD_LITERAL_MODE, 0},
        {"dictionary 3", bytes({0x00, 0x03, 0x00, 0x00}), EXPLODE_BAD_DICTIONARY, 0},
        {"dictionary 7", bytes({0x00, 0x07, 0x00, 0x00}), EXPLODE_BAD_DICTIONARY, 0},
        {"empty input", {}, EXPLODE_ABORT, 0},
        {"header only", bytes({0x00, 0x06}), EXPLODE_ABORT, 0},
        // A literal 'A', then a match of length 3 at distance 2, reaching before the start.
        {"distance too far", far_match(), EXPLODE_BAD_DATA, 1},
        {"no end code", cut, EXPLODE_ABORT, 0},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.what);
        Capture c;
        EXPECT_EQ(run(t.stream, c), t.result);
        if (std::string(t.what) == "no end code") {
            EXPECT_GT(c.out.size(), 0u);
            EXPECT_EQ(std::string(c.out.begin(), c.out.end()), std::string("AIAIAIAIAIAIA").substr(0, c.out.size()));
        } else {
            EXPECT_EQ(c.out.size(), t.delivered);
        }
    }
}

// Garbage after a valid header never takes the decoder outside its buffers (the sanitizer build
// checks this) and always ends with a defined result.
TEST(Explode, SurvivesRandomStreams) {
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        auto stream = random_bytes(64 + seed * 13, seed);
        stream[0] = static_cast<uint8_t>(seed % 2);
        stream[1] = static_cast<uint8_t>(4 + seed % 3);
        Capture c;
        int r = run(stream, c);
        EXPECT_TRUE(r == EXPLODE_OK || r == EXPLODE_BAD_DATA || r == EXPLODE_ABORT) << r;
    }
}

// StormLib's encoder in both literal modes and all three dictionary sizes, decoded by ours.
TEST(Explode, DecodesStormLibStreamsOfEveryMode) {
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> inputs = {
        {"text", sample_text(70000, 5)},
        {"random", random_bytes(30000, 6)},
        {"pixels", sample_pixels(640, 120, 7)},
    };
    for (const auto& [name, data] : inputs) {
        for (bool ascii : {false, true}) {
            for (unsigned dictionary : {1024u, 2048u, 4096u}) {
                SCOPED_TRACE(std::string(name) + (ascii ? " ascii " : " binary ") + std::to_string(dictionary));
                auto stream = storm_implode(data, ascii, dictionary);
                ASSERT_GE(stream.size(), 2u);
                EXPECT_EQ(stream[0], ascii ? 1 : 0);
                std::vector<uint8_t> out;
                ASSERT_EQ(explode_buffer(stream.data(), stream.size(), out), EXPLODE_OK);
                EXPECT_TRUE(out == data);
            }
        }
    }
}

// Real pictures and modules from Debian packages, both ways through StormLib.
TEST(Explode, AgreesWithStormLibOnRealFiles) {
    auto files = corpus_files("pcx", 40);
    auto modules = corpus_files("s3m", 40);
    files.insert(files.end(), modules.begin(), modules.end());
    if (files.empty()) GTEST_SKIP() << "no fetched corpus (scripts/fetch-corpus.sh)";
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        auto theirs = storm_scomp_implode(f.data);
        std::vector<uint8_t> out;
        ASSERT_EQ(explode_buffer(theirs.data(), theirs.size(), out), EXPLODE_OK);
        EXPECT_TRUE(out == f.data);
        auto ours = implode_buffer(f.data.data(), f.data.size());
        // SCompExplode takes a stream no shorter than its output to be stored uncompressed.
        if (ours.size() >= f.data.size()) continue;
        std::vector<uint8_t> back;
        ASSERT_TRUE(storm_explode(ours, f.data.size(), back));
        EXPECT_TRUE(back == f.data);
    }
}

}  // namespace
