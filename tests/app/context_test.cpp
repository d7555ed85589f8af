// The launcher's application context as built: identity, window record, policy, update feed and
// key, icon, the permission set and the embedded page with its script hashes.
#include "app/context.h"
#include "framework/csp.h"
#include "framework/perfect_hash.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <map>
#include <set>

using namespace vx;

namespace {

// Pins what was built into the launcher by comparing the generated context, the policy text and
// the permission set with literal values. Where two of them describe the same thing, such as the
// remote origins or the script hashes, they are also compared with each other, so a change to one
// alone fails. The decoding helper serves the update key test, which looks inside the key's text.
std::string base64_decode(const std::string &in) {
    std::string out(in.size(), '\0');
    // Each four characters decode to three bytes, so a buffer as long as the input is large
    // enough.
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                            reinterpret_cast<const unsigned char *>(in.data()),
                            static_cast<int>(in.size()));
    // Malformed input gives an empty string, which then fails the caller's check of the key's
    // first line.
    if (n < 0)
        return {};
    // The decoder counts padding as zero bytes, which have to be cut off: "TQ==" yields n = 3,
    // less 2 for the padding, and leaves the single byte "M".
    std::size_t padding = in.ends_with("==") ? 2 : in.ends_with("=") ? 1 : 0;
    out.resize(static_cast<std::size_t>(n) - padding);
    return out;
}

} // namespace

TEST(AppContext, IdentityWindowAndIcons) {
    auto c = app::generated_context();
    EXPECT_EQ(c.identity.name, "Vexmoor Launcher");
    EXPECT_EQ(c.identity.version, "0.2.4");
    EXPECT_EQ(c.identity.identifier, "com.vexmoor.launcher");
    EXPECT_EQ(c.identity.package_name, "vx-launcher");
    EXPECT_EQ(c.package.description, "Vexmoor Launcher");
    EXPECT_TRUE(c.package.authors.empty());
    const auto &w = c.window;
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.url, "index.html");
    EXPECT_EQ(w.title, "Vexmoor Launcher");
    EXPECT_EQ(w.width, 1600);
    EXPECT_EQ(w.height, 1000);
    EXPECT_EQ(w.min_width, 800);
    EXPECT_EQ(w.min_height, 500);
    EXPECT_FALSE(w.max_width || w.max_height);
    EXPECT_TRUE(w.center && w.resizable && w.maximizable && w.minimizable && w.closable &&
                w.visible && w.focus && w.shadow && w.drag_drop && w.javascript);
    EXPECT_FALSE(w.decorations || w.fullscreen || w.maximized || w.transparent || w.always_on_top ||
                 w.skip_taskbar || w.zoom_hotkeys || w.incognito || w.https_scheme);
    ASSERT_TRUE(c.default_icon);
    EXPECT_EQ(c.default_icon->width, 32);
    // 32 by 32 pixels at four bytes each make 4096, so this fixes the height as well.
    EXPECT_EQ(c.default_icon->rgba.size(), 4096u);
    EXPECT_EQ(c.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                        "icons/128x128@2x.png", "icons/icon.ico"}));
    EXPECT_FALSE(c.dev_url);
}

TEST(AppContext, PolicyHasSixDirectivesInOrderAndNoScriptSrc) {
    auto policy = framework::parse_policy(app::content_security_policy());
    std::vector<std::string> names;
    for (const auto &d : policy)
        names.push_back(d.name);
    // The checks below address directives by position, so this order is what ties each source list
    // to its name. With no script-src, scripts fall under default-src.
    EXPECT_EQ(names, (std::vector<std::string>{"default-src", "img-src", "media-src", "style-src",
                                               "font-src", "connect-src"}));
    EXPECT_EQ(policy[0].sources, (std::vector<std::string>{"'self'"}));
    EXPECT_EQ(policy[1].sources, (std::vector<std::string>{"'self'", "https:", "data:"}));
    // The video plays from a blob: address; fonts are the page's own.
    EXPECT_EQ(policy[2].sources, (std::vector<std::string>{"'self'", "blob:"}));
    EXPECT_EQ(policy[3].sources, (std::vector<std::string>{"'self'", "'unsafe-inline'"}));
    EXPECT_EQ(policy[4].sources, (std::vector<std::string>{"'self'"}));
    // connect-src: the API server, the community's subdomains, the update server, the website.
    ASSERT_EQ(policy[5].sources.size(), 5u);
    // The first source is left out; the other four must equal the remote origins, in the same
    // order.
    EXPECT_EQ(std::vector<std::string>(policy[5].sources.begin() + 1, policy[5].sources.end()),
              app::page_remote_origins());
    EXPECT_EQ(app::generated_context().remote_origins, app::page_remote_origins());
    // A dot marks a source that names a host, and such a source must be https. Entries like
    // 'self', data: and blob: have no dot and are passed over.
    for (const auto &d : policy)
        for (const auto &s : d.sources)
            if (s.find('.') != std::string::npos) {
                EXPECT_TRUE(s.starts_with("https://")) << s;
            }
    EXPECT_TRUE(policy[5].sources[2].starts_with("https://*."));
    // Parsing and formatting again must give back the very same text, so the parser has lost
    // nothing of the policy.
    EXPECT_EQ(framework::format_policy(policy), app::content_security_policy());
}

