/*
 * Checks that object graphs survive the trip into archive bytes and back, and that input which
 * can't be accepted ends in a null result, not in partial data or a crash. Tests for good input
 * build a graph, archive it, read it back and compare. Tests for bad input write the bytes by hand
 * or damage a real archive. The Object subclasses supply keyed records, and the fixture registers
 * their decoders before the first test runs. The hand-written bytes repeat the tags and layout of
 * the format, so a change of format has to be made here too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/Values.h"

namespace {

using namespace foundation;

// Null comes back both when archiving is refused and when decoding fails, so tests that must know
// which side said no call the archiver or unarchiver directly.
ObjectPtr roundTrip(const ObjectPtr& value) {
    DataPtr data = KeyedArchiver::archivedDataWithRootObject(value);
    return data ? KeyedUnarchiver::unarchiveObjectWithData(*data) : nullptr;
}

ObjectPtr unarchiveBytes(const std::vector<uint8_t>& bytes) { return KeyedUnarchiver::unarchiveObjectWithData(Data(bytes)); }

// A keyed class with every kind of entry.
class Sample final : public Object {
public:
    int32_t i32 = 0;
    int64_t i64 = 0;
    bool flag = false;
    float f = 0;
    double d = 0;
    ObjectPtr child;

    const char* className() const override { return "ArchiveTestSample"; }
    bool supportsArchiving() const override { return true; }
    // Each field must be written under the key and type that the decoder below asks for, since a
    // mismatch of kind can fail the whole archive.
    void encodeWithCoder(KeyedArchiver& coder) const override {
        coder.encodeInt32(-1, "i32");  // replaced below: the last value of a key wins
        coder.encodeInt32(i32, "i32");
        coder.encodeInt64(i64, "i64");
        coder.encodeBool(flag, "flag");
        coder.encodeFloat(f, "f");
        coder.encodeDouble(d, "d");
        coder.encodeObject(child, "child");
    }
    static void registerDecoder() {
        // The name must equal className(), because an archive stores the class name as text and
        // the decoder is found by it.
        KeyedUnarchiver::registerClass("ArchiveTestSample", [](KeyedUnarchiver& coder) -> ObjectPtr {
            auto s = std::make_shared<Sample>();
            s->i32 = coder.decodeInt32ForKey("i32");
            s->i64 = coder.decodeInt64ForKey("i64");
            s->flag = coder.decodeBoolForKey("flag");
            s->f = coder.decodeFloatForKey("f");
            s->d = coder.decodeDoubleForKey("d");
            s->child = coder.decodeObjectForKey("child");
            return s;
        });
    }
};

// Reads "name" as a string, so a number there is a wrong type.
class Named final : public Object {
public:
    ObjectPtr name;
    const char* className() const override { return "ArchiveTestNamed"; }
    bool supportsArchiving() const override { return true; }
    void encodeWithCoder(KeyedArchiver& coder) const override { coder.encodeObject(name, "name"); }
};

class ArchiveTest : public ::testing::Test {
protected:
    // Runs once for the suite. Without these registrations archiving would still work, but reading
    // back a Sample or Named would fail.
    static void SetUpTestSuite() {
        Sample::registerDecoder();
        KeyedUnarchiver::registerClass("ArchiveTestNamed", [](KeyedUnarchiver& coder) -> ObjectPtr {
            auto n = std::make_shared<Named>();
            n->name = coder.decodeObjectOfClass<String>("name");
            return n;
        });
    }
};

TEST_F(ArchiveTest, EveryValueKindKeepsItsKindAndValue) {
    // The extremes of each integer type show a lost sign or a narrowed width. The kind is checked
    // apart from the value, so that 0.1f can't come back as a double unnoticed.
    const std::vector<std::pair<NumberPtr, Number::Kind>> numbers = {
        {Number::numberWithBool(true), Number::Kind::Bool},
        {Number::numberWithInt(std::numeric_limits<int32_t>::min()), Number::Kind::Int},
        {Number::numberWithFloat(0.1f), Number::Kind::Float},
        {Number::numberWithDouble(0.1), Number::Kind::Double},
        {Number::numberWithLongLong(std::numeric_limits<int64_t>::min()), Number::Kind::LongLong},
        {Number::numberWithUnsignedLongLong(std::numeric_limits<uint64_t>::max()), Number::Kind::UnsignedLongLong},
    };
    for (const auto& [number, kind] : numbers) {
        auto back = std::dynamic_pointer_cast<Number>(roundTrip(number));
        ASSERT_TRUE(back) << number->description();
        EXPECT_EQ(back->kind(), kind) << number->description();
        EXPECT_TRUE(back->isEqual(*number)) << number->description();
    }
    auto f = std::dynamic_pointer_cast<Number>(roundTrip(Number::numberWithFloat(0.1f)));
    EXPECT_EQ(f->floatValue(), 0.1f);

    // The explicit length 20 keeps the text from ending at its inner zero byte, and it takes in
    // the literal's closing zero as well. The keys are out of alphabetical order on purpose for
    // the order check below: sorted keys would put "a" before "z".
    auto root = Dictionary::make({
        {"z", str(std::string("text \xC3\xA9 with \0 byte", 20))},
        {"a", Data::make(std::vector<uint8_t>{0, 1, 0xFF, 0})},
        {"m", Date::dateWithTimeIntervalSinceReferenceDate(-12.5)},
        {"n", Null::null()},
        {"list", Array::make({integer(1), Array::make(), Dictionary::make()})},
        {"", str("")},
    });
    auto back = std::dynamic_pointer_cast<Dictionary>(roundTrip(root));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isEqual(*root));
    EXPECT_EQ(back->allKeys(), root->allKeys());  // insertion order survives
    // This compares pointers, so decoding has to return the one shared Null object and not a new
    // one.
    EXPECT_EQ(back->objectForKey("n"), Null::null());
}

TEST_F(ArchiveTest, SharedValuesStaySharedAndCyclesAreRefused) {
    auto shared = Array::make({str("x")});
    auto root = Array::make({shared, Dictionary::make({{"again", shared}}), shared});
    auto back = std::dynamic_pointer_cast<Array>(roundTrip(root));
    ASSERT_TRUE(back);
    // The comparisons that follow are of pointers, not contents: the array reached by three paths
    // must be decoded once, and as a new object distinct from the one archived.
    auto first = back->objectAtIndex(0);
    EXPECT_EQ(first, back->objectAtIndex(2));
    EXPECT_EQ(first, back->objectAtIndexAs<Dictionary>(1)->objectForKey("again"));
    EXPECT_NE(first, shared);

    auto loop = Array::make();
    auto inner = Dictionary::make({{"up", loop}});
    loop->addObject(inner);
    EXPECT_EQ(KeyedArchiver::archivedDataWithRootObject(loop), nullptr);
    inner->removeAllObjects();  // break the cycle so the test does not leak

    auto sample = std::make_shared<Sample>();
    // A cycle made through a keyed entry has to be caught just like one made through containers.
    // Clearing child afterwards releases the object, which otherwise would own itself.
    sample->child = sample;
    EXPECT_EQ(KeyedArchiver::archivedDataWithRootObject(sample), nullptr);
    sample->child = nullptr;
}

TEST_F(ArchiveTest, NestingUpToTheLimitRoundTripsAndDeeperIsRefused) {
    // Wraps an empty array depth times, so nest(2) is [[[]]]: three arrays, with the innermost at
    // depth 2.
    auto nest = [](uint32_t depth) {
        ArrayPtr root = Array::make();
        for (uint32_t i = 0; i < depth; ++i) root = Array::make({root});
        return root;
    };
    auto back = std::dynamic_pointer_cast<Array>(roundTrip(nest(kArchiveMaxDepth)));
    ASSERT_TRUE(back);
    uint32_t depth = 0;
    // Steps into element 0 until it meets the empty innermost array, so depth counts the wrappers
    // only and matches the argument of nest.
    for (ArrayPtr a = back; a->count(); a = a->objectAtIndexAs<Array>(0)) ++depth;
    EXPECT_EQ(depth, kArchiveMaxDepth);
    EXPECT_EQ(KeyedArchiver::archivedDataWithRootObject(nest(kArchiveMaxDepth + 1)), nullptr);

    // A hand-made archive nesting deeper than the limit: each array holds the one before.
    std::vector<uint8_t> bytes = {'L', 'K', 'A', '1'};
    // One null record plus kArchiveMaxDepth + 1 arrays, which puts the null one level below the
    // limit. The archiver refuses to write such nesting, so the bytes are built by hand to test
    // the reader's own check.
    const uint32_t records = kArchiveMaxDepth + 2;
    // Writes the record count as a varint: seven bits per byte, lowest first, with the high bit
    // set while more follow. 300 would become 0xAC 0x02.
    for (uint32_t v = records; v; v >>= 7) bytes.push_back(static_cast<uint8_t>((v & 0x7F) | (v >= 0x80 ? 0x80 : 0)));
    bytes.push_back(0);  // null
    for (uint32_t i = 1; i < records; ++i) {
        // Tag 10 is an array and the 1 after it is its element count; the reference to the
        // previous record follows.
        bytes.push_back(10);
        bytes.push_back(1);
        uint32_t ref = i - 1;
        // The body must run at least once, because reference 0 still takes one byte. A plain while
        // loop would write nothing for it.
        do {
            bytes.push_back(static_cast<uint8_t>((ref & 0x7F) | (ref >= 0x80 ? 0x80 : 0)));
            ref >>= 7;
        } while (ref);
    }
    EXPECT_EQ(unarchiveBytes(bytes), nullptr);
}

TEST_F(ArchiveTest, KeyedObjectsRoundTripEveryEntryKind) {
    auto sample = std::make_shared<Sample>();
    sample->i32 = std::numeric_limits<int32_t>::min();
    sample->i64 = std::numeric_limits<int64_t>::max();
    sample->flag = true;
    sample->f = 1.0f / 3.0f;
    sample->d = -1e300;
    auto inner = std::make_shared<Sample>();
    inner->i32 = 7;
    // The same object twice inside a keyed child checks that sharing also holds below a keyed
    // entry. The child of inner stays null, so a null entry makes the trip too.
    sample->child = Array::make({inner, inner});

    auto back = std::dynamic_pointer_cast<Sample>(roundTrip(sample));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->i32, sample->i32);
    EXPECT_EQ(back->i64, sample->i64);
    EXPECT_TRUE(back->flag);
    EXPECT_EQ(back->f, sample->f);
    EXPECT_EQ(back->d, sample->d);
    auto children = std::dynamic_pointer_cast<Array>(back->child);
    ASSERT_TRUE(children && children->count() == 2);
    EXPECT_EQ(children->objectAtIndex(0), children->objectAtIndex(1));
    EXPECT_EQ(children->objectAtIndexAs<Sample>(0)->i32, 7);
}

TEST_F(ArchiveTest, UnarchivableValuesAndNullRootGiveNoArchive) {
    EXPECT_EQ(KeyedArchiver::archivedDataWithRootObject(nullptr), nullptr);
    auto plain = std::make_shared<Object>();
    // One element that can't be archived voids the whole result, even though the string before it
    // could be written.
    EXPECT_EQ(KeyedArchiver::archivedDataWithRootObject(Array::make({str("ok"), plain})), nullptr);
}

TEST_F(ArchiveTest, WrongTypesAndUnknownClassesFailTheWholeArchive) {
    auto named = std::make_shared<Named>();
    named->name = str("fine");
    EXPECT_TRUE(roundTrip(Array::make({named})));
    named->name = integer(3);  // the decoder asks for a string
    // The Named object sits inside an array, so its failure has to reach the root and not just
    // leave a null element.
    EXPECT_EQ(roundTrip(Array::make({named})), nullptr);

    // Archiving succeeds because it needs no decoder; only reading back looks the class name up
    // and fails.
    class Unregistered final : public Object {
        const char* className() const override { return "ArchiveTestUnregistered"; }
        bool supportsArchiving() const override { return true; }
    };
    DataPtr data = KeyedArchiver::archivedDataWithRootObject(Array::make({std::make_shared<Unregistered>()}));
    ASSERT_TRUE(data);
    EXPECT_EQ(KeyedUnarchiver::unarchiveObjectWithData(*data), nullptr);

    // Entries of the wrong kind for what the decoder asks.
    auto entry = [](uint8_t kind, std::vector<uint8_t> value, const char* key) {
        std::vector<uint8_t> b = {'L', 'K', 'A', '1', 2, 0 /* null */, 12, 17};
        b.insert(b.end(), {'A', 'r', 'c', 'h', 'i', 'v', 'e', 'T', 'e', 's', 't', 'S', 'a', 'm', 'p', 'l', 'e'});
        b.push_back(1);
        b.push_back(static_cast<uint8_t>(std::strlen(key)));
        b.insert(b.end(), key, key + std::strlen(key));
        b.push_back(kind);
        b.insert(b.end(), value.begin(), value.end());
        return b;
    };
    EXPECT_TRUE(unarchiveBytes(entry(2, {5, 0, 0, 0}, "i32")));
    // Numbers are stored lowest byte first, so this is 5 and can be narrowed to 32 bits. The first
    // fault below has its 1 in the fifth byte, which makes 4294967296.
    EXPECT_TRUE(unarchiveBytes(entry(3, {5, 0, 0, 0, 0, 0, 0, 0}, "i32")));  // an int64 that fits
    EXPECT_TRUE(unarchiveBytes(entry(0, {0}, "child")));
    const std::vector<std::vector<uint8_t>> faults = {
        entry(3, {0, 0, 0, 0, 1, 0, 0, 0}, "i32"),  // does not fit 32 bits
        entry(0, {0}, "i32"),                       // an object where a number is asked
        entry(2, {5, 0, 0, 0}, "child"),            // a number where an object is asked
        entry(5, {0, 0, 0, 0, 0, 0, 0, 0}, "flag"), // a double where a bool is asked
        entry(1, {2}, "flag"),                      // a bool byte that is neither 0 nor 1
        entry(9, {0}, "child"),                     // an unknown entry kind
        entry(0, {1}, "child"),                     // a reference to itself
    };
    for (std::size_t i = 0; i < faults.size(); ++i) EXPECT_EQ(unarchiveBytes(faults[i]), nullptr) << i;
}

