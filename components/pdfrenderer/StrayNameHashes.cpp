/*
 * Finds dictionaries and arrays whose names hold a '#' that starts no two-digit escape, parses
 * them again from text with that '#' escaped, and puts the results into poppler's cross-reference
 * table. Objects standing directly in the file are cut out by their offsets; those in object
 * streams are cut out of the decoded stream. Both kinds go through reparsed, which gives a none
 * object when there is nothing to replace. The table's entries must be collected first, because an
 * object's end is found from where the next one starts.
 */
#include "components/pdfrenderer/StrayNameHashes.h"

#include <Object.h>  // before Stream.h
#include <PDFDoc.h>
#include <Parser.h>
#include <Stream.h>
#include <XRef.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "components/pdfrenderer/PlainObject.h"

namespace pdfrenderer {
namespace {

// A '#' that two hex digits do not follow, anywhere in the bytes: a cheap test before any
// object is read.
bool holdsStrayHash(std::string_view bytes) {
    const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    // A '#' among the last two bytes counts as stray: in "/A#4" it stands at 2, and 2 + 2 is not
    // below the size 4. Hits in strings or stream data only cost the closer reading that follows.
    for (std::size_t at = bytes.find('#'); at != std::string_view::npos; at = bytes.find('#', at + 1))
        if (!(at + 2 < bytes.size() && hex(bytes[at + 1]) && hex(bytes[at + 2]))) return true;
    return false;
}

// The object `text` holds, parsed by poppler with its stray hashes escaped; `header`: the text
// opens with "num gen obj", which must name the object. None when nothing is to be mended.
Object reparsed(XRef* xref, std::string_view text, Ref ref, bool header, const unsigned char* fileKey,
                CryptAlgorithm algorithm, int keyLength) {
    if (!holdsStrayHash(text)) return Object();
    // The stream below reads these bytes in place, so the string has to outlive the parser.
    const std::optional<std::string> escaped = withStrayNameHashesEscaped(text);
    if (!escaped) return Object();
    Parser parser(xref, new MemStream(escaped->data(), 0, Goffset(escaped->size()), Object(objNull)), false);
    if (header) {
        const Object num = parser.getObj(), gen = parser.getObj(), keyword = parser.getObj();
        if (!num.isInt() || num.getInt() != ref.num || !gen.isInt() || gen.getInt() != ref.gen || !keyword.isCmd("obj"))
            return Object();
    }
    // The number and generation go into the decryption of the object's strings; with a null key
    // the strings stay as they are.
    Object object = parser.getObj(false, fileKey, algorithm, keyLength, ref.num, ref.gen);
    return object.isDict() || object.isArray() ? std::move(object) : Object();
}

std::vector<char> decoded(Stream* stream) {
    std::vector<char> bytes;
    stream->reset();
    unsigned char chunk[4096];
    for (int n; (n = stream->doGetChars(sizeof chunk, chunk)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
    stream->close();
    return bytes;
}

}  // namespace

// `fileBytes` must be the bytes `doc` was opened from, since the table's offsets are applied to
// them. Returns how many objects were replaced.
int readStrayNameHashesAsWritten(PDFDoc& doc, std::string_view fileBytes) {
    XRef* xref = doc.getXRef();
    BaseStream* base = doc.getBaseStream();
    if (!xref || !base || base->getStart() < 0 || std::size_t(base->getStart()) > fileBytes.size()) return 0;
    // Offsets count from the header.
    const std::string_view body = fileBytes.substr(std::size_t(base->getStart()));
    unsigned char* fileKey = nullptr;
    CryptAlgorithm algorithm = cryptRC4;
    int keyLength = 0;
    if (xref->isEncrypted()) xref->getEncryptionParameters(&fileKey, &algorithm, &keyLength);
    // The strings of the encryption dictionary are not themselves encrypted, so its object is
    // parsed without the key. If /Encrypt is no reference, this stays invalid and matches no
    // object.
    Ref encrypt = Ref::INVALID();
    if (Object* trailer = xref->getTrailerDict(); trailer && trailer->isDict())
        if (const Object& entry = trailer->dictLookupNF("Encrypt"); entry.isRef()) encrypt = entry.getRef();

    // Objects of the file by where they start; those in object streams by stream.
    std::vector<std::pair<Goffset, int>> placed;
    std::map<int, std::vector<std::pair<int, int>>> packed;  // stream -> (index, object)
    for (int num = 1; num < xref->getNumObjects(); ++num) {
        const XRefEntry* entry = xref->getEntry(num, false);
        // An entry that already carries an object keeps it.
        if (!entry->obj.isNull()) continue;
        // For an object in an object stream the same fields mean something else: `offset` is the
        // stream's number and `gen` the index within it.
        if (entry->type == xrefEntryUncompressed && entry->offset >= 0 && std::size_t(entry->offset) < body.size())
            placed.emplace_back(entry->offset, num);
        else if (entry->type == xrefEntryCompressed)
            packed[int(entry->offset)].emplace_back(entry->gen, num);
    }
    std::sort(placed.begin(), placed.end());
    int replaced = 0;
    const auto replace = [&](int num, Object&& object) {
        if (object.isNone()) return;
        // Poppler's fetch hands out the object held in the entry before it looks at the file, so
        // later readers get this one.
        xref->getEntry(num, false)->obj = std::move(object);
        ++replaced;
    };
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const auto [offset, num] = placed[i];
        // With objects at 15 and 80, the first gets the 65 bytes from 15 up to 80. The last one
        // runs to the end of the file.
        const std::size_t end = i + 1 < placed.size() ? std::size_t(placed[i + 1].first) : body.size();
        const std::string_view text = body.substr(std::size_t(offset), end - std::size_t(offset));
        const Ref ref{num, xref->getEntry(num, false)->gen};
        const bool plain = ref == encrypt || xref->getEntry(num, false)->getFlag(XRefEntry::Unencrypted);
        replace(num, reparsed(xref, text, ref, true, plain ? nullptr : fileKey, algorithm, keyLength));
    }
    // An object stream: /N pairs of object number and offset, the objects from /First on.
    for (const auto& [streamNum, objects] : packed) {
        Object stream = xref->fetch(streamNum, 0);
        if (!stream.isStream()) continue;
        const Object count = stream.streamGetDict()->lookup("N"), first = stream.streamGetDict()->lookup("First");
        if (!count.isInt() || !first.isInt() || count.getInt() <= 0 || first.getInt() < 0) continue;
        const std::vector<char> bytes = decoded(stream.getStream());
        const std::string_view all(bytes.data(), bytes.size());
        // The size is tested first because substr throws when it starts past the end.
        if (std::size_t(first.getInt()) > all.size() || !holdsStrayHash(all.substr(std::size_t(first.getInt()))))
            continue;
        std::vector<long long> offsets;
        {
            Parser pairs(xref, new MemStream(bytes.data(), 0, first.getInt(), Object(objNull)), false);
            for (int k = 0; k < count.getInt(); ++k) {
                const Object num = pairs.getObj(), offset = pairs.getObj();
                // A broken pair ends the table, and so does the end of the data when /N is too
                // large. Objects whose index lies beyond the offsets read are skipped below.
                if (!num.isInt() || !offset.isInt() || offset.getInt() < 0) break;
                // Added as long long, since two large ints could overflow. With /First 20, an
                // offset of 35 gives 55.
                offsets.push_back(first.getInt() + (long long)offset.getInt());
            }
        }
        for (const auto& [index, num] : objects) {
            if (index < 0 || std::size_t(index) >= offsets.size() || std::size_t(offsets[std::size_t(index)]) > all.size())
                continue;
            const auto start = std::size_t(offsets[std::size_t(index)]);
            std::size_t end = all.size();
            // The offsets need not ascend, so the end is the smallest one past the start. Given
            // 20, 90 and 55, the object at 20 ends at 55 and the one at 90 at the end of the data.
            for (long long offset : offsets)
                if (offset > (long long)start) end = std::min(end, std::size_t(offset));
            // No key here: decoding the stream has already decrypted what it holds. Such objects
            // have generation 0 and no "num gen obj" header.
            replace(num, reparsed(xref, all.substr(start, end - start), Ref{num, 0}, false, nullptr, algorithm, 0));
        }
    }
    return replaced;
}

}  // namespace pdfrenderer
