#pragma once
// Private to KeyedArchiver and KeyedUnarchiver: the tags and byte-level primitives of the
// archive format described at the top of KeyedArchiver.h.

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace foundation::archive {

inline constexpr uint8_t kMagic[4] = {'L', 'K', 'A', '1'};

enum class Tag : uint8_t {
    Null = 0,
    Bool = 1,
    Int32 = 2,
    Float = 3,
    Double = 4,
    Int64 = 5,
    UInt64 = 6,
    String = 7,
    Data = 8,
    Date = 9,
    Array = 10,
    Dictionary = 11,
    Object = 12,
};

// The kind of one keyed entry of an Object record.
enum class EntryKind : uint8_t { Ref = 0, Bool = 1, Int32 = 2, Int64 = 3, Float = 4, Double = 5 };

class Writer {
public:
    std::vector<uint8_t>& bytes() { return bytes_; }

    void u8(uint8_t v) { bytes_.push_back(v); }
    void varint(uint64_t v) {
        while (v >= 0x80) {
            bytes_.push_back(static_cast<uint8_t>(v | 0x80));
            v >>= 7;
        }
        bytes_.push_back(static_cast<uint8_t>(v));
    }
    void le32(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void le64(uint64_t v) {
        for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void f32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        le32(bits);
    }
    void f64(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        le64(bits);
    }
    void text(std::string_view v) {
        varint(v.size());
        bytes_.insert(bytes_.end(), v.begin(), v.end());
    }

private:
    std::vector<uint8_t> bytes_;
};

// Reads with bounds checks. After the first fault every read answers zero or empty and
// ok() stays false, so callers check once per record.
class Reader {
public:
    Reader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool ok() const { return ok_; }
    bool atEnd() const { return pos_ == size_; }
    std::size_t remaining() const { return size_ - pos_; }
    void fail() { ok_ = false; }

    uint8_t u8() {
        if (!need(1)) return 0;
        return data_[pos_++];
    }
    uint64_t varint() {
        uint64_t v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            uint8_t b = u8();
            if (!ok_) return 0;
            if (shift == 63 && b > 1) break;  // more than 64 bits
            v |= static_cast<uint64_t>(b & 0x7F) << shift;
            if (!(b & 0x80)) return v;
        }
        fail();
        return 0;
    }
    uint32_t le32() {
        if (!need(4)) return 0;
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(data_[pos_ + i]) << (8 * i);
        pos_ += 4;
        return v;
    }
    uint64_t le64() {
        if (!need(8)) return 0;
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(data_[pos_ + i]) << (8 * i);
        pos_ += 8;
        return v;
    }
    float f32() {
        uint32_t bits = le32();
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    double f64() {
        uint64_t bits = le64();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    // A length-prefixed byte run; the length is checked against what is left before use.
    std::string_view text() {
        uint64_t length = varint();
        if (!ok_ || !need(length)) return {};
        std::string_view v(reinterpret_cast<const char*>(data_ + pos_), static_cast<std::size_t>(length));
        pos_ += static_cast<std::size_t>(length);
        return v;
    }
    // A count of items that each take at least one byte; larger counts cannot be genuine.
    uint64_t count() {
        uint64_t n = varint();
        if (n > remaining()) fail();
        return ok_ ? n : 0;
    }

private:
    bool need(uint64_t n) {
        if (!ok_ || n > size_ - pos_) {
            ok_ = false;
            return false;
        }
        return true;
    }

    const uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

}  // namespace foundation::archive