TEST_F(ArchiveTest, MalformedBytesGiveNullptr) {
    // After the four format bytes come the record count and the records, and a reference may only
    // point to an earlier record. The data length below decodes to 4294967295 and the huge count
    // to 2^64 - 1, so sizes have to be checked against the bytes at hand before they are used.
    const std::vector<std::vector<uint8_t>> cases = {
        {},
        {'L', 'K', 'A'},
        {'L', 'K', 'A', '2', 1, 0},                               // another format
        {'L', 'K', 'A', '1', 0},                                   // no root
        {'L', 'K', 'A', '1', 1, 0, 0},                             // trailing byte
        {'L', 'K', 'A', '1', 1, 13},                               // unknown tag
        {'L', 'K', 'A', '1', 1, 1, 2},                             // bool byte 2
        {'L', 'K', 'A', '1', 1, 10, 1, 0},                         // array refers to itself
        {'L', 'K', 'A', '1', 2, 10, 1, 1, 0},                      // forward reference
        {'L', 'K', 'A', '1', 1, 8, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F},  // data longer than the archive
        {'L', 'K', 'A', '1', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0},  // huge count
        {'L', 'K', 'A', '1', 1, 10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},  // varint too long
    };
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(unarchiveBytes(cases[i]), nullptr) << i;
}

