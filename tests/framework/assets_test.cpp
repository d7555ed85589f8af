// The asset table: perfect-hash lookup over arbitrary key sets, the fallback rule, decompression
// and content types.
#include "framework/assets.h"
#include "framework/perfect_hash.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <random>
#include <set>

using namespace vx::framework;

namespace {

std::string brotli(const std::string &in) {
    std::size_t size = BrotliEncoderMaxCompressedSize(in.size()) + 16;
    std::string out(size, '\0');
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(),
                                      reinterpret_cast<const uint8_t *>(in.data()), &size,
                                      reinterpret_cast<uint8_t *>(out.data())));
    out.resize(size);
    return out;
}

// A small table built the way the generated source builds it.
struct Table {
    std::vector<std::string> paths, plain, packed;
    std::vector<EmbeddedAsset> assets;
    std::vector<std::int32_t> displacements;
    std::vector<std::uint16_t> slots;
    AssetTable table;

    explicit Table(std::vector<std::pair<std::string, std::string>> files) {
        for (auto &[p, c] : files)
            paths.push_back(p), plain.push_back(c), packed.push_back(brotli(c));
        for (std::size_t i = 0; i < paths.size(); ++i)
            assets.push_back(
                {paths[i],
                 {reinterpret_cast<const unsigned char *>(packed[i].data()), packed[i].size()},
                 plain[i].size()});
        auto hash = build_perfect_hash(paths);
        displacements = hash.displacements;
        slots.resize(paths.size());
        for (std::size_t i = 0; i < paths.size(); ++i)
            slots[hash.slot_of_key[i]] = static_cast<std::uint16_t>(i);
        table = {assets, displacements, slots, {}, {}};
    }
};

} // namespace

TEST(PerfectHash, EveryKeyGetsItsOwnSlotForManySetSizes) {
    std::mt19937 rng(7);
    for (std::size_t n : {1u, 2u, 3u, 5u, 17u, 64u, 300u}) {
        std::vector<std::string> keys;
        std::set<std::string> seen;
        while (keys.size() < n) {
            std::string k = "/assets/" + std::to_string(rng()) + ".js";
            if (seen.insert(k).second)
                keys.push_back(k);
        }
        auto hash = build_perfect_hash(keys);
        std::set<std::uint32_t> slots;
        for (std::size_t i = 0; i < n; ++i) {
            auto slot = perfect_hash_slot(hash.displacements, keys[i]);
            EXPECT_EQ(slot, hash.slot_of_key[i]);
            EXPECT_LT(slot, n);
            slots.insert(slot);
        }
        EXPECT_EQ(slots.size(), n) << "set of " << n;
    }
}

TEST(AssetTable, ExactLookupAndMisses) {
    Table t({{"/index.html", "<html>"}, {"/assets/a.js", "js"}, {"/about.html", "about"}});
    ASSERT_NE(find_asset(t.table, "/assets/a.js"), nullptr);
    EXPECT_EQ(find_asset(t.table, "/assets/a.js")->path, "/assets/a.js");
    for (auto miss : {"/assets/b.js", "", "/", "/index.htm", "/INDEX.HTML", "assets/a.js"})
        EXPECT_EQ(find_asset(t.table, miss), nullptr) << miss;
    AssetTable empty;
    EXPECT_EQ(find_asset(empty, "/index.html"), nullptr);
    EXPECT_FALSE(resolve_asset(empty, "/index.html"));
}

TEST(AssetTable, FallbackRuleFirstHitWins) {
    Table t({{"/index.html", "start"},
             {"/about.html", "about"},
             {"/docs/index.html", "docs"},
             {"/docs.txt", "t"}});
    struct Case {
        const char *request;
        const char *served;
        int step;
    };
    const Case cases[] = {
        {"/index.html", "/index.html", 0}, {"/docs.txt", "/docs.txt", 0},
        {"/about", "/about.html", 1},      {"/docs", "/docs/index.html", 2},
        {"/docs/", "/index.html", 3},      {"/settings", "/index.html", 3},
        {"/", "/index.html", 3},           {"/assets/missing.js", "/index.html", 3},
    };
    for (const auto &c : cases) {
        auto r = resolve_asset(t.table, c.request);
        ASSERT_TRUE(r) << c.request;
        EXPECT_EQ(r->asset->path, c.served) << c.request;
        EXPECT_EQ(r->step, c.step) << c.request;
    }
    Table no_index(std::vector<std::pair<std::string, std::string>>{{"/a.js", "x"}});
    EXPECT_FALSE(resolve_asset(no_index.table, "/settings"));
}

TEST(AssetTable, DecompressesToThePlainBytesAndRejectsDamage) {
    std::string big(100000, 'x');
    for (std::size_t i = 0; i < big.size(); i += 7)
        big[i] = static_cast<char>('a' + i % 26);
    Table t(std::vector<std::pair<std::string, std::string>>{{"/big.bin", big}});
    auto plain = decompress_asset(t.assets[0]);
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, big);
    EmbeddedAsset wrong_size = t.assets[0];
    wrong_size.size = big.size() - 1;
    EXPECT_FALSE(decompress_asset(wrong_size));
    std::string junk = "not brotli at all";
    EmbeddedAsset damaged{
        "/x", {reinterpret_cast<const unsigned char *>(junk.data()), junk.size()}, 10};
    EXPECT_FALSE(decompress_asset(damaged));
}

TEST(AssetTable, ContentTypes) {
    const std::pair<const char *, const char *> cases[] = {
        {"/assets/index-B90ct8-O.js", "text/javascript"},
        {"/assets/index-Dr1CvDve.css", "text/css"},
        {"/index.html", "text/html"},
        {"/BGL.mp4", "video/mp4"},
        {"/a.svg", "image/svg+xml"},
        {"/noext", "application/octet-stream"},
        {"/dir.v2/file", "application/octet-stream"},
        {"/x.unknown", "application/octet-stream"},
    };
    for (auto [path, type] : cases)
        EXPECT_EQ(content_type_for(path), type) << path;
}

TEST(AssetTable, ScriptHashSourceIsTheFramedBase64Sha256) {
    // SHA-256 of the empty string, framed.
    EXPECT_EQ(script_hash_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
    EXPECT_EQ(script_hash_source("console.log(1)").size(), 53u);
}