TEST(AppContext, UpdateFeedAndOwnPublicKey) {
    auto c = app::generated_context();
    ASSERT_EQ(c.updater.endpoints.size(), 1u);
    EXPECT_TRUE(c.updater.endpoints[0].starts_with("https://"));
    // The version placeholder is still unfilled in the context.
    EXPECT_TRUE(c.updater.endpoints[0].ends_with(
        "/api/v2/launcher/update-check?current={{current_version}}"));
    EXPECT_EQ(c.updater.public_key.size(), 152u);
    // The configured key is the base64 of a whole minisign key file, a comment line followed by
    // the key line, and not the bare key.
    auto file = base64_decode(c.updater.public_key);
    EXPECT_TRUE(file.starts_with("untrusted comment: minisign public key")) << file;
    EXPECT_NE(file.find("\nRWS"), std::string::npos); // an Ed25519 key line
}

TEST(AppContext, PermissionSetHas127GrantsWithTheFileScopes) {
    auto set = app::permission_set();
    EXPECT_EQ(set.windows, (std::vector<std::string>{"main"}));
    EXPECT_TRUE(set.local_only);
    EXPECT_EQ(set.grants.size(), 127u);
    std::map<std::string, int> per_facility;
    std::set<std::string> names;
    for (const auto &g : set.grants) {
        names.insert(g.operation);
        // The facility is the text before the first colon: "window:minimize" counts towards
        // "window".
        per_facility[g.operation.substr(0, g.operation.find(':'))]++;
    }
    // As many distinct names as grants, so no operation is granted twice.
    EXPECT_EQ(names.size(), 127u);
    // The counts add up to the 127 above; a new grant has to change both. Comparing whole maps
    // also fails on a facility not listed here.
    const std::map<std::string, int> expected{
        {"app", 8},       {"event", 4}, {"image", 5},   {"menu", 22},   {"path", 8},
        {"resources", 1}, {"tray", 12}, {"webview", 4}, {"window", 34}, {"dialog", 3},
        {"fs", 6},        {"log", 1},   {"shell", 1},   {"store", 14},  {"updater", 4}};
    EXPECT_EQ(per_facility, expected);
    for (const auto &g : set.grants) {
        // Only file operations carry a folder scope; a scope on any other grant is an error.
        if (!g.operation.starts_with("fs:")) {
            EXPECT_FALSE(g.scoped) << g.operation;
            continue;
        }
        using framework::ScopeFolder;
        // Compared as a sequence, so the order of the folders counts too. Reading a file is the
        // one operation that also reaches the log folder.
        std::vector<ScopeFolder> want{ScopeFolder::AppData, ScopeFolder::AppLocalData};
        if (g.operation == "fs:read_file")
            want.push_back(ScopeFolder::AppLog);
        EXPECT_TRUE(g.scoped);
        EXPECT_EQ(g.scope, want) << g.operation;
    }
    for (auto op : {"window:minimize", "window:is_maximized", "window:start_dragging",
                    "window:internal_toggle_maximize", "dialog:open", "dialog:save", "shell:open",
                    "log:write", "app:version", "event:listen"})
        EXPECT_NE(set.find(op), nullptr) << op;
    // These must be absent by name; the count per facility alone would not notice one window
    // operation swapped for another.
    for (auto op : {"window:set_title", "window:hide", "window:show", "window:set_size"})
        EXPECT_EQ(set.find(op), nullptr) << op;
}

TEST(AppContext, EmbeddedPageWithScriptHashes) {
    auto c = app::generated_context();
    const auto &t = c.assets;
    ASSERT_GE(t.assets.size(), 3u);
    const auto *index = framework::find_asset(t, "/index.html");
    ASSERT_NE(index, nullptr);
    auto html = framework::decompress_asset(*index);
    ASSERT_TRUE(html);
    EXPECT_NE(html->find("<html lang=\"en\" class=\"dark\">"), std::string::npos);
    EXPECT_NE(html->find("<div id=\"root\"></div>"), std::string::npos);
    EXPECT_NE(html->find("<title>Vexmoor Launcher</title>"), std::string::npos);

    // Every asset is found by its own path, and scripts come first with one hash each.
    std::vector<std::string> hashes;
    // Set at the first asset that is not a script, so a script after it fails: js, js, css passes,
    // while js, css, js fails at the third.
    bool past_scripts = false;
    for (const auto &a : t.assets) {
        // Addresses are compared, so two assets with the same path would fail here for one of
        // them.
        EXPECT_EQ(framework::find_asset(t, a.path), &a) << a.path;
        auto plain = framework::decompress_asset(a);
        ASSERT_TRUE(plain) << a.path;
        if (a.path.ends_with(".js")) {
            EXPECT_FALSE(past_scripts) << "scripts come first";
            // Hashed from the decompressed text and collected in asset order, the order in which
            // the stored hashes are compared below.
            hashes.push_back(framework::script_hash_source(*plain));
        } else {
            past_scripts = true;
        }
    }
    // Stops the test on a different count, which keeps the index below within both lists.
    ASSERT_EQ(t.global_script_hashes.size(), hashes.size());
    for (std::size_t i = 0; i < hashes.size(); ++i) {
        EXPECT_EQ(t.global_script_hashes[i], hashes[i]);
        // A quoted sha256 source has 53 characters: 8 up to the dash, 44 of base64 for the 32
        // bytes, and the closing quote.
        EXPECT_EQ(t.global_script_hashes[i].size(), 53u);
    }
    ASSERT_EQ(t.document_hashes.size(), 1u);
    EXPECT_EQ(t.document_hashes[0].path, "/index.html");
    // The page has an entry but no hashes of its own.
    EXPECT_TRUE(t.document_hashes[0].hashes.empty());
    auto settings = framework::resolve_asset(t, "/settings");
    ASSERT_TRUE(settings);
    // A route of the page resolves to the index document itself, the same asset and not a copy.
    EXPECT_EQ(settings->asset, index);
}