TEST_F(ArchiveTest, TruncatedAndMutatedArchivesNeverCrash) {
    auto sample = std::make_shared<Sample>();
    sample->child = Dictionary::make({{"k", Array::make({str("v"), real(2.5f), Data::fromString("d")})},
                                      {"date", Date::dateWithTimeIntervalSince1970(0)}});
    DataPtr data = KeyedArchiver::archivedDataWithRootObject(Array::make({sample, sample->child}));
    ASSERT_TRUE(data);
    const auto& bytes = data->bytes();
    ASSERT_TRUE(unarchiveBytes(bytes));
    // The full archive was accepted just above, so each shorter prefix must fail for its missing
    // end alone.
    for (std::size_t n = 0; n < bytes.size(); ++n)
        EXPECT_EQ(unarchiveBytes(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n))), nullptr) << n;

    // The fixed seed gives the same inputs on each run, so a crash can be reproduced.
    std::mt19937 random(1234);
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> mutated = bytes;
        for (int flips = 1 + static_cast<int>(random() % 4); flips; --flips)
            mutated[random() % mutated.size()] = static_cast<uint8_t>(random());
        // A changed byte may still leave a valid archive, for instance inside a string, so the
        // result can't be asserted.
        unarchiveBytes(mutated);  // any result but a crash
    }
    for (int round = 0; round < 3000; ++round) {
        // The correct format bytes stay in front, so the noise reaches the record parsing and
        // isn't rejected at the first check.
        std::vector<uint8_t> noise = {'L', 'K', 'A', '1'};
        for (std::size_t n = random() % 64; n; --n) noise.push_back(static_cast<uint8_t>(random()));
        unarchiveBytes(noise);
    }
}

}  // namespace
