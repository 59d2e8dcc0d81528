#pragma once
// Zip archives for the archive tests, made by the tools a user's archives come from: `zip`
// (with -P for traditional encryption), `7z` (AES) and Python's zipfile for names and entry
// kinds the tools refuse to write (absolute names, "..", symbolic links).
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/FileUtilities.h"
#include "support/TestSupport.h"

namespace ziptest {

inline bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

inline std::string shq(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    foundation::createDirectoryAtPath(path.substr(0, path.rfind('/')));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string readFile(const std::string& path) {
    auto bytes = foundation::contentsOfFileAtPath(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// A folder of files (relative path -> bytes).
using Files = std::vector<std::pair<std::string, std::string>>;

inline std::string stage(const Files& files) {
    std::string dir = testsupport::makeTempDirectory("zipsrc");
    for (const auto& [name, bytes] : files) writeFile(dir + "/" + name, bytes);
    return dir;
}

// `zip -r` of the files; with a password, traditional encryption.
inline bool zipFiles(const std::string& out, const Files& files, const std::string& password = {}) {
    std::string dir = stage(files);
    return run("cd " + shq(dir) + " && zip -q -r " + (password.empty() ? "" : "-P " + shq(password) + " ") +
               shq(out) + " .");
}

// AES-256 encryption by 7z.
inline bool zipAES(const std::string& out, const Files& files, const std::string& password) {
    std::string dir = stage(files);
    return run("cd " + shq(dir) + " && 7z a -tzip -mem=AES256 -p" + shq(password) + " " + shq(out) + " .");
}

// Entries written as given by Python's zipfile: (name, bytes); a name starting with "link:"
// is a symbolic link entry pointing at the bytes, "bzip2:" an entry compressed by bzip2 (a
// method this reader does not do), "garbled:" a stored entry with a byte near its end changed
// after it was written (so only its CRC tells).
inline bool zipRaw(const std::string& out, const Files& entries) {
    std::string script = testsupport::makeTempDirectory("zippy") + "/make.py";
    std::string program =
        "import struct, sys, zipfile\n"
        "out = sys.argv[1]\n"
        "args = sys.argv[2:]\n"
        "garbled = []\n"
        "with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    for name, path in zip(args[0::2], args[1::2]):\n"
        "        data = open(path, 'rb').read()\n"
        "        if name.startswith('link:'):\n"
        "            info = zipfile.ZipInfo(name[5:])\n"
        "            info.create_system = 3\n"
        "            info.external_attr = (0o120777 << 16)\n"
        "            z.writestr(info, data)\n"
        "        elif name.startswith('bzip2:'):\n"
        "            z.writestr(zipfile.ZipInfo(name[6:]), data, zipfile.ZIP_BZIP2)\n"
        "        elif name.startswith('garbled:'):\n"
        "            z.writestr(zipfile.ZipInfo(name[8:]), data, zipfile.ZIP_STORED)\n"
        "            garbled.append(name[8:])\n"
        "        else:\n"
        "            z.writestr(zipfile.ZipInfo(name), data, zipfile.ZIP_DEFLATED)\n"
        "with zipfile.ZipFile(out) as z:\n"
        "    spots = [(i.header_offset, i.compress_size) for i in z.infolist() if i.filename in garbled]\n"
        "with open(out, 'r+b') as f:\n"
        "    for offset, size in spots:\n"
        "        f.seek(offset + 26)\n"
        "        n, e = struct.unpack('<HH', f.read(4))\n"
        "        at = offset + 30 + n + e + size - 100\n"
        "        f.seek(at)\n"
        "        b = f.read(1)[0]\n"
        "        f.seek(at)\n"
        "        f.write(bytes([b ^ 0x5a]))\n";
    writeFile(script, program);
    std::string dir = testsupport::makeTempDirectory("zipraw");
    std::string command = "python3 " + shq(script) + " " + shq(out);
    int n = 0;
    for (const auto& [name, bytes] : entries) {
        std::string path = dir + "/" + std::to_string(n++);
        writeFile(path, bytes);
        command += " " + shq(name) + " " + shq(path);
    }
    return run(command);
}

// A deflated entry of `megabytes` of zeros: a few kilobytes that unpack to far more.
inline bool zipBomb(const std::string& out, int megabytes) {
    return run("python3 -c " +
               shq("import zipfile,sys\nwith zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED) as z:\n"
                      "  with z.open('big.pdf','w',force_zip64=True) as f:\n"
                      "    for i in range(int(sys.argv[2])): f.write(bytes(1<<20))\n") +
               " " + shq(out) + " " + std::to_string(megabytes));
}

// A copy of a valid archive with its first entry's compressed data garbled.
inline bool damage(const std::string& from, const std::string& to) {
    std::string bytes = readFile(from);
    if (bytes.size() < 200) return false;
    for (std::size_t i = 60; i < 120; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
    writeFile(to, bytes);
    return true;
}

// Every path below `dir` (files and links), relative.
inline std::vector<std::string> tree(const std::string& dir) {
    std::vector<std::string> out;
    std::string listing = testsupport::commandOutput("cd " + shq(dir) + " && find . -mindepth 1 | sort");
    std::size_t start = 0;
    while (start < listing.size()) {
        std::size_t end = listing.find('\n', start);
        if (end == std::string::npos) end = listing.size();
        if (end > start + 2) out.push_back(listing.substr(start + 2, end - start - 2));
        start = end + 1;
    }
    return out;
}

}  // namespace ziptest
