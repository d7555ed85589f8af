// Build tool: turns the page's build output folder into a generated C++ source holding every
// file brotli-compressed, the perfect-hash table over their paths, the global script hashes and
// the per-document hash list.
#include "framework/assets.h"
#include "framework/perfect_hash.h"

#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using vx::framework::build_perfect_hash;
using vx::framework::script_hash_source;

namespace {

struct File {
    std::string path; // "/assets/index-....js"
    std::string bytes;
};

std::string read_file(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool ends_with(const std::string &s, std::string_view suffix) {
    return s.ends_with(suffix);
}

// Scripts first (the entry script "index-*" before the others), then style sheets, the
// documents, and everything else, each group by path.
int rank(const File &f) {
    auto name = f.path.substr(f.path.rfind('/') + 1);
    if (ends_with(f.path, ".js"))
        return name.starts_with("index") ? 0 : 1;
    if (ends_with(f.path, ".css"))
        return 2;
    if (ends_with(f.path, ".html"))
        return 3;
    return 4;
}

std::string brotli(const std::string &in) {
    std::size_t size = BrotliEncoderMaxCompressedSize(in.size());
    if (size == 0)
        size = in.size() + 1024;
    std::string out(size, '\0');
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                               in.size(), reinterpret_cast<const uint8_t *>(in.data()), &size,
                               reinterpret_cast<uint8_t *>(out.data())))
        throw std::runtime_error("brotli compression failed");
    out.resize(size);
    return out;
}

std::string cpp_literal(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Every file of the page's build, in the order the table keeps them; the build must have its
// /index.html.
std::vector<File> read_page(const fs::path &root) {
    std::vector<File> files;
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file())
            continue;
        auto rel = fs::relative(entry.path(), root).generic_string();
        files.push_back({"/" + rel, read_file(entry.path())});
    }
    std::sort(files.begin(), files.end(), [](const File &a, const File &b) {
        return rank(a) != rank(b) ? rank(a) < rank(b) : a.path < b.path;
    });
    if (std::none_of(files.begin(), files.end(),
                     [](const File &f) { return f.path == "/index.html"; }))
        throw std::runtime_error("the page build has no /index.html");
    return files;
}

// The compressed bytes of each file, one array per file.
void write_data(std::ostream &out, const std::vector<File> &files) {
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto packed = brotli(files[i].bytes);
        out << "alignas(16) const unsigned char kData" << i << "[] = {";
        for (std::size_t j = 0; j < packed.size(); ++j) {
            if (j % 24 == 0)
                out << "\n";
            out << static_cast<unsigned>(static_cast<unsigned char>(packed[j])) << ",";
        }
        out << "};\n";
    }
}

// The assets, the perfect-hash table over their paths, the script hashes and the table that holds
// them.
void write_table(std::ostream &out, const std::vector<File> &files) {
    std::vector<std::string> keys;
    for (const auto &f : files)
        keys.push_back(f.path);
    auto hash = build_perfect_hash(keys);
    std::vector<std::size_t> slots(files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
        slots[hash.slot_of_key[i]] = i;

    out << "const EmbeddedAsset kAssets[] = {\n";
    for (std::size_t i = 0; i < files.size(); ++i)
        out << "    {" << cpp_literal(files[i].path) << ", kData" << i << ", "
            << files[i].bytes.size() << "},\n";
    out << "};\nconst std::int32_t kDisplacements[] = {";
    for (auto d : hash.displacements)
        out << d << ",";
    out << "};\nconst std::uint16_t kSlots[] = {";
    for (auto s : slots)
        out << s << ",";
    out << "};\nconst std::string_view kScriptHashes[] = {";
    std::size_t scripts = 0;
    for (const auto &f : files)
        if (ends_with(f.path, ".js")) {
            out << cpp_literal(script_hash_source(f.bytes)) << ",";
            ++scripts;
        }
    if (scripts == 0)
        out << "\"\"";
    out << "};\n"
           "const vx::framework::DocumentHashes kDocumentHashes[] = {{\"/index.html\", {}}};\n"
           "} // namespace\n\n"
           "const vx::framework::AssetTable& asset_table() {\n"
           "    static const vx::framework::AssetTable table{kAssets, kDisplacements, kSlots,\n"
           "        std::span<const std::string_view>(kScriptHashes, "
        << scripts
        << "), kDocumentHashes};\n"
           "    return table;\n"
           "}\n\n"
           "} // namespace vx::app::generated\n";
}

// The generated source, written whole through a temporary file renamed into place.
void write_whole(const fs::path &target, const std::string &text) {
    fs::create_directories(target.parent_path());
    auto tmp = target;
    tmp += ".tmp";
    {
        std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
        o << text;
        if (!o)
            throw std::runtime_error("cannot write " + tmp.string());
    }
    fs::rename(tmp, target);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::cerr << "usage: embed_assets <page build folder> <output.cpp>\n";
        return 2;
    }
    try {
        auto files = read_page(argv[1]);
        std::ostringstream out;
        out << "// Generated from the page's build output; do not edit.\n"
               "#include \"app/generated_assets.h\"\n\n"
               "namespace vx::app::generated {\n"
               "namespace {\n"
               "using vx::framework::EmbeddedAsset;\n";
        write_data(out, files);
        write_table(out, files);
        write_whole(argv[2], out.str());
    } catch (const std::exception &e) {
        std::cerr << "embed_assets: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
